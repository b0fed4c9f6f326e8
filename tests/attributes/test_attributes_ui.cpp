// The attribute dialog and the attributes view, driven through the screen.
#include "attr_fixture.h"
#include "support/project_fixture.h"

#include "exchange/attributes_sheet.h"
#include "exchange/parts_sheet.h"
#include "style/palette.h"
#include "support/gui_helpers.h"
#include "support/scripted_prompts.h"
#include "ui/kit/appearance.h"
#include "ui/kit/scroll_table.h"
#include "ui/views/attribute_dialog.h"
#include "ui/views/attributes_view.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace tmu;
using attr_fixture::count_of;

namespace {

using tmu::test::click;
using tmu::test::retype;
using tmu::test::settle;

// Picks an entry from a combo box's list, as a user does.
void pick(QComboBox *combo, const QString &text)
{
    // findText() gives -1 for a text that is not in the list. The check below then marks the test
    // failed but returns from this helper alone, so the calling test still runs its next line.
    const int i = combo->findText(text);
    QVERIFY2(i >= 0, qPrintable(text));
    combo->setCurrentIndex(i);
    // setCurrentIndex() from code does not emit activated(), which Qt keeps for a user's choice,
    // so it is emitted by hand. It goes out even when the index did not move, which is how picking
    // the current entry again reaches the dialog.
    emit combo->activated(i);
}

// Collects label texts from the whole tree below w, hidden labels included. Repeated texts stay in
// the list, so a test can count how often a unit appears.
QStringList label_texts(QWidget *w)
{
    QStringList out;
    for (QLabel *l : w->findChildren<QLabel *>())
        out << l->text();
    return out;
}

// Reads the file whole for a byte-by-byte comparison. A file that cannot be opened gives an empty
// array, not a failure.
QByteArray file_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Resource ids used as slot keys: the same process can sit under both, so a lookup needs the
// process id and one of these.
const QString k_asm = QStringLiteral("r-asm");
const QString k_pnt = QStringLiteral("r-pnt");

} // namespace

// --- AttributeDialog -----------------------------------------------------------------------------

class TestAttributeDialog : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around each test function, and around each row of a
    // data-driven one, so a test starts with a new store and no edits from the one before.
    void init();
    void cleanup();

    void tabs_per_resource_and_cards();
    void two_slots_of_one_process_keep_separate_counts();
    void save_replaces_shown_slots_only();
    void entry_texts_data();
    void entry_texts();
    void switching_part_with_edits_asks();
    void switching_part_without_edits_asks_nothing();
    void cancel_leaves_store_unchanged();
    void part_without_routing();
    void change_from_elsewhere_reaches_the_dialog();

private:
    // Opens the dialog under host_ and remembers it in dlg_. Without a part the dialog chooses one
    // itself.
    AttributeDialog *open(const NumeroParte *parte = nullptr);

    // Members are destroyed in reverse order: widgets go before the store they show, and the store
    // before the directory that holds its file.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<DataStore> store_;
    std::unique_ptr<QWidget> host_;
    // Becomes null when the dialog object is destroyed. The tests use that as proof that it
    // closed, where a plain pointer would dangle.
    QPointer<AttributeDialog> dlg_;
    // Number of saved signals since init(). open() does not reset it, so two dialogs opened in one
    // test add to the same count.
    int done_ = 0;
};

void TestAttributeDialog::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    store_ = attr_fixture::make_store(dir_->filePath(QStringLiteral("p.tmu")));
    host_ = std::make_unique<QWidget>();
    host_->resize(1200, 1000);
    host_->show();
    done_ = 0;
}

// Also runs after a failed check, when the dialog may still be open. It is closed and given its
// settle() while the host window still exists; after a test that closed it, dlg_ is null and only
// the host is left to drop.
void TestAttributeDialog::cleanup()
{
    if (dlg_)
        dlg_->close();
    settle();
    host_.reset();
}

AttributeDialog *TestAttributeDialog::open(const NumeroParte *parte)
{
    dlg_ = new AttributeDialog(host_.get(), tmu::test::doc_of(*store_), parte);
    // Connected before show(), so no save can be missed. The lambda holds this, which is fine
    // because the fixture outlives the dialog and the connection ends with its sender.
    QObject::connect(dlg_, &ModalForm::saved, [this] { ++done_; });
    dlg_->show();
    settle();
    return dlg_;
}

