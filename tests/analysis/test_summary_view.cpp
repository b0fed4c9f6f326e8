// The summary table view: columns, rows, totals, the empty-project messages, its cache and export.
#include "fixture.h"
#include "model/text.h"
#include "support/project_fixture.h"

#include "style/palette.h"
#include "support/scripted_prompts.h"
#include "ui/kit/scroll_table.h"
#include "ui/kit/xl_guard.h"
#include "ui/views/summary_view.h"
#include "xlsx/xlsx_reader.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace tmu;
using namespace analysis_test;

namespace {

// Finds the text label inside one table cell. It returns null when the cell has no frame or the
// frame holds no label, so callers check the result before using it.
QLabel *cell_label(ScrollTable *t, int row, int col)
{
    // Cell frames are looked up only after a reconcile, which brings the built cells up to date.
    // Without it a cell that exists in the table's data might have no frame yet.
    t->_reconcile();
    QFrame *f = t->cell_frame(row, col);
    return f ? f->findChild<QLabel *>() : nullptr;
}

// Reads a whole row as strings, left to right, so that one comparison covers every column.
QStringList row_texts(ScrollTable *t, int row)
{
    QStringList out;
    for (int c = 0; c < t->column_count(); ++c) {
        QLabel *l = cell_label(t, row, c);
        // A missing cell becomes a visible marker instead of a null dereference. It can't be
        // mistaken for the "—" the view shows where there is no figure.
        out << (l ? l->text() : QStringLiteral("<not built>"));
    }
    return out;
}

// Takes the headers from the column definitions, so no cell has to be built first.
QStringList headers(ScrollTable *t)
{
    QStringList out;
    for (const auto &c : t->columns())
        out << c.header;
    return out;
}

} // namespace

// Each case fills its own StoreFile before it constructs the view, because the constructor already
// computes and shows the table. Later changes go straight into test::records() and reach the
// screen through refresh(). Prompts are caught by a ScriptedPrompts, whose file answer must be
// queued before the export asks for it.
class TestSummaryView : public QObject {
    Q_OBJECT
private slots:
    void columns_headers_and_widths()
    {
        StoreFile f;
        fill_summary_project(f.s());
        SummaryView v(nullptr, tmu::test::doc_of(f.s()));
        // This pointer serves only until refresh(), which can leave the view with another table or
        // with none. The checks after it ask v.table() again.
        ScrollTable *t = v.table();
        QVERIFY(t);
        // After the part number the same four columns come twice: first process, then setup, each
        // group ending in its own total.
        QCOMPARE(headers(t),
            QStringList({ "PART NO.", "ASSEMBLY", "PAINT", "(NO RESOURCE)", "TOTAL", "ASSEMBLY", "PAINT",
                "(NO RESOURCE)", "TOTAL" }));
        const auto &cols = t->columns();
        QCOMPARE(cols[0].width, 200); // "P-002  (Rev B)" is 14 characters: 9 x 14 + 40 < 200
        for (int c = 1; c < 9; ++c) {
            QCOMPARE(cols[std::size_t(c)].width, 82);
            QVERIFY(cols[std::size_t(c)].wrap);
        }
        // Columns 1 and 5 carry the same resource name, so the background tells process from
        // setup. Both totals share the accent. A background may be a palette name or a literal
        // colour.
        QCOMPARE(cols[1].bg, QStringLiteral("th_bg"));
        QCOMPARE(cols[4].bg, QStringLiteral("accent"));
        QCOMPARE(cols[5].bg, QStringLiteral("#075985"));
        QCOMPARE(cols[8].bg, QStringLiteral("accent"));
        // The figures are hours; the standards view shows minutes, so the unit is named.
        QCOMPARE(v.status_label()->text(),
            QStringLiteral(
                "4 part(s)  |  3 resource(s)  |  Labor in man-hs: process per piece, setup per lot"));

        // A long resource name is cut in the view; a long label widens the part column.
        test::records(f.s()).recursos[0].nombre = QStringLiteral("Assembly and final inspection");
        add_parte(f.s(), QStringLiteral("p5"), QString(30, u'N'));
        test::autosave(f.s());
        v.refresh();
        // The 29-character name is cut to its first 24, with no ellipsis.
        QCOMPARE(v.table()->columns()[1].header, QStringLiteral("ASSEMBLY AND FINAL INSPE"));
        // 9 x 30 + 40 = 310, which passes the 200 minimum seen above.
        QCOMPARE(v.table()->columns()[0].width, 9 * 30 + 40);
        // Uppercasing must work on the whole string: "ß" becomes two letters, which a
        // character-by-character conversion can't give.
        QCOMPARE(SummaryView::column_header(QStringLiteral("straße")), QStringLiteral("STRASSE"));
    }

