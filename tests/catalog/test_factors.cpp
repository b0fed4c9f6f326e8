/*
 * Drives the adjustment factors view through its real buttons and dialogs, and checks the outcome
 * in the store, on the screen and in the file. A test fills the project through Screen, calls
 * open(), and then clicks. Prompts are caught by ScriptedPrompts, whose records show which message
 * came up and over which dialog. Where a test cares about saving, it opens the file afresh or
 * compares its bytes, since the store alone would not show a write that failed.
 */
#include "catalog_fixture.h"
#include "support/project_fixture.h"

#include "support/scripted_prompts.h"
#include "ui/views/factors_view.h"

#include <QCheckBox>
#include <QLabel>

#include <cmath>

using namespace tmu;
using namespace catalog;

namespace {

// One project with the view that shows it. The view is declared after the project, so it is
// destroyed first and never outlives the store it works on.
struct Screen {
    Project project;
    std::unique_ptr<FactorsView> view;

    // The factor goes straight into the store's records, past the dialog and its checks, so a test
    // can store what the dialog would not offer, such as a scope naming an unknown process.
    QString add_factor(const QString &name, Num pct, const QStringList &scope = {})
    {
        test::records(*project.store).factores.push_back(Factor { make_id(), name, QString(), pct, scope });
        return project.store->factores().back().id;
    }
    // Records added before this call are committed and part of the view's first drawing, so tests
    // fill the project first.
    void open()
    {
        project.commit();
        view = std::make_unique<FactorsView>(nullptr, tmu::test::doc_of(*project.store));
        view->resize(1100, 600);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }
    // Null once the dialog has closed, which is how the tests tell an accepted save from a refused
    // one.
    FactorDialog *dialog() { return open_dialog<FactorDialog>(view.get()); }
    FactorDialog *open_add()
    {
        click(view->findChild<QPushButton *>(QStringLiteral("header_button")));
        return dialog();
    }
    FactorDialog *open_edit(int row)
    {
        // The row's buttons all sit in column 5 and are told apart by name.
        click(cell_button(view->table(), row, 5, "edit_button"));
        return dialog();
    }
    void save(FactorDialog *d) { click(named_button(d, "save_button")); }
    QStringList ids() const
    {
        QStringList out;
        for (const Factor &f : project.store->factores())
            out << f.id;
        return out;
    }
};

QString pct_error()
{
    return QStringLiteral("Enter a valid number for the percentage (e.g. 4.76). Use a period or comma as the "
                          "decimal separator.");
}

} // namespace

class FactorsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so no row
    // starts with the prompt hook of the one before.
    void init() { install_ui_hook(nullptr, true); }
    void list_and_combined_footer();
    void empty_list_footer();
    void percentage_texts_data();
    void percentage_texts();
    void name_checked_first();
    void initial_percentage_text_data();
    void initial_percentage_text();
    void scope_rules_data();
    void scope_rules();
    void editing_keeps_place_and_id();
    void moves();
    void delete_factor();
    void failed_autosave_keeps_the_edit();
};