void TestAttributeDialog::tabs_per_resource_and_cards()
{
    AttributeDialog *dlg = open(); // no part given: the first one
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Assign Attributes"));
    QCOMPARE(dlg->parte_combo()->currentText(), QStringLiteral("P-001"));
    QStringList items;
    for (int i = 0; i < dlg->parte_combo()->count(); ++i)
        items << dlg->parte_combo()->itemText(i);
    // The revision is added to the number only where there is one: "P-002  (Rev B)", but plain
    // "P-001". Other tests must pick the entry by this full text.
    QCOMPARE(items, QStringList({ "P-001", "P-002  (Rev B)", "525917", "P-004" }));

    // Resources in the store's order, then the slot without resource.
    QStringList tabs;
    for (QPushButton *b : dlg->tab_buttons())
        tabs << b->text();
    QCOMPARE(tabs, QStringList({ "Assembly", "Paint", "(No Resource)" }));
    // The first tab is selected on opening. The optional tells "no tab at all" apart from the slot
    // without resource, which has a key of its own.
    QCOMPARE(dlg->selected_key(), std::optional<QString>(k_asm));
    // The selected tab is known by its colour role: "accent" for it, "surface" for the others. The
    // roles are kept as dynamic properties, so the test needs no pixel colours.
    QCOMPARE(dlg->tab_buttons()[0]->property("tmu_fg").toString(), QStringLiteral("accent"));
    QCOMPARE(dlg->tab_buttons()[1]->property("tmu_fg").toString(), QStringLiteral("surface"));
    QCOMPARE(dlg->tab_buttons()[1]->property("tmu_tc").toString(), QStringLiteral("text"));

    QFrame *weld_asm = dlg->card("a-weld", k_asm);
    QFrame *empty_asm = dlg->card("a-empty", k_asm);
    QVERIFY(weld_asm && empty_asm);
    QVERIFY(weld_asm->isVisible());
    QVERIFY(empty_asm->isVisible());
    // Cards of the other tabs can be looked up too; they are hidden, not absent.
    QVERIFY(!dlg->card("a-weld", k_pnt)->isVisible());
    QVERIFY(!dlg->card("a-pack", NO_RESOURCE_KEY)->isVisible());

    // Counts: whole numbers without decimals, others shortest; units or "veces".
    QCOMPARE(dlg->entry("a-weld", k_asm, "t-spot", "Small")->text(), QStringLiteral("3"));
    QCOMPARE(dlg->entry("a-weld", k_asm, "t-spot", "Large")->text(), QStringLiteral("2.5"));
    QCOMPARE(dlg->entry("a-weld", k_asm, "t-insp", "Visual")->text(), QStringLiteral("0"));
    // The zero is real text, and the placeholder repeats it, so an entry that has been emptied
    // still shows 0.
    QCOMPARE(dlg->entry("a-weld", k_asm, "t-insp", "Visual")->placeholderText(), QStringLiteral("0"));
    const QStringList weld_texts = label_texts(weld_asm);
    QVERIFY(weld_texts.contains("Welding"));
    QVERIFY(weld_texts.contains("(pts)"));
    // The unit stands beside each variant's entry: "pts" twice for Small and Large of the weld
    // spot, "veces" once for Visual, whose TMU has no unit.
    QCOMPARE(weld_texts.count("pts"), 2);
    QCOMPARE(weld_texts.count("veces"), 1);
    QVERIFY(weld_texts.contains("(no variants defined)"));
    QVERIFY(label_texts(empty_asm).contains("(no TMU defined)"));
    // Filling the entries while opening must not count as an edit, or switching parts would ask
    // about changes nobody made.
    QVERIFY(!dlg->is_dirty());

    click(dlg->tab_buttons()[2]);
    QCOMPARE(dlg->selected_key(), std::optional<QString>(NO_RESOURCE_KEY));
    QVERIFY(dlg->card("a-pack", NO_RESOURCE_KEY)->isVisible());
    // The card pointer taken before the click is still used here: changing tabs hides a card and
    // keeps the object, along with what was typed in it.
    QVERIFY(!weld_asm->isVisible());
    QCOMPARE(dlg->tab_buttons()[2]->property("tmu_fg").toString(), QStringLiteral("accent"));
    QCOMPARE(dlg->tab_buttons()[0]->property("tmu_fg").toString(), QStringLiteral("surface"));
    QCOMPARE(dlg->card_area()->verticalScrollBar()->value(), 0);
}

// Edits the same process, TMU and variant under two resources. A mix-up of the slot keys would let
// one count overwrite the other: Assembly goes from 3 to 4, Paint from 1 to 1.5.
void TestAttributeDialog::two_slots_of_one_process_keep_separate_counts()
{
    AttributeDialog *dlg = open(&store_->partes()[0]);
    retype(dlg->entry("a-weld", k_asm, "t-spot", "Small"), QStringLiteral("4"));
    QVERIFY(dlg->is_dirty());
    click(dlg->tab_buttons()[1]); // Paint: the same process, its own counts
    QLineEdit *paint_small = dlg->entry("a-weld", k_pnt, "t-spot", "Small");
    QVERIFY(paint_small->isVisible());
    QCOMPARE(paint_small->text(), QStringLiteral("1"));
    retype(paint_small, QStringLiteral("1,5"));
    click(dlg->tab_buttons()[0]);
    // Back on the first tab the typed 4 is still there, so unsaved entries survive the trip
    // through another tab.
    QCOMPARE(dlg->entry("a-weld", k_asm, "t-spot", "Small")->text(), QStringLiteral("4"));
    // Nothing reaches the store before Save.
    QCOMPARE(count_of(*store_, "p1", "a-weld", k_asm, "t-spot", "Small"), 3.0);

    // Taken just before Save, so that the difference afterwards belongs to the save alone.
    const qint64 version = store_->data_version();
    click(dlg->findChild<QPushButton *>(QStringLiteral("save_button")));
    settle();
    // Save closes the dialog, and dlg_ turning null shows the object is gone. From here on the
    // local dlg must not be used.
    QVERIFY(!dlg_);
    QCOMPARE(done_, 1);
    // One step for edits in two slots: the dialog saves them together as a single change.
    QCOMPARE(store_->data_version(), version + 1);
    // A second store opened on the same file, so the counts below come from disk and not from the
    // memory of the store that was edited.
    const DataStore reread(store_->db_path(), true);
    QCOMPARE(count_of(reread, "p1", "a-weld", k_asm, "t-spot", "Small"), 4.0);
    QCOMPARE(count_of(reread, "p1", "a-weld", k_pnt, "t-spot", "Small"), 1.5);
    // Large was not touched, yet it belongs to a slot that was saved; it must come back with its
    // old 2.5.
    QCOMPARE(count_of(reread, "p1", "a-weld", k_asm, "t-spot", "Large"), 2.5);
}

