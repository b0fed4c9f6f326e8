// The labor calculation view driven as a user does: choosing processes, typing labor values.
#include "fixture.h"
#include "support/project_fixture.h"

#include "model/project_file.h"
#include "style/palette.h"
#include "support/scripted_prompts.h"
#include "ui/views/labor_view.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace tmu;
using namespace analysis_test;

namespace {

// Takes direct children only, so labels nested deeper in the header are left out; a view without a
// table gives an empty list.
QStringList header_texts(const LaborView &v)
{
    QStringList out;
    if (v.table_header())
        for (QLabel *l : v.table_header()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
            out << l->text();
    return out;
}

// A null label is listed as "<gone>", so a comparison fails with a readable text instead of a
// crash.
QStringList computed(const LaborView::RowEntry &r)
{
    QStringList out;
    for (const auto &l : r.computed_labels)
        out << (l ? l->text() : QStringLiteral("<gone>"));
    return out;
}

QString message_text(const LaborView &v)
{
    auto *m = v.findChild<QLabel *>(QStringLiteral("message"));
    return m ? m->text() : QString();
}

// Changing the index from code does not emit activated, which Qt keeps for the user's own choice,
// so it is emitted by hand. The index is set first, so a slot that reads the combo finds the new
// entry.
void pick(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// One process with a variant TMU, a TMU without variants, a setup and a divisor TMU.
void fill_labor_project(DataStore &s)
{
    Area &a = add_area(s, QStringLiteral("a1"), QStringLiteral("Assembly line"));
    // Row order in the tests follows from here: M4, M6, Inspect (a TMU without variants still
    // takes one row), Std, Box. That makes the five variants of the status text.
    add_tmu(a, QStringLiteral("t-screw"), QStringLiteral("Screw"),
        { QStringLiteral("M4"), QStringLiteral("M6") }, false, false, QStringLiteral("pcs"));
    add_tmu(a, QStringLiteral("t-insp"), QStringLiteral("Inspect"));
    add_tmu(a, QStringLiteral("t-set"), QStringLiteral("Setup"), { QStringLiteral("Std") }, true);
    add_tmu(a, QStringLiteral("t-pack"), QStringLiteral("Pack"), { QStringLiteral("Box") }, false, true);
    add_area(s, QStringLiteral("a2"), QStringLiteral("Empty process"));
}

} // namespace

// Each test fills a store of its own and then builds the view over that store's document. The view
// reads the records when it is built, so records added later need refresh(). Return can be sent to
// a view that was never shown, but tests of focus must show and activate the window first.
class TestLaborView : public QObject {
    Q_OBJECT
private slots:
    void chain_of_factors_data()
    {
        QTest::addColumn<QList<double>>("pcts");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QStringList>("cells");
        // The cells are for a typed labor of 1. Factors compound, each on the result before it: 1
        // x 1.10 = 1.10, then 1.10 x 1.50 = 1.65, where adding the percentages would give 1.60.
        QTest::newRow("two factors") << QList<double> { 10, 50 }
                                     << QStringList { "TMU & VARIANT", "LABOR 1", "% FATIGUE", "LABOR 2",
                                            "% DELAY", "FINAL LABOR" }
                                     << QStringList { "1.10000000", "1.65000000" };
        QTest::newRow("negative factor")
            << QList<double> { -20 } << QStringList { "TMU & VARIANT", "LABOR 1", "% FATIGUE", "FINAL LABOR" }
            << QStringList { "0.80000000" };
        // With no factor the typed entry is itself the final labor, so the row has no computed
        // label.
        QTest::newRow("no factor") << QList<double> {} << QStringList { "TMU & VARIANT", "FINAL LABOR" }
                                   << QStringList {};
    }
    void chain_of_factors()
    {
        QFETCH(QList<double>, pcts);
        QFETCH(QStringList, headers);
        QFETCH(QStringList, cells);
        StoreFile f;
        fill_labor_project(f.s());
        // A data row may have two percentages at most, one for each name here.
        const char *names[] = { "Fatigue", "Delay" };
        for (int i = 0; i < pcts.size(); ++i)
            add_factor(f.s(), QString::fromLatin1(names[i]), pcts[i]);
        add_factor(f.s(), QStringLiteral("Elsewhere"), 99, { QStringLiteral("a2") }); // not this process
        LaborView v(nullptr, tmu::test::doc_of(f.s()));
        QCOMPARE(header_texts(v), headers);
        // The count takes in the factors of the process on view only, so the one for a2 must not
        // raise it.
        QCOMPARE(v.status_label()->text(), QStringLiteral("5 variant(s)  |  %1 factor(s)").arg(pcts.size()));

        auto &row = *v.rows()[0];
        QCOMPARE(row.entry->text(), QStringLiteral("0.00000000"));
        // setText emits no textEdited and clears the modified flag, so the commit on Return cannot
        // hinge on either of them.
        row.entry->setText(QStringLiteral("1"));
        QTest::keyClick(row.entry, Qt::Key_Return);
        QCOMPARE(computed(row), cells);
        if (!pcts.isEmpty()) {
            // The percentage cells of the row, in column order.
            QStringList pct_cells;
            // Two parents up from the entry is the widget that also holds the row's labels. Just
            // the first percentage is compared, with two decimals, as in "10.00%".
            for (QLabel *l : row.entry->parentWidget()->parentWidget()->findChildren<QLabel *>())
                if (l->text().endsWith(u'%'))
                    pct_cells << l->text();
            QCOMPARE(pct_cells.first(), QString::number(pcts[0], 'f', 2) + QLatin1Char('%'));
        }
    }

    void rows_groups_and_tmu_without_variants()
    {
        StoreFile f;
        fill_labor_project(f.s());
        // The first matching record wins: the M6 row must show 0.125, not the 9.0 added after it.
        add_labor(f.s(), QStringLiteral("a1"), QStringLiteral("t-screw"), QStringLiteral("M6"), 0.125);
        add_labor(f.s(), QStringLiteral("a1"), QStringLiteral("t-screw"), QStringLiteral("M6"),
            9.0); // a second one: ignored
        LaborView v(nullptr, tmu::test::doc_of(f.s()));
        QCOMPARE(v.process_combo()->currentText(), QStringLiteral("Assembly line"));
        QStringList groups;
        for (QLabel *g : v.findChildren<QLabel *>(QStringLiteral("group_row")))
            groups << g->text();
        // The unit appears in parentheses only where the TMU has one; the setup and divisor flags
        // each add their own mark.
        QCOMPARE(groups,
            QStringList({ "  Screw  (pcs)", "  Inspect", "  Setup  ⚙ SETUP", "  Pack  ÷ VARIAS PZAS/U" }));
        QStringList variants;
        for (const auto &r : v.rows())
            variants << r->variante;
        QCOMPARE(variants, QStringList({ "M4", "M6", "Inspect", "Std", "Box" }));
        QCOMPARE(v.rows()[1]->entry->text(), QStringLiteral("0.12500000"));

        // The TMU without variants stores its own name as the variant text.
        auto &insp = *v.rows()[2];
        insp.entry->setText(QStringLiteral("0,5"));
        QTest::keyClick(insp.entry, Qt::Key_Return);
        // Taken after the Return, so back() is the record the commit appended behind the two M6
        // records, which makes three.
        const TiempoCiclo &tc = f.s().tiempos_ciclo().back();
        QCOMPARE(f.s().tiempos_ciclo().size(), std::size_t(3));
        QCOMPARE(tc.area_id, QStringLiteral("a1"));
        QCOMPARE(tc.var_id, QStringLiteral("t-insp"));
        QCOMPARE(tc.var_nombre, QStringLiteral("Inspect"));
        QCOMPARE(tc.variante, QStringLiteral("Inspect"));
        QCOMPARE(tc.labor_directo.value(), 0.5);
        QCOMPARE(tc.id.size(), 36);
        QCOMPARE(tc.unidad, QStringLiteral("PIEZA")); // defaults for the rest
        QCOMPARE(insp.entry->text(), QStringLiteral("0,5")); // the entry keeps what was typed
        QCOMPARE(computed(insp), QStringList());

        // The commit reached the file.
        const DataStore reread(f.path, true);
        // A second store reads the same path, so the value comes from disk and not from the view's
        // memory. Nothing in the test saves by itself: the commit has to.
        QCOMPARE(reread.tiempos_ciclo().back().variante, QStringLiteral("Inspect"));
        QCOMPARE(reread.tiempos_ciclo().back().labor_directo.value(), 0.5);

        // Body rows alternate row_a, row_b across the TMUs.
        const auto body_rows = v.findChildren<QWidget *>(QStringLiteral("body_row"));
        QCOMPARE(body_rows.size(), 5);
        // The colours go by row index over the whole table and do not start again at each group:
        // M4 row_a, M6 row_b, Inspect row_a, Std row_b, Box row_a.
        for (int i = 0; i < body_rows.size(); ++i) {
            QLabel *name = body_rows[i]->findChild<QLabel *>();
            QCOMPARE(name->palette().color(QPalette::Window), C(i % 2 ? u"row_b" : u"row_a"));
        }
    }

    void commit_on_return_and_on_focus_loss_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("by_focus");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<double>("labor");
        QTest::newRow("comma, Return") << "0,25" << false << true << 0.25;
        // The blanks around the number do not stop it from being read, yet they stay in the entry,
        // as the text comparison below expects.
        QTest::newRow("comma, focus") << " 0,25 " << true << true << 0.25;
        // Out of range is not the same as unreadable: -3 is raised to 0 and stored, while "abc"
        // leaves no record at all.
        QTest::newRow("negative stored as 0") << "-3" << true << true << 0.0;
        // Clearing the entry stores a record of 0 where there was none. Leaving the shown
        // 0.00000000 untouched stores nothing, as commit_that_changes_nothing_is_no_edit expects.
        QTest::newRow("blank is 0") << "" << true << true << 0.0;
        QTest::newRow("exponent") << "2.5e-1" << false << true << 0.25;
        QTest::newRow("junk ignored") << "abc" << true << false << 0.0;
        // Qt's number parsing accepts "inf" and "nan", so a successful parse is not enough: the
        // value must be finite as well.
        QTest::newRow("infinity ignored") << "inf" << false << false << 0.0;
        QTest::newRow("nan ignored") << "nan" << true << false << 0.0;
    }
    void commit_on_return_and_on_focus_loss()
    {
        QFETCH(QString, typed);
        QFETCH(bool, by_focus);
        QFETCH(bool, stored);
        QFETCH(double, labor);
        StoreFile f;
        fill_labor_project(f.s());
        // A factor of 100 % doubles the labor, so the computed label cannot be mistaken for the
        // typed value: 0.25 gives 0.50000000.
        add_factor(f.s(), QStringLiteral("Fatigue"), 100);
        LaborView v(nullptr, tmu::test::doc_of(f.s()));
        v.resize(1000, 600);
        v.show();
        // A widget has the keyboard focus only in the active window; without this the hasFocus()
        // waits below would time out.
        QApplication::setActiveWindow(&v);
        QVERIFY(QTest::qWaitForWindowActive(&v));

        auto &row = *v.rows()[0];
        QLineEdit *other = v.rows()[1]->entry;
        row.entry->setFocus();
        QTRY_VERIFY(row.entry->hasFocus());
        row.entry->selectAll();
        // keyClicks with an empty text sends no key, so the blank case deletes the selection
        // instead. In the other cases the first key typed replaces it.
        if (typed.isEmpty())
            QTest::keyClick(row.entry, Qt::Key_Backspace);
        else
            QTest::keyClicks(row.entry, typed);
        if (by_focus)
            other->setFocus();
        else
            QTest::keyClick(row.entry, Qt::Key_Return);
        // Holds at once for Return; for the focus case it waits until the focus has moved, since
        // leaving the entry is what commits.
        QTRY_VERIFY(!by_focus || other->hasFocus());

        // The entry is never rewritten, neither to the stored form (" 0,25 " stays) nor back to
        // the old value after junk.
        QCOMPARE(row.entry->text(), typed);
        if (stored) {
            QCOMPARE(f.s().tiempos_ciclo().size(), std::size_t(1));
            QCOMPARE(f.s().tiempos_ciclo()[0].labor_directo.value(), labor);
            // Exactly one commit, also where the stored labor is the 0 that the row showed before.
            QCOMPARE(f.s().data_version(), 1);
            QCOMPARE(computed(row), QStringList { QString::number(labor * 2, 'f', 8) });
        } else {
            QVERIFY(f.s().tiempos_ciclo().empty());
            QCOMPARE(f.s().data_version(), 0);
            QCOMPARE(computed(row), QStringList { QStringLiteral("0.00000000") });
        }
    }

    // Passing through an entry, or typing the stored value again, is no edit: no step, no write,
    // and the stored value keeps the decimals the entry does not show.
    void commit_that_changes_nothing_is_no_edit_data()
    {
        QTest::addColumn<double>("stored"); // negative: no labor record
        QTest::addColumn<QString>("typed"); // null: left as shown
        QTest::addColumn<bool>("by_focus");
        QTest::newRow("no record, Return") << -1.0 << QString() << false;
        QTest::newRow("no record, Tab through") << -1.0 << QString() << true;
        // Eight decimals show 0.12345679. Reading that text back and storing it would lose the
        // ninth decimal just by passing through the entry.
        QTest::newRow("more decimals than shown, Tab through") << 0.123456789 << QString() << true;
        // The comparison must be by value: "0,50" differs from the shown "0.50000000" as text but
        // is the same 0.5.
        QTest::newRow("same value in other words, Return") << 0.5 << "0,50" << false;
        QTest::newRow("same value, focus") << 0.5 << " .5" << true;
    }
    void commit_that_changes_nothing_is_no_edit()
    {
        QFETCH(double, stored);
        QFETCH(QString, typed);
        QFETCH(bool, by_focus);
        StoreFile f;
        fill_labor_project(f.s());
        if (stored >= 0)
            add_labor(f.s(), QStringLiteral("a1"), QStringLiteral("t-screw"), QStringLiteral("M4"), stored);
        // Puts the records in the file before the bytes and the version are noted, so that a later
        // difference can only come from the view.
        f.commit();
        const QByteArray before = f.bytes();
        const qint64 version = f.s().data_version();
        Document &doc = tmu::test::doc_of(f.s());
        LaborView v(nullptr, doc);
        v.resize(1000, 600);
        v.show();
        QApplication::setActiveWindow(&v);
        QVERIFY(QTest::qWaitForWindowActive(&v));
        auto &row = *v.rows()[0];
        row.entry->setFocus();
        QTRY_VERIFY(row.entry->hasFocus());
        // Null and empty differ here: a null text leaves the entry as the view filled it, where an
        // empty one would clear it.
        if (!typed.isNull())
            row.entry->setText(typed);
        if (!by_focus)
            QTest::keyClick(row.entry, Qt::Key_Return);
        // Then the focus goes on, as after every Return.
        v.rows()[1]->entry->setFocus();
        QTRY_VERIFY(v.rows()[1]->entry->hasFocus());

        // An unwanted edit could show in any one of these: an undo step, a new version, a
        // rewritten file, an added record or a rounded value.
        QVERIFY(!doc.can_undo());
        QCOMPARE(f.s().data_version(), version);
        QCOMPARE(f.bytes(), before);
        QCOMPARE(f.s().tiempos_ciclo().size(), std::size_t(stored >= 0 ? 1 : 0));
        if (stored >= 0)
            QCOMPARE(f.s().tiempos_ciclo()[0].labor_directo.value(), stored);
    }

    // One action, one step: Return commits, the focus loss after it adds nothing.
    void return_then_focus_loss_is_one_step()
    {
        StoreFile f;
        fill_labor_project(f.s());
        Document &doc = tmu::test::doc_of(f.s());
        LaborView v(nullptr, doc);
        v.resize(1000, 600);
        v.show();
        QApplication::setActiveWindow(&v);
        QVERIFY(QTest::qWaitForWindowActive(&v));
        // Row 1 is variant M6 of Screw; the undo name below is made from both names.
        auto &row = *v.rows()[1];
        row.entry->setFocus();
        QTRY_VERIFY(row.entry->hasFocus());
        row.entry->setText(QStringLiteral("0,5"));
        QTest::keyClick(row.entry, Qt::Key_Return);
        // The focus loss offers the same text a second time. Were it committed again, the undo
        // count or the version would come out as 2.
        v.rows()[2]->entry->setFocus();
        QTRY_VERIFY(v.rows()[2]->entry->hasFocus());
        QCOMPARE(doc.history().undo_count(), std::size_t(1));
        QCOMPARE(doc.undo_name(), QStringLiteral("Edit Labor \"Screw M6\""));
        QCOMPARE(f.s().data_version(), 1);
    }

    void failed_autosave_keeps_value_in_memory()
    {
        StoreFile f;
        fill_labor_project(f.s());
        add_factor(f.s(), QStringLiteral("Fatigue"), 10);
        LaborView v(nullptr, tmu::test::doc_of(f.s()));
        // A file where the folder should be: no user, root included, can write there.
        QFile blocker(f.dir.filePath(QStringLiteral("gone")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        test::redirect_autosave(f.s(), f.dir.filePath(QStringLiteral("gone/project.tmu")));
        // Has to exist before the Return, because the error is raised during the key click and
        // counted right after it.
        ScriptedPrompts sp;
        auto &row = *v.rows()[0];
        row.entry->setText(QStringLiteral("2"));
        QTest::keyClick(row.entry, Qt::Key_Return);
        QCOMPARE(sp.count(PromptKind::Error), 1);
        QCOMPARE(sp.last().title, QStringLiteral("Could Not Save Value"));
        QVERIFY(
            sp.last().text.startsWith(QStringLiteral("This value could not be saved to disk.\n\nDetails: ")));
        QVERIFY(sp.last().text.endsWith(
            QStringLiteral("\n\nIt will only be kept in memory until the next successful save.")));
        // The details name the path that failed, so the user can tell which file is meant.
        QVERIFY(sp.last().text.contains(QStringLiteral("gone")));
        QCOMPARE(sp.last().parent.data(), &v);
        // A failed save does not roll the edit back: the record stays in memory and the row is
        // still computed, 2 x 1.10 = 2.20.
        QCOMPARE(f.s().tiempos_ciclo()[0].labor_directo.value(), 2.0);
        QCOMPARE(computed(row), QStringList { QStringLiteral("2.20000000") });
        TMU_VERIFY_PROMPTS(sp);
    }

    void process_choice_and_memory()
    {
        StoreFile f;
        LaborView v(nullptr, tmu::test::doc_of(f.s()));
        QCOMPARE(v.process_combo()->currentText(), QStringLiteral("(no processes)"));
        // The placeholder is an entry of its own, so an empty project gives a count of 1 and not
        // 0.
        QCOMPARE(v.process_combo()->count(), 1);
        QCOMPARE(v.status_label()->text(), QStringLiteral("Select a process"));
        QVERIFY(v.rows().empty());

        fill_labor_project(f.s());
        Area &dup = add_area(f.s(), QStringLiteral("a3"), QStringLiteral("Assembly line"));
        // One variant against the five of a1: the row count tells which of the two processes with
        // the same name is on view.
        add_tmu(dup, QStringLiteral("t-other"), QStringLiteral("Other"), { QStringLiteral("X") });
        v.refresh();
        QCOMPARE(v.process_combo()->count(), 3);
        QCOMPARE(v.status_label()->text(), QStringLiteral("5 variant(s)  |  0 factor(s)"));

        // A process without TMUs: a message, status and memory unchanged.
        pick(v.process_combo(), 1);
        QCOMPARE(message_text(v), QStringLiteral("No TMU defined for this process."));
        QVERIFY(v.rows().empty());
        // The status still describes a1, which is also the process that stays remembered. That is
        // why the refresh below goes back to it and not to the empty one just picked.
        QCOMPARE(v.status_label()->text(), QStringLiteral("5 variant(s)  |  0 factor(s)"));
        QCOMPARE(v.remembered_area_id(), QStringLiteral("a1"));
        v.refresh();
        QCOMPARE(v.process_combo()->currentText(), QStringLiteral("Assembly line"));
        QCOMPARE(v.rows().size(), std::size_t(5));

        // Two processes with one name: either entry shows the first.
        pick(v.process_combo(), 2);
        // Entry 2 belongs to a3, which has one row; five rows mean that the choice was resolved by
        // name to a1.
        QCOMPARE(v.rows().size(), std::size_t(5));
        QCOMPARE(v.rows()[0]->area_id, QStringLiteral("a1"));

        // Typing alone does nothing.
        v.process_combo()->setEditText(QStringLiteral("Nothing"));
        QCOMPARE(v.rows().size(), std::size_t(5));

        // The remembered process went away: the first one is shown.
        test::records(f.s()).areas.erase(test::records(f.s()).areas.begin());
        // a3 still has the name of the process that was removed. The fallback to a2 shows that the
        // memory goes by id, not by name.
        v.refresh();
        QCOMPARE(v.process_combo()->currentText(), QStringLiteral("Empty process"));
        QCOMPARE(message_text(v), QStringLiteral("No TMU defined for this process."));
    }
};

// Supplies main() with a QApplication, which the widgets need. The class with Q_OBJECT is defined
// in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestLaborView)
#include "test_labor_view.moc"