void FactorsTest::list_and_combined_footer()
{
    Screen s;
    const QString a1 = s.project.add_area(QStringLiteral("BENDING"));
    const QString a2 = s.project.add_area(QStringLiteral("WELDING"));
    s.add_factor(QStringLiteral("Tolerance"), Num(10.0));
    // The scope is given as WELDING, BENDING, while the list of processes has BENDING first.
    s.add_factor(QStringLiteral("Fatigue"), Num(5.0), { a2, a1 }); // shown in process-list order
    // The only id in this scope belongs to no process. That must show as a dash, not as "All",
    // which is kept for an empty scope.
    s.add_factor(QStringLiteral("Fatigue"), Num::integer(0), { QStringLiteral("gone") });
    s.open();
    ScrollTable *t = s.view->table();
    QCOMPARE(t->row_count(), 3);
    QCOMPARE(t->cell_text(1, 0), QStringLiteral("2"));
    QCOMPARE(t->cell_text(0, 3), QStringLiteral("10.00%"));
    QCOMPARE(t->cell_text(0, 4), QStringLiteral("All"));
    QCOMPARE(t->cell_text(1, 4), QStringLiteral("BENDING, WELDING"));
    QCOMPARE(t->cell_text(2, 4), QString::fromUtf8("\u2014"));
    // The factors multiply: 1.10 x 1.05 x 1.00 = 1.155, where adding the percentages would give
    // 1.15. Fatigue counts here although its scope names only two processes.
    QCOMPARE(
        s.view->combined_label()->text(), QString::fromUtf8("Combined factor: \u00D71.155000  (+15.50%)"));
    QCOMPARE(factor_percent_text(-3), QStringLiteral("-3.00%"));
    QCOMPARE(combined_factor_text(0.97), QString::fromUtf8("Combined factor: \u00D70.970000  (+-3.00%)"));
    // The ends of the list cannot move further.
    QVERIFY(!cell_button(t, 0, 5, "up_button")->isEnabled());
    QVERIFY(cell_button(t, 0, 5, "down_button")->isEnabled());
    QVERIFY(cell_button(t, 1, 5, "up_button")->isEnabled());
    QVERIFY(!cell_button(t, 2, 5, "down_button")->isEnabled());
}

void FactorsTest::empty_list_footer()
{
    Screen s;
    s.open();
    QCOMPARE(s.view->table()->row_count(), 0);
    QCOMPARE(
        s.view->combined_label()->text(), QString::fromUtf8("Combined factor: \u00D71.000000  (+0.00%)"));
    QCOMPARE(s.view->findChild<QLabel *>(QStringLiteral("title"))->text(),
        QString::fromUtf8("\u2699   ADJUSTMENT FACTORS"));
}

// For a refused row the stored and shown columns are placeholders, since the test reads them only
// when the text is accepted.
void FactorsTest::percentage_texts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("comma") << QStringLiteral("4,76") << true << 4.76 << QStringLiteral("4.76%");
    QTest::newRow("period, blanks") << QStringLiteral("  4.76 ") << true << 4.76 << QStringLiteral("4.76%");
    QTest::newRow("negative") << QStringLiteral("-3") << true << -3.0 << QStringLiteral("-3.00%");
    QTest::newRow("zero") << QStringLiteral("0") << true << 0.0 << QStringLiteral("0.00%");
    QTest::newRow("exponent") << QStringLiteral("1e1") << true << 10.0 << QStringLiteral("10.00%");
    QTest::newRow("letters") << QStringLiteral("abc") << false << 0.0 << QString();
    QTest::newRow("blanks") << QStringLiteral("   ") << false << 0.0 << QString();
    QTest::newRow("empty") << QString() << false << 0.0 << QString();
    // One comma can stand for the decimal point, but two leave no single number to read; commas
    // are not taken as thousands separators.
    QTest::newRow("two commas") << QStringLiteral("1,000,5") << false << 0.0 << QString();
    // Common number parsers read "nan" and "inf" as valid values, so these rows make sure that
    // only finite percentages get through.
    QTest::newRow("nan") << QStringLiteral("nan") << false << 0.0 << QString();
    QTest::newRow("inf") << QStringLiteral("inf") << false << 0.0 << QString();
    QTest::newRow("-Infinity") << QStringLiteral("-Infinity") << false << 0.0 << QString();
    // The text is well formed, but the value is beyond the largest double, about 1.8e308.
    QTest::newRow("overflow") << QStringLiteral("1e999") << false << 0.0 << QString();
}

