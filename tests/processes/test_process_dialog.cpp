/*
 * Drives ProcessDialog through its widgets as a user would and checks what reaches the store and
 * the project file. A test fills a Project with records, commits them, queues answers in
 * ScriptedPrompts and opens the dialog; the click on Save then runs validation, the rename
 * questions and the write in one go. Answers therefore have to be queued before that click.
 * Results are compared in three places: the prompts shown, the records in memory, and the file,
 * either byte for byte or as a fresh store reads it. A dialog that saved deletes itself once
 * settle() runs, while one that stayed open is deleted by its test.
 */
#include "fixture.h"
#include "support/project_fixture.h"

#include "support/scripted_prompts.h"
#include "ui/views/process_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <map>
#include <optional>

using namespace tmu;

namespace {

const QString k_name_required = QStringLiteral("Process Name Required");
const QString k_tmu_name_text = QStringLiteral("A TMU has variants, unit or flags filled in but is missing "
                                               "its Name \u2014 fill it in or delete the card.");

// Found by object name, so renaming the button in the dialog makes this null.
QPushButton *save_button(QWidget *dlg)
{
    return dlg->findChild<QPushButton *>(QStringLiteral("save_button"));
}

// "name|unit|v1;v2|SD": one card as a user fills it; blank variant entries are kept, "" means none.
void fill_card(ProcessDialog *dlg, const QString &card_text)
{
    // Blank fields are kept by the split and value() gives an empty string past the end.
    // "Saw|m|a;;b|S" therefore means name Saw, unit m, the entries "a", "" and "b", and the setup
    // flag.
    const QStringList f = card_text.split(QLatin1Char('|'));
    click(dlg->add_tmu_button());
    // New cards are appended, so the last one is the card just added. The dialog owns it; the
    // pointer holds until the card is deleted.
    TmuCard *card = dlg->cards().back().get();
    if (!f.value(0).isEmpty())
        retype(card->nombre, f.value(0));
    if (!f.value(1).isEmpty())
        retype(card->unidad->lineEdit(), f.value(1));
    // " ; " gives two entries that hold a space each, while an empty field adds no entry at all.
    // Validation has to treat both as no variant, but they are different states of the card.
    if (!f.value(2).isEmpty())
        for (const QString &v : f.value(2).split(QLatin1Char(';'))) {
            click(card->add_variant_button);
            if (!v.isEmpty())
                retype(card->variantes.back(), v);
        }
    // A click toggles, so the flags come out right because a new card starts with both unticked.
    if (f.value(3).contains(QLatin1Char('S')))
        click(card->is_setup);
    if (f.value(3).contains(QLatin1Char('D')))
        click(card->is_divisor);
}

// "x=1,y=2" for the labor records of one TMU of one process; a duplicated text shows twice.
QString labor_of(const Proyecto &p, const QString &area_id, const QString &var_id)
{
    QStringList out;
    for (const TiempoCiclo &t : p.tiempos_ciclo)
        if (t.area_id == area_id && t.var_id == var_id)
            out << QStringLiteral("%1=%2").arg(t.variante).arg(t.labor_directo.value());
    // Sorted, so that expectations do not depend on the order of the records in the project.
    out.sort();
    return out.join(QLatin1Char(','));
}

QString counts_of(const Proyecto &p, const QString &parte_id, const QString &area_id, const QString &rkey,
    const QString &var_id)
{
    for (const NumeroParte &parte : p.partes) {
        if (parte.id != parte_id)
            continue;
        const AreaSlots *s = parte.areas.get(area_id);
        const ParteAreaAtrib *slot = s ? s->get(rkey) : nullptr;
        const VariantCounts *c = slot ? slot->vars.get(var_id) : nullptr;
        if (!c)
            return QStringLiteral("<none>");
        // The ordered map sorts by character code, which is why "X" comes before "w" in the
        // expected strings.
        std::map<QString, double> m(c->begin(), c->end());
        QStringList out;
        for (const auto &[k, v] : m)
            out << QStringLiteral("%1=%2").arg(k).arg(v);
        return out.join(QLatin1Char(','));
    }
    return QStringLiteral("<no part>");
}

QStringList slot_keys(const Proyecto &p, const QString &parte_id, const QString &area_id)
{
    for (const NumeroParte &parte : p.partes)
        if (parte.id == parte_id) {
            const AreaSlots *s = parte.areas.get(area_id);
            if (!s)
                return { QStringLiteral("<none>") };
            QStringList keys;
            for (const auto &k : s->keys())
                keys << k;
            return keys;
        }
    return { QStringLiteral("<no part>") };
}

} // namespace

// Each test builds its own Project, so no records carry over from one to the next.
class TestProcessDialog : public QObject {
    Q_OBJECT

    // A process with two TMUs, labor and counts under two resources, and a second process whose
    // records use the same variant text and must never move.
    struct Editing {
        Project project;
        // The ids are new in every instance, so expectations refer to these fields. Data rows,
        // which are built before any instance exists, use short names instead.
        QString r1 = make_id(), r2 = make_id(), r3 = make_id();
        QString a1 = make_id(), a2 = make_id();
        QString v1 = make_id(), v2 = make_id(), w1 = make_id();
        QString p1 = make_id(), p2 = make_id();

