// The PDF standard sheets and project report, read back with pdftotext: every figure against the
// engine, pages and repeated headers, legibility of awkward texts, failed writes, tmu-cli report.
#include "fixture.h"
#include "support/store_access.h"

#include "balance/line_figures.h"
#include "exchange/summary_cache.h"
#include "model/errors.h"
#include "model/part_standard.h"
#include "model/text.h"
#include "project_generator.h"
#include "report/chart_axis.h"
#include "report/report.h"
#include "report/yamazumi.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace tmu;
using namespace analysis_test;

namespace {

// A fixed time makes the printed date predictable: the sheet must show "2026-03-04 05:06".
const QDateTime kPrinted(QDate(2026, 3, 4), QTime(5, 6));

// Options with a fixed project name, version and time, so that headers and footers can be compared
// word for word. The name "worked.tmu" does not depend on the file the store lives in; the reports
// made by the command show the real file name instead.
ReportOptions options(PaperSize paper = PaperSize::A4, bool sheets = false)
{
    ReportOptions o;
    o.paper = paper;
    o.project_name = QStringLiteral("worked.tmu");
    o.program_version = QStringLiteral("9.9");
    o.printed_at = kPrinted;
    o.sheets = sheets;
    return o;
}

// Runs a program to its end and returns its standard output only. A program that cannot be
// started, or that takes over two minutes, ends the whole test program through qFatal. The exit
// code is handed over when asked for; otherwise a failing program shows only in its output.
QByteArray run(const QString &program, const QStringList &args, int *code = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000))
        qFatal("%s did not finish", qPrintable(program));
    if (code)
        *code = p.exitCode();
    return p.readAllStandardOutput();
}

// The file is a PDF of `pages` pages, counted from its page objects without poppler; with
// `fonts`, its text is set in embedded fonts (a platform that finds no fonts prints empty boxes).
void verify_written(const QString &pdf, int pages, bool fonts = false)
{
    QFile f(pdf);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(pdf));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    // The lookahead keeps the page tree out of the count: "/Type /Page" followed by a line break
    // matches, "/Type /Pages" does not. Reading the bytes as Latin-1 turns each byte into one
    // character, so binary streams in the file cannot upset the search.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![A-Za-z])"));
    QCOMPARE(int(QString::fromLatin1(bytes).count(page)), pages);
    if (fonts)
        QVERIFY(bytes.contains("/FontFile2"));
}

// Poppler's programs are Linux programs, which a Windows test cannot start: there the file is
// checked as written and the reading back is skipped.
#ifdef Q_OS_WIN
constexpr bool kCanReadBack = false;
#else
constexpr bool kCanReadBack = true;
#endif
constexpr const char *kNoReadBack = "reading a PDF back needs poppler's pdftotext, which Windows cannot run";

// This has to be a macro, because both the return and QSKIP must leave the test function itself. A
// failed check inside verify_written returns only from that helper, so the failure is asked for
// here before going on. Code after the macro may count on poppler being usable on the platform.
// The extra arguments are the page count and, if wanted, the font check.
#define VERIFY_WRITTEN_THEN_READ(pdf, ...)                                                                   \
    do {                                                                                                     \
        verify_written(pdf, __VA_ARGS__);                                                                    \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
        if (!kCanReadBack)                                                                                   \
            QSKIP(kNoReadBack);                                                                              \
    } while (false)

// The text of every page, blanks collapsed, in pdftotext's layout order.
QStringList page_texts(const QString &pdf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        qFatal("pdftotext is missing: scripts/setup installs poppler-utils");
    QString all = QString::fromUtf8(run(QStringLiteral("pdftotext"),
        { QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
            QStringLiteral("-") }));
    // A form feed ends every page, the last one too, so "a\fb\f" splits into three pieces. The
    // blank last piece is dropped, so that the size of the list can be compared with the page
    // count of the report.
    QStringList pages = all.split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    for (QString &p : pages) {
        // "÷ 4" and "÷4" are made the same, since the layout mode may put a blank after the sign.
        // The lines are simplified one by one and joined again with line breaks, because several
        // tests search for a line break plus a row to be sure they match at the start of a line.
        QStringList lines = p.replace(QStringLiteral("÷ "), QStringLiteral("÷")).split(QLatin1Char('\n'));
        for (QString &l : lines)
            l = l.simplified();
        p = lines.join(QLatin1Char('\n'));
    }
    return pages;
}

// "595 x 842": the size of a page in points, the first one unless told.
QString page_size(const QString &pdf, int page = 1)
{
    const QString n = QString::number(page);
    // Both the first and the last page are set to the one wanted, so pdfinfo prints a size line
    // for that page alone. If the pattern finds nothing the result is empty, and the caller's
    // comparison fails.
    const QString info = QString::fromUtf8(
        run(QStringLiteral("pdfinfo"), { QStringLiteral("-f"), n, QStringLiteral("-l"), n, pdf }));
    const auto m
        = QRegularExpression(QStringLiteral("Page\\s+%1 size:\\s+([0-9.]+ x [0-9.]+)").arg(n)).match(info);
    return m.captured(1);
}

// A word with its page, counted from 1, and its rectangle in points, with y growing downwards. The
// word is the raw text between the tags and serves only to name the pair in a failure message.
struct Box {
    int page;
    QRectF r;
    QString word;
};