void FactorsTest::percentage_texts()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(double, stored);
    QFETCH(QString, shown);
    ScriptedPrompts sp;
    Screen s;
    s.open();
    // Taken after open() has committed the project, so any later difference comes from the
    // dialog's save.
    const QByteArray before = s.project.bytes();
    FactorDialog *d = s.open_add();
    QVERIFY(d);
    type_into(d->name_entry(), QStringLiteral("Tolerance"));
    type_into(d->percentage_entry(), typed);
    s.save(d);
    if (accepted) {
        QCOMPARE(sp.records().size(), size_t(0));
        QVERIFY(!s.dialog());
        // Read from the file, so an accepted percentage has to have been written without any
        // further step by the user.
        const auto disk = s.project.on_disk().factores;
        QCOMPARE(disk.size(), size_t(1));
        QCOMPARE(disk[0].porcentaje.value(), stored);
        QCOMPARE(s.view->table()->cell_text(0, 3), shown);
    } else {
        QCOMPARE(sp.records().size(), size_t(1));
        QCOMPARE(sp.last().title, QStringLiteral("Invalid Percentage"));
        QCOMPARE(sp.last().text, pct_error());
        // The message must belong to the dialog, not to the view behind it. The cast gives
        // QCOMPARE two operands of the same type.
        QCOMPARE(sp.last().parent.data(), static_cast<QWidget *>(d));
        QCOMPARE(s.dialog(), d);
        // The refused text stays in the entry, so the user can correct it instead of typing it
        // again.
        QCOMPARE(d->percentage_entry()->text(), typed);
        QVERIFY(s.project.store->factores().empty());
        QCOMPARE(s.project.bytes(), before);
    }
}

void FactorsTest::name_checked_first()
{
    ScriptedPrompts sp;
    Screen s;
    s.open();
    FactorDialog *d = s.open_add();
    QVERIFY(d);
    type_into(d->name_entry(), QStringLiteral("   "));
    // Both entries are wrong here, yet a single prompt about the name must come up: the checks
    // stop at the first failure.
    type_into(d->percentage_entry(), QStringLiteral("abc"));
    s.save(d);
    QCOMPARE(sp.records().size(), size_t(1));
    QCOMPARE(sp.last().title, QStringLiteral("Factor Name Required"));
    QCOMPARE(sp.last().text, QStringLiteral("Enter a name for this adjustment factor before saving."));
    QVERIFY(s.project.store->factores().empty());
    // Names need not be unique.
    type_into(d->name_entry(), QStringLiteral("Twice"));
    // The dialog refused above is still open and is used again, which shows that a refusal leaves
    // it working.
    type_into(d->percentage_entry(), QStringLiteral("1"));
    s.save(d);
    d = s.open_add();
    // The percentage is left as the dialog opened it, so this save also shows that the starting
    // text is accepted.
    type_into(d->name_entry(), QStringLiteral("Twice"));
    s.save(d);
    QCOMPARE(s.project.on_disk().factores.size(), size_t(2));
    QCOMPARE(sp.records().size(), size_t(1));
}

// A Num remembers whether it was a whole number or a float, and the entry shows the difference: 5
// stays "5" and 5.0 stays "5.0". Opening a factor therefore does not change how its number looks.
void FactorsTest::initial_percentage_text_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<Num>("pct");
    QTest::addColumn<QString>("shown");
    QTest::newRow("new factor") << false << Num(0.0) << QStringLiteral("0.0");
    QTest::newRow("whole float") << true << Num(5.0) << QStringLiteral("5.0");
    QTest::newRow("decimal") << true << Num(4.76) << QStringLiteral("4.76");
    QTest::newRow("integer in the file") << true << Num::integer(5) << QStringLiteral("5");
    QTest::newRow("small") << true << Num(0.00001) << QStringLiteral("1e-05");
}

void FactorsTest::initial_percentage_text()
{
    QFETCH(bool, existing);
    QFETCH(Num, pct);
    QFETCH(QString, shown);
    Screen s;
    // For a new factor the pct column is not used; the expected "0.0" is the dialog's own starting
    // text.
    if (existing)
        s.add_factor(QStringLiteral("F"), pct);
    s.open();
    FactorDialog *d = existing ? s.open_edit(0) : s.open_add();
    QVERIFY(d);
    QCOMPARE(d->percentage_entry()->text(), shown);
    QCOMPARE(d->findChild<QLabel *>(QStringLiteral("title"))->text(),
        existing ? QStringLiteral("Edit Factor") : QStringLiteral("New Factor"));
}