    void rows_and_total_row()
    {
        StoreFile f;
        fill_summary_project(f.s());
        SummaryView v(nullptr, tmu::test::doc_of(f.s()));
        ScrollTable *t = v.table();
        // Four parts and the total row.
        QCOMPARE(t->row_count(), 5);
        QCOMPARE(row_texts(t, 0),
            QStringList({ "P-001", "0.0300", "—", "0.0500", "0.0800", "0.5000", "—", "—", "0.5000" }));
        QCOMPARE(row_texts(t, 1),
            QStringList({ "P-002  (Rev B)", "—", "0.0400", "—", "0.0400", "—", "1.0000", "—", "1.0000" }));
        // A part without any figures keeps its row, with dashes even in the totals.
        QCOMPARE(row_texts(t, 2), QStringList({ "P-003", "—", "—", "—", "—", "—", "—", "—", "—" }));
        QCOMPARE(row_texts(t, 3), QStringList({ "P-004", "0.0123", "—", "—", "0.0123", "—", "—", "—", "—" }));
        // Column 1 adds 0.0300 and 0.0123 to 0.0423. Across, 0.0423 + 0.0400 + 0.0500 gives
        // 0.1323. A column with nothing to add shows a dash, not a zero.
        QCOMPARE(row_texts(t, 4),
            QStringList(
                { "TOTAL", "0.0423", "0.0400", "0.0500", "0.1323", "0.5000", "1.0000", "—", "1.5000" }));

        QCOMPARE(t->row_fill(0), C(u"row_a"));
        QCOMPARE(t->row_fill(1), C(u"row_b"));
        QCOMPARE(t->row_fill(2), C(u"row_a"));
        // By alternation row 4 would get row_a; the total row has its own fill instead.
        QCOMPARE(t->row_fill(4), C(u"th_bg"));
        struct Expect {
            int row, col;
            const char16_t *colour;
            bool bold;
            bool left;
        };
        // In part rows a dash is muted and plain, except in a total column, where it stays
        // accented and bold. The total row is white and bold throughout, dashes included.
        for (const Expect &e : { Expect { 0, 0, u"text", true, true },
                 Expect { 0, 1, u"info_text", true, false }, Expect { 0, 2, u"muted", false, false },
                 Expect { 0, 4, u"accent", true, false }, Expect { 2, 8, u"accent", true, false },
                 Expect { 4, 0, u"white", true, true }, Expect { 4, 1, u"white", true, false },
                 Expect { 4, 7, u"white", true, false }, Expect { 4, 8, u"white", true, false } }) {
            QLabel *l = cell_label(t, e.row, e.col);
            QVERIFY(l);
            // The colours the label paints with, whatever roles it inherits.
            QCOMPARE(l->palette().color(l->foregroundRole()), C.resolve(e.colour));
            QCOMPARE(l->font().bold(), e.bold);
            QCOMPARE(l->font().pixelSize(), 11);
            QCOMPARE(bool(l->alignment() & Qt::AlignLeft), e.left);
            QVERIFY(l->autoFillBackground());
            // The label fills its own background, so a colour other than the row's would show as a
            // patch.
            QCOMPARE(l->palette().color(l->backgroundRole()), t->row_fill(e.row));
        }
    }