// Every word's box, from pdftotext -bbox.
std::vector<Box> word_boxes(const QString &pdf)
{
    const QString html = QString::fromUtf8(run(QStringLiteral("pdftotext"),
        { QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
            QStringLiteral("-") }));
    std::vector<Box> boxes;
    int page = 0;
    // One pattern matches both page starts and words, so a single pass over the output meets them
    // in order and can give each word the page counted so far. The blank after "<page" keeps other
    // tags that begin alike from being counted.
    static const QRegularExpression re(
        QStringLiteral("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                       "yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        boxes.push_back(
            { page, QRectF(QPointF(x0, y0), QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                m.captured(5) });
    }
    return boxes;
}

// The first pair of words that overlap on a page (other than the given ones), or "".
QString overlap(const std::vector<Box> &boxes, const QSet<int> &skip_pages)
{
    // Compares each word with the later ones of its page. The inner loop stops at the first box of
    // another page, so the boxes must be grouped by page, as word_boxes delivers them. Pages in
    // skip_pages are counted from 1, like Box::page.
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size() && boxes[j].page == boxes[i].page; ++j) {
            if (skip_pages.contains(boxes[i].page))
                break;
            // A little slack: glyph boxes of neighbouring lines touch.
            const QRectF a = boxes[i].r.adjusted(0.4, 0.8, -0.4, -0.8),
                         b = boxes[j].r.adjusted(0.4, 0.8, -0.4, -0.8);
            if (a.intersects(b))
                return QStringLiteral("page %1: \"%2\" and \"%3\"")
                    .arg(boxes[i].page)
                    .arg(boxes[i].word, boxes[j].word);
        }
    return QString();
}

// The expected text must have its blanks collapsed, as page_texts returns the pages. A failure
// returns from this helper only, so the calling test is marked as failed but goes on and can
// report further texts.
void verify_contains(const QString &text, const QString &expected)
{
    QVERIFY2(
        text.contains(expected), qPrintable(QStringLiteral("missing \"%1\" in:\n%2").arg(expected, text)));
}

// The worked example: Screw (M4 0.01, M6 0.02), a setup TMU (Std 0.5), a divisor TMU (Box 0.2);
// 10 % on every process and -5 % on another one; the part counts M4 3, M6 1, Std 1, Box 4.
NumeroParte &worked_example(DataStore &s, double cantidad)
{
    test::records(s).recursos.push_back({ QStringLiteral("r-a"), QStringLiteral("Line A"), QString() });
    Area &a = add_area(s, QStringLiteral("a-asm"), QStringLiteral("Assembly"), { QStringLiteral("r-a") });
    add_tmu(a, QStringLiteral("t-screw"), QStringLiteral("Screw"),
        { QStringLiteral("M4"), QStringLiteral("M6") });
    // The last two arguments of add_tmu mark a setup TMU and a divisor TMU. The labor of a setup
    // TMU is summed apart from the process labor, and that of a divisor TMU is divided by its
    // count instead of multiplied.
    add_tmu(a, QStringLiteral("t-setup"), QStringLiteral("Setup"), { QStringLiteral("Std") }, true);
    add_tmu(a, QStringLiteral("t-pack"), QStringLiteral("Pack"), { QStringLiteral("Box") }, false, true);
    add_area(s, QStringLiteral("a-paint"), QStringLiteral("Painting"), { QStringLiteral("r-a") });
    add_labor(s, QStringLiteral("a-asm"), QStringLiteral("t-screw"), QStringLiteral("M4"), 0.01);
    add_labor(s, QStringLiteral("a-asm"), QStringLiteral("t-screw"), QStringLiteral("M6"), 0.02);
    add_labor(s, QStringLiteral("a-asm"), QStringLiteral("t-setup"), QStringLiteral("Std"), 0.5);
    add_labor(s, QStringLiteral("a-asm"), QStringLiteral("t-pack"), QStringLiteral("Box"), 0.2);
    add_factor(s, QStringLiteral("Everything"), 10);
    // This factor applies to Painting only, which the part does not pass through. The sheet must
    // therefore leave it out, and the multiplier stays at 1.10.
    add_factor(s, QStringLiteral("Paint only"), -5, { QStringLiteral("a-paint") });
    NumeroParte &p = add_parte(s, QStringLiteral("p-wx"), QStringLiteral("WX-100"), QStringLiteral("C"),
        QStringLiteral("Worked example bracket"));
    p.familia = QStringLiteral("Brackets");
    // The counts are for one assembly; cantidad scales them, so with 2 the sheet shows 6, 2, 2 and
    // 8.
    slot(p, QStringLiteral("a-asm"), QStringLiteral("r-a"),
        { { QStringLiteral("t-screw"), QStringLiteral("M4"), 3 },
            { QStringLiteral("t-screw"), QStringLiteral("M6"), 1 },
            { QStringLiteral("t-setup"), QStringLiteral("Std"), 1 },
            { QStringLiteral("t-pack"), QStringLiteral("Box"), 4 } },
        cantidad);
    return p;
}

// The tasks of tests/data/balance/line.tmu: Weld's Tack (9 s) and Seam (14.4 s) under Cell 1, Pack's
// Box (3.6 s) without a resource.
LineaTarea line_task(const QString &name)
{
    // Maps a task name used in the test rows to the key the line stores. Any name other than Tack
    // and Seam gives the key of Box.
    if (name == QLatin1String("Tack"))
        return { QStringLiteral("a1"), QStringLiteral("v1"), QStringLiteral("r1") };
    if (name == QLatin1String("Seam"))
        return { QStringLiteral("a1"), QStringLiteral("v2"), QStringLiteral("r1") };
    return { QStringLiteral("a2"), QStringLiteral("w1"), NO_RESOURCE_KEY };
}

// Looks for the exact name and returns null when there is none. The pointer goes into the store's
// own list, so adding a line later may leave it dangling: lineReport adds its extra line first and
// looks up afterwards.
Linea *line_named(DataStore &s, const QString &name)
{
    for (Linea &l : test::records(s).lineas)
        if (l.nombre == name)
            return &l;
    return nullptr;
}

// A line on the part with the most tasks of a generated project, its stations filled in task
// order up to a takt that needs about `stations` of them.
Linea long_line(const DataStore &s, int stations)
{
    const bench::LargestPartLine largest = bench::largest_part_line(s, QStringLiteral("Long"));
    Linea line = largest.line;
    const LineTasks &tasks = largest.tasks;
    // The takt is never shorter than the longest task, so a single task cannot overload a station.
    // When that limit decides, or when tasks leave gaps, the number of stations differs from the
    // one asked for, which is why the callers read the real number from the figures.
    const double takt = std::max(largest.longest, largest.work / stations);
    // Takt is the available time divided by the demand, so the demand is worked back from the takt
    // wanted. With 28800 s a day and a takt of 60 s it would be 480 pieces.
    line.demanda_dia = line.available_seconds() / takt;
    balance::Stations st(1);
    double load = 0;
    for (std::size_t t = 0; t < tasks.tasks.size(); ++t) {
        const double time = tasks.problem.times[t];
        // Opens a new station when the next task no longer fits: with a takt of 10 s, times of 6,
        // 3 and 4 s give one station of 9 s and one of 4 s. The check for an empty station keeps a
        // rounding difference on a task as long as the takt from leaving a station without tasks.
        if (load + time > line.takt_seconds() && !st.back().empty()) {
            st.emplace_back();
            load = 0;
        }
        st.back().push_back(int(t));
        load += time;
    }
    // The stations hold positions in the task list, which mean something only together with this
    // list. The line stores keys instead, so they are translated before it is returned.
    line.asignacion = station_keys(tasks, st);
    return line;
}

} // namespace

// QTest runs a test once for each row its _data slot adds, and QFETCH takes the columns by name,
// so a column and the variable fetching it must be spelled alike. Tests that need a project build
// their own, so none depends on what another one left behind.
class TestReport : public QObject {
    Q_OBJECT
private slots:
    void workedExampleSheet_data();
    void workedExampleSheet();
    void sheetShowsTheStandardsFigures();
    void linesAddUpToTheEngine();
    void largeReportPagesAndHeaders();
    void reportWithSheetsNumbersEveryPage();
    void awkwardTextsStayLegible();
    void failedWriteLeavesNothing_data();
    void failedWriteLeavesNothing();
    void fullDiskKeepsTheOldFile();
    void cliReport_data();
    void cliReport();
    void cliReportOfSomeParts_data();
    void cliReportOfSomeParts();
    void chartAxisTicks_data();
    void chartAxisTicks();
    void lineReport_data();
    void lineReport();
    void longLineReportContinues();
    void stationChartMatchesTheFigures();
    void cliLineReport_data();
    void cliLineReport();
};

void TestReport::workedExampleSheet_data()
{
    QTest::addColumn<double>("cantidad");
    QTest::addColumn<int>("paper");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QStringList>("lines");
    // Process labor is printed in minutes and setup in hours. M4 gives 3 × 0.01 h = 1.8 min, M6 1
    // × 0.02 h = 1.2 min and Box 0.2 h ÷ 4 = 3.0 min, together 6.0. The 10 % factor makes that 6.6
    // and the setup 0.55. The rate is 60 / 6.6 = 9.09 pieces per hour; setup does not enter it.
    QTest::newRow("cantidad 1, A4") << 1.0 << int(PaperSize::A4) << QStringLiteral("595 x 842")
                                    << QStringList { QStringLiteral("Screw M4 3 0.01000000 1.8000"),
                                           QStringLiteral("M6 1 0.02000000 1.2000"),
                                           QStringLiteral("Setup [setup] Std 1 0.50000000 0.5000"),
                                           QStringLiteral("Pack Box ÷4 0.20000000 3.0000"),
                                           QStringLiteral("Sum before factors 6.0000 0.5000"),
                                           QStringLiteral("Process result Rate 9.09 Pcs/hr 6.6000 0.5500"),
                                           QStringLiteral("Line A Assembly 6.6000 0.5500 9.09"),
                                           QStringLiteral("TOTAL 6.6000 0.5500 9.09"),
                                           QStringLiteral("Quantity 1"),
                                           QStringLiteral("6.6000 0.5500 9.09") };
    // Doubling the quantity doubles the multiplied labor but halves the divided one: 3.6 + 2.4 +
    // 1.5 = 7.5 min, and 8.25 with the factor. Setup becomes 1.0 h and then 1.1 h, and the rate
    // falls to 60 / 8.25 = 7.27.
    QTest::newRow("cantidad 2, Letter")
        << 2.0 << int(PaperSize::Letter) << QStringLiteral("612 x 792")
        << QStringList { QStringLiteral("Screw M4 6 0.01000000 3.6000"),
               QStringLiteral("M6 2 0.02000000 2.4000"),
               QStringLiteral("Setup [setup] Std 2 0.50000000 1.0000"),
               QStringLiteral("Pack Box ÷8 0.20000000 1.5000"),
               QStringLiteral("Sum before factors 7.5000 1.0000"),
               QStringLiteral("Process result Rate 7.27 Pcs/hr 8.2500 1.1000"),
               QStringLiteral("Line A Assembly 8.2500 1.1000 7.27"),
               QStringLiteral("TOTAL 8.2500 1.1000 7.27"), QStringLiteral("Quantity 2") };
}

void TestReport::workedExampleSheet()
{
    QFETCH(double, cantidad);
    QFETCH(int, paper);
    QFETCH(QString, size);
    QFETCH(QStringList, lines);
    StoreFile f;
    // The reference points into the store's list of parts, so no part may be added while the test
    // still uses it.
    const NumeroParte &p = worked_example(f.s(), cantidad);
    const QString pdf = f.dir.filePath(QStringLiteral("wx.pdf"));
    const ReportResult r = write_standard_sheet(f.s(), p, pdf, options(PaperSize(paper)));
    QCOMPARE(r.pages, 1);
    VERIFY_WRITTEN_THEN_READ(pdf, 1);
    const QStringList pages = page_texts(pdf);
    QCOMPARE(pages.size(), 1);
    QCOMPARE(page_size(pdf), size);
    const QString &t = pages[0];

    for (const QString &s : { QStringLiteral("LABOR STANDARD SHEET"), QStringLiteral("worked.tmu"),
             QStringLiteral("WX-100"), QStringLiteral("Brackets"), QStringLiteral("Worked example bracket"),
             QStringLiteral("2026-03-04 05:06"), QStringLiteral("Norvanta TMU Software 9.9"),
             QStringLiteral("Factor: Everything 10.00%"), QStringLiteral("Factor multiplier ×1.100000"),
             QStringLiteral("Prepared by"), QStringLiteral("Approved by"), QStringLiteral("Date"),
             QStringLiteral("worked.tmu · WX-100 (Rev C) Page 1 of 1") })
        verify_contains(t, s);
    for (const QString &s : lines)
        verify_contains(t, s);
    // Painting is not in the part's route, so its factor must appear neither by name nor by value.
    QVERIFY(!t.contains(QStringLiteral("Paint only")));
    QVERIFY(!t.contains(QStringLiteral("-5.00%")));

    // Every figure of the engine, in the standards view's formats.
    const PartStandard ps = part_standard(p, f.s());
    // One process under one resource gives exactly one result, so begin() below is the slot of
    // Assembly under Line A.
    QCOMPARE(ps.results.size(), std::size_t(1));
    const LaborResult &res = ps.results.begin()->second;
    const QString figures
        = fmt_figure(res.labor_proceso * 60, 4) + QLatin1Char(' ') + fmt_figure(res.labor_setup, 4);
    // The engine keeps labor in hours. Process labor is multiplied by 60 for the sheet, 0.11 h
    // becoming 6.6000, while setup is printed as it stands.
    verify_contains(
        t, QStringLiteral("Rate ") + fmt_figure(res.rate, 2) + QStringLiteral(" Pcs/hr ") + figures);
    verify_contains(t, QStringLiteral("Assembly · Line A ") + fmt_figure(res.labor_proceso * 60, 4));
    // The 2 is the number of processes in the project, Assembly and Painting, whether or not the
    // part uses them. The status is simplified because the page text has its blanks collapsed too.
    verify_contains(t, part_standard_status(ps, 2).simplified());
}