// The mask reads from left to right like the ticks: BENDING is 4, WELDING 2 and PAINT 1, so 2
// opens as "010" and 7 as "111". An empty scope_after means that the saved list is empty, which
// stands for all processes.
void FactorsTest::scope_rules_data()
{
    QTest::addColumn<int>("stored_scope"); // -1: new factor; else bit mask of the stored scope
    QTest::addColumn<QString>("ticks_before");
    QTest::addColumn<QString>("clicks"); // boxes to toggle
    QTest::addColumn<QString>("scope_after"); // bit mask of the saved scope as "ABC" letters
    QTest::addColumn<QString>("shown");
    QTest::newRow("new, untouched") << -1 << "111"
                                    << ""
                                    << ""
                                    << "All";
    QTest::newRow("new, two ticked") << -1 << "111"
                                     << "1"
                                     << "AC"
                                     << "BENDING, PAINT";
    // With every box unticked the saved list is empty, just as with every box ticked, so the
    // factor applies to all processes and not to none.
    QTest::newRow("new, all unticked") << -1 << "111"
                                       << "012"
                                       << ""
                                       << "All";
    QTest::newRow("empty scope opens all ticked") << 0 << "111"
                                                  << ""
                                                  << ""
                                                  << "All";
    QTest::newRow("one process") << 2 << "010"
                                 << ""
                                 << "B"
                                 << "WELDING";
    // Only WELDING is stored. Ticking boxes 0 and 2 makes all three ticked, and that is saved as
    // the empty list, not as three ids.
    QTest::newRow("ticking the rest widens to all") << 2 << "010"
                                                    << "02"
                                                    << ""
                                                    << "All";
    // Saved as it opened, a list naming every process stays that list: it does not take in the
    // processes made later.
    QTest::newRow("every process listed, untouched") << 7 << "111"
                                                     << ""
                                                     << "ABC"
                                                     << "BENDING, WELDING, PAINT";
    // Once a box is changed the list is made from the ticks: 7 opens as "111", and unticking box 1
    // leaves A and C.
    QTest::newRow("every process listed, one unticked") << 7 << "111"
                                                        << "1"
                                                        << "AC"
                                                        << "BENDING, PAINT";
}

void FactorsTest::scope_rules()
{
    QFETCH(int, stored_scope);
    QFETCH(QString, ticks_before);
    QFETCH(QString, clicks);
    QFETCH(QString, scope_after);
    QFETCH(QString, shown);
    ScriptedPrompts sp;
    Screen s;
    // A braced list is evaluated from left to right, so the processes are created in this order
    // and index 0, 1, 2 matches both the boxes and the letters A, B, C.
    const QStringList areas = { s.project.add_area(QStringLiteral("BENDING")),
        s.project.add_area(QStringLiteral("WELDING")), s.project.add_area(QStringLiteral("PAINT")) };
    if (stored_scope >= 0) {
        QStringList scope;
        // The highest bit belongs to the first process: at i = 1 the test is against 1 << 1 = 2,
        // so a mask of 2 picks WELDING.
        for (int i = 0; i < 3; ++i)
            if (stored_scope & (1 << (2 - i)))
                scope << areas[i];
        s.add_factor(QStringLiteral("F"), Num(1.0), scope);
    }
    s.open();
    FactorDialog *d = stored_scope >= 0 ? s.open_edit(0) : s.open_add();
    QVERIFY(d);
    // A new factor has no name yet, and without one the save would be refused before the scope
    // mattered.
    if (stored_scope < 0)
        type_into(d->name_entry(), QStringLiteral("F"));
    QCOMPARE(d->scope_boxes().size(), size_t(3));
    QString ticks;
    for (QCheckBox *b : d->scope_boxes())
        ticks += b->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(ticks, ticks_before);
    QCOMPARE(d->scope_boxes()[1]->text(), QStringLiteral("WELDING"));
    // Each digit is the index of a box, and a click toggles it, so "02" changes the first and the
    // third.
    for (QChar c : clicks)
        QTest::mouseClick(d->scope_boxes()[size_t(c.digitValue())], Qt::LeftButton);
    s.save(d);
    QVERIFY(!s.dialog());
    QStringList expected;
    // The letters turn back into ids by their distance from 'A': "AC" gives areas[0] and areas[2].
    // The order counts in the comparison below.
    for (QChar c : scope_after)
        expected << areas[c.unicode() - 'A'];
    const auto disk = s.project.on_disk().factores;
    QCOMPARE(disk.size(), size_t(1));
    QCOMPARE(disk[0].area_ids, expected);
    QCOMPARE(s.view->table()->cell_text(0, 4), shown);
    QCOMPARE(sp.records().size(), size_t(0));
}