void TestAttributeDialog::save_replaces_shown_slots_only()
{
    // A reference into the store's own records. The stale entries are planted directly, without
    // going through the document's editing calls.
    NumeroParte &p1 = test::records(*store_).partes[0];
    // Stale entries: a variant no longer listed, a TMU the process no longer has; and vars
    // of a slot whose process has no TMU, which the dialog never shows.
    p1.areas.get("a-weld")->get(k_asm)->vars.get("t-spot")->set("Huge", 8);
    p1.areas.get("a-weld")->get(k_asm)->vars.set("t-gone", attr_fixture::counts({ { "x", 1 } }));
    p1.areas.get("a-empty")->get(k_asm)->vars.set("t-old", attr_fixture::counts({ { "y", 2 } }));
    // Copied after "t-old" was planted, so the later comparison demands that the stale entry
    // survives in a slot the dialog does not show.
    const SlotVars empty_before = p1.areas.get("a-empty")->get(k_asm)->vars;

    AttributeDialog *dlg = open(&p1);
    // Nothing was typed. Save still writes, because the shown slots without their stale entries,
    // and with their zeros spelled out, differ from what is stored.
    click(dlg->findChild<QPushButton *>(QStringLiteral("save_button")));
    settle();

    const DataStore reread(store_->db_path(), true);
    const NumeroParte &r = reread.partes()[0];
    const SlotVars &weld = r.areas.get("a-weld")->get(k_asm)->vars;
    // "t-gone" has disappeared and the TMUs the process still has remain, in this order; below,
    // "Huge" has likewise gone from the weld spot's variants.
    QCOMPARE(weld.keys(), std::vector<QString>({ "t-spot", "t-insp", "t-setup" }));
    QCOMPARE(weld.get("t-spot")->keys(), std::vector<QString>({ "Small", "Large" }));
    QVERIFY(weld.get("t-setup")->empty()); // a TMU without variants: an empty mapping
    QCOMPARE(*weld.get("t-insp")->get("Visual"), 0.0); // explicit zero
    // This slot lies under a tab that was not opened in this test. Its zero is written too, so
    // Save covers the slots of all tabs and not just the selected one.
    QCOMPARE(*r.areas.get("a-pack")->get(NO_RESOURCE_KEY)->vars.get("t-box")->get("B"), 0.0);
    QCOMPARE(r.areas.get("a-empty")->get(k_asm)->vars, empty_before);
    // The neighbouring part is compared whole: saving one part must leave the next as it was.
    QCOMPARE(reread.partes()[1], store_->partes()[1]);
}

// Each row pairs a typed text with the count it must become. Comma and point both work as decimal
// sign, blanks around a number are dropped, and a text that is no number counts as 0.
void TestAttributeDialog::entry_texts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("stored");
    QTest::newRow("comma") << "1,5" << 1.5;
    QTest::newRow("point") << "0.25" << 0.25;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("junk") << "x" << 0.0;
    QTest::newRow("blanks") << " 2 " << 2.0;
    // A minus sign is accepted and stored as typed; the count is not raised to zero.
    QTest::newRow("negative") << "-3" << -3.0;
    // Qt's number parser accepts "nan" as a valid double, so this text needs a check beyond "did
    // it parse". Stored as it is, it would not even compare equal to itself.
    QTest::newRow("nan") << "nan" << 0.0;
}

void TestAttributeDialog::entry_texts()
{
    QFETCH(QString, typed);
    QFETCH(double, stored);
    // A stored count to change: saving what is stored is no edit.
    test::records(*store_).partes[0].areas.get("a-weld")->get(k_asm)->vars["t-insp"].set("Visual", 7);
    AttributeDialog *dlg = open();
    retype(dlg->entry("a-weld", k_asm, "t-insp", "Visual"), typed);
    click(dlg->findChild<QPushButton *>(QStringLiteral("save_button")));
    settle();
    QCOMPARE(count_of(*store_, "p1", "a-weld", k_asm, "t-insp", "Visual"), stored);
}

void TestAttributeDialog::switching_part_with_edits_asks()
{
    ScriptedPrompts sp;
    AttributeDialog *dlg = open();
    retype(dlg->entry("a-weld", k_asm, "t-spot", "Small"), QStringLiteral("9"));

    // The answer is lined up before the pick, because the question is asked and answered while
    // pick() is still running.
    sp.answer_no();
    pick(dlg->parte_combo(), QStringLiteral("P-002  (Rev B)"));
    QCOMPARE(sp.count(PromptKind::YesNo), 1);
    QCOMPARE(sp.last().title, QStringLiteral("Unsaved Changes"));
    QCOMPARE(sp.last().icon, PromptIcon::Warning);
    QCOMPARE(sp.last().text,
        QStringLiteral("Switching Part Number will discard the quantities you just entered for "
                       "the current part (not saved yet).\n\nDiscard them and continue?"));
    // pick() has already moved the combo to P-002 when the question appears. After a No the dialog
    // has to set it back, or the combo would name one part while the entries belong to another.
    QCOMPARE(dlg->parte_combo()->currentText(), QStringLiteral("P-001"));
    QCOMPARE(dlg->current_parte()->id, QStringLiteral("p1"));
    QCOMPARE(dlg->entry("a-weld", k_asm, "t-spot", "Small")->text(), QStringLiteral("9"));

    // Picking the current part again asks nothing and shows the stored counts.
    pick(dlg->parte_combo(), QStringLiteral("P-001"));
    QCOMPARE(dlg->entry("a-weld", k_asm, "t-spot", "Small")->text(), QStringLiteral("3"));
    QVERIFY(!dlg->is_dirty());

    // The entry is edited anew, since the pick before it put back the stored 3 and left nothing to
    // ask about.
    retype(dlg->entry("a-weld", k_asm, "t-spot", "Small"), QStringLiteral("9"));
    sp.answer_yes();
    pick(dlg->parte_combo(), QStringLiteral("525917"));
    QCOMPARE(dlg->current_parte()->id, QStringLiteral("p3"));
    QCOMPARE(dlg->entry("a-pack", NO_RESOURCE_KEY, "t-box", "A")->text(), QStringLiteral("0"));
    // Yes discards the typed 9; it must not slip into the store on the way to the other part.
    QCOMPARE(count_of(*store_, "p1", "a-weld", k_asm, "t-spot", "Small"), 3.0);
    // One question for the No and one for the Yes. Picking the same part again in between added
    // none.
    QCOMPARE(sp.count(PromptKind::YesNo), 2);
    TMU_VERIFY_PROMPTS(sp);
}

