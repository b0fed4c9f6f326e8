#pragma once

#include "support/gui_helpers.h"

#include "model/data_store.h"
#include "model/records.h"
#include "support/project_fixture.h"
#include "support/records_builder.h"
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

using tmu::test::area;
using tmu::test::labor;
using tmu::test::tmu_def;

// Replaces the text of an entry the way a user does: select all, type over it.
using tmu::test::click;
using tmu::test::retype;
using tmu::test::settle;
// Lets deferred work (deleteLater, idle render passes, single shots) run.
