// A line of the large generated project's largest part: balanced, then drawn by the Line Balance
// view (figures, chart, table), as a click on Balance costs the engineer.
#include "bench_doc.h"
#include "bench_main.h"
#include "model/data_store.h"
#include "project_generator.h"
#include "support/store_access.h"
#include "ui/views/line_balance_view.h"
#include "ui/views/yamazumi_chart.h"

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>

using namespace tmu;

namespace {

bench::GeneratedStore &shared()
{
    static bench::GeneratedStore s;
    return s;
}

// The part with the most tasks (the most work among equals) on a line of its own, whose takt
// asks for about eight stations.
Linea &largest_part_line(DataStore &store)
{
    Proyecto &records = test::records(store);
    if (!records.lineas.empty())
        return records.lineas.front();
    const bench::LargestPartLine largest = bench::largest_part_line(store, QStringLiteral("Largest"));
    Linea line = largest.line;
    const double takt = std::max(largest.longest, largest.work / 8.0) * 1.0001;
    line.demanda_dia = line.available_seconds() / takt;
    records.lineas.push_back(line);
    test::StoreAccess::advance_version(store);
    return records.lineas.front();
}

void BM_LineBalanceAndDraw(benchmark::State &state)
{
    DataStore &store = *shared().store;
    Linea &line = largest_part_line(store);
    LineBalanceView view(nullptr, bench::doc_over(store));
    view.resize(1366, 768);
    view.show();
    QCoreApplication::processEvents();
    view.show_line(line.id);
    balance::Result r;
    for (auto _ : state) {
        state.PauseTiming();
        line.asignacion.clear();
        test::StoreAccess::advance_version(store);
        view.refresh();
        state.ResumeTiming();

        const LineTasks tasks = line_tasks(line, store);
        r = LineBalanceView::run_balancer(tasks.problem, true, line.takt_seconds(), 0, balance::Options {});
        line.asignacion = station_keys(tasks, r.stations);
        test::StoreAccess::advance_version(store);
        view.refresh();
        view.chart()->repaint();
        view.table()->viewport()->repaint();
    }
    state.counters["tasks"] = double(view.figures()->tasks.tasks.size());
    state.counters["stations"] = double(r.station_count());
    state.counters["optimal"] = r.optimal ? 1 : 0;
}
BENCHMARK(BM_LineBalanceAndDraw)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::default_to_offscreen();
    QApplication app(argc, argv);
    return bench::run_benchmarks(argc, argv);
}