void TestReport::sheetShowsTheStandardsFigures()
{
    // Groups of several processes, a process under two resources, an inactive route, a revision.
    StoreFile f;
    fill_summary_project(f.s());
    for (const NumeroParte &p : f.s().partes()) {
        const QString pdf = f.dir.filePath(p.id + QStringLiteral(".pdf"));
        const ReportResult r = write_standard_sheet(f.s(), p, pdf, options());
        // The number of pages differs from part to part, so the file is checked against what the
        // writer itself reported. A failure in the helper does not leave this loop, hence the
        // question that follows.
        verify_written(pdf, r.pages);
        if (QTest::currentTestFailed())
            return;
        // Goes on to the next part instead of skipping, so every sheet is still written and its
        // pages counted where it cannot be read back. The skip is reported once, after the loop.
        if (!kCanReadBack)
            continue;
        const QString t = page_texts(pdf).join(QLatin1Char('\n'));
        const PartStandard ps = part_standard(p, f.s());
        verify_contains(t, part_standard_status(ps, int(f.s().areas().size())).simplified());
        verify_contains(t,
            QStringLiteral("TOTAL %1 %2 %3")
                .arg(fmt_figure(ps.total_proceso * 60, 4), fmt_figure(ps.total_setup, 4),
                    fmt_figure(ps.total_rate, 2)));
        verify_contains(t, QStringLiteral("worked.tmu · ") + parte_key_label(p).simplified());
        for (const auto &[k, r] : ps.results)
            verify_contains(t,
                QStringLiteral("Process result Rate %1 Pcs/hr %2 %3")
                    .arg(fmt_figure(r.rate, 2), fmt_figure(r.labor_proceso * 60, 4),
                        fmt_figure(r.labor_setup, 4)));
        // A part without a route has no results, so the loop above checked nothing for it. Its
        // table must show one row that says so, with dashes in place of figures.
        if (ps.groups.empty())
            verify_contains(t, QStringLiteral("No processes in route — — —"));
    }
    if (!kCanReadBack)
        QSKIP(kNoReadBack);
}

void TestReport::linesAddUpToTheEngine()
{
    // The printed lines of every slot, summed and times the factor, are the engine's figures to
    // the last bit: the sheet and the standards cannot disagree.
    StoreFile f;
    bench::GeneratorSize size;
    size.parts = 300;
    test::records(f.s()) = bench::generate_project(size);
    // The context is built once from the store and used for all parts, so the engine's results and
    // the printed lines start from the same factors and labor values.
    const EngineContext ctx(f.s());
    int lines_seen = 0;
    for (const NumeroParte &p : f.s().partes()) {
        const LaborResults results = calcular_estandar_parte(p, ctx);
        for (const auto &[k, r] : results) {
            // Results are keyed by process id and resource id. The context's entry for the process
            // supplies the factor and what labor_lines needs; a result whose process has no entry
            // fails the test.
            const EngineContext::AreaInfo *info = nullptr;
            for (const auto &a : ctx.areas())
                if (a.area->id == k.first)
                    info = &a;
            QVERIFY(info);
            double proc = 0, setup = 0;
            // The lines hold labor before factors. They are added in the order they come, process
            // and setup apart, because adding doubles in another order can change the last bit.
            for (const LaborLine &l : labor_lines(*p.areas.get(k.first)->get(k.second), *info)) {
                (l.setup ? setup : proc) += l.labor;
                ++lines_seen;
            }
            // Exact equality: QCOMPARE on doubles would forgive a different order of summing.
            QVERIFY(proc * info->factor == r.labor_proceso);
            // The factor multiplies the finished sum. Multiplying every line and adding afterwards
            // may round differently, and this comparison allows no difference. The base figure in
            // the next check is process plus setup before the factor.
            QVERIFY(setup * info->factor == r.labor_setup);
            QVERIFY(proc + setup == r.labor_base);
        }
    }
    // Without lines the loops above would pass without having compared anything, so a good number
    // of them is demanded.
    QVERIFY(lines_seen > 1000);
}

void TestReport::largeReportPagesAndHeaders()
{
    StoreFile f;
    // The generator's default size is used as it is; the report must then count 2000 parts.
    bench::GeneratorSize size;
    test::records(f.s()) = bench::generate_project(size);
    SummaryCache cache;
    const QString pdf = f.dir.filePath(QStringLiteral("large.pdf"));
    const ReportResult r = write_project_report(f.s(), cache, pdf, options());
    QCOMPARE(r.parts, 2000);
    VERIFY_WRITTEN_THEN_READ(pdf, r.pages);
    const QStringList pages = page_texts(pdf);
    QCOMPARE(pages.size(), r.pages);
    // The options ask for A4, and the summary table turns it to landscape, 842 points wide.
    QCOMPARE(page_size(pdf), QStringLiteral("842 x 595"));
    // Makes sure the table really runs over many pages, so that the check for repeated header rows
    // means something.
    QVERIFY(r.pages > 40);
    // Every summary page repeats the header rows; the last page is the chart.
    for (int i = 0; i < r.pages; ++i) {
        const QString &t = pages[i];
        verify_contains(t, QStringLiteral("Page %1 of %2").arg(i + 1).arg(r.pages));
        if (i + 1 < r.pages) {
            verify_contains(t, QStringLiteral("PROCESS LABOR SETUP LABOR"));
            verify_contains(t, QStringLiteral("PART NO."));
        }
    }
    verify_contains(pages.last(), QStringLiteral("TOP 20 PARTS BY TOTAL PROCESS LABOR (PARETO)"));
    // Every part's row, in order, with its figures; the total row at the end.
    const SummaryFigures fig = summary_figures(f.s(), cache);
    // The chart page is left out because it is no part of the table: text found there must not
    // count as a row.
    const QString all = pages.mid(0, r.pages - 1).join(QLatin1Char('\n'));
    // The search for each row starts behind the one before, so a row that is absent or out of
    // order fails. The line break in front ties the match to the start of a line, so a part number
    // inside some longer text does not count.
    qsizetype at = 0;
    for (const SummaryRow &row : fig.rows) {
        QString line = row.label.simplified();
        for (double v : row.proc)
            line += QLatin1Char(' ') + fmt_figure(v, 4);
        line += QLatin1Char(' ') + fmt_figure(row.total_proc, 4);
        const qsizetype next = all.indexOf(QLatin1Char('\n') + line, at);
        QVERIFY2(next >= 0, qPrintable(line));
        at = next + 1;
    }
    // Only the text after the last part's row is searched, so the totals must stand at the end of
    // the table.
    verify_contains(all.mid(at), QStringLiteral("TOTAL"));
    verify_contains(all.mid(at), fmt_figure(fig.total_proc, 4) + QLatin1Char(' '));
    verify_contains(all.mid(at), fmt_figure(fig.total_setup, 4));
}