// The middle one of three factors is edited, so a save that removed the record and appended it
// again would show up as a changed position.
void FactorsTest::editing_keeps_place_and_id()
{
    Screen s;
    s.add_factor(QStringLiteral("A"), Num(1.0));
    const QString id = s.add_factor(QStringLiteral("B"), Num(2.0));
    s.add_factor(QStringLiteral("C"), Num(3.0));
    s.open();
    // Without processes the scope frame says so.
    FactorDialog *d = s.open_edit(1);
    QVERIFY(d);
    QVERIFY(d->findChild<QLabel *>(QStringLiteral("no_processes_label")));
    // Blanks around the name and the description are dropped on saving, and the comma in the
    // percentage is read as a decimal point.
    type_into(d->name_entry(), QStringLiteral(" Bee "));
    type_into(d->description_entry(), QStringLiteral("  why "));
    type_into(d->percentage_entry(), QStringLiteral("2,5"));
    s.save(d);
    const auto disk = s.project.on_disk().factores;
    QCOMPARE(disk.size(), size_t(3));
    QCOMPARE(disk[1].id, id);
    QCOMPARE(disk[1].nombre, QStringLiteral("Bee"));
    QCOMPARE(disk[1].descripcion, QStringLiteral("why"));
    QCOMPARE(disk[1].porcentaje.value(), 2.5);
    QVERIFY(disk[1].area_ids.isEmpty());
}

void FactorsTest::moves()
{
    Screen s;
    const QString a = s.add_factor(QStringLiteral("A"), Num(1.0));
    const QString b = s.add_factor(QStringLiteral("B"), Num(2.0));
    const QString c = s.add_factor(QStringLiteral("C"), Num(3.0));
    s.open();
    // Read after open(), so that the commit made there is not counted as part of the move.
    qint64 v = s.project.store->data_version();
    click(cell_button(s.view->table(), 0, 5, "down_button"));
    QCOMPARE(s.ids(), (QStringList { b, a, c }));
    QCOMPARE(s.project.store->data_version(), v + 1); // written once
    // The row is a position, not a factor: after the first move row 2 holds C, which now changes
    // places with A.
    click(cell_button(s.view->table(), 2, 5, "up_button"));
    QCOMPARE(s.ids(), (QStringList { b, c, a }));
    QCOMPARE(s.view->table()->cell_text(0, 1), QStringLiteral("B"));
    // The number in column 0 belongs to the place in the list and is not carried along by the
    // factor.
    QCOMPARE(s.view->table()->cell_text(0, 0), QStringLiteral("1"));
    // Past the ends, or an unknown id: nothing, not even a write.
    v = s.project.store->data_version();
    // The buttons at the ends are disabled, so the method is called directly to reach its own
    // limits: b is first and a is last by now.
    s.view->_move(b, -1);
    s.view->_move(a, 1);
    s.view->_move(QStringLiteral("nope"), 1);
    QCOMPARE(s.project.store->data_version(), v);
    QStringList disk;
    for (const Factor &f : s.project.on_disk().factores)
        disk << f.id;
    QCOMPARE(disk, (QStringList { b, c, a }));
}

