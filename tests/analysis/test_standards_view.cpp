// The standards per part view: picking a part, the groups by resource, totals and status line.
#include "fixture.h"
#include "support/project_fixture.h"

#include "style/palette.h"
#include "ui/kit/scroll_table.h"
#include "ui/views/standards_view.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace tmu;
using namespace analysis_test;

namespace {

// What a cell shows, building the table's rows when a cell is drawn by a builder.
QString shown(ScrollTable *t, int row, int col)
{
    // A plain text cell can be read at once, while a cell drawn by a builder has no widget until
    // _reconcile() has built its row. The marker "<not built>" turns a missing frame or label into
    // a readable mismatch in the calling comparison instead of a null dereference.
    if (!t->cell_is_builder(row, col))
        return t->cell_text(row, col);
    t->_reconcile();
    QFrame *f = t->cell_frame(row, col);
    QLabel *l = f ? f->findChild<QLabel *>() : nullptr;
    return l ? l->text() : QStringLiteral("<not built>");
}

// Reads one row across all its columns through shown(), so text cells and built cells can be
// compared in a single list.
QStringList row_texts(ScrollTable *t, int row)
{
    QStringList out;
    for (int c = 0; c < t->column_count(); ++c)
        out << shown(t, row, c);
    return out;
}

QStringList items(QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// Press: Bending 0.01 h and Welding 0.02 h per piece; Paint: Welding again, cantidad 2;
// Deburr has no resource and only setup labor.
void fill_standards_project(DataStore &s)
{
    // The order of these two entries decides the order of the groups in the table: Press comes
    // before Paint, although part pa lists its Paint slot first.
    test::records(s).recursos.push_back({ QStringLiteral("r1"), QStringLiteral("Press"), QString() });
    test::records(s).recursos.push_back({ QStringLiteral("r2"), QStringLiteral("Paint"), QString() });
    // Each returned reference is used up before the next call that adds a record of the same kind,
    // so growth of the container behind it cannot leave a dangling reference. Keep that order when
    // adding records.
    Area &bend = add_area(s, QStringLiteral("a-bend"), QStringLiteral("Bending"), { QStringLiteral("r1") });
    add_tmu(bend, QStringLiteral("t-bend"), QStringLiteral("Bend"));
    Area &weld = add_area(s, QStringLiteral("a-weld"), QStringLiteral("Welding"),
        { QStringLiteral("r1"), QStringLiteral("r2") });
    add_tmu(weld, QStringLiteral("t-weld"), QStringLiteral("Weld"));
    Area &deb = add_area(s, QStringLiteral("a-deb"), QStringLiteral("Deburr"));
    add_tmu(deb, QStringLiteral("t-set"), QStringLiteral("Setup"), { QStringLiteral("Std") }, true);
    // Labor is given in hours, and the table shows process labor in minutes per piece: 0.01 h
    // becomes 0.6 and 0.02 h becomes 1.2. Setup labor stays in hours, so 0.75 is shown as 0.7500.
    add_labor(s, QStringLiteral("a-bend"), QStringLiteral("t-bend"), QString(), 0.01);
    add_labor(s, QStringLiteral("a-weld"), QStringLiteral("t-weld"), QString(), 0.02);
    add_labor(s, QStringLiteral("a-deb"), QStringLiteral("t-set"), QStringLiteral("Std"), 0.75);

    // The order pa, pb, pc matters to the picking tests, where a weaker match has to stand before
    // a stronger one. The description is longer than the 30 characters an option keeps.
    NumeroParte &a = add_parte(s, QStringLiteral("pa"), QStringLiteral("AP-003"), QString(),
        QStringLiteral("A description well over thirty characters long"));
    slot(a, QStringLiteral("a-weld"), QStringLiteral("r2"), {}, 2.0);
    slot(a, QStringLiteral("a-bend"), QStringLiteral("r1"));
    slot(a, QStringLiteral("a-weld"), QStringLiteral("r1"));
    NumeroParte &b = add_parte(s, QStringLiteral("pb"), QStringLiteral("P-0021"), QStringLiteral("A"));
    slot(b, QStringLiteral("a-deb"), NO_RESOURCE_KEY,
        { { QStringLiteral("t-set"), QStringLiteral("Std"), 1 } });
    NumeroParte &c = add_parte(s, QStringLiteral("pc"), QStringLiteral("P-002"));
    // The final false keeps this slot out of the route, which gives a part that has a slot but no
    // process to show.
    slot(c, QStringLiteral("a-bend"), QStringLiteral("r1"), {}, 1.0, false);
}

} // namespace

// Every test fills its own store and builds its own view on it, so no selection or edit carries
// over. The store is declared before the view and so outlives it; the view reads the store again
// on refresh().
class TestStandardsView : public QObject {
    Q_OBJECT
private slots:
    void no_parts()
    {
        StoreFile f;
        StandardsView v(nullptr, tmu::test::doc_of(f.s()));
        QCOMPARE(v.part_combo()->currentText(), QStringLiteral("(no parts)"));
        QCOMPARE(items(v.part_combo()), QStringList { QStringLiteral("(no parts)") });
        QCOMPARE(v.table()->row_count(), 0);
        QCOMPARE(v.status_label()->text(), QStringLiteral("Select a part number"));
        // The placeholder entry is shown as the current text, yet it does not count as a selected
        // part.
        QVERIFY(!v.selected_id());
    }