    void empty_project_messages_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("text");
        QTest::newRow("no parts") << 0 << "No part numbers registered.";
        QTest::newRow("no processes") << 1 << "No processes defined.";
        QTest::newRow("no columns") << 2
                                    << "No resources with processes assigned yet.\nAssign processes to a "
                                       "Resource in Processes & TMU.";
    }
    void empty_project_messages()
    {
        QFETCH(int, stage);
        QFETCH(QString, text);
        StoreFile f;
        fill_summary_project(f.s());
        SummaryView v(nullptr, tmu::test::doc_of(f.s()));
        const QString status = v.status_label()->text();
        if (stage == 0)
            test::records(f.s()).partes.clear();
        if (stage == 1)
            test::records(f.s()).areas.clear();
        // The ids are replaced, not emptied: an id that matches no resource must count as no
        // assignment.
        if (stage == 2)
            for (auto &a : test::records(f.s()).areas)
                a.recurso_ids = { QStringLiteral("gone") };
        // No autosave comes first, so the message has to follow the records as they stand.
        v.refresh();
        QCOMPARE(v.message_text(), text);
        QVERIFY(!v.table());
        QCOMPARE(v.status_label()->text(), status);

        ScriptedPrompts sp;
        v._xl_export();
        // One record means the export stopped before asking for a file name.
        QCOMPARE(sp.records().size(), std::size_t(1));
        QCOMPARE(sp.last().kind, PromptKind::Info);
        QCOMPARE(sp.last().title, QStringLiteral("Nothing to Export"));
        QCOMPARE(sp.last().text,
            QStringLiteral(
                "There is nothing to export yet. Make sure you have part numbers registered and at least "
                "one process assigned to a Resource."));
        TMU_VERIFY_PROMPTS(sp);
    }

    void cache_computes_once_per_version()
    {
        StoreFile f;
        fill_summary_project(f.s());
        SummaryView v(nullptr, tmu::test::doc_of(f.s()));
        // Four calls for the four parts, made while the view was constructed.
        QCOMPARE(v.cache().engine_calls(), 4);
        QCOMPARE(v.calculating_shown(), 1);
        v.refresh();
        v.refresh();
        QCOMPARE(v.cache().engine_calls(), 4);
        QCOMPARE(v.calculating_shown(), 1);
        QVERIFY(v.message_text().isEmpty());

        // An export of an unchanged document reuses the results too.
        ScriptedPrompts sp;
        sp.answer_file(f.dir.filePath(QStringLiteral("s.xlsx")));
        v._xl_export();
        QCOMPARE(v.cache().engine_calls(), 4);

        // Only one cycle time changes, yet all four parts are computed again: 4 + 4 = 8 calls.
        test::records(f.s()).tiempos_ciclo[0].labor_directo = Num(0.5);
        test::autosave(f.s());
        v.refresh();
        QCOMPARE(v.cache().engine_calls(), 8);
        QCOMPARE(v.calculating_shown(), 2);
        QCOMPARE(row_texts(v.table(), 0)[1], QStringLiteral("0.5200"));
        TMU_VERIFY_PROMPTS(sp);
    }

    void export_writes_the_workbook()
    {
        StoreFile f;
        fill_summary_project(f.s());
        SummaryView v(nullptr, tmu::test::doc_of(f.s()));
        const QString path = f.dir.filePath(QStringLiteral("out.xlsx"));
        ScriptedPrompts sp;
        sp.answer_file(path);
        // Clicking the button, rather than calling _xl_export(), also covers its connection to the
        // export.
        v.findChild<QPushButton *>(QStringLiteral("header_button"))->click();
        QCOMPARE(sp.records().size(), std::size_t(2));
        const PromptRecord &dlg = sp.records()[0];
        QCOMPARE(dlg.kind, PromptKind::SaveFile);
        QCOMPARE(dlg.file.default_suffix, QStringLiteral("xlsx"));
        QCOMPARE(dlg.file.file_name, QStringLiteral("summary_table.xlsx"));
        QCOMPARE(dlg.file.filters.size(), std::size_t(1));
        QCOMPARE(dlg.file.filters[0].label, QStringLiteral("Excel"));
        QCOMPARE(dlg.file.filters[0].patterns, QStringList { QStringLiteral("*.xlsx") });
        QCOMPARE(sp.last().kind, PromptKind::Info);
        QCOMPARE(sp.last().title, QStringLiteral("Export Complete"));
        QCOMPARE(sp.last().text, QStringLiteral("Summary Table exported to:\n") + shown_path(path));
        const SheetRows rows = read_active_sheet(path);
        QCOMPARE(rows.rows.size(), std::size_t(5));
        // Row 3 is P-004, as in the table. The sheet holds 0.012346 where the view shows 0.0123.
        QCOMPARE(rows.rows[3][1], CellValue(0.012346));
        // Exporting doesn't count as a change to the project.
        QCOMPARE(f.s().data_version(), 0);

        // Cancelled: nothing more happens.
        sp.clear();
        sp.answer_file(QString());
        v._xl_export();
        // The one record is the file dialog itself: neither a success nor an error message
        // follows.
        QCOMPARE(sp.records().size(), std::size_t(1));
        TMU_VERIFY_PROMPTS(sp);
    }

    void export_failure_and_missing_support()
    {
        StoreFile f;
        fill_summary_project(f.s());
        SummaryView v(nullptr, tmu::test::doc_of(f.s()));
        ScriptedPrompts sp;
        // The parent folders don't exist, so the write fails after the dialog was answered.
        sp.answer_file(f.dir.filePath(QStringLiteral("no/such/folder/out.xlsx")));
        v._xl_export();
        QCOMPARE(sp.last().kind, PromptKind::Error);
        QCOMPARE(sp.last().title, QStringLiteral("Export Failed"));
        const QString lead
            = QStringLiteral("The file could not be saved. It may be open in another program, or you may "
                             "not have permission to write there.\n\nDetails: ");
        QVERIFY(sp.last().text.startsWith(lead));
        QVERIFY(sp.last().text.size() > lead.size());
        // The wording of the details isn't fixed here. "folder" doesn't occur in the lead, so it
        // must come from them.
        QVERIFY(sp.last().text.contains(QStringLiteral("folder")));

        sp.clear();
        detail::xl_set_support_available(false);
        v._xl_export();
        // The switch is global and goes back before any check: a failing QCOMPARE returns at once
        // and would leave support off for whatever runs next.
        detail::xl_set_support_available(true);
        QCOMPARE(sp.records().size(), std::size_t(1));
        QCOMPARE(sp.last().title, QStringLiteral("Excel Support Unavailable"));
        TMU_VERIFY_PROMPTS(sp);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestSummaryView)
#include "test_summary_view.moc"
