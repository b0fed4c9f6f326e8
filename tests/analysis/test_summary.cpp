// The summary's columns, figures, cache and workbook, and tmu-cli summary, without widgets.
#include "fixture.h"
#include "support/store_access.h"

#include "balance/line_figures.h"
#include "exchange/line_sheet.h"
#include "exchange/summary_cache.h"
#include "exchange/summary_sheet.h"
#include "xlsx/xlsx_reader.h"

#include "../xlsx/xlsx_test_util.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace tmu;
using namespace analysis_test;

namespace {

// The outcome of one tmu-cli call. The two output channels are kept apart so that a test can
// demand an empty standard output next to an error message.
struct Run {
    int code;
    QByteArray out, err;
};

// Runs the tmu-cli binary whose path is compiled in as TMU_CLI, in a process of its own. It sees
// only what has been saved to disk, so a test must autosave its store before the call.
Run cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(TMU_CLI), args);
    // Waits for up to 30 seconds. The exit code and the complete output exist only once the
    // process has ended, so this has to come before the reads.
    p.waitForFinished(30000);
    return { p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError() };
}

QStringList texts(const std::vector<CellValue> &row)
{
    QStringList out;
    for (const auto &c : row)
        out << c.text();
    return out;
}

// A figure cell: a number, or empty for std::nullopt-like NaN.
void check_figures(
    const std::vector<CellValue> &row, const QString &label, const std::vector<double> &figures)
{
    QCOMPARE(row.at(0), CellValue(label));
    // The row must hold the label and exactly one cell per figure. A failed QCOMPARE returns from
    // this function, so the loop below does not index past the end of a short row.
    QCOMPARE(row.size(), figures.size() + 1);
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const CellValue &c = row[i + 1];
        // NaN is unequal even to itself, so an expected empty cell has to be recognised by
        // isnan(). The column in the message is i + 2 because sheet columns count from 1 and the
        // label takes the first.
        if (std::isnan(figures[i]))
            QVERIFY2(c.is_empty(),
                qPrintable(label + QStringLiteral(" col %1: %2").arg(i + 2).arg(c.debug_text())));
        else
            QVERIFY2(c.is_number() && c.number() == figures[i],
                qPrintable(label + QStringLiteral(" col %1: %2").arg(i + 2).arg(c.debug_text())));
    }
}

// Marks a cell that must be empty in the figure lists given to check_figures().
constexpr double E = std::numeric_limits<double>::quiet_NaN();

// Treats a position past the end of the row as an empty cell, so a row that ends early can be
// compared by column like a full one.
CellValue cell(const std::vector<CellValue> &row, std::size_t i)
{
    return i < row.size() ? row[i] : CellValue();
}

// v as the line workbook holds it: rounded as the summary rounds, a zero kept.
double rounded(double v)
{
    // summary_cell_number() refuses zero, negative and non-finite values, and r then may not be
    // used; all of these become 0.0 here. An accepted value such as 0.0123456789 comes back as
    // 0.012346.
    double r = 0;
    return summary_cell_number(v, &r) ? r : 0.0;
}

// A macro and not a function, so that a failure is reported at the caller's line and ends the test
// itself. Both arguments are evaluated more than once, so they must have no side effects.
#define CHECK_NUMBER(c, v)                                                                                   \
    QVERIFY2((c).is_number() && (c).number() == rounded(v),                                                  \
        qPrintable(QStringLiteral("%1, expected %2").arg((c).debug_text()).arg(rounded(v))))

// The stations of line.tmu's Pair line, by its tasks' TMU ids (Tack v1, Seam v2, Box w1).
std::vector<std::vector<LineaTarea>> pair_stations(const QList<QStringList> &stations)
{
    // Each inner list becomes one station, in order: { v1 }, { v2, w1 } gives two stations with
    // one and two tasks. An empty outer list gives no stations, which is how the tests describe a
    // line never balanced. Only w1 belongs to process a2 and has no resource; the other ids go to
    // a1 under r1.
    std::vector<std::vector<LineaTarea>> out;
    for (const QStringList &st : stations) {
        out.emplace_back();
        for (const QString &v : st)
            out.back().push_back({ v == QLatin1String("w1") ? QStringLiteral("a2") : QStringLiteral("a1"), v,
                v == QLatin1String("w1") ? NO_RESOURCE_KEY : QStringLiteral("r1") });
    }
    return out;
}

const QString kLineFile = QStringLiteral(TMU_TEST_DATA "/balance/line.tmu");

} // namespace

