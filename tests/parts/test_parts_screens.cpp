// The part numbers view and the part dialog, driven as a user drives them.
#include "exchange/parts_sheet.h"
#include "model/data_store.h"
#include "model/records.h"
#include "model/text.h"
#include "support/gui_helpers.h"
#include "support/project_fixture.h"
#include "support/records_builder.h"
#include "support/scripted_prompts.h"
#include "ui/kit/scroll_table.h"
#include "ui/kit/tmu_application.h"
#include "ui/kit/xl_guard.h"
#include "ui/views/part_form_dialog.h"
#include "ui/views/parts_view.h"
#include "xlsx/xlsx_reader.h"
#include "xlsx/xlsx_writer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace tmu;

namespace {

// TMU_TEST_DATA has to be a string literal macro, because it is joined to "/parts/" at compile
// time. The closing slash lets a test append a bare file name.
const QString kData = QStringLiteral(TMU_TEST_DATA "/parts/");

// A project file in a temporary folder with a store over it.
struct Project : tmu::test::ProjectFile {
    Project()
        : ProjectFile(QStringLiteral("study.tmu"))
    {
    }
};

// Each call takes a new id from make_id(), so two parts with the same number and revision are
// still separate records. The family is set afterwards on the built part.
NumeroParte part(const QString &numero, const QString &revision, const QString &descripcion = QString(),
    const QString &familia = QString())
{
    NumeroParte p = test::part(make_id(), numero, revision, descripcion);
    p.familia = familia;
    return p;
}

// The id is passed twice, so a test can use one text both to check the route table and to look up
// a saved slot. With no resources given, the process appears under "(No Resource)" in the route
// table.
Area process(const QString &id, const QStringList &recursos = {})
{
    return test::area(id, id, {}, recursos);
}

using tmu::test::click;
using tmu::test::retype;
using tmu::test::settle;

// Reads one column from top to bottom as plain text. A row covered by a spanning cell above it
// gives an empty string, so expected lists need an entry for it too.
QStringList column(const ScrollTable *t, int col)
{
    QStringList out;
    for (int r = 0; r < t->row_count(); ++r)
        out << t->cell_text(r, col);
    return out;
}

// Column 2 of the route table holds the check boxes. The result is null when the cell has no frame
// or no box in it. Rows lose their widgets when scrolled away, so call this again after scrolling
// instead of keeping the pointer.
QCheckBox *box_of(const ScrollTable *t, int row)
{
    QFrame *cell = t->cell_frame(row, 2);
    return cell ? cell->findChild<QCheckBox *>() : nullptr;
}

// Scrolls the body so that row is near the top, then lets the table render.
void scroll_to_row(ScrollTable *t, int row)
{
    // One row takes its height plus the padding above and below it, so row times that pitch is the
    // pixel offset of its top edge. A scroll bar clamps its value to its maximum, so one of the
    // last rows may end up lower in the view.
    t->v_scrollbar()->setValue(row * (ScrollTable::ROW_H + 2 * ScrollTable::ROW_P));
    t->_reconcile();
    settle();
}

// A null p opens the dialog to create a part, otherwise it edits that part. The dialog has no
// parent and is deleted once it closes, so callers that look at it after a save hold it in a
// QPointer.
PartFormDialog *open_dialog(DataStore &store, const NumeroParte *p, int *done = nullptr)
{
    auto *dlg = new PartFormDialog(nullptr, tmu::test::doc_of(store), p);
    // Counts each saved signal, so a test can tell one save from none or two. The pointer is
    // captured by value, so the counter behind it must outlive the dialog.
    QObject::connect(dlg, &ModalForm::saved, [done] {
        if (done)
            ++*done;
    });
    dlg->show();
    settle();
    return dlg;
}

QPushButton *save_button(QWidget *dlg)
{
    return dlg->findChild<QPushButton *>(QStringLiteral("save_button"));
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills the rows
// for the slot of the same name, and cleanup() runs after each test function and each data row.
class TestPartsScreens : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void dialog_validation_data();
    void dialog_validation();
    void dialog_route_groups_and_create();
    void dialog_without_processes();
    void dialog_edit_deactivates_and_adds_only_ticked_slots();
    void dialog_boxes_keep_state_when_scrolled();
    void dialog_retry_after_failed_autosave();

    void view_search_and_family();
    void view_family_disappears_after_delete();
    void view_single_delete();
    void view_delete_all();
    void view_add_and_edit_refresh();
    void view_template();
    void view_import();
    void view_commands_refused_without_support();
};

// A failed QCOMPARE or QVERIFY returns from the test at once, so anything a test would undo at its
// end has to be undone here instead.
void TestPartsScreens::cleanup()
{
    // Dialogs a failed test left open.
    QList<QPointer<ModalForm>> open;
    // The forms are collected before any is deleted, because deleting one can take others with it.
    // The QPointers turn null in that case, and deleting null does nothing.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<ModalForm *>(w))
            open << f;
    for (const auto &f : open)
        delete f.data();
    // Excel support is a global switch that one test turns off. Without this line a later test in
    // the same run would find the commands refused.
    detail::xl_set_support_available(true);
}

// Each row gives what is typed and the error expected. An empty error title means the save must
// succeed. The test compares the last column with the whole message, not just its beginning.
void TestPartsScreens::dialog_validation_data()
{
    QTest::addColumn<int>("edit"); // index of the edited part, -1 to create
    QTest::addColumn<QString>("numero");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<QString>("error_title");
    QTest::addColumn<QString>("error_start");

    const QString dup = QStringLiteral("Duplicate Part Number + Revision");
    const QString rest
        = QStringLiteral("\n\nPart Number + Revision together must be unique. If this is a design change "
                         "to an existing part, use a different Revision instead of repeating the same one.");
    // Existing parts: p-001 / "", P-001 / A, Q-9 / "".
    QTest::newRow("no number") << -1 << QStringLiteral("   ") << QStringLiteral("A")
                               << QStringLiteral("Part Number Required")
                               << QStringLiteral("Enter a part number before saving.");
    // The padding is trimmed and letter case ignored, so " P-001 " with no revision collides with
    // p-001 / "". The message quotes the trimmed text as typed and shows an empty revision as
    // "(blank)".
    QTest::newRow("same key, blank revision")
        << -1 << QStringLiteral(" P-001 ") << QString() << dup
        << QStringLiteral("A part with Number \"P-001\" and Revision \"(blank)\" already exists.") + rest;
    // Both halves of the key are folded: " a " becomes "a" and matches revision A of P-001. The
    // message still shows the lower case that was typed.
    QTest::newRow("same key, folded revision")
        << -1 << QStringLiteral("p-001") << QStringLiteral(" a ") << dup
        << QStringLiteral("A part with Number \"p-001\" and Revision \"a\" already exists.") + rest;
    // The number alone may repeat. P-001 / B differs from both P-001 / A and p-001 / "", so it is
    // accepted.
    QTest::newRow("other revision") << -1 << QStringLiteral("P-001") << QStringLiteral("B") << QString()
                                    << QString();
    // Index 1 is P-001 / A. The new key folds to the same value as its own old one, so the check
    // has to leave out the part being edited or a change of case could not be saved.
    QTest::newRow("edit: letter case only")
        << 1 << QStringLiteral("p-001") << QStringLiteral("a") << QString() << QString();
    // Index 2 is Q-9, and its new key is the one index 0 already holds. Leaving out the edited
    // part must not hide a clash with a different one.
    QTest::newRow("edit: onto another part")
        << 2 << QStringLiteral("P-001") << QString() << dup
        << QStringLiteral("A part with Number \"P-001\" and Revision \"(blank)\" already exists.") + rest;
}

void TestPartsScreens::dialog_validation()
{
    QFETCH(int, edit);
    QFETCH(QString, numero);
    QFETCH(QString, revision);
    QFETCH(QString, error_title);
    QFETCH(QString, error_start);

    Project prj;
    // The records are set directly, without passing through the dialog's checks. Nothing reaches
    // the file until the autosave below, which gives the byte comparison its baseline.
    test::records(*prj.store).partes = { part(QStringLiteral("p-001"), QString()),
        part(QStringLiteral("P-001"), QStringLiteral("A")), part(QStringLiteral("Q-9"), QString()) };
    test::autosave(*prj.store);
    // A refused save must leave both the file and the memory untouched, so both are captured. The
    // parts are copied because a reference would follow the store and compare equal to itself.
    const QByteArray before = prj.bytes();
    const std::vector<NumeroParte> parts_before = prj.store->partes();

    ScriptedPrompts sp;
    int done = 0;
    // The dialog gets a pointer into the store's own vector, so the list must not be changed
    // between choosing the element and opening the dialog.
    QPointer<PartFormDialog> dlg
        = open_dialog(*prj.store, edit < 0 ? nullptr : &prj.store->partes()[std::size_t(edit)], &done);
    retype(dlg->numero_edit(), numero);
    retype(dlg->revision_edit(), revision);
    click(save_button(dlg));
    settle();

    if (!error_title.isEmpty()) {
        QCOMPARE(sp.count(PromptKind::Error), 1);
        QCOMPARE(sp.last().title, error_title);
        QCOMPARE(sp.last().text, error_start);
        // The error box belongs to the dialog, so it opens over the form being corrected and not
        // over some other window.
        QCOMPARE(sp.last().parent.data(), static_cast<QWidget *>(dlg.data()));
        QVERIFY(dlg); // still open, as typed
        // The field still holds the raw text, spaces included: trimming applies to the saved value
        // and the message, not to what the user typed.
        QCOMPARE(dlg->numero_edit()->text(), numero);
        QCOMPARE(done, 0);
        QVERIFY(prj.store->partes() == parts_before);
        QCOMPARE(prj.bytes(), before);
    } else {
        QCOMPARE(sp.records().size(), std::size_t(0));
        // The QPointer turns null when the dialog is destroyed, so this shows that a successful
        // save closed and deleted it.
        QVERIFY(!dlg);
        QCOMPARE(done, 1);
        // There are three parts at the start. Creating makes four, with the new part appended at
        // index 3. Editing keeps three, and the part stays at its old index.
        const std::size_t expected = edit < 0 ? 4 : 3;
        QCOMPARE(prj.reread().partes.size(), expected);
        const NumeroParte &p = prj.store->partes()[edit < 0 ? 3 : std::size_t(edit)];
        QCOMPARE(p.numero, numero.trimmed());
        QCOMPARE(p.revision, revision.trimmed());
    }
    TMU_VERIFY_PROMPTS(sp);
}

void TestPartsScreens::dialog_route_groups_and_create()
{
    Project prj;
    // No process names r3, so the resource called "Unused" must not produce a row in the route
    // table.
    test::records(*prj.store).recursos = { { QStringLiteral("r1"), QStringLiteral("R1"), {} },
        { QStringLiteral("r2"), QStringLiteral("R2"), {} },
        { QStringLiteral("r3"), QStringLiteral("Unused"), {} } };
    // Expected rows: P1 under R1, then P1 and P3 under R2, then P2 with no resource. A process
    // with two resources thus appears twice, once for each.
    test::records(*prj.store).areas
        = { process(QStringLiteral("P1"), { QStringLiteral("r1"), QStringLiteral("r2") }),
              process(QStringLiteral("P2")), process(QStringLiteral("P3"), { QStringLiteral("r2") }) };
    test::records(*prj.store).partes
        = { part(QStringLiteral("OLD"), QString(), QString(), QStringLiteral("Fam B")) };
    test::records(*prj.store).partes[0].cliente = QStringLiteral("Acme");

    ScriptedPrompts sp;
    int done = 0;
    QPointer<PartFormDialog> dlg = open_dialog(*prj.store, nullptr, &done);
    QCOMPARE(dlg->windowTitle(), QStringLiteral("New Part"));
    QCOMPARE(dlg->size(), QSize(680, 640));
    QVERIFY(!dlg->no_processes_label());
    QCOMPARE(dlg->familia_combo()->itemText(0), QStringLiteral("Fam B"));
    // The combo box always needs an entry for "none", so even with no quoters it has a count of
    // one.
    QCOMPARE(dlg->cotizador_combo()->count(), 1); // no quoters yet: one empty entry
    QCOMPARE(dlg->cotizador_combo()->itemText(0), QString());

    ScrollTable *t = dlg->route_table();
    // The third entry is empty because rows 1 and 2 share the R2 cell, whose text is held by row 1
    // alone.
    QCOMPARE(column(t, 0),
        (QStringList {
            QStringLiteral("R1"), QStringLiteral("R2"), QString(), QStringLiteral("(No Resource)") }));
    QCOMPARE(column(t, 1),
        (QStringList {
            QStringLiteral("P1"), QStringLiteral("P1"), QStringLiteral("P3"), QStringLiteral("P2") }));
    QCOMPARE(t->row_span(1, 0), 2);
    QVERIFY(t->is_occupied(2, 0));
    // The check box cell is made by a builder when its row is rendered, not when the table is
    // filled. This is why its state cannot live in the widget alone.
    QVERIFY(t->cell_is_builder(0, 2));

    // Only the row under R1.
    QCheckBox *b = box_of(t, 0);
    QVERIFY(b);
    QVERIFY(!b->isChecked());
    click(b);
    QVERIFY(b->isChecked());
    retype(dlg->numero_edit(), QStringLiteral("  N-1 "));
    retype(dlg->descripcion_edit(), QStringLiteral(" Bracket "));
    dlg->cliente_combo()->setFocus();
    // Selecting the existing text first makes the typed name replace it instead of being added to
    // it.
    dlg->cliente_combo()->lineEdit()->selectAll();
    QTest::keyClicks(dlg->cliente_combo(), QStringLiteral(" Globex "));
    click(save_button(dlg));
    settle();

    QVERIFY(!dlg);
    QCOMPARE(done, 1);
    // Checked from the file, not the store, so this covers the autosave as well as the edit in
    // memory.
    const Proyecto saved = prj.reread();
    QCOMPARE(saved.partes.size(), std::size_t(2));
    const NumeroParte &p = saved.partes[1];
    QCOMPARE(p.numero, QStringLiteral("N-1"));
    QCOMPARE(p.descripcion, QStringLiteral("Bracket"));
    QCOMPARE(p.cliente, QStringLiteral("Globex"));
    QCOMPARE(p.ruta, QString());
    // 36 characters is the length of a UUID written with hyphens and without braces.
    QCOMPARE(p.id.size(), 36);
    QCOMPARE(p.areas.size(), std::size_t(1));
    // get() returns null for a missing key. The process is tested first so that a route without P1
    // fails the check below instead of dereferencing null.
    const ParteAreaAtrib *slot = p.areas.get(QStringLiteral("P1"))
        ? p.areas.get(QStringLiteral("P1"))->get(QStringLiteral("r1"))
        : nullptr;
    QVERIFY(slot);
    QVERIFY(slot->activa);
    QVERIFY(slot->vars.empty());
    // P1 also has a row under R2, but its box was left clear, so r1 must be the one slot stored
    // for this process.
    QCOMPARE(p.areas.get(QStringLiteral("P1"))->size(), std::size_t(1));
    TMU_VERIFY_PROMPTS(sp);
}

// With no processes there is nothing to route, so the dialog shows a notice beside an empty table.
// The part must still be saved, with no slots. In the other case the label is not created at all
// and its pointer is null.
void TestPartsScreens::dialog_without_processes()
{
    Project prj;
    ScriptedPrompts sp;
    QPointer<PartFormDialog> dlg = open_dialog(*prj.store, nullptr);
    QVERIFY(dlg->no_processes_label());
    QCOMPARE(dlg->no_processes_label()->text(), QStringLiteral("No processes defined yet."));
    QVERIFY(dlg->no_processes_label()->isVisible());
    QCOMPARE(dlg->route_table()->row_count(), 0);
    retype(dlg->numero_edit(), QStringLiteral("Solo"));
    click(save_button(dlg));
    settle();
    QVERIFY(!dlg);
    QCOMPARE(prj.reread().partes.size(), std::size_t(1));
    QVERIFY(prj.reread().partes[0].areas.empty());
    TMU_VERIFY_PROMPTS(sp);
}

void TestPartsScreens::dialog_edit_deactivates_and_adds_only_ticked_slots()
{
    Project prj;
    test::records(*prj.store).recursos = { { QStringLiteral("r1"), QStringLiteral("R1"), {} },
        { QStringLiteral("r2"), QStringLiteral("R2"), {} } };
    test::records(*prj.store).areas
        = { process(QStringLiteral("P1"), { QStringLiteral("r1"), QStringLiteral("r2") }),
              process(QStringLiteral("P2")) };
    NumeroParte p = part(QStringLiteral("E-1"), QStringLiteral("A"), QStringLiteral("desc"));
    p.ruta = QStringLiteral("legacy route text");
    // Gives the slot real content, a value of 3.0 and a quantity of 2.5, and keeps a copy.
    // Clearing the box may change only the active flag, so the copy is what the saved slot is
    // compared with later.
    const ParteAreaAtrib counted = test::slot(p, QStringLiteral("P1"), QStringLiteral("r1"),
        { { QStringLiteral("tmu"), QStringLiteral("v1"), 3.0 } }, 2.5);
    // A slot under a key its process no longer has: neither shown nor changed.
    test::slot(p, QStringLiteral("P2"), QStringLiteral("gone"));
    // The part is copied into the store here, so every slot has to be added to p before this line.
    test::records(*prj.store).partes = { p };
    test::autosave(*prj.store);

    ScriptedPrompts sp;
    QPointer<PartFormDialog> dlg = open_dialog(*prj.store, &prj.store->partes()[0]);
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Edit Part"));
    QCOMPARE(dlg->numero_edit()->text(), QStringLiteral("E-1"));
    QCOMPARE(dlg->descripcion_edit()->text(), QStringLiteral("desc"));
    // The rows are P1 under R1, P1 under R2 and P2 with no resource. The slot stored under "gone"
    // adds no fourth row, because rows come from the processes and not from the part.
    QCOMPARE(dlg->route_table()->row_count(), 3);
    QCheckBox *b = box_of(dlg->route_table(), 0);
    QVERIFY(b && b->isChecked());
    QVERIFY(!box_of(dlg->route_table(), 1)->isChecked());
    click(b);
    click(save_button(dlg));
    settle();
    QVERIFY(!dlg);

    // Run after each of the two saves. Only the active flag of P1 / r1 may differ between the
    // runs, so it is the one parameter.
    auto check_slots = [&](bool first_active) {
        const Proyecto reread = prj.reread();
        const NumeroParte &saved = reread.partes[0];
        // The route text has to survive a save of the dialog unchanged, even though the slots are
        // edited here.
        QCOMPARE(saved.ruta, QStringLiteral("legacy route text"));
        const ParteAreaAtrib *s = saved.areas.get(QStringLiteral("P1"))->get(QStringLiteral("r1"));
        QCOMPARE(s->activa, first_active);
        QVERIFY(s->vars == counted.vars);
        QCOMPARE(s->cantidad, Num(2.5));
        // A clear box adds no slot: an untouched route saves as it was.
        QVERIFY(!saved.areas.get(QStringLiteral("P1"))->get(QStringLiteral("r2")));
        // P2 was shown as a clear "(No Resource)" row, so saving must not create a slot for it
        // under NO_RESOURCE_KEY.
        QVERIFY(!saved.areas.get(QStringLiteral("P2"))->get(NO_RESOURCE_KEY));
        QVERIFY(saved.areas.get(QStringLiteral("P2"))->get(QStringLiteral("gone"))->activa);
    };
    check_slots(false);

    // Ticked again, the kept counts count again.
    dlg = open_dialog(*prj.store, &prj.store->partes()[0]);
    // The reopened dialog reads the flag from the stored part. A slot that exists but is inactive
    // shows a clear box, just like a row that has no slot.
    QVERIFY(!box_of(dlg->route_table(), 0)->isChecked());
    click(box_of(dlg->route_table(), 0));
    click(save_button(dlg));
    settle();
    check_slots(true);
    TMU_VERIFY_PROMPTS(sp);
}

void TestPartsScreens::dialog_boxes_keep_state_when_scrolled()
{
    // 60 resources with 2 processes each: rows i and i + 1 share a resource.
    Project prj;
    // Makes 120 rows, far more than fit in the view. Row n shows process Pn under resource r(n /
    // 2), so row 115 is P115 under r57, since 115 = 2 * 57 + 1.
    for (int i = 0; i < 60; ++i) {
        const QString rid = QStringLiteral("r%1").arg(i);
        test::records(*prj.store).recursos.push_back({ rid, rid, {} });
        test::records(*prj.store).areas.push_back(process(QStringLiteral("P%1").arg(2 * i), { rid }));
        test::records(*prj.store).areas.push_back(process(QStringLiteral("P%1").arg(2 * i + 1), { rid }));
    }
    ScriptedPrompts sp;
    QPointer<PartFormDialog> dlg = open_dialog(*prj.store, nullptr);
    ScrollTable *t = dlg->route_table();
    QCOMPARE(t->row_count(), 120);
    click(box_of(t, 1));
    scroll_to_row(t, 105);
    // The row's widgets are gone by now, so the tick made in row 1 must have been stored elsewhere
    // if it is to return.
    QVERIFY(!t->is_built(1));
    click(box_of(t, 115));
    scroll_to_row(t, 0);
    QVERIFY(!t->is_built(115));
    QVERIFY(box_of(t, 1)->isChecked());
    // The neighbour stays clear, which shows that a rebuilt box takes the state of its own row and
    // not that of a row built earlier.
    QVERIFY(!box_of(t, 2)->isChecked());
    click(box_of(t, 1)); // and off again
    scroll_to_row(t, 105);
    QVERIFY(box_of(t, 115)->isChecked());

    retype(dlg->numero_edit(), QStringLiteral("S-1"));
    click(save_button(dlg));
    settle();
    const Proyecto saved = prj.reread();
    const NumeroParte &p = saved.partes[0];
    // Row 1 was ticked and then cleared, so P1 must leave no entry behind, not even an empty one.
    // Row 115 was out of view for part of the test and must still be saved.
    QCOMPARE(p.areas.keys(), std::vector<QString> { QStringLiteral("P115") });
    QVERIFY(p.areas.get(QStringLiteral("P115"))->get(QStringLiteral("r57"))->activa);
    TMU_VERIFY_PROMPTS(sp);
}

void TestPartsScreens::dialog_retry_after_failed_autosave()
{
    Project prj;
    const QString good = prj.store->db_path();
    test::redirect_autosave(
        *prj.store, good + QStringLiteral("/under-a-file.tmu")); // its folder cannot exist
    ScriptedPrompts sp;
    int done = 0;
    QPointer<PartFormDialog> dlg = open_dialog(*prj.store, nullptr, &done);
    retype(dlg->numero_edit(), QStringLiteral("R-1"));
    // Called directly, as a dialog kept open would be: a failed autosave is told once and the
    // dialog is done, as after a save.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    // The store accepts the part even though writing the file fails. saved is therefore emitted
    // once, and a single error box reports the write.
    dlg->_save();
    QCOMPARE(done, 1);
    QCOMPARE(sp.count(PromptKind::Error), 1);
    QCOMPARE(sp.last().title, QStringLiteral("Could Not Save Change"));
    // Empties the log so that the later check for zero prompts covers the second save alone.
    sp.clear();
    QCOMPARE(prj.store->partes().size(), std::size_t(1)); // kept in memory
    // The id is kept to prove that the second save updates this same part instead of adding
    // another with the same key.
    const QString id = prj.store->partes()[0].id;

    // Saving again once the disk is back is not refused as a duplicate of itself.
    test::redirect_autosave(*prj.store, good);
    retype(dlg->descripcion_edit(), QStringLiteral("second try"));
    dlg->_save();
    QCOMPARE(done, 2);
    // Deletion on close was turned off above so the dialog could be saved twice, which leaves the
    // test to delete it.
    delete dlg.data();
    QCOMPARE(sp.records().size(), std::size_t(0));
    const Proyecto saved = prj.reread();
    QCOMPARE(saved.partes.size(), std::size_t(1));
    QCOMPARE(saved.partes[0].id, id);
    QCOMPARE(saved.partes[0].descripcion, QStringLiteral("second try"));
    TMU_VERIFY_PROMPTS(sp);
}

void TestPartsScreens::view_search_and_family()
{
    Project prj;
    // The rows separate the filters: "ab" occurs in the number AB-1 and in the descriptions "cab
    // door" and "ÄPFEL aB", but nowhere in Q-4. The families F1 and f1 differ only in letter case.
    test::records(*prj.store).partes = { part(QStringLiteral("AB-1"), QString(), QString(),
                                             QStringLiteral("F1")),
        part(QStringLiteral("X-2"), QStringLiteral("B"), QStringLiteral("cab door"), QStringLiteral("F2")),
        part(QStringLiteral("Z-3"), QString(), QStringLiteral("ÄPFEL aB"), QStringLiteral("F1")),
        part(QStringLiteral("Q-4"), QString(), QStringLiteral("none"), QStringLiteral("f1")) };
    PartsView view(nullptr, tmu::test::doc_of(*prj.store));
    view.resize(1300, 700);
    view.show();
    settle();
    ScrollTable *t = view.table();
    QCOMPARE(view.count_label()->text(), QStringLiteral("4 part(s)"));
    // An empty description is shown as an em dash, so the cell text is not the stored value.
    QCOMPARE(t->cell_text(0, 1), QStringLiteral("\u2014"));
    QCOMPARE(t->cell_text(1, 4), QStringLiteral("B"));
    QCOMPARE(view.family_combo()->currentText(), QStringLiteral("All families"));
    QStringList families;
    for (int i = 0; i < view.family_combo()->count(); ++i)
        families << view.family_combo()->itemText(i);
    // Each family is listed once, in sorted order after the entry for all. F1 and f1 remain
    // separate entries, with upper case first.
    QCOMPARE(families,
        (QStringList { QStringLiteral("All families"), QStringLiteral("F1"), QStringLiteral("F2"),
            QStringLiteral("f1") }));

    // Typing waits for a pause.
    QTest::keyClicks(view.search_edit(), QStringLiteral("Ab"));
    settle();
    // The pending events have been handled and the count is still 4, so the filter really waits
    // for its timer and does not run on each key.
    QCOMPARE(view.count_label()->text(), QStringLiteral("4 part(s)"));
    QTRY_COMPARE_WITH_TIMEOUT(view.count_label()->text(), QStringLiteral("3 part(s)"), 2000);
    QCOMPARE(
        column(t, 0), (QStringList { QStringLiteral("AB-1"), QStringLiteral("X-2"), QStringLiteral("Z-3") }));

    // The search ignores case beyond ASCII too: "äpf" must find "ÄPFEL aB".
    view.search_edit()->setText(QStringLiteral("äpf")); // QTest types ASCII only
    QTRY_COMPARE_WITH_TIMEOUT(column(t, 0), QStringList { QStringLiteral("Z-3") }, 2000);

    // The family applies at once, exactly.
    view.search_edit()->clear();
    QTRY_COMPARE_WITH_TIMEOUT(view.count_label()->text(), QStringLiteral("4 part(s)"), 2000);
    view.family_combo()->setCurrentIndex(1);
    // Read straight after the choice, with no waiting. Q-4 is left out because its family is f1.
    QCOMPARE(column(t, 0), (QStringList { QStringLiteral("AB-1"), QStringLiteral("Z-3") }));
    QCOMPARE(view.family_combo()->currentText(), QStringLiteral("F1"));
    view.family_combo()->setCurrentIndex(0);
    QCOMPARE(view.count_label()->text(), QStringLiteral("4 part(s)"));
    // Typed text filters as typed, letter case included.
    view.family_combo()->lineEdit()->selectAll();
    QTest::keyClicks(view.family_combo()->lineEdit(), QStringLiteral("f1"));
    // Completion must not turn the typed "f1" into the listed "F1", or the table would show the
    // wrong parts.
    QCOMPARE(view.family_combo()->currentText(), QStringLiteral("f1"));
    QCOMPARE(column(t, 0), QStringList { QStringLiteral("Q-4") });
}

void TestPartsScreens::view_family_disappears_after_delete()
{
    Project prj;
    test::records(*prj.store).partes
        = { part(QStringLiteral("A"), QString(), QString(), QStringLiteral("Keep")),
              part(QStringLiteral("B"), QString(), QString(), QStringLiteral("Gone")) };
    PartsView view(nullptr, tmu::test::doc_of(*prj.store));
    view.resize(1300, 700);
    view.show();
    settle();
    // The families are sorted, so index 1 is "Gone", although its part comes second in the store.
    view.family_combo()->setCurrentIndex(1);
    QCOMPARE(view.family_combo()->currentText(), QStringLiteral("Gone"));
    QCOMPARE(view.table()->row_count(), 1);
    settle();
    ScriptedPrompts sp;
    sp.answer_yes();
    click(view.table()->cell_frame(0, 7)->findChild<QPushButton *>(QStringLiteral("delete_button")));
    settle();
    QCOMPARE(prj.store->partes().size(), std::size_t(1));
    // The list is rebuilt from the remaining parts: the entry for all and "Keep". The current text
    // still reads "Gone" and keeps filtering, so the table is empty until another family is
    // chosen.
    QCOMPARE(view.family_combo()->count(), 2);
    QCOMPARE(view.family_combo()->itemText(1), QStringLiteral("Keep"));
    QCOMPARE(view.family_combo()->currentText(), QStringLiteral("Gone"));
    QCOMPARE(view.table()->row_count(), 0);
    QCOMPARE(view.count_label()->text(), QStringLiteral("0 part(s)"));
    view.family_combo()->setCurrentIndex(0);
    QCOMPARE(view.table()->row_count(), 1);
    TMU_VERIFY_PROMPTS(sp);
}

void TestPartsScreens::view_single_delete()
{
    Project prj;
    NumeroParte routed = part(QStringLiteral("P-100"), QStringLiteral("B"));
    // The subscripts create the process and slot entries on the way, which gives the part a route
    // that has to vanish with it.
    routed.areas[QStringLiteral("P1")][NO_RESOURCE_KEY].activa = true;
    test::records(*prj.store).partes = { part(QStringLiteral("P-1"), QString()), routed };
    test::records(*prj.store).areas = { process(QStringLiteral("P1")) };
    test::autosave(*prj.store);
    PartsView view(nullptr, tmu::test::doc_of(*prj.store));
    view.resize(1300, 700);
    view.show();
    settle();

    ScriptedPrompts sp;
    // The answers are used in order: the first click is refused and the second confirmed.
    sp.answer_no().answer_yes();
    QPushButton *del
        = view.table()->cell_frame(1, 7)->findChild<QPushButton *>(QStringLiteral("delete_button"));
    click(del);
    QCOMPARE(sp.last().kind, PromptKind::YesNo);
    QCOMPARE(sp.last().icon, PromptIcon::Warning);
    QCOMPARE(sp.last().title, QStringLiteral("Delete Part Number"));
    QCOMPARE(sp.last().text,
        QStringLiteral("Delete P-100  (Rev B)? Its routing and attribute assignments will also be deleted."));
    QCOMPARE(prj.store->partes().size(), std::size_t(2));
    // The button is looked up again, since the earlier pointer would dangle if the table had
    // rebuilt its rows.
    click(view.table()->cell_frame(1, 7)->findChild<QPushButton *>(QStringLiteral("delete_button")));
    settle();
    QCOMPARE(prj.reread().partes.size(), std::size_t(1));
    // Deleting a part removes its routing, but the process it was routed through stays in the
    // project.
    QCOMPARE(prj.reread().areas.size(), std::size_t(1));
    QCOMPARE(view.count_label()->text(), QStringLiteral("1 part(s)"));

    sp.answer_no();
    // An id that matches no part cannot supply a number and revision, so the question falls back
    // to general wording. The queued No ends it there.
    view._del(QStringLiteral("no-such-id"));
    QCOMPARE(sp.last().text,
        QStringLiteral(
            "Delete this part number? Its routing and attribute assignments will also be deleted."));
    TMU_VERIFY_PROMPTS(sp);
}

void TestPartsScreens::view_delete_all()
{
    Project prj;
    Document &doc = tmu::test::doc_of(*prj.store);
    PartsView view(nullptr, doc);
    ScriptedPrompts sp;
    // With nothing to delete, the command must stop at its notice. The unchanged version and bytes
    // below show that no empty edit was recorded or written.
    const QByteArray empty = prj.bytes();
    click(view.delete_all_button());
    QCOMPARE(sp.last().kind, PromptKind::Info);
    QCOMPARE(sp.last().title, QStringLiteral("Delete All Parts"));
    QCOMPARE(sp.last().text, QStringLiteral("There are no part numbers to delete."));
    QCOMPARE(prj.store->data_version(), qint64(0));
    QCOMPARE(prj.bytes(), empty);

    test::records(*prj.store).recursos = { { QStringLiteral("r1"), QStringLiteral("R1"), {} } };
    test::records(*prj.store).areas = { process(QStringLiteral("P1"), { QStringLiteral("r1") }) };
    test::records(*prj.store).partes = { part(QStringLiteral("A"), QString()),
        part(QStringLiteral("B"), QString()), part(QStringLiteral("C"), QString()) };
    test::autosave(*prj.store);
    // The records were changed behind the view's back, so it has to be told to read them again.
    view.refresh();
    sp.clear();
    sp.answer_no().answer_yes();
    click(view.delete_all_button());
    QCOMPARE(sp.last().title, QStringLiteral("Delete ALL Part Numbers"));
    QCOMPARE(sp.last().text,
        QStringLiteral(
            "This will delete all 3 part number(s) in this file, including their routing and attribute "
            "assignments.\n\nResources, Processes, TMUs, and cycle-time standards are NOT affected."
            "\n\nCtrl+Z (File \u25B8 Undo) takes it back. Continue?"));
    // The default answer is No, so accepting the box without choosing does not delete everything.
    QCOMPARE(*sp.last().default_answer, Choice::No);
    QCOMPARE(prj.reread().partes.size(), std::size_t(3));
    click(view.delete_all_button());
    // After the confirmed run the last prompt is the closing notice, not the question, which came
    // before it.
    QCOMPARE(sp.last().kind, PromptKind::Info);
    QCOMPARE(sp.last().text, QStringLiteral("Deleted 3 part number(s)."));
    const Proyecto saved = prj.reread();
    QVERIFY(saved.partes.empty());
    QCOMPARE(saved.areas.size(), std::size_t(1));
    QCOMPARE(saved.recursos.size(), std::size_t(1));
    QCOMPARE(view.count_label()->text(), QStringLiteral("0 part(s)"));
    // As the question says: one undo brings every part back, in the file too.
    QCOMPARE(doc.undo(), QStringLiteral("Delete All Part Numbers"));
    // Read back from the file, so this shows that undo is saved as well and not only applied in
    // memory.
    QCOMPARE(prj.reread().partes.size(), std::size_t(3));
    TMU_VERIFY_PROMPTS(sp);
}

void TestPartsScreens::view_add_and_edit_refresh()
{
    Project prj;
    test::records(*prj.store).partes = { part(QStringLiteral("E-1"), QString(), QStringLiteral("before")) };
    PartsView view(nullptr, tmu::test::doc_of(*prj.store));
    view.resize(1300, 700);
    view.show();
    settle();
    ScriptedPrompts sp;

    // The click returns with the dialog still open, so it does not block. It is a child of the
    // view, and that is how the next line finds it.
    click(view.findChild<QPushButton *>(QStringLiteral("header_button")));
    QPointer<PartFormDialog> dlg = view.findChild<PartFormDialog *>();
    QVERIFY(dlg);
    QCOMPARE(dlg->windowTitle(), QStringLiteral("New Part"));
    retype(dlg->numero_edit(), QStringLiteral("N-2"));
    click(save_button(dlg));
    settle();
    QVERIFY(!dlg);
    // The test never calls refresh() here: the view has to update itself once the dialog has
    // saved.
    QCOMPARE(view.count_label()->text(), QStringLiteral("2 part(s)"));

    click(view.table()->cell_frame(0, 7)->findChild<QPushButton *>(QStringLiteral("edit_button")));
    dlg = view.findChild<PartFormDialog *>();
    QVERIFY(dlg);
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Edit Part"));
    retype(dlg->descripcion_edit(), QStringLiteral("after"));
    click(save_button(dlg));
    settle();
    QCOMPARE(view.table()->cell_text(0, 1), QStringLiteral("after"));
    QCOMPARE(prj.reread().partes[0].descripcion, QStringLiteral("after"));
    TMU_VERIFY_PROMPTS(sp);
}

void TestPartsScreens::view_template()
{
    Project prj;
    PartsView view(nullptr, tmu::test::doc_of(*prj.store));
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("chosen.xlsx"));
    ScriptedPrompts sp;
    // An empty path stands for a cancelled file dialog. The second answer is the path used by the
    // second click.
    sp.answer_file(QString()).answer_file(file);
    click(view.template_button());
    QCOMPARE(sp.count(PromptKind::SaveFile), 1);
    QCOMPARE(sp.records().size(), std::size_t(1));
    // This refers to the latest record, so it is read in full before the next click adds another.
    const FileDialogOptions &o = sp.last().file;
    QCOMPARE(o.file_name, QStringLiteral("template_parts.xlsx"));
    QCOMPARE(o.default_suffix, QStringLiteral("xlsx"));
    QCOMPARE(o.filters.size(), std::size_t(1));
    QCOMPARE(o.filters[0].label, QStringLiteral("Excel"));
    QCOMPARE(o.filters[0].patterns, QStringList { QStringLiteral("*.xlsx") });
    QVERIFY(!QFile::exists(file));