        Editing()
        {
            DataStore &s = project.store();
            test::records(s).recursos = { Recurso { r1, QStringLiteral("Line 1"), {} },
                Recurso { r2, QStringLiteral("Line 2"), {} }, Recurso { r3, QStringLiteral("Line 3"), {} } };
            test::records(s).areas = {
                area(a1, QStringLiteral("Bending"),
                    { tmu_def(v1, QStringLiteral("Machine"), { "x", "y", "z" }, QStringLiteral("kg")),
                        tmu_def(v2, QStringLiteral("Press"), { "p" }) },
                    { r1, r2, r3 }),
                area(a2, QStringLiteral("Paint"), { tmu_def(w1, QStringLiteral("Gun"), { "x" }) }, { r1 })
            };
            test::records(s).tiempos_ciclo = { labor(a1, v1, "x", 1), labor(a1, v1, "y", 2),
                labor(a1, v1, "z", 3), labor(a1, v2, "p", 4), labor(a2, w1, "x", 9) };
            NumeroParte a = test::part(p1, QStringLiteral("P-1"), {}, QStringLiteral("Bracket"));
            // "w" is counted here although Machine has no such variant: a leftover from an earlier
            // name, needed by the row that renames a variant onto it.
            test::slot(a, a1, r1,
                { { v1, "x", 10 }, { v1, "y", 20 }, { v1, "z", 30 }, { v1, "w", 7 }, { v2, "p", 40 } });
            test::slot(a, a1, r2, { { v1, "x", 11 } });
            // A slot without counts, so that pruning is also tested on a route step that holds
            // nothing.
            test::slot(a, a1, r3);
            test::slot(a, a2, r1, { { w1, "x", 99 } });
            NumeroParte b = test::part(p2, QStringLiteral("P-2"));
            test::slot(b, a1, r2, { { v1, "y", 5 } });
            test::records(s).partes = { a, b };
            // Comes last, so that file and memory agree when a test starts; commit() also fills in
            // the TMU names that the labor records still lack.
            project.commit();
        }

        // The dialog has no parent. It goes away by itself after a save; a test that leaves it
        // open has to delete it. The counter is written through the pointer, so it must live as
        // long as the dialog.
        ProcessDialog *open(int *done)
        {
            auto *dlg = new ProcessDialog(
                nullptr, tmu::test::doc_of(project.store()), project.store().get_area(a1));
            QObject::connect(dlg, &ModalForm::saved, [done] { ++*done; });
            dlg->show();
            return dlg;
        }
    };

private slots:
    void creates_a_process_step_by_step()
    {
        Project project;
        const QString r1 = make_id(), r2 = make_id();
        test::records(project.store()).recursos = { Recurso { r1, QStringLiteral("Line 1"), {} },
            Recurso { r2, QStringLiteral("Paint & Dry"), {} } };
        project.commit();
        // Kept to show that the refused save further down leaves the file untouched.
        const QByteArray before = project.bytes();
        ScriptedPrompts sp;
        int done = 0;
        // The QPointer turns null when the dialog is destroyed, which is how the end of the test
        // sees that it closed for good.
        QPointer<ProcessDialog> dlg = new ProcessDialog(nullptr, tmu::test::doc_of(project.store()), nullptr);
        QObject::connect(dlg, &ModalForm::saved, [&] { ++done; });
        dlg->show();
        QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("New Process"));
        QCOMPARE(dlg->resource_boxes().size(), std::size_t(2));
        QVERIFY(!dlg->resource_boxes()[0]->isChecked());
        QCOMPARE(dlg->resource_boxes()[1]->text(), QStringLiteral("Paint && Dry")); // shown with its "&"

        // The blanks around this name, the unit and the first variant must be gone in the stored
        // records.
        retype(dlg->name_edit(), QStringLiteral("  Bending "));
        click(dlg->add_tmu_button());
        QCOMPARE(dlg->cards().size(), std::size_t(1));
        TmuCard *card = dlg->cards()[0].get();
        QCOMPARE(card->header->text(), QStringLiteral("TMU 1"));
        QVERIFY(card->variantes.empty());
        retype(card->nombre, QStringLiteral("Machine"));
        retype(card->unidad->lineEdit(), QStringLiteral(" kg "));

        // A card as "+ Add TMU" makes it has no variant entry yet.
        click(save_button(dlg));
        // The rejected save must leave store and file as they were and the card usable, because
        // the test carries on with the same card.
        QCOMPARE(sp.count(PromptKind::Error), 1);
        QCOMPARE(sp.last().title, QStringLiteral("Variant Required"));
        QCOMPARE(sp.last().text, QStringLiteral("TMU \"Machine\" must have at least one variant."));
        QVERIFY(project.store().areas().empty());
        QCOMPARE(project.bytes(), before);

        click(card->add_variant_button);
        QCOMPARE(card->variantes.size(), std::size_t(1));
        retype(card->variantes[0], QStringLiteral(" x "));
        click(card->add_variant_button);
        retype(card->variantes[1], QStringLiteral("y"));
        click(card->is_setup);
        click(dlg->resource_boxes()[1]);
        click(save_button(dlg));

