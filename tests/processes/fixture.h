#pragma once

#include "support/gui_helpers.h"

#include "model/data_store.h"
#include "model/records.h"
#include "support/project_fixture.h"
#include "support/test_registry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

class QLineEdit;
class QWidget;

// A project file in a temporary folder with a store over it.
class Project {
public:
    Project();

    tmu::DataStore &store() { return *file_.store; }
    // Writes the records built so far, as the starting point of a test.
    void commit();
    QByteArray bytes() const;
    // The records as a fresh store reads them back from the file.
    tmu::Proyecto reread() const;
    QString path() const { return file_.path; }

private:
    tmu::test::ProjectFile file_ { QStringLiteral("study.tmu") };
};

tmu::VarDef var(const QString &id, const QString &nombre, const QStringList &variantes,
    const QString &unidad = {}, bool is_setup = false, bool is_divisor = false);
tmu::Area area(const QString &id, const QString &nombre, std::vector<tmu::VarDef> variables = {},
    const QStringList &recurso_ids = {});
tmu::TiempoCiclo labor(const QString &area_id, const QString &var_id, const QString &variante, double value);

// Replaces the text of an entry the way a user does: select all, type over it.
using tmu::test::click;
using tmu::test::retype;
using tmu::test::settle;
// Lets deferred work (deleteLater, idle render passes, single shots) run.