void TestReport::reportWithSheetsNumbersEveryPage()
{
    StoreFile f;
    bench::GeneratorSize size;
    size.parts = 12;
    // Six processes for each part make some sheets longer than one page, which the check for
    // continued sheets at the end relies on.
    size.active_slots_per_part = 6;
    test::records(f.s()) = bench::generate_project(size);
    SummaryCache cache;
    const QString pdf = f.dir.filePath(QStringLiteral("sheets.pdf"));
    ReportOptions o = options(PaperSize::A4, true);
    // The progress only grows, and ends where it said it would.
    std::vector<std::pair<qint64, qint64>> told;
    // Records every call and returns true each time, so the report runs to its end and the whole
    // series can be examined.
    o.progress = [&](qint64 done, qint64 total) {
        told.emplace_back(done, total);
        return true;
    };
    const ReportResult r = write_project_report(f.s(), cache, pdf, o);
    // Twelve sheets must give more than 24 calls, that is, more than two for each part on average.
    // The loop then wants one unchanging total and a count that grows strictly, so the same
    // progress is not told twice.
    QVERIFY(told.size() > 24);
    for (std::size_t i = 0; i < told.size(); ++i) {
        QCOMPARE(told[i].second, told.back().second);
        QVERIFY(i == 0 || told[i].first > told[i - 1].first);
    }
    QCOMPARE(told.front().first, qint64(0));
    QCOMPARE(told.back().first, told.back().second);
    VERIFY_WRITTEN_THEN_READ(pdf, r.pages);
    const QStringList pages = page_texts(pdf);
    QCOMPARE(pages.size(), r.pages);
    int sheets = 0, continued = 0;
    for (int i = 0; i < r.pages; ++i) {
        const QString &t = pages[i];
        verify_contains(t, QStringLiteral("Page %1 of %2").arg(i + 1).arg(r.pages));
        if (!t.contains(QStringLiteral("LABOR STANDARD SHEET")))
            continue;
        // "PART NUMBER" stands on the first page of a sheet only, so counting it counts sheets. A
        // sheet page without it continues the one before.
        if (t.contains(QStringLiteral("PART NUMBER"))) {
            ++sheets;
            continue;
        }
        // A continued sheet with TMU lines carries the detail table's header again.
        if (t.contains(QStringLiteral(" Variant "))) {
            // The test for " Variant " is case-sensitive and finds the generated variant names,
            // not the header in capitals. So a page counts as continued when it holds detail rows,
            // and the header is then demanded separately.
            ++continued;
            verify_contains(t, QStringLiteral("TMU VARIANT COUNT"));
        }
    }
    QCOMPARE(sheets, 12);
    QVERIFY(continued > 0);
    // The summary and the chart are landscape, the sheets portrait.
    QCOMPARE(page_size(pdf), QStringLiteral("842 x 595"));
    // The last page belongs to a sheet, since the sheets follow the summary and the chart. It is
    // upright although the first page is landscape.
    QCOMPARE(page_size(pdf, r.pages), QStringLiteral("595 x 842"));
}

void TestReport::awkwardTextsStayLegible()
{
    StoreFile f;
    DataStore &s = f.s();
    // The piece is 24 characters long with its blank, so 13 of them make 312, cut to 300. The cut
    // falls inside a word. The check after it guards the length if the text is ever edited.
    const QString long_text = QString(QStringLiteral("Longwordwithoutanybreak ")).repeated(13).left(300);
    QCOMPARE(long_text.size(), 300);
    test::records(s).recursos.push_back({ QStringLiteral("r-he"), QStringLiteral("מחלקת ריתוך"), QString() });
    test::records(s).recursos.push_back({ QStringLiteral("r-long"), long_text, QString() });
    Area &ar
        = add_area(s, QStringLiteral("a-ar"), QStringLiteral("اللحام النقطي"), { QStringLiteral("r-he") });
    add_tmu(ar, QStringLiteral("t-ar"), QStringLiteral("焊接工序"), { QStringLiteral("標準") });
    add_labor(s, QStringLiteral("a-ar"), QStringLiteral("t-ar"), QStringLiteral("標準"), 0.01);
    Area &lg = add_area(s, QStringLiteral("a-long"), long_text, { QStringLiteral("r-long") });
    add_tmu(lg, QStringLiteral("t-long"), long_text, { long_text });
    add_labor(s, QStringLiteral("a-long"), QStringLiteral("t-long"), long_text, 0.02);
    // This process has no TMUs and no labor. The part NO-LABOR is routed through it to get the row
    // saying that no labor is recorded.
    add_area(s, QStringLiteral("a-none"), QStringLiteral("Unmeasured"), { QStringLiteral("r-he") });

    // partes() is a std::vector, so adding a part may move those already in it. Each reference
    // returned by add_parte is therefore finished with before the next part is added.
    NumeroParte &cjk = add_parte(s, QStringLiteral("p1"), QStringLiteral("精密-001"), QStringLiteral("改"),
        QStringLiteral("精密加工部品の説明、") + QString(QStringLiteral("長い説明")).repeated(70));
    slot(cjk, QStringLiteral("a-ar"), QStringLiteral("r-he"),
        { { QStringLiteral("t-ar"), QStringLiteral("標準"), 2 } });
    slot(cjk, QStringLiteral("a-long"), QStringLiteral("r-long"),
        { { QStringLiteral("t-long"), long_text, 1 } });
    NumeroParte &lp = add_parte(s, QStringLiteral("p2"), long_text, long_text, long_text);
    lp.familia = long_text;
    slot(lp, QStringLiteral("a-long"), QStringLiteral("r-long"),
        { { QStringLiteral("t-long"), long_text, 3 } });
    // Gets no slot at all, which is a different case from a slot without labor: its sheet must say
    // "No processes in route".
    add_parte(s, QStringLiteral("p3"), QStringLiteral("NO-ROUTE"));
    NumeroParte &nl = add_parte(s, QStringLiteral("p4"), QStringLiteral("NO-LABOR"));
    slot(nl, QStringLiteral("a-none"), QStringLiteral("r-he"));

    SummaryCache cache;
    const QString pdf = f.dir.filePath(QStringLiteral("awkward.pdf"));
    const ReportResult r = write_project_report(s, cache, pdf, options(PaperSize::A4, true));
    VERIFY_WRITTEN_THEN_READ(pdf, r.pages);
    const QStringList pages = page_texts(pdf);
    QCOMPARE(pages.size(), r.pages);
    const QString all = pages.join(QLatin1Char('\n'));
    // Both special rows must be there, and the ellipsis shows that some long text was shortened.
    for (const QString &t :
        { QStringLiteral("焊接工序"), QStringLiteral("精密-001"), QStringLiteral("No processes in route"),
            QStringLiteral("No labor recorded for this route slot"), QStringLiteral("…") })
        verify_contains(all, t);
    // The right-to-left names come out whole, in either reading order (Arabic as the shaped
    // presentation forms, which compatibility normalisation maps back to the letters).
    const QString plain = all.normalized(QString::NormalizationForm_KC);
    for (const QString &rtl : { QStringLiteral("ריתוך"), QStringLiteral("النقطي") }) {
        // The extracted text may hold the letters of a right-to-left word in the order they are
        // drawn, so the word is also tried turned round character by character.
        QString reversed;
        for (qsizetype i = rtl.size() - 1; i >= 0; --i)
            reversed += rtl.at(i);
        QVERIFY2(plain.contains(rtl) || plain.contains(reversed), qPrintable(rtl));
    }
    // No two words overlap anywhere but on the chart page, whose labels are turned.
    int chart_page = 0;
    for (int i = 0; i < pages.size(); ++i)
        if (pages[i].contains(QStringLiteral("(PARETO)")))
            chart_page = i + 1;
    QVERIFY(chart_page > 0);
    const std::vector<Box> boxes = word_boxes(pdf);
    // An empty list of words would have no overlaps, so this guards against passing on output that
    // was not understood.
    QVERIFY(boxes.size() > 200);
    const QString o = overlap(boxes, { chart_page });
    QVERIFY2(o.isEmpty(), qPrintable(o));
}

// The folder is given relative to the test's own directory. "file.txt" exists as a plain file, so
// a path below it must be reported as a folder that does not exist, just like one that was never
// made.
void TestReport::failedWriteLeavesNothing_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("text");
    QTest::newRow("missing folder") << QStringLiteral("missing/sub") << QStringLiteral("does not exist");
    QTest::newRow("folder is a file") << QStringLiteral("file.txt") << QStringLiteral("does not exist");
    QTest::newRow("no access") << QStringLiteral("locked")
                               << QStringLiteral("You do not have permission to write in the folder");
}

