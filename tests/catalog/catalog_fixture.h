/*
 * Lets the catalog tests put records straight into a project's store and then reach the view's
 * widgets as a user would. Tests add records through Project, act on the dialogs and buttons found
 * by the helpers, and read the file again to see what was really saved. The lookups give null when
 * nothing matches, so a test can check for a missing widget.
 */
#pragma once

#include "support/gui_helpers.h"

#include "model/data_store.h"
#include "support/project_fixture.h"
#include "support/records_builder.h"
#include "support/store_access.h"
#include "ui/kit/scroll_table.h"
#include "ui/kit/tmu_application.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace catalog {

// The shared project fixture with the catalog's own records.
struct Project : tmu::test::ProjectFile {
    QString add_recurso(const QString &name, const QString &desc = QString())
    {
        return tmu::test::records(*store)
            .recursos.emplace_back(tmu::test::resource(tmu::make_id(), name, desc))
            .id;
    }
    QString add_area(const QString &name, const QStringList &recursos = {})
    {
        return tmu::test::records(*store)
            .areas.emplace_back(tmu::test::area(tmu::make_id(), name, {}, recursos))
            .id;
    }
    // The document as a fresh open of the file reads it.
    tmu::Proyecto on_disk() const { return tmu::DataStore(path).proyecto(); }
};

using tmu::test::click;
using tmu::test::settle;
inline void type_into(QLineEdit *entry, const QString &text)
{
    tmu::test::retype(entry, text);
}

// Closed dialogs can still be children of the view, so only a visible one counts; with several
// open, the first found is returned.
template <class Dialog> Dialog *open_dialog(QWidget *view)
{
    settle();
    const auto all = view->findChildren<Dialog *>();
    for (Dialog *d : all)
        if (d->isVisible())
            return d;
    return nullptr;
}

inline QPushButton *cell_button(tmu::ScrollTable *table, int row, int col, const char *name)
{
    // Settling comes first so that the button is looked up in the table as it stands after pending
    // work, not in a row about to be replaced.
    settle();
    QFrame *cell = table->cell_frame(row, col);
    return cell ? cell->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
}

inline QPushButton *named_button(QWidget *w, const char *name)
{
    return w ? w->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
}

} // namespace catalog