// Covers the path from store to figures to workbook, first through direct calls and then through
// the command line tool. Each test works on its own temporary project, so the tests can edit
// records and write files freely.
class TestSummary : public QObject {
    Q_OBJECT
private slots:
    // The columns follow the store's resources, and processes without a resource are gathered in
    // one last column. Headers and widths are derived from the column names alone, so they can be
    // checked without a store.
    void columns_follow_resources_then_no_resource()
    {
        StoreFile f;
        fill_summary_project(f.s());
        const auto cols = detail::resource_columns(f.s());
        QCOMPARE(cols.size(), std::size_t(3));
        QCOMPARE(cols[0].nombre, QStringLiteral("Assembly"));
        QCOMPARE(cols[0].areas.size(), std::size_t(2)); // Bending and Welding
        QCOMPARE(cols[1].nombre, QStringLiteral("Paint"));
        QCOMPARE(cols[1].areas.size(), std::size_t(1));
        QCOMPARE(cols[2].nombre, QStringLiteral("(No Resource)"));
        QCOMPARE(cols[2].recurso_key, NO_RESOURCE_KEY);

        QStringList names { "Assembly", "Paint", "(No Resource)" };
        QCOMPARE(summary_sheet_headers(names),
            QStringList({ "PART NO.", "Assembly (PROC)", "Paint (PROC)", "(No Resource) (PROC)", "TOTAL PROC",
                "Assembly (SETUP)", "Paint (SETUP)", "(No Resource) (SETUP)", "TOTAL SETUP" }));
        // The widths of the resource columns follow the header length, with 14 as the least:
        // "Assembly (PROC)" has 15 characters and gets 15, while "Paint (PROC)" has 12 and gets
        // 14.
        QCOMPARE(summary_sheet_widths(names), (std::vector<double> { 16, 15, 14, 20, 14, 16, 14, 21, 14 }));
        // A long name keeps its whole length; a pictograph counts as one character.
        QCOMPARE(summary_sheet_widths({ QString(30, u'x') })[1], 37.0);
        // With a single name the list runs part, PROC, total, SETUP, total, so index 2 is the
        // process total and index 3 the setup column. In the second check 9 characters plus the 8
        // of " (SETUP)" make 17; counting UTF-16 units would give 18.
        QCOMPARE(summary_sheet_widths({ QStringLiteral("🏭1234567") })[2], 14.0);
        QCOMPARE(summary_sheet_widths({ QStringLiteral("🏭12345678") })[3], 17.0);
    }

    void figures_per_column_and_totals()
    {
        StoreFile f;
        fill_summary_project(f.s());
        // A slot under a resource the process no longer lists counts in the totals, not in a column.
        slot(test::records(f.s()).partes[2], QStringLiteral("a-bend"), QStringLiteral("r-pnt"),
            { { QStringLiteral("t-bend"), QStringLiteral("Large"), 1 } });
        SummaryCache cache;
        const SummaryFigures s = summary_figures(f.s(), cache);
        QCOMPARE(s.rows.size(), std::size_t(4));
        const SummaryRow &p1 = s.rows[0];
        QCOMPARE(p1.label, QStringLiteral("P-001"));
        // Vectors are compared element by element with ==, without the tolerance QCOMPARE has for
        // single doubles. The expected values are therefore spelled as sums and quotients and not
        // as rounded results.
        QCOMPARE(p1.proc, (std::vector<double> { 0.01 + 0.02, 0.0, 0.2 / 4 }));
        QCOMPARE(p1.setup, (std::vector<double> { 0.5, 0.0, 0.0 }));
        QCOMPARE(p1.total_proc, 0.01 + 0.02 + 0.2 / 4);
        QCOMPARE(s.rows[1].label, QStringLiteral("P-002  (Rev B)"));
        QCOMPARE(s.rows[1].proc, (std::vector<double> { 0.0, 0.04, 0.0 }));
        QCOMPARE(s.rows[1].setup, (std::vector<double> { 0.0, 1.0, 0.0 }));
        // The added slot puts Bending under Paint, a resource Bending does not list. No column
        // takes its 0.02, so the row shows zeros beside a total of 0.02. Adding up the columns is
        // thus not a way to get a part's total.
        QCOMPARE(s.rows[2].proc, (std::vector<double> { 0.0, 0.0, 0.0 }));
        QCOMPARE(s.rows[2].total_proc, 0.02);
        // Only the first and the last part have Assembly labor: 0.03 from P-001 and 0.0123456789
        // from P-004. The figures stay unrounded here; rounding belongs to the workbook.
        QCOMPARE(s.sum_proc[0], 0.01 + 0.02 + 0.0123456789);
        QCOMPARE(s.total_setup, 1.5);

        // The view's helper gives the same per-column figures.
        const auto &res = cache.results_for(f.s(), QStringLiteral("p1"));
        // The trailing underscore is needed because asm is a C++ keyword.
        const ColumnLabor asm_ = detail::resource_labor(res, QStringLiteral("r-asm"), s.columns[0].areas);
        QCOMPARE(asm_.proceso, p1.proc[0]);
        QCOMPARE(asm_.setup, 0.5);
        // An unknown part id gives an empty result instead of failing.
        QVERIFY(cache.results_for(f.s(), QStringLiteral("no-such-part")).empty());
    }