void TestAttributeDialog::switching_part_without_edits_asks_nothing()
{
    ScriptedPrompts sp;
    AttributeDialog *dlg = open();
    pick(dlg->parte_combo(), QStringLiteral("525917"));
    QCOMPARE(dlg->current_parte()->id, QStringLiteral("p3"));
    QStringList tabs;
    for (QPushButton *b : dlg->tab_buttons())
        tabs << b->text();
    // The tabs are rebuilt for the new part, whose only slot has no resource; nothing is left of
    // the first part's Assembly and Paint.
    QCOMPARE(tabs, QStringList({ "(No Resource)" }));
    QCOMPARE(sp.records().size(), std::size_t(0));
    TMU_VERIFY_PROMPTS(sp);
}

void TestAttributeDialog::cancel_leaves_store_unchanged()
{
    ScriptedPrompts sp;
    // Three views of "unchanged" are kept: the records, the version counter and the bytes on disk.
    // A write that stored equal records would still show in the counter.
    const Proyecto before = store_->proyecto();
    const QByteArray on_disk = file_bytes(store_->db_path());
    const qint64 version = store_->data_version();
    AttributeDialog *dlg = open();
    retype(dlg->entry("a-weld", k_asm, "t-spot", "Small"), QStringLiteral("42"));
    click(dlg->tab_buttons()[1]);
    retype(dlg->entry("a-weld", k_pnt, "t-spot", "Large"), QStringLiteral("7"));
    click(dlg->findChild<QPushButton *>(QStringLiteral("cancel_button")));
    settle();
    QVERIFY(!dlg_);
    QCOMPARE(done_, 0);
    QCOMPARE(store_->proyecto(), before);
    QCOMPARE(store_->data_version(), version);
    QCOMPARE(file_bytes(store_->db_path()), on_disk);
    // Cancel drops edits in two tabs without a question, unlike a switch of part, which asks
    // first.
    QCOMPARE(sp.records().size(), std::size_t(0));
}

// Others' edits (a team project's) move the parts while the dialog is open: it keeps its part by
// id, says once that the part changed, saves onto that part, and closes when it is deleted.
void TestAttributeDialog::change_from_elsewhere_reaches_the_dialog()
{
    ScriptedPrompts sp;
    Document &doc = tmu::test::doc_of(*store_);
    // The second part is opened on purpose: deleting the first moves it from index 1 to 0, so a
    // dialog that kept an index or an address would end up at the wrong record.
    AttributeDialog *dlg = open(&store_->partes()[1]);
    // A copy, not a reference, because the list shifts with the deletion below and index 1 then
    // means another part.
    const QString id = store_->partes()[1].id;
    QVERIFY(doc.delete_part(store_->partes()[0].id).ok());
    settle();
    QVERIFY(sp.records().empty()); // another part's business
    QCOMPARE(dlg->current_parte()->id, id);
    // Number and revision are filled in as they are now, so the description is the one field given
    // a new value.
    PartForm f;
    f.id = id;
    f.numero = dlg->current_parte()->numero;
    f.revision = dlg->current_parte()->revision;
    f.descripcion = QStringLiteral("Changed elsewhere");
    QVERIFY(doc.upsert_part(f).ok());
    settle();
    // Exactly one message for the change to this part; the earlier deletion of the other part
    // added none.
    QCOMPARE(sp.records().size(), size_t(1));
    QCOMPARE(sp.last().title, QStringLiteral("Changed Elsewhere"));
    click(dlg->findChild<QPushButton *>(QStringLiteral("save_button")));
    settle();
    QCOMPARE(done_, 1);
    QCOMPARE(store_->partes()[0].id, id);
    // The dialog was opened before the description changed, so Save must not bring the old one
    // back.
    QCOMPARE(store_->partes()[0].descripcion, QStringLiteral("Changed elsewhere"));

    AttributeDialog *again = open(&store_->partes()[0]);
    QVERIFY(doc.delete_part(id).ok());
    settle();
    QCOMPARE(sp.last().title, QStringLiteral("Deleted Elsewhere"));
    // Nobody clicked: the dialog closes by itself when its part is deleted. From here "again"
    // points to a destroyed object, so the check goes through dlg_.
    QVERIFY(!dlg_);
    Q_UNUSED(again);
}

void TestAttributeDialog::part_without_routing()
{
    AttributeDialog *dlg = open(&store_->partes()[1]); // only an inactive slot
    QVERIFY(dlg->tab_buttons().empty());
    // No tab means no key at all, which differs from NO_RESOURCE_KEY: that one names a real slot.
    QVERIFY(!dlg->selected_key());
    QVERIFY(
        label_texts(dlg->tab_strip())
            .contains(QStringLiteral("(no routing \u2014 activate processes in 'Part Numbers & Routing')")));
    QVERIFY(label_texts(dlg->card_area())
                .contains(
                    QStringLiteral("This part has no active processes.\nConfigure routing in 'Part Numbers & "
                                   "Routing'.")));
    const Proyecto before = store_->proyecto();
    const qint64 version = store_->data_version();
    // Save stays usable with nothing to save: the dialog closes and reports saved as usual, though
    // no write follows.
    click(dlg->findChild<QPushButton *>(QStringLiteral("save_button")));
    settle();
    QVERIFY(!dlg_);
    QCOMPARE(done_, 1);
    QCOMPARE(store_->data_version(), version); // nothing to save is no write
    QCOMPARE(store_->proyecto(), before);
}