    void options_and_refresh()
    {
        StoreFile f;
        fill_standards_project(f.s());
        StandardsView v(nullptr, tmu::test::doc_of(f.s()));
        // The separator stays even when the description is empty, so the last two options end in
        // blanks. Trimming them here would break the comparison.
        const QStringList opts { "AP-003  —  A description well over thirty", "P-0021  (Rev A)  —  ",
            "P-002  —  " };
        QCOMPARE(v.all_options(), opts);
        QCOMPARE(items(v.part_combo()), opts);
        QCOMPARE(v.part_combo()->currentText(), opts[0]);

        // The selection survives a refresh while its part exists, then falls back to the first.
        v.part_combo()->setCurrentIndex(2);
        // QComboBox emits activated() only for a user's choice, not for setCurrentIndex(), so the
        // test sends the signal itself to stand for the click.
        emit v.part_combo()->activated(2);
        QCOMPARE(v.selected_id(), std::optional<QString>(QStringLiteral("pc")));
        v.refresh();
        QCOMPARE(v.selected_id(), std::optional<QString>(QStringLiteral("pc")));
        // Removes pc, the selected part, behind the view's back; the next refresh() has to notice
        // that the id is gone.
        test::records(f.s()).partes.pop_back();
        v.refresh();
        QCOMPARE(v.selected_id(), std::optional<QString>(QStringLiteral("pa")));
        QCOMPARE(items(v.part_combo()), opts.mid(0, 2));
    }