void FactorsTest::delete_factor()
{
    ScriptedPrompts sp;
    // The answers are used in order: No for the first click, Yes for the second, and No for the
    // unknown id at the end.
    sp.answer_no().answer_yes().answer_no();
    Screen s;
    s.add_factor(QStringLiteral("Tolerance"), Num(10.0));
    const QString keep = s.add_factor(QStringLiteral("Fatigue"), Num(5.0));
    s.open();
    const QByteArray before = s.project.bytes();
    click(cell_button(s.view->table(), 0, 5, "delete_button"));
    QCOMPARE(sp.last().title, QStringLiteral("Delete Adjustment Factor"));
    QCOMPARE(sp.last().text,
        QStringLiteral("Delete \"Tolerance\"? It will no longer be applied to labor calculations."));
    QCOMPARE(sp.last().icon, PromptIcon::Warning);
    // After No, the file must be the same byte for byte and the store must still hold both
    // factors.
    QCOMPARE(s.project.bytes(), before);
    QCOMPARE(s.project.store->factores().size(), size_t(2));
    click(cell_button(s.view->table(), 0, 5, "delete_button"));
    QCOMPARE(s.project.on_disk().factores.size(), size_t(1));
    QCOMPARE(s.project.on_disk().factores[0].id, keep);
    // The view must have worked out the footer again: with the 10% factor gone only 5% is left, so
    // 1.05.
    QCOMPARE(
        s.view->combined_label()->text(), QString::fromUtf8("Combined factor: \u00D71.050000  (+5.00%)"));
    // An id that is not in the list has no name to quote, so the question falls back to "this
    // factor".
    s.view->_del(QStringLiteral("unknown"));
    QCOMPARE(sp.last().text,
        QStringLiteral("Delete this factor? It will no longer be applied to labor calculations."));
    TMU_VERIFY_PROMPTS(sp);
}

void FactorsTest::failed_autosave_keeps_the_edit()
{
    ScriptedPrompts sp;
    Screen s;
    const QString a = s.add_factor(QStringLiteral("A"), Num(1.0));
    const QString b = s.add_factor(QStringLiteral("B"), Num(2.0));
    s.open();
    // The file is broken only after open(), because the commit there has to succeed.
    s.project.break_autosave();
    // A failed move: swapped in memory, told once in the program's words, the list refreshed.
    click(cell_button(s.view->table(), 0, 5, "down_button"));
    QCOMPARE(sp.count(PromptKind::Error), 1);
    QCOMPARE(sp.last().title, QStringLiteral("Could Not Save Change"));
    QCOMPARE(s.ids(), (QStringList { b, a }));
    QCOMPARE(s.view->table()->cell_text(0, 1), QStringLiteral("B"));
    // A failed save of a new factor: kept in memory and undoable, the dialog closes, the view shows it.
    FactorDialog *d = s.open_add();
    QVERIFY(d);
    type_into(d->name_entry(), QStringLiteral("C"));
    type_into(d->percentage_entry(), QStringLiteral("10"));
    s.save(d);
    // The count covers the whole test: one error for the move and one for this save.
    QCOMPARE(sp.count(PromptKind::Error), 2);
    QCOMPARE(s.project.store->factores().size(), size_t(3));
    QVERIFY(!s.dialog());
    QCOMPARE(s.view->table()->row_count(), 3);
    // Once the disk is back, the next edit writes everything memory holds.
    s.project.mend_autosave();
    // Memory holds B, A, C at this point. Moving B down gives A, B, C, and C reaches the file
    // although its own save had failed.
    click(cell_button(s.view->table(), 0, 5, "down_button"));
    const auto disk = s.project.on_disk().factores;
    QCOMPARE(disk.size(), size_t(3));
    QCOMPARE(disk[2].nombre, QStringLiteral("C"));
}

QTEST_MAIN(FactorsTest)
#include "test_factors.moc"