// --- AttributesView ------------------------------------------------------------------------------

class TestAttributesView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void rows_spans_and_fills();
    void search_is_debounced_and_counted_data();
    void search_is_debounced_and_counted();
    void add_without_parts();
    void edit_opens_dialog_and_refreshes();
    void edit_elsewhere_shows_on_next_refresh();
    void unchanged_refresh_shows_the_list_from_its_top();
    void template_through_the_view();
    void import_through_the_view();
    void cancelled_long_work_changes_nothing_data();
    void cancelled_long_work_changes_nothing();

private:
    // Texts of the nine text columns of a row. The tenth, ACTIONS, holds a built widget and is
    // checked on its own.
    QStringList row_texts(int row) const;

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<DataStore> store_;
    std::unique_ptr<AttributesView> view_;
};

void TestAttributesView::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    store_ = attr_fixture::make_store(dir_->filePath(QStringLiteral("p.tmu")));
    // The view has no parent, so the unique_ptr is its one owner and it is shown as a window of
    // its own.
    view_ = std::make_unique<AttributesView>(nullptr, tmu::test::doc_of(*store_));
    view_->resize(1500, 800);
    view_->show();
    settle();
}

// The view goes first, before the next init() replaces the store whose document it was given.
void TestAttributesView::cleanup()
{
    view_.reset();
    settle();
}

QStringList TestAttributesView::row_texts(int row) const
{
    QStringList out;
    for (int c = 0; c < 9; ++c)
        out << view_->table()->cell_text(row, c);
    return out;
}

void TestAttributesView::rows_spans_and_fills()
{
    ScrollTable *t = view_->table();
    QStringList headers;
    for (const ColumnDef &c : t->columns())
        headers << c.header;
    QCOMPARE(headers,
        QStringList({ "PART NO.", "REVISION", "DESCRIPTION", "PROCESS", "RESOURCE", "TMU", "VARIANT",
            "QUANTITY", "UNIT", "ACTIONS" }));
    // Three rows for P-001 (Small, Large and Small again under Paint) and one for each of the
    // other three parts: 3 + 3 = 6.
    QCOMPARE(t->row_count(), 6);
    // P-001: two slots of Welding, the zero count under Packing is not listed.
    QCOMPARE(row_texts(0),
        QStringList(
            { "P-001", "\u2014", "Bracket ABC", "Welding", "Assembly", "Weld spot", "Small", "3", "pts" }));
    // A cell covered by a span from above reads as empty; the text belongs to the row where the
    // span begins. Row 1 therefore has just its own variant and quantity.
    QCOMPARE(row_texts(1), QStringList({ "", "", "", "", "", "", "Large", "2.5", "" }));
    QCOMPARE(row_texts(2), QStringList({ "", "", "", "Welding", "Paint", "Weld spot", "Small", "1", "pts" }));
    // Spans by column for row 0: the part's cells and ACTIONS cover its 3 rows; process, resource,
    // TMU and unit cover the 2 variants of the first slot; variant and quantity stand alone.
    const std::vector<int> spans0 { 3, 3, 3, 2, 2, 2, 1, 1, 2, 3 };
    for (int c = 0; c < 10; ++c)
        QCOMPARE(t->row_span(0, c), spans0[std::size_t(c)]);
    // Occupied means covered by a span that starts higher up. Row 1 has its own variant cell, and
    // in row 2 the second slot starts new cells under the part's span.
    QVERIFY(t->is_occupied(1, 0) && t->is_occupied(1, 5) && t->is_occupied(1, 9) && !t->is_occupied(1, 6));
    QVERIFY(t->is_occupied(2, 0) && !t->is_occupied(2, 3) && !t->is_occupied(2, 5));
    QVERIFY(t->cell_is_builder(0, 9));
    // Inactive slots, zero counts and no route: one "(no attributes)" row each.
    const QString d = QStringLiteral("\u2014");
    QCOMPARE(row_texts(3), QStringList({ "P-002", "B", "Plate", "(no attributes)", d, d, d, d, d }));
    QCOMPARE(row_texts(4), QStringList({ "525917", d, "Numeric", "(no attributes)", d, d, d, d, d }));
    QVERIFY(t->cell_is_builder(5, 9));
    // One fill per part, alternating.
    QCOMPARE(t->row_fill(0), C(u"row_a"));
    QCOMPARE(t->row_fill(2), C(u"row_a"));
    QCOMPARE(t->row_fill(3), C(u"row_b"));
    QCOMPARE(t->row_fill(4), C(u"row_a"));
    QCOMPARE(t->row_fill(5), C(u"row_b"));
    // The label counts parts, not table rows: 4, though 6 rows are shown.
    QCOMPARE(view_->count_label()->text(), QStringLiteral("4 part(s)"));
    QStringList numbers;
    for (int i = 0; i < view_->search_combo()->count(); ++i)
        numbers << view_->search_combo()->itemText(i);
    // The search list is sorted as text, digits before letters, while the table keeps the store's
    // order with 525917 in third place.
    QCOMPARE(numbers, QStringList({ "525917", "P-001", "P-002", "P-004" }));
}