    void cache_runs_engine_once_per_version()
    {
        StoreFile f;
        fill_summary_project(f.s());
        SummaryCache cache;
        // A new cache has no results yet, so it is current for no store, not even one still at
        // version 0.
        QVERIFY(!cache.is_current(f.s()));
        cache._get_all_results(f.s());
        // One engine call for each of the four parts. The count must stay at 4 through the next
        // two calls, which shows that summary_figures() shares the results already held.
        QCOMPARE(cache.engine_calls(), 4);
        summary_figures(f.s(), cache);
        cache._get_all_results(f.s());
        QCOMPARE(cache.engine_calls(), 4);
        QVERIFY(cache.is_current(f.s()));

        // An accepted change autosaves, which raises the version.
        test::records(f.s()).tiempos_ciclo[0].labor_directo = Num(1.0);
        // Editing the records directly leaves the version as it was, so without this call the
        // cache would go on answering with the old labor.
        test::autosave(f.s());
        QVERIFY(!cache.is_current(f.s()));
        QCOMPARE(summary_figures(f.s(), cache).rows[0].proc[0], 1.0 + 0.02);
        // The cache is renewed as a whole: one changed record reruns all four parts, so 4 calls
        // become 8.
        QCOMPARE(cache.engine_calls(), 8);

        // Another store at the same version is not the cached one.
        StoreFile g;
        // Raises the second store to the same version number, so the number alone cannot tell the
        // two apart and the cache has to compare the store as well.
        while (g.s().data_version() < f.s().data_version())
            test::advance_version(g.s());
        QCOMPARE(g.s().data_version(), f.s().data_version());
        QVERIFY(!cache.is_current(g.s()));
        // The second store has no parts, so its results are empty. Anything in them would have
        // been left over from the first store.
        QVERIFY(cache._get_all_results(g.s()).isEmpty());
    }

    // The written column says whether a value gets a cell at all. Zero, negative and non-finite
    // values are refused and leave the cell empty, while a tiny positive value is accepted even
    // when it rounds to 0.
    void rounding_to_six_decimals_data()
    {
        QTest::addColumn<double>("v");
        QTest::addColumn<bool>("written");
        QTest::addColumn<double>("cell");
        QTest::newRow("small") << 0.0123456789 << true << 0.012346;
        QTest::newRow("half-even on the exact value") << 0.0000005 << true << 0.0; // stored below one half
        QTest::newRow("whole") << 2.0 << true << 2.0;
        QTest::newRow("zero") << 0.0 << false << 0.0;
        QTest::newRow("negative") << -0.5 << false << 0.0;
        QTest::newRow("nan") << std::nan("") << false << 0.0;
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << false << 0.0;
    }
    void rounding_to_six_decimals()
    {
        QFETCH(double, v);
        QFETCH(bool, written);
        QFETCH(double, cell);
        // Starts at a value that no row expects, so an accepted number that was not stored would
        // show up. After a refusal the content of out is not looked at.
        double out = -1;
        QCOMPARE(summary_cell_number(v, &out), written);
        if (written)
            QCOMPARE(out, cell);
    }

