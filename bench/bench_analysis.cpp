// The summary cache, the summary view's refresh and export, the routing export and the standards
// rebuild over the large generated project.
#include "bench_doc.h"
#include "bench_main.h"
#include "exchange/routings.h"
#include "exchange/summary_cache.h"
#include "exchange/summary_sheet.h"
#include "model/data_store.h"
#include "model/project_routings.h"
#include "project_generator.h"
#include "ui/kit/scroll_table.h"
#include "ui/views/standards_view.h"
#include "ui/views/summary_view.h"

#include <QApplication>

using namespace tmu;

namespace {

// Times the analysis code on one generated store that the benchmarks share. Each calls shared()
// before its timed loop, so building the project is never measured. The view benchmarks reach the
// store through doc_over(), which keeps one Document per store address, so their views work on the
// same document. The views are locals of their benchmarks and so are gone before main() drops the
// application object.
bench::GeneratedStore &shared()
{
    // Built on the first call and destroyed after main() returns, later than the QApplication.
    static bench::GeneratedStore s;
    return s;
}

void drop_deferred()
{
    // The timed loops do not return to the event loop, so objects given to deleteLater() would
    // pile up from one pass to the next. Only deletions are delivered; other posted events stay
    // queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_SummaryCacheFill(benchmark::State &state)
{
    DataStore &store = *shared().store;
    SummaryCache cache;
    for (auto _ : state) {
        // Without this, passes after the first could be answered from results already held.
        cache.invalidate();
        benchmark::DoNotOptimize(cache._get_all_results(store).size());
    }
    state.counters["parts"] = double(store.partes().size());
}
BENCHMARK(BM_SummaryCacheFill)->Unit(benchmark::kMillisecond);

// A refresh with the results cached: columns, figures, 2,000 lazy rows and the total row.
void BM_SummaryRefresh(benchmark::State &state)
{
    DataStore &store = *shared().store;
    SummaryView view(nullptr, tmu::bench::doc_over(store));
    view.resize(1400, 800);
    for (auto _ : state) {
        view.refresh();
        state.PauseTiming();
        drop_deferred();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(view.table()->row_count());
}
BENCHMARK(BM_SummaryRefresh)->Unit(benchmark::kMillisecond);

// The same followed by the first render pass, which builds the visible band of rows.
void BM_SummaryRefreshAndRender(benchmark::State &state)
{
    DataStore &store = *shared().store;
    SummaryView view(nullptr, tmu::bench::doc_over(store));
    view.resize(1400, 800);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        view.refresh();
        view.table()->_reconcile();
        state.PauseTiming();
        drop_deferred();
        state.ResumeTiming();
    }
    state.counters["live_cells"] = double(view.table()->live_cell_count());
}
BENCHMARK(BM_SummaryRefreshAndRender)->Unit(benchmark::kMillisecond);

void BM_SummaryExport(benchmark::State &state)
{
    bench::GeneratedStore &s = shared();
    SummaryCache cache;
    // Fills the cache before the loop, so the export is timed without the first computation.
    cache._get_all_results(*s.store);
    const QString path = s.dir.filePath(QStringLiteral("summary.xlsx"));
    for (auto _ : state)
        benchmark::DoNotOptimize(write_summary_workbook(*s.store, cache, path).parts);
}
BENCHMARK(BM_SummaryExport)->Unit(benchmark::kMillisecond);

// The routing export of every part from a cold cache, as a first export computes it: the engine,
// the operations, the text and the file written, for each profile.
void BM_RoutingExport(benchmark::State &state)
{
    bench::GeneratedStore &s = shared();
    SummaryCache cache;
    RutasErp settings;
    settings.perfil = routing_profile_names().at(qsizetype(state.range(0)));
    settings.planta = QStringLiteral("1000");
    settings.unidad = QStringLiteral("tmu");
    settings.base = 100;
    const QString path = s.dir.filePath(QStringLiteral("routings.csv"));
    int operations = 0;
    for (auto _ : state) {
        cache.invalidate();
        operations = write_routings(*s.store, cache, settings, path).operations;
    }
    state.counters["operations"] = operations;
    state.SetLabel(settings.perfil.toStdString());
}
BENCHMARK(BM_RoutingExport)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The engine for the chosen part and the grouped rows.
void BM_StandardsRebuild(benchmark::State &state)
{
    DataStore &store = *shared().store;
    StandardsView view(nullptr, tmu::bench::doc_over(store));
    view.resize(1000, 700);
    for (auto _ : state) {
        view._rebuild();
        state.PauseTiming();
        drop_deferred();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(view.table()->row_count());
}
BENCHMARK(BM_StandardsRebuild)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come first: QApplication picks its platform plugin while it is constructed.
    bench::default_to_offscreen();
    QApplication app(argc, argv);
    return bench::run_benchmarks(argc, argv);
}