// A search looks in number and description, ignoring case and blanks at the ends. Blanks alone are
// no filter, so the last row expects the plain count without "of".
void TestAttributesView::search_is_debounced_and_counted_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QString>("count");
    QTest::newRow("description, blanks, case") << " abc " << QStringList { "P-001" } << "1 of 4 part(s)";
    QTest::newRow("number") << "p-00" << QStringList { "P-001", "P-002", "P-004" } << "3 of 4 part(s)";
    QTest::newRow("digits") << "5259" << QStringList { "525917" } << "1 of 4 part(s)";
    QTest::newRow("nothing") << "zzz" << QStringList {} << "0 of 4 part(s)";
    QTest::newRow("blank") << "   " << QStringList { "P-001", "P-002", "525917", "P-004" } << "4 part(s)";
}

void TestAttributesView::search_is_debounced_and_counted()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, parts);
    QFETCH(QString, count);
    QLineEdit *edit = view_->search_combo()->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, typed);
    // Must come straight after typing, before the event loop can run the delayed rebuild: the
    // table still has its 6 unfiltered rows.
    QCOMPARE(view_->table()->row_count(), 6); // not yet: the rebuild waits for a pause
    QTRY_COMPARE_WITH_TIMEOUT(view_->count_label()->text(), count, 2000);
    QStringList shown;
    // A part's number stands only in its first row, so rows with an empty first cell continue the
    // part above and are skipped.
    for (int r = 0; r < view_->table()->row_count(); ++r)
        if (!view_->table()->cell_text(r, 0).isEmpty())
            shown << view_->table()->cell_text(r, 0);
    QCOMPARE(shown, parts);
    // The text is compared as typed, blanks included: the search trims for matching but must not
    // alter what the user is writing.
    QCOMPARE(view_->search_combo()->currentText(), typed); // the rebuilt list keeps the text
    // The alternating fill starts over with the first part shown. With no hit there is no row 0 to
    // ask.
    if (!parts.isEmpty())
        QCOMPARE(view_->table()->row_fill(0), C(u"row_a"));
}

void TestAttributesView::add_without_parts()
{
    ScriptedPrompts sp;
    QVERIFY(tmu::test::doc_of(*store_).delete_all_parts().ok());
    // The parts were deleted through the document and not through the view, so the view is told to
    // reread them.
    view_->refresh();
    QCOMPARE(view_->count_label()->text(), QStringLiteral("0 part(s)"));
    click(view_->findChild<QPushButton *>(QStringLiteral("header_button")));
    QCOMPARE(sp.count(PromptKind::Info), 1);
    QCOMPARE(sp.last().title, QStringLiteral("No Part Numbers Yet"));
    QCOMPARE(sp.last().text,
        QStringLiteral("Register at least one part number in 'Part Numbers & Routing' before "
                       "assigning attributes to it."));
    // The message takes the place of the dialog, which would have no part to show.
    QVERIFY(!view_->findChild<AttributeDialog *>());
}

void TestAttributesView::edit_opens_dialog_and_refreshes()
{
    // Cells have widgets only while their row is built, so the table is brought up to date before
    // a button is looked for in one. Row 3 is P-002, since P-001 takes rows 0 to 2.
    view_->table()->_reconcile();
    QFrame *cell = view_->table()->cell_frame(3, 9); // P-002's edit button
    QVERIFY(cell);
    click(cell->findChild<QPushButton *>(QStringLiteral("edit_button")));
    auto *dlg = view_->findChild<AttributeDialog *>();
    QVERIFY(dlg);
    QCOMPARE(dlg->current_parte()->id, QStringLiteral("p2"));
    dlg->close();
    // The closed dialog has to be gone before the next one opens, or findChild() could return the
    // old one.
    settle();

    click(view_->findChild<QPushButton *>(QStringLiteral("header_button")));
    dlg = view_->findChild<AttributeDialog *>();
    QVERIFY(dlg);
    // The header button names no part, so the dialog starts with the first.
    QCOMPARE(dlg->current_parte()->id, QStringLiteral("p1"));
    retype(dlg->entry("a-weld", k_asm, "t-insp", "Visual"), QStringLiteral("6"));
    click(dlg->findChild<QPushButton *>(QStringLiteral("save_button")));
    settle();
    // The dialog's Save refreshed the view: the new count is listed.
    QCOMPARE(view_->table()->cell_text(2, 5), QStringLiteral("Inspect"));
    QCOMPARE(view_->table()->cell_text(2, 7), QStringLiteral("6"));
    QCOMPARE(view_->table()->cell_text(2, 8), QStringLiteral("\u2014"));
}

void TestAttributesView::edit_elsewhere_shows_on_next_refresh()
{
    Document &doc = tmu::test::doc_of(*store_);
    QCOMPARE(view_->table()->cell_text(0, 4), QStringLiteral("Assembly"));
    QVERIFY(doc.upsert_resource(k_asm, QStringLiteral("Assembly line"), QString()).ok());
    view_->refresh();
    QCOMPARE(view_->table()->cell_text(0, 4), QStringLiteral("Assembly line"));

    QVERIFY(doc.delete_part(QStringLiteral("p1")).ok());
    view_->refresh();
    // P-001 took three of the six rows with it.
    QCOMPARE(view_->table()->row_count(), 3);
    QCOMPARE(view_->table()->cell_text(0, 0), QStringLiteral("P-002"));
    QCOMPARE(view_->count_label()->text(), QStringLiteral("3 part(s)"));
    QStringList numbers;
    for (int i = 0; i < view_->search_combo()->count(); ++i)
        numbers << view_->search_combo()->itemText(i);
    QCOMPARE(numbers, QStringList({ "525917", "P-002", "P-004" }));

    // Undone, and searched while it is back: the search runs over the records as they are now.
    doc.undo();
    view_->search_combo()->setEditText(QStringLiteral("bracket"));
    QTRY_COMPARE_WITH_TIMEOUT(view_->count_label()->text(), QStringLiteral("1 of 4 part(s)"), 2000);
    // The row count was 3 before the search too, for three parts of one row each. The number in
    // the first cell shows that these are the three rows of P-001.
    QCOMPARE(view_->table()->row_count(), 3);
    QCOMPARE(view_->table()->cell_text(0, 0), QStringLiteral("P-001"));
}