    void groups_by_resource_with_merged_figures()
    {
        StoreFile f;
        fill_standards_project(f.s());
        StandardsView v(nullptr, tmu::test::doc_of(f.s()));
        ScrollTable *t = v.table();
        // Two Press rows, one Paint row and the total. Press adds 0.6 and 1.2 to 1.8 minutes per
        // piece, and 60 / 1.8 gives 33.33 pieces per hour. Paint doubles Welding's 1.2 for its
        // cantidad of 2, so 2.4 minutes and 25.00 pieces.
        QCOMPARE(t->row_count(), 4);
        // Press first (the store's resource order), its two processes beside one set of figures.
        QCOMPARE(row_texts(t, 0), QStringList({ "Press", "Bending", "1.8000", "—", "33.33" }));
        // Row 1 has only its process cell; the other columns are covered by the cells of row 0
        // that span both rows, so the row is not read with row_texts().
        QCOMPARE(t->cell_text(1, 1), QStringLiteral("Welding"));
        for (int c : { 0, 2, 3, 4 })
            QCOMPARE(t->row_span(0, c), 2);
        QCOMPARE(t->row_span(0, 1), 1);
        QVERIFY(t->is_occupied(1, 0) && t->is_occupied(1, 4) && !t->is_occupied(1, 1));
        // The same process under Paint with that slot's own cantidad.
        QCOMPARE(row_texts(t, 2), QStringList({ "Paint", "Welding", "2.4000", "—", "25.00" }));
        // The fill alternates by resource group and not by row: both Press rows share one colour
        // and Paint takes the other.
        QCOMPARE(t->row_fill(0), C(u"row_a"));
        QCOMPARE(t->row_fill(1), C(u"row_a"));
        QCOMPARE(t->row_fill(2), C(u"row_b"));
        // 1.8 + 2.4 = 4.2 minutes, and 60 / 4.2 = 14.29 pieces per hour. The rate comes from the
        // summed labor, not from adding the group rates.
        QCOMPARE(row_texts(t, 3), QStringList({ "TOTAL", "", "4.2000", "—", "14.29" }));
        QCOMPARE(t->row_fill(3), QColor(QStringLiteral("#dbeafe")));
        // Welding counts once although it sits under two resources, hence 2 of the store's 3
        // processes. A zero setup is written as 0.0000 here, where the table shows a dash.
        QCOMPARE(v.status_label()->text(),
            QStringLiteral(
                "2/3 process(es) in route across 2 resource(s)  |  Proc. Labor = 4.2000 man-min/piece"
                "  |  Setup Labor = 0.0000 man-hs/lot  |  Rate = 14.29 Pcs/hr"));
        // The frame is dereferenced without a check on the next line, so the rows have to be built
        // first.
        t->_reconcile();
        QLabel *total = t->cell_frame(3, 2)->findChild<QLabel *>();
        QVERIFY(total->font().bold());
        QCOMPARE(total->font().pixelSize(), 12);
        QCOMPARE(total->palette().color(total->foregroundRole()), C(u"text"));
        // A child widget paints its palette background only with autoFillBackground set, so the
        // colour check below would mean little without this one.
        QVERIFY(total->autoFillBackground());
        QCOMPARE(total->palette().color(total->backgroundRole()), QColor(QStringLiteral("#dbeafe")));
    }

    void setup_only_and_empty_routes()
    {
        StoreFile f;
        fill_standards_project(f.s());
        StandardsView v(nullptr, tmu::test::doc_of(f.s()));
        ScrollTable *t = v.table();

        v.part_combo()->setCurrentIndex(1);
        emit v.part_combo()->activated(1);
        // Setup alone gives no minutes per piece, so there is nothing to divide 60 by and the rate
        // is a dash.
        QCOMPARE(row_texts(t, 0), QStringList({ "(No Resource)", "Deburr", "—", "0.7500", "—" }));
        QCOMPARE(row_texts(t, 1), QStringList({ "TOTAL", "", "—", "0.7500", "—" }));

        v.part_combo()->setCurrentIndex(2);
        emit v.part_combo()->activated(2);
        // An empty route still fills two rows, the message and the total. The status line then
        // gives the rate as 0.00 and still counts all 3 processes of the store.
        QCOMPARE(t->row_count(), 2);
        QCOMPARE(row_texts(t, 0), QStringList({ "No processes in route", "", "—", "—", "—" }));
        QCOMPARE(row_texts(t, 1), QStringList({ "TOTAL", "", "—", "—", "—" }));
        QCOMPARE(v.status_label()->text(),
            QStringLiteral(
                "0/3 process(es) in route across 0 resource(s)  |  Proc. Labor = 0.0000 man-min/piece"
                "  |  Setup Labor = 0.0000 man-hs/lot  |  Rate = 0.00 Pcs/hr"));
    }

