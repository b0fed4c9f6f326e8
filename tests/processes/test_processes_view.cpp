/*
 * Drives the process list view through real clicks and checks three things against each other: the
 * table on screen, the store in memory and the saved project. Each test fills a store, opens a
 * view on it, acts through row or header buttons, then reads back cells, records and recorded
 * prompts. Deletion gets the closest look, because removing one process also touches factors,
 * cycle times and part routes. The store has to outlive the view, so tests declare the project
 * first and the view after it.
 */
#include "fixture.h"
#include "support/project_fixture.h"

#include "style/palette.h"
#include "support/scripted_prompts.h"
#include "ui/kit/scroll_table.h"
#include "ui/views/process_dialog.h"
#include "ui/views/processes_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <memory>

using namespace tmu;

namespace {

// A window that never gets exposed only logs a warning, and the test carries on. settle() runs
// before the view is handed back, so callers can read cells at once.
std::unique_ptr<ProcessesView> show_view(DataStore &store)
{
    auto view = std::make_unique<ProcessesView>(nullptr, tmu::test::doc_of(store));
    view->resize(1300, 700);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        qWarning("view not exposed");
    settle();
    return view;
}

// Column 4 is ACTIONS, which spans all rows of a process. Pass the first row of that process: the
// covered rows have no frame there, so the result would be null.
QPushButton *row_button(ProcessesView *view, int row, const char *name)
{
    QFrame *cell = view->table()->cell_frame(row, 4);
    return cell ? cell->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
}

// Stops at column 3 because column 4 holds buttons rather than text. A cell covered by a span from
// above reads as an empty string.
QStringList row_texts(ScrollTable *t, int row)
{
    QStringList out;
    for (int c = 0; c < 4; ++c)
        out << t->cell_text(row, c);
    return out;
}

} // namespace

// Every test builds its own project with fresh ids, so no state passes from one slot to the next.
class TestProcessesView : public QObject {
    Q_OBJECT