        QCOMPARE(done, 1);
        // Still one error, the one from the first attempt: the second save added none.
        QCOMPARE(sp.count(PromptKind::Error), 1);
        // The dialog is deleted later, from the event loop; without this call it would still exist
        // at the next check.
        settle();
        QVERIFY(dlg.isNull());
        QCOMPARE(project.store().areas().size(), std::size_t(1));
        const Area &a = project.store().areas()[0];
        QCOMPARE(a.nombre, QStringLiteral("Bending"));
        // The length of a UUID written with hyphens and without braces.
        QCOMPARE(a.id.size(), 36);
        QCOMPARE(a.recurso_ids, QStringList { r2 });
        QCOMPARE(a.variables.size(), std::size_t(1));
        QCOMPARE(a.variables[0].nombre, QStringLiteral("Machine"));
        QCOMPARE(a.variables[0].unidad, QStringLiteral("kg"));
        QCOMPARE(a.variables[0].variantes, (QStringList { "x", "y" }));
        QVERIFY(a.variables[0].is_setup);
        QVERIFY(!a.variables[0].is_divisor);
        QCOMPARE(a.variables[0].id.size(), 36);
        // Defining variants creates no labor records; those are captured elsewhere.
        QVERIFY(project.store().tiempos_ciclo().empty());
        // A fresh store reading the file must arrive at the same records as the one in memory.
        QCOMPARE(project.reread(), project.store().proyecto());
        TMU_VERIFY_PROMPTS(sp);
    }

    void validation_reports_the_first_failure_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("cards");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");

        const QString dup_process = QStringLiteral("Duplicate Process Name");
        const QString dup_tmu = QStringLiteral("Duplicate TMU Name");
        const QString tmu_name = QStringLiteral("TMU Name Required");
        const QString variant = QStringLiteral("Variant Required");
        // Takes the name as the later card has it, trimmed: after "Machine" and "MACHINE" the
        // message says "MACHINE".
        auto dup_tmu_text = [](const QString &n) {
            return QStringLiteral(
                "There is already a TMU named \"%1\" in this process.\nTMU names must be unique "
                "within a process.")
                .arg(n);
        };
        // Takes the name of the stored process, not the one typed: " bending " is answered with
        // "Bending".
        auto dup_process_text = [](const QString &n) {
            return QStringLiteral("A process named \"%1\" already exists.\nProcess names must be unique.")
                .arg(n);
        };

        // The card would fail as well, having a variant but no name. The expected title shows that
        // the process name is checked first.
        QTest::newRow("blank name, before broken cards")
            << "   " << QStringList { "||x|" } << k_name_required
            << QStringLiteral("Enter a name for this process before saving.");
        QTest::newRow("other letter case")
            << " bending " << QStringList {} << dup_process << dup_process_text("Bending");
        // Folding turns "ß" into "ss", so both names become "strasse". Lower-casing alone would
        // leave "straße" and miss the clash.
        QTest::newRow("full case folding")
            << QStringLiteral("Straße") << QStringList {} << dup_process << dup_process_text("STRASSE");
        // The first card is complete, so the error must come from the second, whose unit alone is
        // enough to demand a name.
        QTest::newRow("unit without name")
            << "Cut" << QStringList { "Machine||x|", "|kg||" } << tmu_name << k_tmu_name_text;
        QTest::newRow("flag without name") << "Cut" << QStringList { "|||D" } << tmu_name << k_tmu_name_text;
        QTest::newRow("variant without name")
            << "Cut" << QStringList { "||x|" } << tmu_name << k_tmu_name_text;
        // Two entries that hold blanks count as no variant, and the name appears trimmed in the
        // message.
        QTest::newRow("only blank variants")
            << "Cut" << QStringList { " Machine || ; |" } << variant
            << QStringLiteral("TMU \"Machine\" must have at least one variant.");
        QTest::newRow("tmu in other case")
            << "Cut" << QStringList { "Machine||x|", "MACHINE||y|" } << dup_tmu << dup_tmu_text("MACHINE");
        QTest::newRow("tmu folded") << "Cut" << QStringList { QStringLiteral("Straße||x|"), " STRASSE ||y|" }
                                    << dup_tmu << dup_tmu_text("STRASSE");
        // Both cards are faulty. The missing variant of the first is reported before the missing
        // name of the second, so the cards are checked one after the other and not rule by rule.
        QTest::newRow("cards in order") << "Cut" << QStringList { "Machine|||", "|kg||" } << variant
                                        << QStringLiteral("TMU \"Machine\" must have at least one variant.");
        // The second card breaks two rules at once; the variant rule is applied before the
        // duplicate rule.
        QTest::newRow("variant before duplicate")
            << "Cut" << QStringList { "Machine||x|", "machine|||" } << variant
            << QStringLiteral("TMU \"machine\" must have at least one variant.");
        // The first card holds nothing but blank entries and is passed over without an error, so
        // the clash between the other two is what gets reported.
        QTest::newRow("skipped card does not count")
            << "Cut" << QStringList { "|| ; |", "Machine||x|", "MACHINE||y|" } << dup_tmu
            << dup_tmu_text("MACHINE");
    }

    void validation_reports_the_first_failure()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, cards);
        QFETCH(QString, title);
        QFETCH(QString, text);

        Project project;
        // Two stored names for the duplicate rows to run into: one differs from the typed name in
        // letter case, the other in its folded form.
        test::records(project.store()).areas
            = { area(make_id(), QStringLiteral("Bending")), area(make_id(), QStringLiteral("STRASSE")) };
        project.commit();
        // A copy, not a reference, so that it still shows the old state if the save changes the
        // store.
        const Proyecto before = project.store().proyecto();
        const QByteArray bytes = project.bytes();
        ScriptedPrompts sp;
        int done = 0;
        QPointer<ProcessDialog> dlg = new ProcessDialog(nullptr, tmu::test::doc_of(project.store()), nullptr);
        QObject::connect(dlg, &ModalForm::saved, [&] { ++done; });
        dlg->show();
        retype(dlg->name_edit(), name);
        for (const QString &c : cards)
            fill_card(dlg, c);
        click(save_button(dlg));

        // Exactly one prompt: validation stops at the first failure instead of listing them all.
        QCOMPARE(sp.records().size(), std::size_t(1));
        QCOMPARE(sp.last().kind, PromptKind::Error);
        QCOMPARE(sp.last().title, title);
        QCOMPARE(sp.last().text, text);
        QCOMPARE(sp.last().parent.data(), dlg.data());
        QCOMPARE(done, 0);
        QCOMPARE(project.store().proyecto(), before);
        QCOMPARE(project.bytes(), bytes);
        // Gives a wrongly closed dialog the chance to delete itself, so that the next check would
        // notice.
        settle();
        QVERIFY(!dlg.isNull() && dlg->isVisible());
        // Everything typed stays for the user to fix.
        QCOMPARE(dlg->name_edit()->text(), name);
        // Blank cards are still there too; they are left out of a successful save, not removed by
        // a failed attempt.
        QCOMPARE(dlg->cards().size(), std::size_t(cards.size()));
        // The dialog never closed, so nothing else would delete it.
        delete dlg;
    }

    void drops_a_card_left_empty()
    {
        Project project;
        ScriptedPrompts sp;
        int done = 0;
        auto *dlg = new ProcessDialog(nullptr, tmu::test::doc_of(project.store()), nullptr);
        QObject::connect(dlg, &ModalForm::saved, [&] { ++done; });
        dlg->show();
        retype(dlg->name_edit(), QStringLiteral("Cut"));
        // Blank cards before and after the real one show that dropping them works at either end
        // and does not disturb the card between them.
        fill_card(dlg, QStringLiteral("|| ; |"));
        fill_card(dlg, QStringLiteral("Saw|m|a;;b|S"));
        fill_card(dlg, QStringLiteral("|||"));
        click(save_button(dlg));
        QCOMPARE(done, 1);
        QVERIFY(sp.records().empty());
        const Area &a = project.store().areas().at(0);
        QCOMPARE(a.variables.size(), std::size_t(1));
        QCOMPARE(a.variables[0].nombre, QStringLiteral("Saw"));
        // The middle entry of "a;;b" was left blank and disappears; the others keep their order.
        QCOMPARE(a.variables[0].variantes, (QStringList { "a", "b" }));
        QCOMPARE(project.reread(), project.store().proyecto());
        settle();
    }

    void edit_shows_the_process()
    {
        Editing e;
        ScriptedPrompts sp;
        int done = 0;
        QPointer<ProcessDialog> dlg = e.open(&done);
        QCOMPARE(dlg->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("Edit Process"));
        QCOMPARE(dlg->name_edit()->text(), QStringLiteral("Bending"));
        QCOMPARE(dlg->cards().size(), std::size_t(2));
        TmuCard *c = dlg->cards()[0].get();
        // The card carries the id of the stored TMU. Labor and counts refer to that id, so a save
        // has to keep it for them to stay attached.
        QCOMPARE(c->var_id, std::optional<QString>(e.v1));
        QCOMPARE(c->nombre->text(), QStringLiteral("Machine"));
        QCOMPARE(c->unidad->currentText(), QStringLiteral("kg"));
        QCOMPARE(c->variantes.size(), std::size_t(3));
        QCOMPARE(c->variantes[2]->text(), QStringLiteral("z"));
        QCOMPARE(dlg->cards()[1]->header->text(), QStringLiteral("TMU 2"));
        // Bending lists all three resources, hence all boxes are ticked.
        for (QCheckBox *b : dlg->resource_boxes())
            QVERIFY(b->isChecked());
        // Saving untouched asks nothing and keeps every record.
        const Proyecto before = e.project.store().proyecto();
        click(save_button(dlg));
        QCOMPARE(done, 1);
        QVERIFY(sp.records().empty());
        QCOMPARE(e.project.store().proyecto(), before);
        settle();
        QVERIFY(dlg.isNull());
    }

    void variant_renames_data()
    {
        QTest::addColumn<QStringList>("entries"); // the Machine card's entries after editing
        QTest::addColumn<QString>("answers"); // Y, N, C per question
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QStringList>("variantes");
        QTest::addColumn<QString>("labor");
        QTest::addColumn<QString>("r1_counts");
        QTest::addColumn<QString>("r2_counts");
        QTest::addColumn<QString>("p2_counts");

        const QString orig_labor = QStringLiteral("x=1,y=2,z=3");
        const QString orig_r1 = QStringLiteral("w=7,x=10,y=20,z=30");
        QTest::newRow("swap, both kept")
            << QStringList { "y", "x", "z" } << "YY" << QStringList { "x>y", "y>x" } << true
            << QStringList { "y", "x", "z" } << "x=2,y=1,z=3"
            << "w=7,x=20,y=10,z=30"
            << "y=11"
            << "x=5";
        // "x" moves to "y" and takes 1 along. The old "y" is reset, so its 2 vanishes and the new
        // "x" starts without a record. P-2 had a count for the old "y" alone and ends up with an
        // empty entry.
        QTest::newRow("swap, second reset")
            << QStringList { "y", "x", "z" } << "YN" << QStringList { "x>y", "y>x" } << true
            << QStringList { "y", "x", "z" } << "y=1,z=3"
            << "w=7,y=10,z=30"
            << "y=11"
            << "";
        // The moved records replace those of the text they land on: labor y=2 gives way to 1 and
        // the count 20 to 10. P-2 has no "x" to move, yet its y=5 goes too. The list may hold "y"
        // twice.
        QTest::newRow("onto a text another variant keeps")
            << QStringList { "y", "y", "z" } << "Y" << QStringList { "x>y" } << true
            << QStringList { "y", "y", "z" } << "y=1,z=3"
            << "w=7,y=10,z=30"
            << "y=11"
            << "";
        // No leaves the records under the old text, which the process no longer lists, and gives
        // the new text none.
        QTest::newRow("reset keeps the old records")
            << QStringList { "x2", "y", "z" } << "N" << QStringList { "x>x2" } << true
            << QStringList { "x2", "y", "z" } << orig_labor << orig_r1 << "x=11"
            << "y=5";
        // The leftover count 7 for "w" is replaced by the 10 of "x", not added to it.
        QTest::newRow("kept over a stale count")
            << QStringList { "w", "y", "z" } << "Y" << QStringList { "x>w" } << true
            << QStringList { "w", "y", "z" } << "w=1,y=2,z=3"
            << "w=10,y=20,z=30"
            << "w=11"
            << "y=5";
        // Variants are compared exactly, unlike process and TMU names, so a change of letter case
        // also needs its records moved.
        QTest::newRow("letter case is a rename")
            << QStringList { "X", "y", "z" } << "Y" << QStringList { "x>X" } << true
            << QStringList { "X", "y", "z" } << "X=1,y=2,z=3"
            << "X=10,w=7,y=20,z=30"
            << "X=11"
            << "y=5";
        // Cancel on the second question also takes back the Yes given to the first: nothing is
        // moved and nothing is saved.
        QTest::newRow("yes then cancel")
            << QStringList { "x2", "y2", "z" } << "YC" << QStringList { "x>x2", "y>y2" } << false
            << QStringList { "x", "y", "z" } << orig_labor << orig_r1 << "x=11"
            << "y=5";
        QTest::newRow("cancel first")
            << QStringList { "x2", "y", "z" } << "C" << QStringList { "x>x2" } << false
            << QStringList { "x", "y", "z" } << orig_labor << orig_r1 << "x=11"
            << "y=5";
        // The blank entry is dropped from the list. "y" is still matched with its own old text and
        // not taken for a renamed "x", and the records of "x" remain.
        QTest::newRow("blanked first asks nothing")
            << QStringList { " ", "y", "z" } << "" << QStringList {} << true << QStringList { "y", "z" }
            << orig_labor << orig_r1 << "x=11"
            << "y=5";
        // An added entry has no earlier text, so there is nothing to ask about.
        QTest::newRow("appended asks nothing")
            << QStringList { "x", "y", "z", "v" } << "" << QStringList {} << true
            << QStringList { "x", "y", "z", "v" } << orig_labor << orig_r1 << "x=11"
            << "y=5";
        // Entries are trimmed before they are compared with the old text, so " x " still counts as
        // "x".
        QTest::newRow("trimmed equal is no rename")
            << QStringList { " x ", "y", "z" } << "" << QStringList {} << true
            << QStringList { "x", "y", "z" } << orig_labor << orig_r1 << "x=11"
            << "y=5";
    }

    void variant_renames()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, answers);
        QFETCH(QStringList, questions);
        QFETCH(bool, saved);
        QFETCH(QStringList, variantes);
        QFETCH(QString, labor);
        QFETCH(QString, r1_counts);
        QFETCH(QString, r2_counts);
        QFETCH(QString, p2_counts);

        Editing e;
        const QByteArray before = e.project.bytes();
        const Proyecto records_before = e.project.store().proyecto();
        ScriptedPrompts sp;
        // Queued one per question, in the order the dialog will ask them during the click on Save.
        for (QChar a : answers) {
            if (a == QLatin1Char('Y'))
                sp.answer_yes();
            else if (a == QLatin1Char('N'))
                sp.answer_no();
            else
                sp.answer_cancel();
        }
        int done = 0;
        QPointer<ProcessDialog> dlg = e.open(&done);
        TmuCard *card = dlg->cards()[0].get();
        // Entries past the three stored ones are added with the button first, as in the row that
        // appends "v".
        for (int i = 0; i < entries.size(); ++i) {
            if (std::size_t(i) >= card->variantes.size())
                click(card->add_variant_button);
            // An entry that already has the wanted text is left alone, so that each row makes just
            // the edits it describes.
            if (card->variantes[std::size_t(i)]->text() != entries[i])
                retype(card->variantes[std::size_t(i)], entries[i]);
        }
        click(save_button(dlg));

        QStringList asked;
        for (const PromptRecord &r : sp.records()) {
            QCOMPARE(r.kind, PromptKind::YesNoCancel);
            QCOMPARE(r.icon, PromptIcon::Question);
            QCOMPARE(r.title, QStringLiteral("Variant Renamed"));
            // Compared before settle(), while the dialog still exists; afterwards its QPointer
            // would be null.
            QCOMPARE(r.parent.data(), dlg.data());
            // The text puts the TMU name, the old variant and the new one in quotes. Split at the
            // quotes, In TMU "Machine", the variant "x" was renamed to "y" has the name at 1, "x"
            // at 3 and "y" at 5.
            const QStringList parts = r.text.split(QLatin1Char('"'));
            asked << parts.value(3) + QLatin1Char('>') + parts.value(5);
        }
        QCOMPARE(asked, questions);
        TMU_VERIFY_PROMPTS(sp);
        QCOMPARE(done, saved ? 1 : 0);

        const Proyecto &p = e.project.store().proyecto();
        // After Cancel the records, the file and the open dialog must all be as before, and the
        // dialog has to be deleted by hand.
        if (!saved) {
            QCOMPARE(p, records_before);
            QCOMPARE(e.project.bytes(), before);
            QVERIFY(dlg->isVisible());
            delete dlg;
            return;
        }
        QCOMPARE(p.areas[0].variables[0].variantes, variantes);
        QCOMPARE(labor_of(p, e.a1, e.v1), labor);
        QCOMPARE(counts_of(p, e.p1, e.a1, e.r1, e.v1), r1_counts);
        QCOMPARE(counts_of(p, e.p1, e.a1, e.r2, e.v1), r2_counts);
        QCOMPARE(counts_of(p, e.p2, e.a1, e.r2, e.v1), p2_counts);
        // Other TMUs and the other process, which shares the text "x", never move.
        QCOMPARE(labor_of(p, e.a1, e.v2), QStringLiteral("p=4"));
        QCOMPARE(labor_of(p, e.a2, e.w1), QStringLiteral("x=9"));
        QCOMPARE(counts_of(p, e.p1, e.a1, e.r1, e.v2), QStringLiteral("p=40"));
        QCOMPARE(counts_of(p, e.p1, e.a2, e.r1, e.w1), QStringLiteral("x=99"));
        QCOMPARE(e.project.reread(), p);
        settle();
        QVERIFY(dlg.isNull());
    }

    void rename_question_text()
    {
        Editing e;
        ScriptedPrompts sp;
        sp.answer_yes();
        int done = 0;
        ProcessDialog *dlg = e.open(&done);
        TmuCard *card = dlg->cards()[0].get();
        // The question must use the name now in the card, trimmed, not the stored "Machine".
        // Renaming the TMU itself asks nothing, so one prompt is expected.
        retype(card->nombre, QStringLiteral(" Laser "));
        retype(card->variantes[1], QStringLiteral("y-long"));
        click(save_button(dlg));
        QCOMPARE(sp.records().size(), std::size_t(1));
        QCOMPARE(sp.last().text,
            QStringLiteral(
                "In TMU \"Laser\", the variant \"y\" was renamed to \"y-long\".\n\nKeep the cycle-time "
                "standard and any part quantities already captured under the old name -- carried over "
                "to the new name -- or reset them to zero?\n\nYes = Keep them     No = Reset to zero  "
                "   Cancel = Don't save yet"));
        QCOMPARE(done, 1);
        settle();
    }

    void unticked_resources_prune_route_slots_data()
    {
        // The rows use the short names r1 to r3, because the real ids are made later, by the
        // Editing of each run.
        QTest::addColumn<QStringList>("untick");
        QTest::addColumn<QStringList>("p1_slots");
        QTest::addColumn<QStringList>("p2_slots");
        QTest::newRow("one of three")
            << QStringList { "r1" } << QStringList { "r2", "r3" } << QStringList { "r2" };
        QTest::newRow("two of three") << QStringList { "r1", "r2" } << QStringList { "r3" } << QStringList {};
        QTest::newRow("all") << QStringList { "r1", "r2", "r3" } << QStringList {} << QStringList {};
        QTest::newRow("none") << QStringList {} << QStringList { "r1", "r2", "r3" } << QStringList { "r2" };
    }

    void unticked_resources_prune_route_slots()
    {
        QFETCH(QStringList, untick);
        QFETCH(QStringList, p1_slots);
        QFETCH(QStringList, p2_slots);
        Editing e;
        const std::map<QString, QString> ids { { "r1", e.r1 }, { "r2", e.r2 }, { "r3", e.r3 } };
        auto to_ids = [&](const QStringList &names) {
            QStringList out;
            for (const QString &n : names)
                out << ids.at(n);
            return out;
        };
        ScriptedPrompts sp;
        int done = 0;
        ProcessDialog *dlg = e.open(&done);
        for (QCheckBox *b : dlg->resource_boxes())
            if (untick.contains(QStringLiteral("r") + b->text().right(1)))
                click(b);
        click(save_button(dlg));
        QCOMPARE(done, 1);
        const Proyecto &p = e.project.store().proyecto();
        QCOMPARE(slot_keys(p, e.p1, e.a1), to_ids(p1_slots));
        QCOMPARE(slot_keys(p, e.p2, e.a1), to_ids(p2_slots));
        // The other process's slot under Line 1 stays, with its counts.
        QCOMPARE(counts_of(p, e.p1, e.a2, e.r1, e.w1), QStringLiteral("x=99"));
        // The remaining resources must keep their stored order, so the expectation is built by
        // removal from the full list.
        QStringList kept { "r1", "r2", "r3" };
        for (const QString &n : untick)
            kept.removeAll(n);
        QCOMPARE(p.areas[0].recurso_ids, to_ids(kept));
        // Labor belongs to a process and TMU, not to a resource, so all five records stay
        // whichever boxes are cleared.
        QCOMPARE(p.tiempos_ciclo.size(), std::size_t(5));
        QCOMPARE(e.project.reread(), p);
        TMU_VERIFY_PROMPTS(sp);
        settle();
    }

    void ticking_a_resource_makes_no_slot()
    {
        Editing e;
        DataStore &s = e.project.store();
        const QString r4 = make_id();
        test::records(s).recursos.push_back(Recurso { r4, QStringLiteral("Line 4"), {} });
        test::area(s, e.a2)->recurso_ids.clear();
        test::records(s).partes[0].areas.get(e.a2)->clear();
        test::slot(test::records(s).partes[0], e.a2, NO_RESOURCE_KEY, { { e.w1, "x", 3 } });
        e.project.commit();
        ScriptedPrompts sp;
        int done = 0;
        auto *dlg = new ProcessDialog(nullptr, tmu::test::doc_of(s), s.get_area(e.a2));
        QObject::connect(dlg, &ModalForm::saved, [&] { ++done; });
        dlg->show();
        QCOMPARE(dlg->resource_boxes().size(), std::size_t(4));
        click(dlg->resource_boxes()[3]);
        click(save_button(dlg));
        QCOMPARE(done, 1);
        QCOMPARE(test::area(s, e.a2)->recurso_ids, QStringList { r4 });
        // The old "(No Resource)" slot is left where it was; no slot appears under the new resource.
        QCOMPARE(slot_keys(s.proyecto(), e.p1, e.a2), QStringList { NO_RESOURCE_KEY });
        settle();
    }

    void deleting_cards_renumbers_and_keeps_records()
    {
        Editing e;
        DataStore &s = e.project.store();
        const QString v3 = make_id();
        // A third TMU, so that the deleted card has one on each side and the one after it must be
        // renumbered.
        test::area(s, e.a1)->variables.push_back(tmu_def(v3, QStringLiteral("Weld"), { "q" }));
        e.project.commit();
        ScriptedPrompts sp;
        int done = 0;
        QPointer<ProcessDialog> dlg = e.open(&done);
        QCOMPARE(dlg->cards().size(), std::size_t(3));
        // Taken before the click, since the card leaves the list at once while its frame is
        // deleted later, in settle().
        QPointer<QFrame> middle = dlg->cards()[1]->frame;
        click(dlg->cards()[1]->delete_button);
        // A mouse click on Delete asks nothing even though this card holds data; the question is
        // for the keyboard.
        QVERIFY(sp.records().empty());
        QCOMPARE(dlg->cards().size(), std::size_t(2));
        QCOMPARE(dlg->cards()[0]->header->text(), QStringLiteral("TMU 1"));
        QCOMPARE(dlg->cards()[1]->header->text(), QStringLiteral("TMU 2"));
        QCOMPARE(dlg->cards()[1]->nombre->text(), QStringLiteral("Weld"));
        settle();
        QVERIFY(middle.isNull());
        // A card added after a deletion is numbered after the last one.
        click(dlg->add_tmu_button());
        QCOMPARE(dlg->cards()[2]->header->text(), QStringLiteral("TMU 3"));
        click(save_button(dlg));
        QCOMPARE(done, 1);
        const Area &a = *s.get_area(e.a1);
        // The card added last was left blank and is dropped by the save, so two of the three cards
        // become TMUs.
        QCOMPARE(a.variables.size(), std::size_t(2));
        // The remaining TMUs keep their ids, so the records that refer to them still match.
        QCOMPARE(a.variables[0].id, e.v1);
        QCOMPARE(a.variables[1].id, v3);
        // The removed TMU's labor and counts stay in the document.
        QCOMPARE(labor_of(s.proyecto(), e.a1, e.v2), QStringLiteral("p=4"));
        QCOMPARE(counts_of(s.proyecto(), e.p1, e.a1, e.r1, e.v2), QStringLiteral("p=40"));
        settle();
    }

    // Space or Return on a card's Delete comes from the keyboard, maybe by a slip while tabbing
    // through the card: a card that holds anything is deleted only on Yes, and the focus never
    // lands on the next card's Delete, where the same key would take that card too.
    void deleting_a_card_from_the_keyboard_asks_first()
    {
        Editing e;
        ScriptedPrompts sp;
        int done = 0;
        QPointer<ProcessDialog> dlg = e.open(&done);
        dlg->activateWindow();
        // Widgets report keyboard focus only while their window is active, so the focus checks
        // below depend on this.
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        click(dlg->add_tmu_button()); // a blank third card
        QCOMPARE(dlg->cards().size(), std::size_t(3));
        QPushButton *first = dlg->cards()[0]->delete_button;
        first->setFocus(Qt::TabFocusReason);
        // Replies with whatever the prompt offers as its default. That has to be No, so the card
        // survives a second press of the same key.
        sp.answer_default();
        QTest::keyClick(first, Qt::Key_Space);
        QCOMPARE(sp.last().title, QStringLiteral("Delete TMU"));
        QCOMPARE(sp.last().text,
            QStringLiteral("Delete TMU 1 \"Machine\" and its variants?\n\nThe process loses it when this "
                           "dialog is saved."));
        QCOMPARE(sp.last().default_answer, std::optional<Choice>(Choice::No));
        QCOMPARE(dlg->cards().size(), std::size_t(3));
        QVERIFY(first->hasFocus());

        sp.answer_yes();
        // Return is tried as well as Space. The card goes this time, so its button is not used
        // again after this line.
        QTest::keyClick(first, Qt::Key_Return);
        QCOMPARE(dlg->cards().size(), std::size_t(2));
        // Machine is gone and Press has moved up to index 0. The focus is in its name field, where
        // a repeated key press cannot delete a card.
        QCOMPARE(QApplication::focusWidget(), dlg->cards()[0]->nombre);
        QCOMPARE(dlg->cards()[0]->nombre->text(), QStringLiteral("Press"));

        // A blank card goes at once; the focus moves back to the card before it.
        const int asked = int(sp.records().size());
        // Index 1 is now the blank card added at the start.
        dlg->cards()[1]->delete_button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dlg->cards()[1]->delete_button, Qt::Key_Space);
        QCOMPARE(int(sp.records().size()), asked);
        QCOMPARE(dlg->cards().size(), std::size_t(1));
        QCOMPARE(QApplication::focusWidget(), dlg->cards()[0]->nombre);
        settle();

        click(save_button(dlg));
        QCOMPARE(done, 1);
        const Area &a = *e.project.store().get_area(e.a1);
        // Machine was deleted after a Yes and the blank card without a question, which leaves
        // Press with its own id.
        QCOMPARE(a.variables.size(), std::size_t(1));
        QCOMPARE(a.variables[0].id, e.v2);
        TMU_VERIFY_PROMPTS(sp);
        settle();
    }

    void add_tmu_scrolls_to_the_new_card()
    {
        Project project;
        ScriptedPrompts sp;
        auto *dlg = new ProcessDialog(nullptr, tmu::test::doc_of(project.store()), nullptr);
        // A fixed size, so that eight cards are certain to need more height than the view has.
        dlg->resize(980, 700);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        for (int i = 0; i < 8; ++i)
            click(dlg->add_tmu_button());
        QScrollBar *bar = dlg->card_scroll()->verticalScrollBar();
        // By the time the click is handled, and no later: the view then stays where the user takes it.
        QVERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        QCOMPARE(dlg->cards().back()->header->text(), QStringLiteral("TMU 8"));
        // Moves away from the new card and waits, so that a scroll still pending from the last
        // click would show by pulling the view down again.
        bar->setValue(0);
        QTest::qWait(100);
        QCOMPARE(bar->value(), 0);
        delete dlg;
    }

    // Saved as it opened, a process changes nothing: its resources keep their stored order.
    void untouched_save_writes_nothing()
    {
        Editing e;
        DataStore &s = e.project.store();
        // An order unlike that of the resource list. A save that simply collected the ticked boxes
        // from top to bottom would store r1, r2, r3 and count as a change.
        test::area(s, e.a1)->recurso_ids = { e.r3, e.r1, e.r2 };
        e.project.commit();
        const QByteArray before = e.project.bytes();
        const qint64 version = s.data_version();
        ScriptedPrompts sp;
        int done = 0;
        QPointer<ProcessDialog> dlg = e.open(&done);
        click(save_button(dlg));
        settle();
        QCOMPARE(done, 1);
        QVERIFY(dlg.isNull());
        // The version of the data stays put, so not even an edit with equal contents was recorded.
        QCOMPARE(s.data_version(), version);
        QCOMPARE(e.project.bytes(), before);
        TMU_VERIFY_PROMPTS(sp);
    }

    // The edit stands, in memory and undoable, the view refreshes and the dialog closes; the
    // failure is told once in the program's words.
    void failed_autosave_keeps_the_edit_and_closes()
    {
        Editing e;
        DataStore &s = e.project.store();
        // The target lies below the project file as if that were a folder, so it cannot be created
        // on any system.
        test::redirect_autosave(s, e.project.path() + QStringLiteral("/under-a-file/study.tmu"));
        ScriptedPrompts sp;
        int done = 0;
        QPointer<ProcessDialog> dlg = e.open(&done);
        retype(dlg->name_edit(), QStringLiteral("Bending 2"));
        click(save_button(dlg));
        // The saved signal goes out despite the failed write, because the change did reach the
        // store.
        QCOMPARE(done, 1);
        QCOMPARE(sp.count(PromptKind::Error), 1);
        QCOMPARE(sp.last().title, QStringLiteral("Could Not Save Change"));
        QCOMPARE(s.get_area(e.a1)->nombre, QStringLiteral("Bending 2"));
        settle();
        QVERIFY(dlg.isNull());
    }

    void save_retried_after_a_failed_autosave_adds_one_process()
    {
        Project project;
        DataStore &s = project.store();
        // The working path, needed again once the first save has failed.
        const QString good = s.db_path();
        test::redirect_autosave(s, project.path() + QStringLiteral("/under-a-file/study.tmu"));
        ScriptedPrompts sp;
        int done = 0;
        QPointer<ProcessDialog> dlg = new ProcessDialog(nullptr, tmu::test::doc_of(s), nullptr);
        QObject::connect(dlg, &ModalForm::saved, [&] { ++done; });
        dlg->show();
        retype(dlg->name_edit(), QStringLiteral("Cut"));
        // Called directly: after a failed autosave the dialog closes like a saved one.
        dlg->setAttribute(Qt::WA_DeleteOnClose, false);
        dlg->_save();
        QCOMPARE(done, 1);
        QCOMPARE(sp.count(PromptKind::Error), 1);
        // Forgets the first error, so that the check after the second save covers that save alone.
        sp.clear();
        QCOMPARE(s.areas().size(), std::size_t(1));
        test::redirect_autosave(s, good);
        fill_card(dlg, QStringLiteral("Saw||a|"));
        // The same dialog saves again. It must update the process it added the first time, not add
        // a second one named "Cut", nor reject the name as a duplicate of its own.
        dlg->_save();
        QCOMPARE(done, 2);
        QVERIFY(sp.records().empty());
        QCOMPARE(s.areas().size(), std::size_t(1));
        QCOMPARE(s.areas()[0].variables.size(), std::size_t(1));
        QCOMPARE(project.reread(), s.proyecto());
        // Closing no longer deletes the dialog, since the attribute was switched off above.
        delete dlg;
        settle();
    }

    void migrate_variant_name_moves_one_text()
    {
        Editing e;
        // Never shown, since the function is called directly, and therefore kept on the stack.
        ProcessDialog dlg(nullptr, tmu::test::doc_of(e.project.store()), e.project.store().get_area(e.a1));
        dlg._migrate_variant_name(e.v1, QStringLiteral("y"), QStringLiteral("x"));
        const Proyecto &p = e.project.store().proyecto();
        // "x" had its own records; the moved ones replace the counts.
        QCOMPARE(counts_of(p, e.p1, e.a1, e.r1, e.v1), QStringLiteral("w=7,x=20,z=30"));
        QCOMPARE(counts_of(p, e.p2, e.a1, e.r2, e.v1), QStringLiteral("x=5"));
        QCOMPARE(labor_of(p, e.a2, e.w1), QStringLiteral("x=9"));
    }
};

// The moc output has to be included at the end of this source file because the Q_OBJECT class is
// defined here and not in a header.
TMU_REGISTER_TEST(TestProcessDialog)
#include "test_process_dialog.moc"
