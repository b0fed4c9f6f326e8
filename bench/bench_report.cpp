// The PDF project report of the large generated project: the summary pages and the chart, and
// the same with every part's standard sheet. Peak memory is reported, since the pages are meant
// to go to the file as they are laid out. A line of the project's largest part, balanced, as its
// report and its workbook.
#include "balance/line_figures.h"
#include "bench_main.h"
#include "exchange/line_sheet.h"
#include "exchange/summary_cache.h"
#include "model/data_store.h"
#include "project_generator.h"
#include "report/report.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <sys/resource.h>

using namespace tmu;

namespace {

bench::GeneratedStore &shared()
{
    static bench::GeneratedStore s;
    return s;
}

double peak_rss_mb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

void BM_ProjectReport(benchmark::State &state)
{
    bench::GeneratedStore &s = shared();
    ReportOptions o = report_options_for(*s.store, QStringLiteral("bench"));
    o.sheets = state.range(0) != 0;
    const QString pdf = s.dir.filePath(QStringLiteral("report.pdf"));
    const double rss_before = peak_rss_mb();
    ReportResult r;
    for (auto _ : state) {
        SummaryCache cache; // the report computes the figures as an export from a fresh view would
        r = write_project_report(*s.store, cache, pdf, o);
    }
    state.counters["pages"] = r.pages;
    state.counters["file_MB"] = double(QFileInfo(pdf).size()) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = peak_rss_mb();
    state.counters["rss_growth_MB"] = peak_rss_mb() - rss_before;
}
BENCHMARK(BM_ProjectReport)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectReport)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StandardSheet(benchmark::State &state)
{
    bench::GeneratedStore &s = shared();
    const ReportOptions o = report_options_for(*s.store, QStringLiteral("bench"));
    const QString pdf = s.dir.filePath(QStringLiteral("sheet.pdf"));
    for (auto _ : state)
        benchmark::DoNotOptimize(write_standard_sheet(*s.store, s.store->partes().front(), pdf, o).pages);
}
BENCHMARK(BM_StandardSheet)->Unit(benchmark::kMillisecond);

// The line of the part with the most tasks, for a takt of about twelve stations, balanced once.
const Linea &largest_line()
{
    static const Linea line = [] {
        const bench::LargestPartLine largest
            = bench::largest_part_line(*shared().store, QStringLiteral("Largest part"));
        Linea l = largest.line;
        const LineTasks &tasks = largest.tasks;
        l.demanda_dia = l.available_seconds() / std::max(largest.longest, largest.work / 12);
        balance::Options o;
        o.time_limit_seconds = 2;
        const balance::Result r = balance::fewest_stations(tasks.problem, l.takt_seconds(), o);
        l.asignacion = station_keys(tasks, r.stations);
        return l;
    }();
    return line;
}

void BM_LineReport(benchmark::State &state)
{
    bench::GeneratedStore &s = shared();
    const Linea &line = largest_line();
    const ReportOptions o = report_options_for(*s.store, QStringLiteral("bench"));
    const QString pdf = s.dir.filePath(QStringLiteral("line.pdf"));
    ReportResult r;
    for (auto _ : state)
        r = write_line_report(*s.store, line, pdf, o);
    const LineFigures f = line_figures(line, *s.store);
    state.counters["pages"] = r.pages;
    state.counters["tasks"] = double(f.tasks.tasks.size());
    state.counters["stations"] = double(f.stations.size());
}
BENCHMARK(BM_LineReport)->Unit(benchmark::kMillisecond);

void BM_LineWorkbook(benchmark::State &state)
{
    bench::GeneratedStore &s = shared();
    const Linea &line = largest_line();
    const QString xlsx = s.dir.filePath(QStringLiteral("line.xlsx"));
    for (auto _ : state)
        benchmark::DoNotOptimize(write_line_workbook(*s.store, line, xlsx).tasks);
}
BENCHMARK(BM_LineWorkbook)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::default_to_offscreen();
    QGuiApplication app(argc, argv);
    return bench::run_benchmarks(argc, argv);
}