void TestAttributesView::unchanged_refresh_shows_the_list_from_its_top()
{
    // Enough parts to scroll: P-001 again under other numbers.
    Proyecto p = attr_fixture::project();
    for (int i = 0; i < 40; ++i) {
        NumeroParte copy = p.partes.front();
        // Id and number are both made new, so that each copy is a part of its own.
        copy.id = QStringLiteral("copy-%1").arg(i);
        // Padded to two digits, so 7 gives "C-07" and the numbers sort the same as text and as
        // numbers.
        copy.numero = QStringLiteral("C-%1").arg(i, 2, 10, QLatin1Char('0'));
        p.partes.push_back(copy);
    }
    // The view is dropped before the store is replaced, because it works on the old store's
    // document.
    view_.reset();
    store_ = attr_fixture::make_store(dir_->filePath(QStringLiteral("many.tmu")), p);
    view_ = std::make_unique<AttributesView>(nullptr, tmu::test::doc_of(*store_));
    view_->resize(1500, 800);
    view_->show();
    settle();
    ScrollTable *t = view_->table();
    // The four original parts give 6 rows, and each copy has P-001's three: 6 + 120 = 126.
    QCOMPARE(t->row_count(), 6 + 40 * 3);
    view_->search_combo()->setEditText(QStringLiteral("c-"));
    QTRY_COMPARE_WITH_TIMEOUT(t->row_count(), 40 * 3, 2000);
    settle();
    t->v_scrollbar()->setValue(t->v_scrollbar()->maximum());
    settle();
    // At the far end of the list the first row has no widgets any more. This makes the later check
    // meaningful: row 0 has to be built again.
    QVERIFY(!t->is_built(0));

    // Neither the records nor the search have changed, so a refresh that skipped its work because
    // nothing differs would leave the list at the bottom.
    view_->refresh();
    settle();
    QCOMPARE(t->v_scrollbar()->value(), 0);
    QVERIFY(t->is_built(0));
    QCOMPARE(t->row_count(), 40 * 3);
    // Reads the label on the screen and not just the table's data, to show that the top row was
    // really drawn again.
    QCOMPARE(qobject_cast<QLabel *>(t->cell_frame(0, 0))->text(), QStringLiteral("C-00"));
    QCOMPARE(t->cell_text(3, 0), QStringLiteral("C-01"));
    QCOMPARE(view_->search_combo()->currentText(), QStringLiteral("c-"));
    // The search list holds the numbers of all parts, 4 + 40, even while the filter shows 40.
    QCOMPARE(view_->search_combo()->count(), 44);
    QCOMPARE(view_->count_label()->text(), QStringLiteral("40 of 44 part(s)"));
}

void TestAttributesView::template_through_the_view()
{
    ScriptedPrompts sp;
    const QString out = dir_->filePath(QStringLiteral("t.xlsx"));
    // The answer must be waiting before the click, since the file dialog is asked for while the
    // click is handled.
    sp.answer_file(out);
    click(view_->findChild<QPushButton *>(QStringLiteral("template_button")));
    QCOMPARE(sp.records().front().kind, PromptKind::SaveFile);
    QCOMPARE(sp.records().front().file.file_name, QStringLiteral("template_attributes.xlsx"));
    QCOMPARE(sp.records().front().file.default_suffix, QStringLiteral("xlsx"));
    QCOMPARE(sp.records().front().file.filters.at(0).patterns, QStringList({ "*.xlsx" }));
    QCOMPARE(sp.last().title, QStringLiteral("Template Saved"));
    QCOMPARE(sp.last().text, attributes_template_saved_text(out));
    QVERIFY(QFile::exists(out));

    // Cancelled dialog: nothing else happens.
    sp.clear();
    sp.answer_file(QString());
    click(view_->findChild<QPushButton *>(QStringLiteral("template_button")));
    // The one record is the file dialog itself; no message follows it.
    QCOMPARE(sp.records().size(), std::size_t(1));

    // Nothing to export: the warning after the file was chosen, and no file.
    for (NumeroParte &p : test::records(*store_).partes)
        p.areas.clear();
    sp.clear();
    // A new name, so that finding no file afterwards cannot be confused with the template saved
    // above.
    const QString none = dir_->filePath(QStringLiteral("none.xlsx"));
    sp.answer_file(none);
    click(view_->findChild<QPushButton *>(QStringLiteral("template_button")));
    QCOMPARE(sp.last().kind, PromptKind::Warning);
    QCOMPARE(sp.last().title, QStringLiteral("Nothing to Export"));
    QVERIFY(!QFile::exists(none));
    TMU_VERIFY_PROMPTS(sp);
}