    click(view.template_button());
    QCOMPARE(sp.last().kind, PromptKind::Info);
    QCOMPARE(sp.last().title, QStringLiteral("Template Saved"));
    QCOMPARE(sp.last().text,
        QStringLiteral("Template saved at:\n") + shown_path(file)
            + QStringLiteral("\n\nFill it in and use \"Import Excel\" to load the parts."));
    // Opens the saved file with the project's own reader, which shows that it is a real workbook
    // and that the sheet has the expected name.
    QCOMPARE(XlsxReader(file).sheet_names().first(), QStringLiteral("Part Numbers"));
    // Writing a template leaves the project alone, so its version must not move.
    QCOMPARE(prj.store->data_version(), qint64(0));
    TMU_VERIFY_PROMPTS(sp);
}

void TestPartsScreens::view_import()
{
    Project prj;
    // This number also occurs in the workbook imported at the end, so that import must update the
    // part, "old" becoming "Bracket", instead of adding a second one.
    test::records(*prj.store).partes = { part(QStringLiteral("525917"), QString(), QStringLiteral("old")) };
    test::autosave(*prj.store);
    PartsView view(nullptr, tmu::test::doc_of(*prj.store));
    ScriptedPrompts sp;

    // Cancelled: nothing happens.
    sp.answer_file(QString());
    click(view.import_button());
    QCOMPARE(sp.last().kind, PromptKind::OpenFile);
    QCOMPARE(sp.last().file.title, QStringLiteral("Import Part Numbers"));
    QCOMPARE(sp.last().file.filters[0].label, QStringLiteral("Excel"));
    QCOMPARE(sp.last().file.filters[0].patterns,
        (QStringList { QStringLiteral("*.xlsx"), QStringLiteral("*.xls") }));
    QCOMPARE(sp.records().size(), std::size_t(1));

    // Unreadable: the reader's reason, nothing changed.
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.xls"));
    {
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The bytes begin with the signature of a zip archive, the container of .xlsx files, but
        // nothing usable follows. The name ends in .xls, so the file passes the dialog's filter
        // and fails only on reading.
        f.write("PK\x03\x04 truncated");
    }
    const QByteArray before = prj.bytes();
    const qint64 version = prj.store->data_version();
    sp.answer_file(junk);
    click(view.import_button());
    QCOMPARE(sp.last().kind, PromptKind::Error);
    QCOMPARE(sp.last().title, QStringLiteral("Could Not Read File"));
    const QString lead
        = QStringLiteral("This Excel file could not be read. It may be open in another program, or not "
                         "be a valid .xlsx file.\n\nDetails: ");
    // The text after "Details: " comes from the reader and may vary, so the test asks only that
    // there is some.
    QVERIFY2(
        sp.last().text.startsWith(lead) && sp.last().text.size() > lead.size(), qPrintable(sp.last().text));
    QCOMPARE(prj.store->data_version(), version);
    QCOMPARE(prj.bytes(), before);

    // An attributes workbook: its columns D on are processes and TMUs, not families and clients.
    const QString attributes = dir.filePath(QStringLiteral("attributes.xlsx"));
    {
        XlsxWorkbook wb(attributes);
        const XlsxSheet ws = wb.worksheet(QStringLiteral("Attributes"));
        // Rows and columns count from 1 here, so this is cell A2 and the next call writes D2.
        ws.write_string(2, 1, QStringLiteral("P-9"));
        ws.write_string(2, 4, QStringLiteral("Welding"));
        // The workbook must be closed before the import opens it, so that the file on disk is
        // complete.
        wb.close();
    }
    sp.answer_file(attributes);
    click(view.import_button());
    QCOMPARE(sp.last().kind, PromptKind::Error);
    QCOMPARE(sp.last().title, QStringLiteral("Wrong Template"));
    QVERIFY2(sp.last().text.startsWith(QStringLiteral("This workbook is the attributes template")),
        qPrintable(sp.last().text));
    QCOMPARE(prj.store->data_version(), version);
    QCOMPARE(prj.bytes(), before);

    // Cancel while reading, or once the reading is done: no box, no edit, the file as it was.
    for (const int at : { 1, 0 }) {
        // The log already holds earlier prompts, so the check below compares with this count
        // instead of a fixed number.
        const std::size_t boxes = sp.records().size();
        sp.answer_file(kData + QStringLiteral("libreoffice_parts.xlsx")).cancel_progress(at);
        click(view.import_button());
        // Progress is logged apart from the prompts, so a cancelled import shows up here and adds
        // nothing to records().
        QVERIFY(sp.progress_records().back().cancelled);
        QCOMPARE(sp.records().size(), boxes + 1); // the file dialog alone
        QCOMPARE(prj.store->data_version(), version);
        // A cancelled import must not leave even an empty step in the undo history.
        QVERIFY(!tmu::test::doc_of(*prj.store).can_undo());
        QCOMPARE(prj.bytes(), before);
    }

    // The same workbook is imported in full this time, which also shows that the cancelled
    // attempts left nothing in the way.
    sp.answer_file(kData + QStringLiteral("libreoffice_parts.xlsx"));
    click(view.import_button());
    const ProgressRecord &shown = sp.progress_records().back();
    QCOMPARE(shown.title, QStringLiteral("Import Part Numbers"));
    QCOMPARE(shown.label, QStringLiteral("Reading the workbook…"));
    QVERIFY(shown.reached_end() && shown.ended && !shown.cancelled);
    QCOMPARE(sp.last().kind, PromptKind::Info);
    QCOMPARE(sp.last().title, QStringLiteral("Import Excel"));
    // Three new parts and the one updated make the four counted below. A row without a part number
    // is skipped with a warning that names the row, and does not stop the import.
    QCOMPARE(sp.last().text,
        QStringLiteral("Import complete:\n  • 3 new part(s)\n  • 1 updated part(s)\n\nWarnings:\n"
                       "Row 6: PART NUMBER empty, skipped."));
    QCOMPARE(view.count_label()->text(), QStringLiteral("4 part(s)"));
    QCOMPARE(view.table()->cell_text(0, 1), QStringLiteral("Bracket"));
    QCOMPARE(prj.reread().partes.size(), std::size_t(4));
    TMU_VERIFY_PROMPTS(sp);
}

void TestPartsScreens::view_commands_refused_without_support()
{
    Project prj;
    PartsView view(nullptr, tmu::test::doc_of(*prj.store));
    ScriptedPrompts sp;
    // Turned off after the view was built, so the commands have to check when clicked and not only
    // at construction. cleanup() turns it on again.
    detail::xl_set_support_available(false);
    for (QPushButton *b : { view.template_button(), view.import_button() }) {
        sp.clear();
        click(b);
        // The error must be the only prompt: the refusal comes before any file dialog, so the user
        // is not asked for a file that cannot be used.
        QCOMPARE(sp.records().size(), std::size_t(1));
        QCOMPARE(sp.last().kind, PromptKind::Error);
        QCOMPARE(sp.last().title, QStringLiteral("Excel Support Unavailable"));
    }
    TMU_VERIFY_PROMPTS(sp);
}

// Written out because the screens run under TmuApplication and not a plain QApplication. The
// application object is created first, as Qt needs it before any widget exists.
int main(int argc, char **argv)
{
    TmuApplication app(argc, argv);
    TestPartsScreens t;
    // The return value is the number of failed tests, so a clean run exits with 0.
    return QTest::qExec(&t, argc, argv);
}

#include "test_parts_screens.moc"