void TestReport::failedWriteLeavesNothing()
{
    QFETCH(QString, where);
    QFETCH(QString, text);
    StoreFile f;
    const NumeroParte &p = worked_example(f.s(), 1.0);
    // Created for every row, though only the row "folder is a file" writes below it.
    QFile(f.dir.filePath(QStringLiteral("file.txt"))).open(QIODevice::WriteOnly);
    QString folder = f.dir.filePath(where);
    if (where == QLatin1String("locked")) {
#ifdef Q_OS_WIN
        QSKIP("a folder's permission bits do not keep anyone from writing in it on Windows");
#endif
        // Root writes into a folder without permissions; /proc takes no new files from anyone.
#ifdef Q_OS_UNIX
        const bool root = ::geteuid() == 0;
#else
        const bool root = false;
#endif
        if (root) {
            folder = QStringLiteral("/proc");
        } else {
            QDir().mkdir(folder);
            // Reading and entering stay allowed and only writing is taken away, so the folder is
            // found and the failure is one of permission, not of a path that does not exist.
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
    }
    const QString pdf = folder + QStringLiteral("/out.pdf");
    Linea line;
    line.nombre = QStringLiteral("Bracket line");
    line.partes = { { p.id, 1.0 } };
    line.demanda_dia = 100;
    // The same failure is tried with the three writers in turn: 0 is the standard sheet, 1 the
    // project report and 2 the line report. The summary cache is made anew inside the branch that
    // needs it.
    for (int report = 0; report < 3; ++report) {
        try {
            if (report == 2) {
                write_line_report(f.s(), line, pdf, options());
            } else if (report) {
                SummaryCache cache;
                write_project_report(f.s(), cache, pdf, options());
            } else {
                write_standard_sheet(f.s(), p, pdf, options());
            }
            QFAIL("the write succeeded");
        } catch (const WriteError &e) {
            // The message must give both the reason and the full path, the latter with the
            // separators of the platform.
            verify_contains(e.text(), text);
            verify_contains(e.text(), QDir::toNativeSeparators(pdf));
        }
        QVERIFY(!QFile::exists(pdf));
    }
    // Gives the folder its write permission back so the temporary directory can be cleaned up. The
    // check on the path keeps this away from /proc, which is used when the test runs as root.
    if (folder.startsWith(f.dir.path()))
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The names begin with a dot, so QDir::Hidden is needed for the listing to show them at all;
    // without it the check would pass whatever was left there.
    QCOMPARE(QDir(f.dir.path()).entryList({ QStringLiteral(".tmp_*") }, QDir::Files | QDir::Hidden),
        QStringList());
}

void TestReport::fullDiskKeepsTheOldFile()
{
    // A small file system of our own, where the machine allows mounting one (as root).
#ifdef Q_OS_WIN
    QSKIP("mounts a small Linux file system");
#endif
    QTemporaryDir dir;
    const QString mnt = dir.filePath(QStringLiteral("small"));
    QDir().mkdir(mnt);
    int code = -1;
    // Mounts a file system of 96 KB in memory, too little for the report written below. Without
    // the right to mount, the command ends with a code other than 0 and the test is skipped.
    run(QStringLiteral("mount"),
        { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=96k"),
            QStringLiteral("tmpfs"), mnt },
        &code);
    if (code != 0)
        QSKIP("cannot mount a small file system here");
    // Unmounts on every way out of the function, including the return inside a failed check.
    // Locals are destroyed in reverse order, so the files opened later are closed first, since an
    // open one would keep the file system busy, and the temporary directory is removed only after
    // the unmounting.
    struct Unmount {
        QString at;
        ~Unmount() { run(QStringLiteral("umount"), { at }); }
    } unmount { mnt };

    StoreFile f;
    bench::GeneratorSize size;
    size.parts = 40;
    test::records(f.s()) = bench::generate_project(size);
    const QString pdf = mnt + QStringLiteral("/report.pdf");
    {
        // The inner block closes the file, so its contents are written out before the report tries
        // to replace it.
        QFile old(pdf);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old report");
    }
    SummaryCache cache;
    try {
        write_project_report(f.s(), cache, pdf, options(PaperSize::A4, true));
        QFAIL("the write succeeded");
    } catch (const WriteError &e) {
        verify_contains(e.text(), QStringLiteral("The disk is full."));
    }
    QFile old(pdf);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old report"));
    // Hidden files are listed too, so a half-written temporary file would show up beside the old
    // report.
    QCOMPARE(QDir(mnt).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("report.pdf") });
}

void TestReport::cliReport_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out"); // standard output, or a piece of standard error on failure
    QTest::addColumn<QString>("text"); // in the PDF
    // Number and revision are given in lower case although the project has WX-100 and C: the
    // command must find the part all the same.
    QTest::newRow("sheet") << QStringList { QStringLiteral("--part"), QStringLiteral("wx-100"),
        QStringLiteral("--revision"), QStringLiteral("c") }
                           << 0 << QStringLiteral("pages=1 parts=1\n")
                           << QStringLiteral("Line A Assembly 6.6000 0.5500 9.09");
    QTest::newRow("report") << QStringList {} << 0 << QStringLiteral("pages=2 parts=1\n")
                            << QStringLiteral("PROJECT REPORT — SUMMARY TABLE");
    // The plain report of one part has two pages, the summary and the chart. The single sheet adds
    // the third.
    QTest::newRow("report with sheets")
        << QStringList { QStringLiteral("--sheets"), QStringLiteral("--letter") } << 0
        << QStringLiteral("pages=3 parts=1\n") << QStringLiteral("Prepared by");
    // The part exists, but with revision C. The number alone means the part without a revision, so
    // this ends with code 1 and not with a sheet of another revision.
    QTest::newRow("unknown part") << QStringList { QStringLiteral("--part"), QStringLiteral("WX-100") } << 1
                                  << QStringLiteral("Part \"WX-100\" not found.") << QString();
    // Code 2 marks a command line that makes no sense, answered with the usage text; code 1 is for
    // a request that was understood but cannot be met.
    QTest::newRow("revision without part")
        << QStringList { QStringLiteral("--revision"), QStringLiteral("C") } << 2 << QStringLiteral("usage:")
        << QString();
    QTest::newRow("empty project") << QStringList { QStringLiteral("--empty") } << 1
                                   << QStringLiteral("There is nothing to export yet.") << QString();
    QTest::newRow("sheet with sheets")
        << QStringList { QStringLiteral("--part"), QStringLiteral("WX-100"), QStringLiteral("--sheets") } << 2
        << QStringLiteral("usage:") << QString();
}

void TestReport::cliReport()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, text);
    StoreFile f;
    // "--empty" stands for a project without parts, not for an option of the command.
    if (!args.removeOne(QStringLiteral("--empty"))) {
        // The project is written to its file here because the command runs as a separate process
        // and sees nothing of the store in memory.
        worked_example(f.s(), 1.0);
        test::autosave(f.s());
    }
    const QString pdf = f.dir.filePath(QStringLiteral("cli.pdf"));
    QProcess p;
    p.start(QStringLiteral(TMU_CLI), QStringList { QStringLiteral("report"), f.path, pdf } + args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), code);
    if (code == 0) {
        // The expected output also supplies the page count for the next check: cutting "pages=3
        // parts=1" at the equals signs gives "3 parts" as the second piece, and its first word is
        // 3.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), out);
        // "pages=N parts=M"; the command's own platform finds the system's fonts.
        VERIFY_WRITTEN_THEN_READ(pdf, out.section(u'=', 1, 1).section(u' ', 0, 0).toInt(), true);
        verify_contains(page_texts(pdf).join(QLatin1Char('\n')), text);
        // The command takes the project name from the file it was given, so the first page shows
        // "project.tmu" and not the name set in options().
        verify_contains(page_texts(pdf).first(), QStringLiteral("project.tmu"));
    } else {
        verify_contains(QString::fromUtf8(p.readAllStandardError()), out);
        QVERIFY(!QFile::exists(pdf));
    }
}

void TestReport::cliReportOfSomeParts_data()
{
    // "@LIST" in args is the list file, whose lines name part N of the project as "#N" (its number,
    // a tab and its revision when it has one).
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("picked"); // on success: the parts reported
    QTest::addColumn<QString>("text"); // on success in the PDF, on failure on standard error
    const QStringList list_args { QStringLiteral("--parts"), QStringLiteral("@LIST"),
        QStringLiteral("--sheets") };
    // The value has a leading blank and other capitals, yet the report names the family as the
    // project spells it. Parts 1, 13 and 25 of the thirty belong to it.
    QTest::newRow("family, any case")
        << QStringList { QStringLiteral("--family"), QStringLiteral(" FAMILY 1"), QStringLiteral("--sheets") }
        << QStringList() << 0 << QList<int> { 1, 13, 25 }
        << QStringLiteral("3 part(s), family Family 1 | 3 resource(s)");
    // Part 3 is named twice and must be reported once; the blank line is passed over and the extra
    // column after part 4 ignored. The picked parts are written in ascending order here, since
    // only which parts they are is compared.
    QTest::newRow("list: revisions, a blank line, a repeat, a copied range")
        << list_args
        << QStringList { QStringLiteral("#3"), QString(), QStringLiteral("#0"), QStringLiteral("#1"),
               QStringLiteral("#3"), QStringLiteral("#4\t\tnote") }
        << 0 << QList<int> { 0, 1, 3, 4 } << QStringLiteral("4 part(s), listed in parts.txt |");
    // The lines are counted from 1, and the first one names a known part. A number that exists
    // only with a revision gets a hint, an unknown number gets none, and the known part is not
    // reported on its own.
    QTest::newRow("list naming unknown parts")
        << list_args
        << QStringList { QStringLiteral("#0"), QStringLiteral("PN-100000"), QStringLiteral("NOPE\tB") } << 1
        << QList<int>()
        << QStringLiteral("names 2 part(s) the project does not have:\n"
                          "  line 2: \"PN-100000\" (the project has it with revision \"A\")\n"
                          "  line 3: \"NOPE\" revision \"B\"");
    QTest::newRow("list naming no part") << list_args << QStringList { QString(), QStringLiteral("  ") } << 1
                                         << QList<int>() << QStringLiteral("names no part.");
    // A relative name, which the command looks up in its working directory; the test sets that to
    // its temporary folder.
    QTest::newRow("missing list") << QStringList { QStringLiteral("--parts"), QStringLiteral("missing.txt") }
                                  << QStringList() << 1 << QList<int>()
                                  << QStringLiteral("Could not read the parts list");
    QTest::newRow("unknown family") << QStringList { QStringLiteral("--family"), QStringLiteral("Family 99") }
                                    << QStringList() << 1 << QList<int>()
                                    << QStringLiteral("No part has the family \"Family 99\".");
    // Family, list and single part exclude one another, so giving two of them is a usage error
    // with code 2, whether or not the parts exist.
    QTest::newRow("family and list") << QStringList { QStringLiteral("--family"), QStringLiteral("Family 1"),
        QStringLiteral("--parts"), QStringLiteral("@LIST") }
                                     << QStringList { QStringLiteral("#0") } << 2 << QList<int>()
                                     << QStringLiteral("usage:");
    QTest::newRow("part and family") << QStringList { QStringLiteral("--part"), QStringLiteral("PN-100001"),
        QStringLiteral("--family"), QStringLiteral("Family 1") }
                                     << QStringList() << 2 << QList<int>() << QStringLiteral("usage:");
}