void TestAttributesView::import_through_the_view()
{
    ScriptedPrompts sp;
    // Unreadable: the error box, nothing changed.
    const Proyecto before = store_->proyecto();
    sp.answer_file(QStringLiteral(TMU_TEST_DATA "/attributes/twenty_bad.xls"));
    click(view_->findChild<QPushButton *>(QStringLiteral("import_button")));
    QCOMPARE(sp.records().front().file.title, QStringLiteral("Import Attributes"));
    QCOMPARE(sp.records().front().file.filters.at(0).patterns, QStringList({ "*.xlsx", "*.xls" }));
    QCOMPARE(sp.last().kind, PromptKind::Error);
    QCOMPARE(sp.last().title, QStringLiteral("Could Not Read File"));
    QVERIFY(sp.last().text.startsWith(QStringLiteral("This Excel file could not be read.")));
    QCOMPARE(store_->proyecto(), before);

    // The part numbers template: refused as what it is, not imported as "0 variant(s) updated".
    QTemporaryDir dir;
    const QString parts = dir.filePath(QStringLiteral("parts.xlsx"));
    // Written by the program's own exporter, so the check follows that template if its layout
    // changes.
    write_parts_template(parts);
    sp.clear();
    sp.answer_file(parts);
    click(view_->findChild<QPushButton *>(QStringLiteral("import_button")));
    // Two records: the file dialog and the error box.
    QCOMPARE(sp.records().size(), std::size_t(2));
    QCOMPARE(sp.last().kind, PromptKind::Error);
    QCOMPARE(sp.last().title, QStringLiteral("Wrong Template"));
    QCOMPARE(sp.last().text,
        QStringLiteral(
            "This workbook is the part numbers template (sheet \"Part Numbers\"), not the attributes "
            "template. Nothing was imported.\n\nImport it with \"Import Excel\" in Part Numbers & "
            "Routing. The attributes template comes from \"Template\" in Attributes."));
    QCOMPARE(store_->proyecto(), before);

    sp.clear();
    sp.answer_file(QStringLiteral(TMU_TEST_DATA "/attributes/import_rules.xlsx"));
    click(view_->findChild<QPushButton *>(QStringLiteral("import_button")));
    QCOMPARE(sp.last().kind, PromptKind::Info);
    QCOMPARE(sp.last().title, QStringLiteral("Import Attributes"));
    QVERIFY(
        sp.last().text.startsWith(QStringLiteral("Import complete: 8 variant(s) updated.\n\nWarnings:\n")));
    // The view was refreshed: the imported variant that is not in the TMU's list is listed.
    QStringList variants;
    // Column 6 is VARIANT. Its cells are not merged over rows, so reading it row by row gives the
    // full list.
    for (int r = 0; r < view_->table()->row_count(); ++r)
        variants << view_->table()->cell_text(r, 6);
    QVERIFY2(variants.contains(QStringLiteral("Huge")), qPrintable(variants.join(',')));
    // The last progress record belongs to the import just made; earlier attempts in this test may
    // have left their own.
    const ProgressRecord &shown = sp.progress_records().back();
    QCOMPARE(shown.title, QStringLiteral("Import Attributes"));
    QCOMPARE(shown.label, QStringLiteral("Reading the workbook…"));
    QVERIFY(shown.reached_end() && shown.ended);
    TMU_VERIFY_PROMPTS(sp);
}

// Import and template are each cancelled at two moments: at the first progress update, and when
// the work is done but its result has not yet been put in place.
void TestAttributesView::cancelled_long_work_changes_nothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("at"); // the update that cancels; 0 when the work says it is done
    QTest::newRow("import, while reading") << QStringLiteral("import_button") << 1;
    QTest::newRow("import, read but not applied") << QStringLiteral("import_button") << 0;
    QTest::newRow("template, first rows") << QStringLiteral("template_button") << 1;
    QTest::newRow("template, every row written") << QStringLiteral("template_button") << 0;
}

void TestAttributesView::cancelled_long_work_changes_nothing()
{
    QFETCH(QString, button);
    QFETCH(int, at);
    const bool import = button == QLatin1String("import_button");
    // The template overwrites a file that was there: it stays as it was.
    const QString out = dir_->filePath(QStringLiteral("kept.xlsx"));
    {
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("older file");
    }
    // Opened, read and closed before the click, so the test does not hold the project file while
    // the view works. The same object is opened again afterwards for the comparison.
    QFile project(store_->db_path());
    QVERIFY(project.open(QIODevice::ReadOnly));
    const QByteArray bytes = project.readAll();
    project.close();
    const Proyecto before = store_->proyecto();
    ScriptedPrompts sp;
    // For an import the chosen file is the one to read, for a template the one to write. Both
    // answers are set before the click: the file, then the moment of the cancel.
    sp.answer_file(import ? QStringLiteral(TMU_TEST_DATA "/attributes/import_rules.xlsx") : out)
        .cancel_progress(at);
    click(view_->findChild<QPushButton *>(button));
    QCOMPARE(sp.progress_records().size(), std::size_t(1));
    QVERIFY(sp.progress_records().front().cancelled);
    QCOMPARE(sp.records().size(), std::size_t(1)); // the file dialog; no box after a Cancel
    QCOMPARE(store_->proyecto(), before);
    // A cancelled import must not leave an empty step that the user could undo.
    QVERIFY(!tmu::test::doc_of(*store_).can_undo());
    QVERIFY(project.open(QIODevice::ReadOnly));
    QCOMPARE(project.readAll(), bytes);
    QFile kept(out);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("older file"));
    // Finds leftovers of an unfinished write: names containing ".tmp", hidden files included.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")),
        QStringList());
    TMU_VERIFY_PROMPTS(sp);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Set before any view exists; the application object must come first, as Qt widgets cannot be
    // made without it.
    apply_appearance(app);
    // qExec() returns the number of failed tests. The sum becomes the exit code, so 0 means that
    // both classes passed.
    int failed = 0;
    {
        // The block ends this object's life, and with it the last store and directory, before the
        // second class starts.
        TestAttributeDialog t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        TestAttributesView t;
        failed += QTest::qExec(&t, argc, argv);
    }
    return failed;
}

#include "test_attributes_ui.moc"