    void export_reads_back()
    {
        StoreFile f;
        fill_summary_project(f.s());
        SummaryCache cache;
        const QString file = f.dir.filePath(QStringLiteral("summary_table.xlsx"));
        const SummaryExportResult r = write_summary_workbook(f.s(), cache, file);
        QCOMPARE(r.parts, 4);
        QCOMPARE(r.columns, 3);
        QCOMPARE(f.s().data_version(), 0); // the export changes nothing

        XlsxReader reader(file);
        QCOMPARE(reader.sheet_names(), QStringList { QStringLiteral("Summary Table") });
        // The 1 makes the reader start at the header row, hence six rows: header, four parts and
        // total. The tests that call read_active_sheet() get no header, so P-001 is at index 0
        // there and at index 1 here.
        const SheetRows all = reader.read_sheet(reader.active_sheet(), 1);
        QCOMPARE(all.rows.size(), std::size_t(6));
        QCOMPARE(texts(all.rows[0]),
            QStringList({ "PART NO.", "Assembly (PROC)", "Paint (PROC)", "(No Resource) (PROC)", "TOTAL PROC",
                "Assembly (SETUP)", "Paint (SETUP)", "(No Resource) (SETUP)", "TOTAL SETUP" }));
        // Columns with no labor are expected as empty cells, not as zeros. The process total is
        // 0.03 + 0.05 = 0.08.
        check_figures(all.rows[1], "P-001", { 0.03, E, 0.05, 0.08, 0.5, E, E, 0.5 });
        check_figures(all.rows[2], "P-002  (Rev B)", { E, 0.04, E, 0.04, E, 1.0, E, 1.0 });
        // A part without labor still gets its row, with a label and eight empty figures.
        check_figures(all.rows[3], "P-003", { E, E, E, E, E, E, E, E });
        check_figures(all.rows[4], "P-004", { 0.012346, E, E, 0.012346, E, E, E, E });
        // The Assembly total is 0.03 + 0.012346 = 0.042346, and the process total is 0.08 + 0.04 +
        // 0.012346 = 0.132346.
        check_figures(all.rows[5], "TOTAL", { 0.042346, 0.04, 0.05, 0.132346, 0.5, 1.0, E, 1.5 });

        using namespace xlsx_test;
        const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
        // Widths, heights and styles are checked in the sheet's own XML, since the reader above
        // was only used for cell values.
        const QByteArray xml = unzip_part(file, sheet);
        const double widths[] = { 16, 15, 14, 20, 14, 16, 14, 21, 14 };
        // The stored width is the requested one plus a constant 0.7109375, so 16 becomes
        // 16.7109375. Columns count from 1 in the XML and from 0 in the array.
        for (int col = 1; col <= 9; ++col)
            QCOMPARE(element_attr(xml, "col", "min", QString::number(col), "width").toDouble(),
                widths[col - 1] + 0.7109375);
        // Row 1 is the header, row 2 the first part and row 6 the total; each kind has its own
        // height.
        QCOMPARE(element_attr(xml, "row", "r", "1", "ht"), QStringLiteral("22"));
        QCOMPARE(element_attr(xml, "row", "r", "2", "ht"), QStringLiteral("18"));
        QCOMPARE(element_attr(xml, "row", "r", "6", "ht"), QStringLiteral("20"));

        QCOMPARE(look_of(file, sheet, "A1").fill, QStringLiteral("FF0369A1"));
        // Data rows: the first under the header light blue, then white; empty figures are styled blanks.
        QCOMPARE(look_of(file, sheet, "A2").fill, QStringLiteral("FFE0F2FE"));
        QCOMPARE(look_of(file, sheet, "A2").halign, QStringLiteral("left"));
        // C2 is P-001's Paint figure, which has no value. It carries the row's fill all the same,
        // so the band has no gaps.
        QCOMPARE(look_of(file, sheet, "C2").fill, QStringLiteral("FFE0F2FE"));
        QVERIFY(!look_of(file, sheet, "B2").bold);
        QCOMPARE(look_of(file, sheet, "B3").fill, QStringLiteral("FFFFFFFF"));
        // The two total cells of each part: bold blue Calibri, centred, on the row's fill.
        for (const char *ref : { "E2", "I2", "E3", "I3", "E4" }) {
            // With three resource columns, B to D hold process labor and F to H setup labor, which
            // puts the two totals in E and I. The letters here shift if the test project gains a
            // column.
            const Look l = look_of(file, sheet, QString::fromLatin1(ref));
            QVERIFY2(l.present, ref);
            QCOMPARE(l.font_name, QStringLiteral("Calibri"));
            QCOMPARE(l.font_size, 11.0);
            QVERIFY(l.bold);
            QCOMPARE(l.font_color, QStringLiteral("FF0369A1"));
            QCOMPARE(l.halign, QStringLiteral("center"));
        }
        QCOMPARE(look_of(file, sheet, "E2").fill, QStringLiteral("FFE0F2FE"));
        QCOMPARE(look_of(file, sheet, "E3").fill, QStringLiteral("FFFFFFFF"));
        // Total row: every cell filled, white bold, centred, the empty one too.
        for (const char *ref : { "A6", "B6", "H6", "I6" }) {
            const Look l = look_of(file, sheet, QString::fromLatin1(ref));
            QVERIFY2(l.present, ref);
            QCOMPARE(l.fill, QStringLiteral("FF0369A1"));
            QCOMPARE(l.font_name, QStringLiteral("Calibri"));
            QVERIFY(l.bold);
            QCOMPARE(l.font_color, QStringLiteral("FFFFFFFF"));
            QCOMPARE(l.halign, QStringLiteral("center"));
        }
        // The total row's style has to stop at I, the last column in use.
        QVERIFY(!look_of(file, sheet, "J6").present);
    }

    void export_column_sums_skip_cells_left_empty()
    {
        // A factor below -100 % turns labor negative: the cell stays empty and out of the column
        // sum, while the part's own total still counts in the grand total.
        StoreFile f;
        fill_summary_project(f.s());
        add_factor(f.s(), QStringLiteral("Credit"), -300, { QStringLiteral("a-pack") });
        SummaryCache cache;
        const QString file = f.dir.filePath(QStringLiteral("neg.xlsx"));
        write_summary_workbook(f.s(), cache, file);
        // Without a header the first row is P-001 and the last one the total. The sum that goes
        // below zero is -0.07 + 0.04 + 0.012346 = -0.017654.
        const SheetRows rows = read_active_sheet(file);
        // Packing: 0.05 x (1 - 3) = -0.1, so P-001's process total is -0.07.
        check_figures(rows.rows[0], "P-001", { 0.03, E, E, E, 0.5, E, E, 0.5 });
        // The grand process total takes P-001's -0.07 and so ends below zero: empty.
        check_figures(rows.rows.back(), "TOTAL", { 0.042346, 0.04, E, E, 0.5, 1.0, E, 1.5 });
    }

    void export_to_unwritable_path_fails_with_writer_text()
    {
        StoreFile f;
        fill_summary_project(f.s());
        SummaryCache cache;
        // Neither folder in this path exists. The export must not create them, but report the
        // failure through XlsxError.
        const QString file = f.dir.filePath(QStringLiteral("missing/folder/summary.xlsx"));
        try {
            write_summary_workbook(f.s(), cache, file);
            // QFAIL returns from the test and throws nothing, so the handler below cannot swallow
            // it.
            QFAIL("no failure");
        } catch (const XlsxError &e) {
            QVERIFY(!e.text().isEmpty());
        }
        QVERIFY(!QFile::exists(file));
    }