void TestReport::cliReportOfSomeParts()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, list);
    QFETCH(int, code);
    QFETCH(QList<int>, picked);
    QFETCH(QString, text);
    StoreFile f;
    bench::GeneratorSize size;
    size.parts = 30;
    test::records(f.s()) = bench::generate_project(size);
    test::autosave(f.s());
    const std::vector<NumeroParte> &parts = f.s().partes();
    const QString list_path = f.dir.filePath(QStringLiteral("parts.txt"));
    {
        // As a Windows editor saves it: a byte-order mark and CR LF.
        QByteArray bytes = "\xEF\xBB\xBF";
        for (QString line : list) {
            if (line.startsWith(QLatin1Char('#'))) {
                // The number between "#" and the first tab is a position in the project's parts,
                // counted from 0: both "#4" and "#4\t\tnote" give 4.
                const NumeroParte &p = parts[std::size_t(line.mid(1).section(u'\t', 0, 0).toInt())];
                // Puts back whatever followed the first tab, behind one new tab. "#4\t\tnote"
                // becomes the number, a tab and the revision if there is one, then two tabs and
                // "note". Without a revision the second column stays empty.
                line = p.numero + (p.revision.isEmpty() ? QString() : QLatin1Char('\t') + p.revision)
                    + (line.contains(u'\t') ? QLatin1Char('\t') + line.section(u'\t', 1) : QString());
            }
            bytes += line.toUtf8() + "\r\n";
        }
        QFile lf(list_path);
        QVERIFY(lf.open(QIODevice::WriteOnly));
        lf.write(bytes);
    }
    // The path is known only now that the temporary folder exists, so the rows carry a placeholder
    // that is replaced before the command starts.
    args.replaceInStrings(QStringLiteral("@LIST"), list_path);
    const QString pdf = f.dir.filePath(QStringLiteral("some.pdf"));
    QProcess p;
    // Lets the row with "missing.txt" look for its file in this folder, where nothing of that name
    // is made.
    p.setWorkingDirectory(f.dir.path());
    p.start(QStringLiteral(TMU_CLI), QStringList { QStringLiteral("report"), f.path, pdf } + args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), code);
    if (code != 0) {
        verify_contains(QString::fromUtf8(p.readAllStandardError()), text);
        QVERIFY(!QFile::exists(pdf));
        return;
    }
    // The same pages as the report of those parts written here.
    QSet<QString> ids;
    for (const int i : picked)
        ids.insert(parts[std::size_t(i)].id);
    // The successful rows all pass --sheets and leave the paper at A4, so the report made here
    // uses the same settings. A new row with other settings would need them here too, or the page
    // counts would differ.
    ReportOptions o = options(PaperSize::A4, true);
    // The filter refers to ids, so the set must be complete and stay alive until the report is
    // written.
    o.include = [&](const NumeroParte &part) { return ids.contains(part.id); };
    SummaryCache cache;
    const ReportResult here
        = write_project_report(f.s(), cache, f.dir.filePath(QStringLiteral("here.pdf")), o);
    QCOMPARE(here.parts, int(picked.size()));
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
        QStringLiteral("pages=%1 parts=%2\n").arg(here.pages).arg(picked.size()));
    VERIFY_WRITTEN_THEN_READ(pdf, here.pages, true);
    const QStringList pages = page_texts(pdf);
    const QString all = pages.join(QLatin1Char('\n'));
    verify_contains(all, text);
    // Adds 1 for each page that holds both texts, which is the first page of a sheet; continued
    // pages lack the second text and are not counted.
    int sheets = 0;
    for (const QString &t : pages)
        sheets += t.contains(QStringLiteral("LABOR STANDARD SHEET"))
            && t.contains(QStringLiteral("PART NUMBER"));
    QCOMPARE(sheets, int(picked.size()));
    // The chosen parts and no other.
    for (int i = 0; i < int(parts.size()); ++i)
        QVERIFY2(all.contains(parts[std::size_t(i)].numero) == picked.contains(i),
            qPrintable(parts[std::size_t(i)].numero));
}

void TestReport::chartAxisTicks_data()
{
    QTest::addColumn<double>("max");
    QTest::addColumn<QStringList>("ticks");
    // Turns a string into the list of tick texts by cutting at each blank, so an expected axis can
    // be written in one piece.
    const auto t = [](const char *s) { return QString::fromLatin1(s).split(u' '); };
    // The step is 5, so the axis ends at 20, the first multiple that reaches 19.871.
    QTest::newRow("a project's largest part") << 19.871 << t("0 5 10 15 20");
    QTest::newRow("hundredths") << 0.23 << t("0 0.05 0.10 0.15 0.20 0.25");
    // A value barely above 0.20 needs one more step, to 0.25, or its bar would stick out of the
    // chart. The next row is the counterpart: exactly 5 gets no tick beyond 5.
    QTest::newRow("just over a round top") << 0.2000001 << t("0 0.05 0.10 0.15 0.20 0.25");
    QTest::newRow("exactly a round top") << 5.0 << t("0 1 2 3 4 5");
    QTest::newRow("one") << 1.0 << t("0 0.2 0.4 0.6 0.8 1.0");
    // Neither 0.1 nor 0.3 has an exact double, so a careless division could round up to a fourth
    // step. No tick at 0.4 may appear.
    QTest::newRow("a tenth of steps") << 0.3 << t("0 0.1 0.2 0.3");
    QTest::newRow("three") << 3.0 << t("0 1 2 3");
    QTest::newRow("the share, nearly all") << 97.3 << t("0 20 40 60 80 100");
    QTest::newRow("the share, a third") << 33.0 << t("0 10 20 30 40");
    QTest::newRow("thousands") << 7321.0 << t("0 2000 4000 6000 8000");
    QTest::newRow("tiny") << 3e-9 << t("0 1e-09 2e-09 3e-09");
    QTest::newRow("huge") << 4.2e12 << t("0 1e+12 2e+12 3e+12 4e+12 5e+12");
    // A largest value of 0 still gives a usable axis from 0 to 1, so nothing is divided by a top
    // of 0 when heights are worked out.
    QTest::newRow("nothing to show") << 0.0 << t("0 0.2 0.4 0.6 0.8 1.0");
}

void TestReport::chartAxisTicks()
{
    QFETCH(double, max);
    QFETCH(QStringList, ticks);
    const AxisTicks a = axis_ticks(max);
    QCOMPARE(a.texts, ticks);
    QCOMPARE(a.values.size(), std::size_t(ticks.size()));
    // The top tick must reach the value, because bars are scaled to the axis and would otherwise
    // leave the plot.
    QVERIFY(a.top() >= max);
}