    // The rows pin the order in which typed text is matched: a whole option, then an equal number,
    // a number that starts with the text, and a number that contains it. Case and surrounding
    // blanks are ignored.
    void picking_rules_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("part"); // "" for none
        QTest::newRow("exact option") << "P-0021  (Rev A)  —  "
                                      << "pb";
        QTest::newRow("exact option with a description") << "AP-003  —  A description well over thirty"
                                                         << "pa";
        // P-0021 comes earlier and starts with "P-002", but the equal number P-002 wins.
        QTest::newRow("number equal beats an earlier starts-with") << "p-002"
                                                                   << "pc";
        // AP-003 comes first and contains "P-00", but P-0021 starts with it and wins.
        QTest::newRow("starts-with beats an earlier contains") << "p-00"
                                                               << "pb";
        QTest::newRow("contains") << "003"
                                  << "pa";
        QTest::newRow("blanks around") << "  P-002 "
                                       << "pc";
        QTest::newRow("revision plays no part") << "Rev A"
                                                << "";
        QTest::newRow("description plays no part") << "description"
                                                   << "";
        QTest::newRow("nothing") << "zz"
                                 << "";
        // An empty text is contained in every number, so it needs its own rule to select nothing.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("list entry (no matches)") << "(no matches)"
                                                 << "";
    }
    void picking_rules()
    {
        QFETCH(QString, typed);
        QFETCH(QString, part);
        StoreFile f;
        fill_standards_project(f.s());
        StandardsView v(nullptr, tmu::test::doc_of(f.s()));
        QLineEdit *edit = v.part_combo()->lineEdit();
        // The view opens with the first part selected and its option in the field; without
        // clearing, the typed text would be added to it.
        edit->clear();
        bool ascii = true;
        for (QChar ch : typed)
            ascii = ascii && ch.unicode() < 128;
        if (ascii)
            QTest::keyClicks(edit, typed);
        else
            edit->insert(typed); // the test driver types ASCII only
        QTest::keyClick(edit, Qt::Key_Return);
        if (part.isEmpty()) {
            // A failed pick drops the earlier selection and empties the table, but keeps the text
            // so that it can be corrected.
            QVERIFY(!v.selected_id());
            QCOMPARE(v.table()->row_count(), 0);
            QCOMPARE(v.status_label()->text(), QStringLiteral("Select a part number"));
            QCOMPARE(v.part_combo()->currentText(), typed); // left as typed
        } else {
            QCOMPARE(v.selected_id(), std::optional<QString>(part));
            const NumeroParte *p = v._get_parte();
            // After a pick the typed text is replaced by the part's full option, so "003" becomes
            // the AP-003 entry, and the narrowed list is whole again.
            QCOMPARE(v.part_combo()->currentText(), StandardsView::_tag_for(*p));
            QCOMPARE(items(v.part_combo()), v.all_options());
            QVERIFY(v.table()->row_count() > 0);
        }
    }

    void typing_narrows_the_list()
    {
        StoreFile f;
        fill_standards_project(f.s());
        StandardsView v(nullptr, tmu::test::doc_of(f.s()));
        const QString status = v.status_label()->text();
        QLineEdit *edit = v.part_combo()->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("zz"));
        QCOMPARE(items(v.part_combo()), QStringList { QStringLiteral("(no matches)") });
        // Refilling a combo box can set its current item and overwrite the edit field, so the
        // typed text is checked after the list has changed.
        QCOMPARE(edit->text(), QStringLiteral("zz"));
        QCOMPARE(v.selected_id(), std::optional<QString>(QStringLiteral("pa"))); // table untouched
        QCOMPARE(v.status_label()->text(), status);
        QCOMPARE(v.table()->row_count(), 4);

        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("P-002"));
        QCOMPARE(items(v.part_combo()), v.all_options().mid(1)); // "AP-003" holds no "p-002"
        QCOMPARE(edit->text(), QStringLiteral("P-002"));
        // The cursor must stay at the end: the next key has to extend "P-002" to "P-0021", which
        // leaves a single option.
        QCOMPARE(edit->cursorPosition(), 5);
        QTest::keyClicks(edit, QStringLiteral("1"));
        QCOMPARE(items(v.part_combo()), v.all_options().mid(1, 1));
        // Deletes by keys as a user would. QLineEdit::clear() does not emit textEdited(), so it
        // could not stand in for this step.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(items(v.part_combo()), v.all_options());

        // Choosing the "(no matches)" entry is picking nothing.
        QTest::keyClicks(edit, QStringLiteral("zz"));
        v.part_combo()->setCurrentIndex(0);
        emit v.part_combo()->activated(0);
        QVERIFY(!v.selected_id());
        QCOMPARE(v.status_label()->text(), QStringLiteral("Select a part number"));
    }

    // The pictograph takes two UTF-16 units in a QString but counts as one character: with 29
    // letters it makes up the 30 kept. Counting units would keep only 28 letters.
    void option_counts_characters()
    {
        NumeroParte p;
        p.numero = QStringLiteral("X");
        p.descripcion = QStringLiteral("🏭") + QString(40, u'a');
        QCOMPARE(StandardsView::_tag_for(p), QStringLiteral("X  —  🏭") + QString(29, u'a'));
    }
};

QTEST_MAIN(TestStandardsView)
#include "test_standards_view.moc"