    // An export needs at least one part and at least one column; the store is built up step by
    // step so that each condition is seen to fail alone.
    void exportable_needs_parts_and_columns()
    {
        StoreFile f;
        QVERIFY(!summary_exportable(f.s()));
        add_parte(f.s(), QStringLiteral("p"), QStringLiteral("X"));
        QVERIFY(!summary_exportable(f.s())); // parts, no processes
        add_area(f.s(), QStringLiteral("a"), QStringLiteral("A"), { QStringLiteral("gone-resource") });
        QVERIFY(!summary_exportable(f.s())); // a process only under a resource that is gone
        // A process that lists no resource brings in the "(No Resource)" column. The process above
        // does not, because it does list one, even though that resource is gone.
        add_area(f.s(), QStringLiteral("b"), QStringLiteral("B"));
        QVERIFY(summary_exportable(f.s()));
    }

    void cli_prints_figures_unrounded()
    {
        StoreFile f;
        fill_summary_project(f.s());
        // Writes the project to f.path, which is all the child process can read.
        test::autosave(f.s());
        const Run r = cli({ QStringLiteral("summary"), f.path });
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.endsWith("}\n"));
        QVERIFY(!r.out.contains('\r'));
        // Members in the documented order, numbers in their shortest form.
        const qsizetype c = r.out.indexOf("\"columns\""), p = r.out.indexOf("\"parts\""),
                        t = r.out.indexOf("\"totals\"");
        // The order is checked on the raw text, because QJsonObject sorts its keys and would hide
        // the order in which the members were printed.
        QVERIFY(c >= 0 && c < p && p < t);
        // The tool prints the full value where the workbook holds 0.012346. The comma after the
        // last digit shows that nothing follows it.
        QVERIFY(r.out.contains("0.0123456789,"));
        QVERIFY(r.out.contains("\"total_setup\": 1.5\n"));

        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        const QJsonArray cols = o["columns"].toArray();
        QCOMPARE(cols.size(), 3);
        QCOMPARE(cols[0].toObject()["key"].toString(), QStringLiteral("r-asm"));
        QCOMPARE(cols[0].toObject()["name"].toString(), QStringLiteral("Assembly"));
        // The key and the name are separate: the last column keeps the internal key for "no
        // resource", while its name is the text shown to people.
        QCOMPARE(cols[2].toObject()["key"].toString(), NO_RESOURCE_KEY);
        QCOMPARE(cols[2].toObject()["name"].toString(), QStringLiteral("(No Resource)"));
        const QJsonArray parts = o["parts"].toArray();
        QCOMPARE(parts.size(), 4);
        const QJsonObject p2 = parts[1].toObject();
        QCOMPARE(p2["label"].toString(), QStringLiteral("P-002  (Rev B)"));
        // Zeros are printed in the arrays, so each position matches the column at the same index.
        // Leaving them out would shift the figures.
        QCOMPARE(p2["proc"].toArray(), QJsonArray({ 0.0, 0.04, 0.0 }));
        QCOMPARE(p2["setup"].toArray(), QJsonArray({ 0.0, 1.0, 0.0 }));
        QCOMPARE(p2["total_proc"].toDouble(), 0.04);
        const QJsonObject tot = o["totals"].toObject();
        QCOMPARE(tot["proc"].toArray()[0].toDouble(), 0.01 + 0.02 + 0.0123456789);
        QCOMPARE(tot["total_setup"].toDouble(), 1.5);
    }

    void cli_writes_workbook()
    {
        StoreFile f;
        fill_summary_project(f.s());
        test::autosave(f.s());
        const QString out = f.dir.filePath(QStringLiteral("cli.xlsx"));
        QCOMPARE(cli({ QStringLiteral("summary"), f.path, QStringLiteral("--xlsx"), out }).code, 0);
        const SheetRows rows = read_active_sheet(out);
        // Four parts and the total, read without the header, so P-004 is at index 3.
        QCOMPARE(rows.rows.size(), std::size_t(5));
        check_figures(rows.rows[3], "P-004", { 0.012346, E, E, 0.012346, E, E, E, E });

        const Run bad = cli({ QStringLiteral("summary"), f.path, QStringLiteral("--xlsx"),
            f.dir.filePath(QStringLiteral("nowhere/cli.xlsx")) });
        // Exit code 1 means that a well-formed command could not be carried out, and the message
        // names the path. Code 2, checked at the end, means a command line with a missing
        // argument.
        QCOMPARE(bad.code, 1);
        QVERIFY2(bad.err.contains("nowhere"), bad.err.constData());

        StoreFile empty;
        // The project can be read but has no parts, so it fails the condition that
        // summary_exportable() tests.
        const Run nothing = cli({ QStringLiteral("summary"), empty.path, QStringLiteral("--xlsx"), out });
        QCOMPARE(nothing.code, 1);
        QVERIFY(nothing.err.startsWith("There is nothing to export yet."));
        QCOMPARE(cli({ QStringLiteral("summary") }).code, 2);
        QCOMPARE(cli({ QStringLiteral("summary"), f.path, QStringLiteral("--xlsx") }).code, 2);
    }

    // The line workbook read back with our reader: every figure, station and task as the line's
    // one computation has it, rounded as the summary rounds; a line never balanced (or one that
    // gained a task) keeps its station figures empty and lists its tasks on no station.
    void line_workbook_reads_back_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<QStringList>>("stations");
        // Every task of the line is on a station here, so the station figures must be filled in.
        QTest::newRow("balanced, a relation naming a task gone")
            << QStringLiteral("Pair") << QList<QStringList> { { "v1" }, { "v2", "w1" } };
        QTest::newRow("never balanced") << QStringLiteral("Pair") << QList<QStringList> {};
        // The stations name two tasks while the line has one more, so it counts as not balanced.
        QTest::newRow("a task gained since, by the takt, two parts")
            << QStringLiteral("Mixed") << QList<QStringList> { { "v1" }, { "v2" } };
    }
    void line_workbook_reads_back()
    {
        QFETCH(QString, line);
        QFETCH(QList<QStringList>, stations);
        test::ProjectFile f(QStringLiteral("line.tmu"), kLineFile);
        // Points into the project's own records, so the stations set below are part of the project
        // that both the computation and the export read.
        Linea *l = nullptr;
        for (Linea &each : f.records().lineas)
            if (each.nombre == line)
                l = &each;
        QVERIFY(l);
        // Must come before line_figures() and the export. Both have to see the same stations, or
        // the expected values would not belong to the workbook.
        l->asignacion = pair_stations(stations);
        // The expected values come from the same computation that the workbook presents. This test
        // therefore checks that the figures arrive complete, in the right cells and rounded, not
        // that the balancing arithmetic is right.
        const LineFigures fig = line_figures(*l, f.s());
        const QString file = f.dir.filePath(line_workbook_file_name(*l));
        const LineWorkbookResult r = write_line_workbook(f.s(), *l, file);
        QCOMPARE(r.stations, int(fig.stations.size()));
        QCOMPARE(r.tasks, int(fig.tasks.tasks.size()));
        QCOMPARE(f.s().data_version(), 0);

        XlsxReader reader(file);
        QCOMPARE(reader.sheet_names(),
            QStringList(
                { QStringLiteral("Line Figures"), QStringLiteral("Stations"), QStringLiteral("Tasks") }));
        QCOMPARE(reader.active_sheet(), 0);
        // The station list is empty for a line never balanced and for one that gained a task; this
        // decides below whether the station figures must be filled or empty.
        const bool balanced = !fig.stations.empty();
        const SheetRows figures = reader.read_sheet(0, 1);
        QCOMPARE(texts(figures.rows[0]), QStringList({ "FIGURE", "VALUE", "UNIT" }));
        QHash<QString, CellValue> by_label;
        QStringList gone;
        for (std::size_t i = 1; i < figures.rows.size(); ++i) {
            const QString label = cell(figures.rows[i], 0).text();
            // This label can occur on several rows, and a hash would keep only the last of them.
            // The values are gathered in a list, which also keeps their order for the comparison.
            if (label == QLatin1String("No longer in the project"))
                gone << cell(figures.rows[i], 1).text();
            else
                by_label.insert(label, cell(figures.rows[i], 1));
        }
        QCOMPARE(gone, fig.tasks.gone);
        QCOMPARE(by_label.value("Line"), CellValue(line));
        CHECK_NUMBER(by_label.value("Demand per day"), l->demanda_dia);
        // The record gives seconds and the sheet shows minutes.
        CHECK_NUMBER(by_label.value("Working time per day"), l->available_seconds() / 60);
        CHECK_NUMBER(by_label.value("Takt time"), fig.takt);
        CHECK_NUMBER(by_label.value("Theoretical minimum"), fig.theoretical_min);
        CHECK_NUMBER(by_label.value("Total work"), fig.work);
        CHECK_NUMBER(by_label.value("Tasks on no station"), double(fig.unassigned.size()));
        // A limit of zero or less means that none is set, and the sheet shows it as an empty value
        // instead of 0.
        if (fig.station_limit > 0)
            CHECK_NUMBER(by_label.value("Station limit"), fig.station_limit);
        else
            QVERIFY(by_label.value("Station limit").is_empty());
        const char *station_figures[] = { "Stations", "Cycle", "Pace (load and idle against it)",
            "Line efficiency", "Balance delay", "Smoothness index" };
        // Paired by index with the labels above, so both arrays must change together. Efficiency
        // and balance delay are held as fractions and shown as percentages: 0.85 appears as 85.
        const double values[] = { double(fig.stations.size()), fig.cycle, fig.pace, fig.efficiency * 100,
            fig.balance_delay * 100, fig.smoothness };
        for (std::size_t i = 0; i < std::size(values); ++i) {
            const CellValue c = by_label.value(QLatin1String(station_figures[i]));
            if (balanced)
                CHECK_NUMBER(c, values[i]);
            else
                QVERIFY2(c.is_empty(), station_figures[i]);
        }

        const SheetRows st = reader.read_sheet(1, 1);
        QCOMPARE(texts(st.rows[0]),
            QStringList({ "STATION", "TASKS", "TIME (s)", "LOAD (%)", "IDLE (s)", "ABOVE THE TAKT" }));
        // One row for each station below the header. Without stations the sheet holds the header
        // alone.
        QCOMPARE(st.rows.size(), fig.stations.size() + 1);
        for (std::size_t s = 0; s < fig.stations.size(); ++s) {
            const std::vector<CellValue> &row = st.rows[s + 1];
            const StationLoad &load = fig.stations[s];
            CHECK_NUMBER(cell(row, 0), double(s + 1));
            CHECK_NUMBER(cell(row, 1), double(load.tasks.size()));
            CHECK_NUMBER(cell(row, 2), load.seconds);
            // The load is a fraction of the pace, so it is multiplied by 100 like the efficiency.
            CHECK_NUMBER(cell(row, 3), load.load * 100);
            CHECK_NUMBER(cell(row, 4), load.idle);
            QCOMPARE(cell(row, 5).text(), load.overloaded ? QStringLiteral("yes") : QString());
        }

        // Tasks by station, then those on no station; numbered as the line numbers them.
        const SheetRows tk = reader.read_sheet(2, 1);
        QCOMPARE(texts(tk.rows[0]), QStringList({ "STATION", "TASK", "PROCESS", "TMU", "SLOT", "SECONDS" }));
        // Rebuilds the expected row order as pairs. Stations count from 1 here, which leaves 0
        // free for tasks on no station; task numbers stay zero-based indexes into the line's task
        // list.
        std::vector<std::pair<int, int>> expected; // station (0: none), task
        for (std::size_t s = 0; s < fig.stations.size(); ++s)
            for (int t : fig.stations[s].tasks)
                expected.emplace_back(int(s) + 1, t);
        for (int t : fig.unassigned)
            expected.emplace_back(0, t);
        // The count has to match exactly, so a task that was dropped or listed twice is caught
        // even when the compared rows agree.
        QCOMPARE(tk.rows.size(), expected.size() + 1);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::vector<CellValue> &row = tk.rows[i + 1];
            const LineTask &task = fig.tasks.tasks[std::size_t(expected[i].second)];
            if (expected[i].first > 0)
                CHECK_NUMBER(cell(row, 0), expected[i].first);
            else
                QVERIFY(cell(row, 0).is_empty());
            // The sheet shows the task's index plus one, so the task at index 0 is number 1. The
            // number belongs to the line's list and does not depend on the row.
            CHECK_NUMBER(cell(row, 1), expected[i].second + 1);
            QCOMPARE(cell(row, 2).text(), task.process);
            QCOMPARE(cell(row, 3).text(), task.tmu);
            QCOMPARE(cell(row, 4).text(), task.slot);
            CHECK_NUMBER(cell(row, 5), task.seconds);
        }
    }

    // Two ways for a write to fail: the folder does not exist, or it exists but takes no new
    // files.
    void line_workbook_to_unwritable_folder_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("missing folder") << QStringLiteral("missing/sub");
        QTest::newRow("no access") << QStringLiteral("locked");
    }
    void line_workbook_to_unwritable_folder()
    {
        QFETCH(QString, where);
        test::ProjectFile f(QStringLiteral("line.tmu"), kLineFile);
        QString folder = f.dir.filePath(where);
        if (where == QLatin1String("locked")) {
#ifdef Q_OS_WIN
            QSKIP("a folder's permission bits do not keep anyone from writing in it on Windows");
#else
            // Root writes into a folder without permissions; /proc takes no new files from anyone.
            if (::geteuid() == 0) {
                folder = QStringLiteral("/proc");
            } else {
                QDir().mkdir(folder);
                // Without the owner's write permission no file can be created in the folder, while
                // listing it still works for the check at the end.
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            }
#endif
        }
        const QString file = folder + QStringLiteral("/line.xlsx");
        try {
            write_line_workbook(f.s(), f.s().lineas().front(), file);
            QFAIL("the write succeeded");
        } catch (const XlsxError &e) {
            // The message shows the path with the platform's own separators, so the expected text
            // has to convert it in the same way.
            QVERIFY2(e.text().startsWith(
                         QStringLiteral("Could not save \"%1\"").arg(QDir::toNativeSeparators(file))),
                qPrintable(e.text()));
        }
        QVERIFY(!QFile::exists(file));
        // Gives the write permission back so that the temporary folder can be cleaned up. The
        // condition keeps this away from /proc, which lies outside the test's folder.
        if (folder.startsWith(f.dir.path()))
            QFile::setPermissions(
                folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A failed save must not leave a temporary file either. Names starting with a dot are
        // hidden on Unix, so the listing needs QDir::Hidden to see them.
        QCOMPARE(QDir(folder).entryList(
                     { QStringLiteral(".tmp_*"), QStringLiteral("*.xlsx") }, QDir::Files | QDir::Hidden),
            QStringList());
    }

    // balance --xlsx writes the line with the stations just found, and leaves the project alone.
    void cli_balance_writes_line_workbook()
    {
        QTemporaryDir dir;
        const QString project = dir.filePath(QStringLiteral("line.tmu"));
        QVERIFY(QFile::copy(kLineFile, project));
        // A copy takes over the permissions of its source, which may be read-only. With write
        // permission the tool could change the project, so finding it unchanged below means
        // something.
        QFile::setPermissions(project, QFile::ReadOwner | QFile::WriteOwner);
        // The lambda closes the file again before the tool starts to work on it.
        const QByteArray before = [&] {
            QFile in(project);
            return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        }();
        const QString out = dir.filePath(QStringLiteral("pair.xlsx"));
        const Run r
            = cli({ QStringLiteral("balance"), project, QStringLiteral("--line"), QStringLiteral("Pair"),
                QStringLiteral("--xlsx"), out, QStringLiteral("--time-limit"), QStringLiteral("5") });
        QCOMPARE(r.code, 0);
        // The tool prints one array of task numbers per station. They are compared with the
        // workbook, so the test depends only on both outputs agreeing and on two stations, not on
        // a particular split of the tasks.
        const QJsonArray assignment = QJsonDocument::fromJson(r.out).object()["assignment"].toArray();
        QCOMPARE(assignment.size(), 2);
        const SheetRows tasks = XlsxReader(out).read_sheet(2);
        // Runs on across the stations, because the sheet lists all tasks in one sequence. With
        // tasks { 1 } and { 2, 3 }, rows 0 to 2 would carry the stations 1, 2, 2.
        std::size_t at = 0;
        for (int s = 0; s < assignment.size(); ++s)
            for (const auto &t : assignment[s].toArray()) {
                QVERIFY(at < tasks.rows.size());
                QCOMPARE(cell(tasks.rows[at], 0).number(), double(s + 1));
                QCOMPARE(cell(tasks.rows[at], 1).number(), t.toDouble());
                ++at;
            }
        // No rows may be left over; a remaining one would be a task that was put on no station.
        QCOMPARE(at, tasks.rows.size());
        QFile after(project);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // Compares byte for byte, so even saving the same content in another form would fail.
        QCOMPARE(after.readAll(), before);

        const Run nowhere
            = cli({ QStringLiteral("balance"), project, QStringLiteral("--line"), QStringLiteral("Pair"),
                QStringLiteral("--xlsx"), dir.filePath(QStringLiteral("nowhere/pair.xlsx")) });
        QCOMPARE(nowhere.code, 1);
        // When the workbook cannot be written, the result is not printed either, so a script
        // cannot take the output for a success.
        QVERIFY(nowhere.out.isEmpty());
        QVERIFY2(nowhere.err.contains("Could not save"), nowhere.err.constData());
        // A workbook of a project's line only.
        QCOMPARE(cli({ QStringLiteral("balance"), QStringLiteral("--alb"),
                         QStringLiteral(TMU_TEST_DATA "/balance/JACKSON.IN2"), QStringLiteral("--cycle"),
                         QStringLiteral("10"), QStringLiteral("--xlsx"), out })
                     .code,
            2);
        // The option needs a file name after it; without one the command line is rejected with
        // code 2.
        QCOMPARE(cli({ QStringLiteral("balance"), project, QStringLiteral("--line"), QStringLiteral("Pair"),
                         QStringLiteral("--xlsx") })
                     .code,
            2);
    }

    void libreoffice_reads_the_export()
    {
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice.isEmpty())
            QSKIP("LibreOffice is not installed");
        StoreFile f;
        fill_summary_project(f.s());
        SummaryCache cache;
        const QString file = f.dir.filePath(QStringLiteral("lo.xlsx"));
        write_summary_workbook(f.s(), cache, file);
        QProcess p;
        p.setWorkingDirectory(f.dir.path());
        // A profile inside the test's folder keeps the conversion apart from the user's settings
        // and from an instance that is already running.
        p.start(soffice,
            { QStringLiteral("-env:UserInstallation=file://") + f.dir.filePath(QStringLiteral("lo-profile")),
                QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("csv"),
                QStringLiteral("--outdir"), f.dir.path(), file });
        // A first start has to set up the new profile, so the limit is two minutes and not the 30
        // seconds given to tmu-cli.
        QVERIFY(p.waitForFinished(120000));
        QFile csv(f.dir.filePath(QStringLiteral("lo.csv")));
        // The converted file takes the workbook's base name, so lo.xlsx becomes lo.csv. If it is
        // missing, the converter's own error output is shown as the reason.
        QVERIFY2(csv.open(QIODevice::ReadOnly), qPrintable(QString::fromUtf8(p.readAllStandardError())));
        const QList<QByteArray> lines = csv.readAll().split('\n');
        QCOMPARE(lines[0].trimmed(),
            QByteArray("PART NO.,Assembly (PROC),Paint (PROC),(No Resource) (PROC),TOTAL PROC,"
                       "Assembly (SETUP),Paint (SETUP),(No Resource) (SETUP),TOTAL SETUP"));
        // Empty cells appear as nothing between two commas, so a cell holding 0 would be noticed
        // here. trimmed() removes a carriage return at the line's end but leaves trailing commas,
        // which the P-004 line relies on.
        QCOMPARE(lines[1].trimmed(), QByteArray("P-001,0.03,,0.05,0.08,0.5,,,0.5"));
        QCOMPARE(lines[4].trimmed(), QByteArray("P-004,0.012346,,,0.012346,,,,"));
        QCOMPARE(lines[5].trimmed(), QByteArray("TOTAL,0.042346,0.04,0.05,0.132346,0.5,1,,1.5"));
    }
};

// Nothing here needs a widget or a display, so a QCoreApplication is enough and the tests also run
// on a machine without a screen.
QTEST_GUILESS_MAIN(TestSummary)
#include "test_summary.moc"