void TestReport::lineReport_data()
{
    // Stations as lists of line.tmu's task names; texts in the report, and texts it must not hold.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QList<QStringList>>("stations");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("absent");
    const QStringList gone { QStringLiteral("NO LONGER IN THE PROJECT: left out of the line's balance"),
        QStringLiteral("the TMU with id \"gone\" of the process \"Weld\" under Cell 1") };
    // The takt is 60 s. Station 1 has 9 s, so 9 / 60 = 15.0 % and 51 s idle. Station 2 has 14.4 +
    // 3.6 = 18 s, so 30.0 % and 42 s idle. The station's own figures stand on its first task's
    // row, and the row of Box shows only its task time.
    QTest::newRow("balanced, a relation naming a task gone")
        << QStringLiteral("Pair")
        << QList<QStringList> { { QStringLiteral("Tack") },
               { QStringLiteral("Seam"), QStringLiteral("Box") } }
        << QStringList { QStringLiteral("1 Weld / Tack / Cell 1 9.00 s 9.00 s 15.0 % 51.0 s"),
               QStringLiteral("2 Weld / Seam / Cell 1 14.4 s 18.0 s 30.0 % 42.0 s"),
               QStringLiteral("Pack / Box / (No Resource) 3.60 s"), QStringLiteral("the line has 2"),
               QStringLiteral("1 item(s) no longer in the project") }
            + gone
        << QStringList { QStringLiteral("not been balanced"), QStringLiteral("ON NO STATION"),
               QStringLiteral("OVER TAKT") };
    // Without stations the tasks are listed under a dash instead of a station number. The absent
    // text is the table header directly followed by a row of station 1.
    QTest::newRow("never balanced")
        << QStringLiteral("Pair") << QList<QStringList> {}
        << QStringList { QStringLiteral(
                             "The line has not been balanced yet: none of its 3 task(s) is on a station."),
               QStringLiteral("Not balanced yet: no stations to show."),
               QStringLiteral("THE LINE'S TASKS, ON NO STATION"),
               QStringLiteral("— Weld / Tack / Cell 1 9.00 s"),
               QStringLiteral("— Pack / Box / (No Resource) 3.60 s") }
            + gone
        << QStringList { QStringLiteral("STATION TIME LOAD IDLE\n1 ") };
    // Box is on no station, so the report names it as gained since the balance and does not claim
    // the line was never balanced. Seam alone gives 14.4 / 60 = 24.0 % and 45.6 s idle.
    QTest::newRow("a task gained since the balance")
        << QStringLiteral("Pair")
        << QList<QStringList> { { QStringLiteral("Tack") }, { QStringLiteral("Seam") } }
        << QStringList { QStringLiteral(
                             "1 task(s) on no station: the line gained them since it was balanced."),
               QStringLiteral("ON NO STATION: tasks the line gained since it was balanced"),
               QStringLiteral("— Pack / Box / (No Resource) 3.60 s"),
               QStringLiteral("2 Weld / Seam / Cell 1 14.4 s 14.4 s 24.0 % 45.6 s") }
        << QStringList { QStringLiteral("not been balanced") };
    // Two parts by their shares; one station carrying 15.75 + 3.6 s over a takt of 18 s.
    QTest::newRow("a station above the takt")
        << QStringLiteral("Mixed")
        << QList<QStringList> { { QStringLiteral("Tack"), QStringLiteral("Seam") },
               { QStringLiteral("Box") } }
        << QStringList { QStringLiteral("OVER TAKT"), QStringLiteral("1 station(s) above the takt."),
               QStringLiteral("Builds P-1 (share 1), P-2 (share 3)"), QStringLiteral("fewest for the takt"),
               QStringLiteral("▲ 1 Weld / Tack / Cell 1 15.8 s 19.4 s 100.0 % 0.00 s"),
               QStringLiteral("2 Pack / Box / (No Resource) 0.90 s 0.90 s 4.7 % 18.5 s") }
        << QStringList { QStringLiteral("NO LONGER IN THE PROJECT") };
    // A line whose only part is gone and that has no demand: no tasks, no takt, nothing to draw.
    QTest::newRow("no tasks, no takt")
        << QStringLiteral("Nothing") << QList<QStringList> {}
        << QStringList { QStringLiteral("The line has no tasks: its parts carry no process labor per piece."),
               QStringLiteral("The line has no tasks."), QStringLiteral("Builds no part in the project"),
               QStringLiteral("the part with id \"p9\"") }
        << QStringList { QStringLiteral("Takt"), QStringLiteral("ON NO STATION") };
}

void TestReport::lineReport()
{
    QFETCH(QString, line);
    QFETCH(QList<QStringList>, stations);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, absent);
    test::ProjectFile f(QStringLiteral("line.tmu"), QStringLiteral(TMU_TEST_DATA "/balance/line.tmu"));
    if (line == QLatin1String("Nothing")) {
        Linea nothing;
        nothing.nombre = line;
        nothing.partes = { { QStringLiteral("p9"), 1.0 } };
        // Added to the records before the lookup below, so line_named finds it and its pointer
        // stays valid for the rest of the test.
        f.records().lineas.push_back(nothing);
    }
    Linea &l = *line_named(f.s(), line);
    // Each list of names becomes one station of the line. A row with no lists leaves the
    // assignment as it is in the project, which is the case of a line never balanced.
    for (const QStringList &names : stations) {
        l.asignacion.emplace_back();
        for (const QString &n : names)
            l.asignacion.back().push_back(line_task(n));
    }
    const QString pdf = f.dir.filePath(QStringLiteral("line.pdf"));
    const ReportResult r = write_line_report(f.s(), l, pdf, options());
    QCOMPARE(r.pages, 2);
    // Counts the parts found in the project: the line "Nothing" names one part, but an unknown
    // one, so 0 is expected.
    QCOMPARE(r.parts, line == QLatin1String("Nothing") ? 0 : int(l.partes.size()));
    VERIFY_WRITTEN_THEN_READ(pdf, 2);
    const QStringList pages = page_texts(pdf);
    QCOMPARE(pages.size(), 2);
    QCOMPARE(page_size(pdf), QStringLiteral("842 x 595"));
    const QString all = pages.join(QLatin1Char('\n'));
    for (const QString &t : texts)
        verify_contains(all, t);
    for (const QString &t : absent)
        QVERIFY2(!all.contains(t), qPrintable(t));
    // The figures as the one computation gives them, in the line's own texts.
    const LineFigures fig = line_figures(l, f.s());
    const bool balanced = !fig.stations.empty();
    const QString none = QStringLiteral("—");
    const bool takt = fig.takt > 0;
    // Efficiency and balance delay are fractions, so 0.3 is printed as "30.0 %".
    const auto pct = [](double v) { return fmt_fixed(v * 100, 1) + QStringLiteral(" %"); };
    verify_contains(pages[0], QStringLiteral("LINE REPORT — ") + line);
    // The first row of figures: demand, working minutes, takt, stations and cycle time. The last
    // two need a balance and the takt needs a demand, so a dash replaces whichever has no meaning
    // for this line.
    verify_contains(pages[0],
        QStringLiteral("%1 pcs/day %2 min/day %3 %4 %5")
            .arg(grouped(qint64(l.demanda_dia)), grouped(qint64(l.available_seconds() / 60)),
                takt ? seconds_text(fig.takt) : none, balanced ? QString::number(fig.stations.size()) : none,
                balanced ? seconds_text(fig.cycle) : none));
    // The second row. The fewest stations depend on the takt and not on a balance, and the work is
    // the sum of the task times, so it is shown in every case, even when it is 0.
    verify_contains(pages[0],
        QStringLiteral("%1 %2 %3 %4 %5")
            .arg(balanced ? pct(fig.efficiency) : none, balanced ? pct(fig.balance_delay) : none,
                balanced ? seconds_text(fig.smoothness) : none,
                takt ? QStringLiteral("%1 station(s)").arg(fig.theoretical_min) : none,
                seconds_text(fig.work)));
    for (int i = 0; i < 2; ++i)
        verify_contains(pages[i], QStringLiteral("worked.tmu · line %1 Page %2 of 2").arg(line).arg(i + 1));
    verify_contains(pages[1], QStringLiteral("STATION TASKS TASK TIME STATION TIME LOAD IDLE"));
}