    // Two processes and three factors scoping them; labor and route slots for both.
    struct Catalog {
        Project project;
        QString a1 = make_id(), a2 = make_id(), a3 = make_id(), v1 = make_id(), v2 = make_id();
        QString r1 = make_id();
        Catalog()
        {
            // Records go straight into the store, and commit() comes only after the last of them
            // is in place.
            DataStore &s = project.store();
            test::records(s).recursos = { Recurso { r1, QStringLiteral("Line 1"), {} } };
            // In table rows: Bending takes 0 and 1 (x and y), Paint takes 2, and Pack, which has
            // no TMU, still takes 3.
            test::records(s).areas
                = { area(a1, QStringLiteral("Bending"), { tmu_def(v1, "Machine", { "x", "y" }) }, { r1 }),
                      area(a2, QStringLiteral("Paint"), { tmu_def(v2, "Gun", { "g" }) }),
                      area(a3, QStringLiteral("Pack")) };
            // An empty process list means the factor applies everywhere, as with Global. Fatigue
            // lists only Bending, so deleting Bending leaves it with an empty list; Noise keeps
            // Paint.
            test::records(s).factores = { test::factor("Fatigue", 5.0, { a1 }), test::factor("Global", 5.0),
                test::factor("Noise", 5.0, { a2, a1 }), test::factor("Paint only", 5.0, { a2 }) };
            test::records(s).tiempos_ciclo
                = { labor(a1, v1, "x", 1), labor(a2, v2, "g", 2), labor(a1, v1, "y", 3) };
            // Slots on the routes, none of them active.
            NumeroParte p = test::part(make_id(), QStringLiteral("P-1"), {}, QStringLiteral("Bracket"));
            p.familia = QStringLiteral("Frames");
            test::slot(p, a1, r1, {}, 1.0, false);
            test::slot(p, a2, NO_RESOURCE_KEY, {}, 1.0, false);
            // P-2 passes through Bending alone, so deleting Bending empties its route while the
            // part itself must stay.
            NumeroParte q = test::part(make_id(), QStringLiteral("P-2"));
            test::slot(q, a1, r1, {}, 1.0, false);
            test::records(s).partes = { p, q };
            project.commit();
        }
    };

private slots:
    void empty_catalog()
    {
        Project project;
        auto view = show_view(project.store());
        QCOMPARE(view->table()->row_count(), 0);
        QCOMPARE(view->count_label()->text(), QStringLiteral("0 process(es) configured"));
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("title"))->text(),
            QStringLiteral("\U0001F5FA   PROCESSES & TMU"));
        QStringList headers;
        for (int c = 0; c < view->table()->column_count(); ++c)
            headers << view->table()->columns()[std::size_t(c)].header;
        QCOMPARE(headers, (QStringList { "PROCESS", "TMU", "UNIT", "VARIANTS", "ACTIONS" }));
    }

    // Widening the window must move the body's columns with the header's.
    void body_columns_follow_a_window_resize()
    {
        Catalog c;
        auto view = show_view(c.project.store());
        ScrollTable *t = view->table();
        // The widths go up, down and up again from the initial 1300, so both growing and shrinking
        // are covered.
        for (int w : { 1600, 1100, 1900 }) {
            view->resize(w, 700);
            settle();
            for (int col = 0; col < t->column_count(); ++col) {
                // Row 0 starts the span in every column, so each column has a frame here. It is
                // fetched again after each resize.
                QFrame *cell = t->cell_frame(0, col);
                QVERIFY(cell);
                QCOMPARE(cell->x(), t->header_cell(col)->x());
                QCOMPARE(cell->width(), t->header_cell(col)->width());
            }
        }
    }

    void merged_rows_per_process_and_tmu()
    {
        Project project;
        test::records(project.store()).areas = {
            area(make_id(), QStringLiteral("Bending"),
                { tmu_def(make_id(), "Machine", { "x", "y", "z" }, "kg", true, true),
                    tmu_def(make_id(), "B", { "w" }, "", false, true) }),
            area(make_id(), QStringLiteral("Paint")),
            area(make_id(), QStringLiteral("Weld"), { tmu_def(make_id(), "Torch", {}, "m", true, false) }),
        };
        auto view = show_view(project.store());
        ScrollTable *t = view->table();
        // A process needs one row per variant, and a TMU without variants or a process without
        // TMUs still takes one. Here that is 3 + 1 = 4, then 1 and 1, for 6 rows in total.
        QCOMPARE(ProcessesView::_area_row_count(project.store().areas()[0]), 4);
        QCOMPARE(ProcessesView::_area_row_count(project.store().areas()[1]), 1);
        QCOMPARE(ProcessesView::_area_row_count(project.store().areas()[2]), 1);
        QCOMPARE(t->row_count(), 6);
        QCOMPARE(view->count_label()->text(), QStringLiteral("3 process(es) configured"));

        QCOMPARE(row_texts(t, 0),
            (QStringList {
                "Bending", QStringLiteral("Machine  \u2699 SETUP  \u00F7 VARIAS PZAS/U"), "kg", "x" }));
        QCOMPARE(row_texts(t, 1), (QStringList { "", "", "", "y" }));
        // Two different blanks: the process cell is covered by Bending's span, while the unit is
        // blank because B has none. The dash stands in only when the TMU or the variant itself is
        // absent.
        QCOMPARE(row_texts(t, 3), (QStringList { "", QStringLiteral("B  \u00F7 VARIAS PZAS/U"), "", "w" }));
        QCOMPARE(row_texts(t, 4),
            (QStringList { "Paint", "(no TMU)", QStringLiteral("\u2014"), QStringLiteral("\u2014") }));
        QCOMPARE(row_texts(t, 5),
            (QStringList { "Weld", QStringLiteral("Torch  \u2699 SETUP"), "m", QStringLiteral("\u2014") }));

        // Process and actions span all 4 rows of Bending, TMU and unit span the 3 variants of
        // Machine, and a variant never spans.
        const std::vector<int> spans0 { t->row_span(0, 0), t->row_span(0, 1), t->row_span(0, 2),
            t->row_span(0, 3), t->row_span(0, 4) };
        QCOMPARE(spans0, (std::vector<int> { 4, 3, 3, 1, 4 }));
        QCOMPARE(t->row_span(3, 1), 1);
        for (int r = 1; r < 4; ++r) {
            QVERIFY(t->is_occupied(r, 0));
            QVERIFY(t->is_occupied(r, 4));
            QVERIFY(!t->is_occupied(r, 3));
            // Machine covers rows 1 and 2 in the TMU column; row 3 is free because B starts there.
            QCOMPARE(t->is_occupied(r, 1), r < 3);
        }
        QVERIFY(!t->is_occupied(4, 0));
        for (int r : { 0, 4, 5 })
            QVERIFY(t->cell_is_builder(r, 4));

        // One fill per process, alternating between processes.
        for (int r = 0; r < 4; ++r)
            QCOMPARE(t->row_fill(r), C(u"row_a"));
        QCOMPARE(t->row_fill(4), C(u"row_b"));
        QCOMPARE(t->row_fill(5), C(u"row_a"));

        // A spanning cell is drawn once, as tall as its rows; the covered rows draw nothing there.
        QTRY_VERIFY(t->is_built(5));
        QFrame *name_cell = t->cell_frame(0, 0);
        QVERIFY(name_cell);
        // Each row is 34 high and a cell loses 2 in all, however many rows it spans: 4 * 34 - 2 =
        // 134, and 3 * 34 - 2 = 100 for Machine.
        QCOMPARE(name_cell->height(), 4 * 34 - 2);
        QCOMPARE(t->cell_frame(0, 1)->height(), 3 * 34 - 2);
        QVERIFY(!t->cell_frame(2, 0));
        QVERIFY(!t->cell_frame(2, 4));
        QVERIFY(t->cell_frame(2, 3));
        QCOMPARE(ScrollTable::cell_fill(t->cell_frame(4, 0)), C(u"row_b"));
        QVERIFY(row_button(view.get(), 0, "edit_button"));
        QVERIFY(row_button(view.get(), 0, "delete_button"));
        QVERIFY(row_button(view.get(), 4, "delete_button"));
    }

    void delete_cascades()
    {
        Catalog c;
        ScriptedPrompts sp;
        // The answer is queued before the click, since the question comes up while the click is
        // being handled.
        sp.answer_yes();
        auto view = show_view(c.project.store());
        click(row_button(view.get(), 0, "delete_button"));
        QCOMPARE(sp.records().size(), std::size_t(1));
        QCOMPARE(sp.last().kind, PromptKind::YesNo);
        QCOMPARE(sp.last().icon, PromptIcon::Warning);
        QCOMPARE(sp.last().title, QStringLiteral("Delete Process"));
        // Only factors that list Bending are named. Global is left out although it applies to
        // Bending, because its list is empty.
        QCOMPARE(sp.last().text,
            QStringLiteral(
                "Delete this process? Its cycle times will also be deleted.\n\nIt is currently used to "
                "scope: Fatigue, Noise.\nIt will be removed from those factors too -- if a factor ends "
                "up with no processes left, it will apply to ALL processes instead. Review it "
                "afterward if that's not what you want."));

        // Once the saved copy equals the one in memory, the checks below hold for both.
        const Proyecto p = c.project.reread();
        QCOMPARE(p, c.project.store().proyecto());
        QCOMPARE(p.areas.size(), std::size_t(2));
        QCOMPARE(p.areas[0].id, c.a2);
        QCOMPARE(p.tiempos_ciclo.size(), std::size_t(1));
        QCOMPARE(p.tiempos_ciclo[0].area_id, c.a2);
        // Fatigue went from one process to none, so it now applies to Paint as well, which is what
        // the prompt warned about.
        QCOMPARE(p.factores[0].area_ids, QStringList {});
        QVERIFY(p.factores[0].applies_to(c.a2));
        QCOMPARE(p.factores[1].area_ids, QStringList {});
        QCOMPARE(p.factores[2].area_ids, QStringList { c.a2 });
        QCOMPARE(p.factores[3].area_ids, QStringList { c.a2 });
        QCOMPARE(p.partes.size(), std::size_t(2));
        // Route slots go even when inactive; P-1 keeps its Paint slot and its other fields.
        QCOMPARE(p.partes[0].areas.keys(), std::vector<QString> { c.a2 });
        QCOMPARE(p.partes[0].descripcion, QStringLiteral("Bracket"));
        QCOMPARE(p.partes[0].familia, QStringLiteral("Frames"));
        QVERIFY(p.partes[1].areas.empty());
        QCOMPARE(p.recursos.size(), std::size_t(1));

        QCOMPARE(view->table()->row_count(), 2);
        QCOMPARE(view->table()->cell_text(0, 0), QStringLiteral("Paint"));
        QCOMPARE(view->count_label()->text(), QStringLiteral("2 process(es) configured"));
        TMU_VERIFY_PROMPTS(sp);
    }

    void delete_answered_no_changes_nothing()
    {
        Catalog c;
        // Both snapshots are taken before the view opens, so merely showing it must not write
        // either.
        const QByteArray before = c.project.bytes();
        const qint64 version = c.project.store().data_version();
        ScriptedPrompts sp;
        sp.answer_no();
        auto view = show_view(c.project.store());
        // Pack scopes no factor: the question stops after its first sentence.
        click(row_button(view.get(), 3, "delete_button"));
        QCOMPARE(
            sp.last().text, QStringLiteral("Delete this process? Its cycle times will also be deleted."));
        QCOMPARE(c.project.store().areas().size(), std::size_t(3));
        QCOMPARE(c.project.store().data_version(), version);
        QCOMPARE(c.project.bytes(), before);
        QCOMPARE(view->table()->row_count(), 4);
        TMU_VERIFY_PROMPTS(sp);
    }

    void failed_autosave_keeps_the_deletion()
    {
        Catalog c;
        // The target lies beneath the project's own path, and the test relies on saving there to
        // fail.
        test::redirect_autosave(
            c.project.store(), c.project.path() + QStringLiteral("/under-a-file/study.tmu"));
        ScriptedPrompts sp;
        sp.answer_yes();
        auto view = show_view(c.project.store());
        click(row_button(view.get(), 0, "delete_button"));
        // A failed save does not roll the deletion back.
        QCOMPARE(c.project.store().areas().size(), std::size_t(2));
        // Told once; the table shows the deletion that memory holds.
        QCOMPARE(sp.count(PromptKind::Error), 1);
        QCOMPARE(sp.last().title, QStringLiteral("Could Not Save Change"));
        QVERIFY(view->table()->cell_text(0, 0) != QStringLiteral("Bending"));
        TMU_VERIFY_PROMPTS(sp);
    }

    void add_and_edit_open_the_dialog_and_refresh()
    {
        Catalog c;
        // No answers are queued, because neither editing nor adding should ask anything.
        ScriptedPrompts sp;
        auto view = show_view(c.project.store());
        click(row_button(view.get(), 0, "edit_button"));
        QPointer<ProcessDialog> dlg = view->findChild<ProcessDialog *>();
        QVERIFY(dlg);
        QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("Edit Process"));
        retype(dlg->name_edit(), QStringLiteral("Bending II"));
        click(dlg->findChild<QPushButton *>(QStringLiteral("save_button")));
        QCOMPARE(view->table()->cell_text(0, 0), QStringLiteral("Bending II"));
        // The QPointer turns null once the dialog is destroyed. The old dialog must be gone before
        // the next findChild, which could otherwise return it instead of the new one.
        settle();
        QVERIFY(dlg.isNull());

        click(view->findChild<QPushButton *>(QStringLiteral("header_button")));
        dlg = view->findChild<ProcessDialog *>();
        QVERIFY(dlg);
        QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("New Process"));
        retype(dlg->name_edit(), QStringLiteral("Deburr"));
        click(dlg->findChild<QPushButton *>(QStringLiteral("save_button")));
        // The new process goes last: the four existing rows are 0 to 3, so Deburr lands on row 4.
        QCOMPARE(view->table()->cell_text(4, 0), QStringLiteral("Deburr"));
        QCOMPARE(view->count_label()->text(), QStringLiteral("4 process(es) configured"));
        settle();

        // An id that is gone opens nothing.
        view->_edit(QStringLiteral("no-such-id"));
        QVERIFY(!view->findChild<ProcessDialog *>());
        TMU_VERIFY_PROMPTS(sp);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc file has to be included after it.
TMU_REGISTER_TEST(TestProcessesView)
#include "test_processes_view.moc"