void TestReport::longLineReportContinues()
{
    // Over 30 stations: the chart over pages of 30 bars, the table over several pages,
    // every station's row once, in order, its header on every page.
    StoreFile f;
    bench::GeneratorSize size;
    size.parts = 40;
    size.active_slots_per_part = 12;
    test::records(f.s()) = bench::generate_project(size);
    const Linea line = long_line(f.s(), 100);
    const LineFigures fig = line_figures(line, f.s());
    const int m = int(fig.stations.size());
    // The number of stations comes from how the tasks fill up, not from the 100 asked for. More
    // than 30 are needed, or there would be no second chart page to check.
    QVERIFY2(m > 30, qPrintable(QString::number(m)));
    QVERIFY(fig.unassigned.empty());
    const QString pdf = f.dir.filePath(QStringLiteral("long.pdf"));
    std::vector<qint64> told;
    ReportOptions o = options(PaperSize::Letter);
    o.progress = [&](qint64 done, qint64 total) {
        told.push_back(done);
        return done < total || total > 0;
    };
    const ReportResult r = write_line_report(f.s(), line, pdf, o);
    // Progress is counted in pages here, so the last call must name the page count of the finished
    // report.
    QCOMPARE(told.back(), qint64(r.pages));
    VERIFY_WRITTEN_THEN_READ(pdf, r.pages);
    const QStringList pages = page_texts(pdf);
    QCOMPARE(pages.size(), r.pages);
    // Division rounded up: 31 to 60 stations take two chart pages, 61 take three.
    const int chart_pages = (m + 29) / 30;
    QVERIFY(r.pages > chart_pages + 2);
    QCOMPARE(page_size(pdf), QStringLiteral("792 x 612"));
    // The first chart page is passed over, so the headings checked begin with stations 31 to 60.
    // The last range ends at m and not at a multiple of 30.
    for (int i = 1; i < chart_pages; ++i)
        verify_contains(pages[i],
            QStringLiteral("station chart, stations %1 to %2").arg(i * 30 + 1).arg(std::min(m, i * 30 + 30)));
    QString table;
    for (int i = chart_pages; i < r.pages; ++i) {
        verify_contains(pages[i], QStringLiteral("STATION TASKS TASK TIME STATION TIME LOAD IDLE"));
        verify_contains(pages[i], QStringLiteral("Page %1 of %2").arg(i + 1).arg(r.pages));
        // The line break after each page keeps the last line of one page apart from the first line
        // of the next, so a row is still found by the break in front of it.
        table += pages[i] + QLatin1Char('\n');
    }
    qsizetype at = 0;
    for (int s = 0; s < m; ++s) {
        const StationLoad &st = fig.stations[std::size_t(s)];
        // The station's total, load and idle time are printed with its first task, so this one row
        // is enough to identify the station. The break in front also keeps station 1 from matching
        // inside the row of station 11.
        const LineTask &first = fig.tasks.tasks[std::size_t(st.tasks.front())];
        const QString row
            = QStringLiteral("\n%1 %2 %3 %4 %5 %6")
                  .arg(s + 1)
                  .arg(task_label(first).simplified(), seconds_text(first.seconds), seconds_text(st.seconds),
                      fmt_fixed(st.load * 100, 1) + QStringLiteral(" %"), seconds_text(st.idle));
        const qsizetype next = table.indexOf(row, at);
        QVERIFY2(next >= 0, qPrintable(row));
        at = next + 1;
    }
    // A station split over two pages names itself again on the next.
    verify_contains(table, QStringLiteral("(cont.)"));
    // No two words overlap but on the chart pages, whose names run up the bars.
    QSet<int> chart;
    // Box counts pages from 1, so the set must hold 1 up to chart_pages; the first is added after
    // the loop.
    for (int i = 2; i <= chart_pages; ++i)
        chart.insert(i);
    chart.insert(1);
    const QString overlapping = overlap(word_boxes(pdf), chart);
    QVERIFY2(overlapping.isEmpty(), qPrintable(overlapping));
}

void TestReport::stationChartMatchesTheFigures()
{
    StoreFile f;
    bench::GeneratorSize size;
    size.parts = 40;
    size.active_slots_per_part = 12;
    test::records(f.s()) = bench::generate_project(size);
    Linea line = long_line(f.s(), 45);
    // One station over the takt: its last task moved onto the station before.
    line.asignacion[3].push_back(line.asignacion[4].front());
    // Removed only after the copy was appended to station 3, counted from 0, so the task is on one
    // station again and no task is left without one.
    line.asignacion[4].erase(line.asignacion[4].begin());
    const LineFigures fig = line_figures(line, f.s());
    // long_line opened station 4 because this task did not fit on station 3 any more, so with it
    // station 3 must be above the takt.
    QVERIFY(fig.stations[3].overloaded);
    // y grows downwards, so the bars stand on plot.bottom(), which is 400, and grow towards 100.
    const QRectF plot(50, 100, 600, 300);
    for (const int first : { 0, 30 }) {
        const YamazumiLayout y = yamazumi_layout(fig, plot, first, 30);
        // The second page shows what is left: with 47 stations it would be 17 bars.
        const int shown = std::min(30, int(fig.stations.size()) - first);
        QCOMPARE(int(y.bars.size()), shown);
        // The largest time is taken over all stations, not just those on this page, so that both
        // pages share an axis and their bars can be compared by height.
        double largest = 0;
        for (const StationLoad &st : fig.stations)
            largest = std::max(largest, st.seconds);
        QVERIFY(y.axis.top() >= std::max(largest, fig.takt));
        // Points per second. If the axis ended at 60 s, the 300 points of height would give 5
        // points a second, and a station of 12 s a bar 60 points high.
        const double scale = plot.height() / y.axis.top();
        QVERIFY(qFuzzyCompare(plot.bottom() - y.takt_y, fig.takt * scale));
        double last_right = plot.left();
        for (int b = 0; b < shown; ++b) {
            const YamazumiBar &bar = y.bars[std::size_t(b)];
            const StationLoad &st = fig.stations[std::size_t(first + b)];
            QCOMPARE(bar.station, first + b);
            QCOMPARE(bar.overloaded, st.overloaded);
            QVERIFY(qFuzzyCompare(bar.rect.height(), st.seconds * scale));
            QCOMPARE(bar.rect.bottom(), plot.bottom());
            // Together with last_right this makes the bars run from left to right without
            // overlapping and stay inside the plot.
            QVERIFY(bar.rect.left() >= last_right && bar.rect.right() <= plot.right());
            last_right = bar.rect.right();
            // The station's tasks from the bottom, each as tall as its time, touching, in the
            // station's order, coloured by its own process.
            QCOMPARE(int(bar.segments.size()), int(st.tasks.size()));
            // Follows the stack upwards: each segment must start exactly where the one below
            // ended, and the last must end at the top of the bar, so the task times add up to the
            // station's.
            double base = plot.bottom();
            for (std::size_t i = 0; i < bar.segments.size(); ++i) {
                const YamazumiSegment &sg = bar.segments[i];
                QCOMPARE(sg.task, st.tasks[i]);
                QCOMPARE(sg.rect.bottom(), base);
                // qFuzzyCompare compares relative to the size of its arguments and is useless
                // close to 0, so 1 is added on both sides for very short tasks.
                QVERIFY(qFuzzyCompare(
                    sg.rect.height() + 1, fig.tasks.tasks[std::size_t(sg.task)].seconds * scale + 1));
                // A segment holds an index into the layout's list of processes, which decides its
                // colour, so the id found there must be the one of the task itself.
                QCOMPARE(y.process_ids[std::size_t(sg.process)],
                    fig.tasks.tasks[std::size_t(sg.task)].key.area_id);
                base = sg.rect.top();
            }
            QVERIFY(qFuzzyCompare(base, bar.rect.top()));
        }
    }
    // Every bar of the second page as wide as those of the first.
    QCOMPARE(yamazumi_layout(fig, plot, 30, 30).bars.back().rect.width(),
        yamazumi_layout(fig, plot, 0, 30).bars.front().rect.width());
}

void TestReport::cliLineReport_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out"); // standard output, or a piece of standard error
    // The name is given in lower case with blanks around it and must still find the line "Pair".
    // The page count is that of a line with a chart page and a table page.
    QTest::newRow("any case, letter")
        << QStringList { QStringLiteral("--line"), QStringLiteral(" pair "), QStringLiteral("--letter") } << 0
        << QStringLiteral("pages=2 parts=1\n");
    // The error lists the names the project does have, so the user can correct the command without
    // opening the project.
    QTest::newRow("unknown line")
        << QStringList { QStringLiteral("--line"), QStringLiteral("Nope") } << 1
        << QStringLiteral(
               "The project has no line named \"Nope\". Its lines: \"Pair\", \"Mixed\", \"Slots\", "
               "\"Free\", \"Apart\".");
    // Every one of these options contradicts --line, including a second --line, and must end in
    // the usage text with code 2. The row is named after the first option, so a failure shows
    // which combination it was.
    for (const QStringList &other : { QStringList { QStringLiteral("--family"), QStringLiteral("F") },
             QStringList { QStringLiteral("--parts"), QStringLiteral("list.txt") },
             QStringList { QStringLiteral("--part"), QStringLiteral("P-1") },
             QStringList { QStringLiteral("--sheets") },
             QStringList { QStringLiteral("--line"), QStringLiteral("Mixed") } })
        QTest::addRow("with %s", qPrintable(other.first()))
            << (QStringList { QStringLiteral("--line"), QStringLiteral("Pair") } + other) << 2
            << QStringLiteral("usage:");
}

void TestReport::cliLineReport()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("line.pdf"));
    QProcess p;
    // The project is read where it lies among the test data, not from a copy, so the command must
    // leave it unchanged; only the PDF goes to the temporary folder.
    p.start(QStringLiteral(TMU_CLI),
        QStringList { QStringLiteral("report"), QStringLiteral(TMU_TEST_DATA "/balance/line.tmu"), pdf }
            + args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), code);
    if (code != 0) {
        verify_contains(QString::fromUtf8(p.readAllStandardError()), out);
        QVERIFY(!QFile::exists(pdf));
        return;
    }
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), out);
    VERIFY_WRITTEN_THEN_READ(pdf, 2, true);
    // Letter paper turned to landscape, because the row passes --letter and line reports are
    // printed that way.
    QCOMPARE(page_size(pdf), QStringLiteral("792 x 612"));
    const QString all = page_texts(pdf).join(QLatin1Char('\n'));
    // The title has the name as the project spells it, not as it was typed on the command line.
    verify_contains(all, QStringLiteral("LINE REPORT — Pair"));
    verify_contains(all, QStringLiteral("line.tmu · line Pair"));
    // In the data file the line has no stations yet, so the report must come out with this notice
    // instead of failing.
    verify_contains(all, QStringLiteral("The line has not been balanced yet"));
}

QTEST_MAIN(TestReport)
#include "test_report.moc"
