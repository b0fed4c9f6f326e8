// Refresh of the processes view over a large catalog: 200 processes x 8 TMUs x 4 variants.
#include "bench_doc.h"
#include "bench_main.h"
#include "model/data_store.h"
#include "project_generator.h"
#include "ui/kit/appearance.h"
#include "ui/kit/scroll_table.h"
#include "ui/views/processes_view.h"

#include <QApplication>

#include <memory>

using namespace tmu;

namespace {

bench::GeneratorSize catalog_size()
{
    bench::GeneratorSize size;
    size.parts = 10;
    size.processes = 200;
    size.tmus_per_process = 8;
    size.variants_per_tmu = 4;
    return size;
}

struct Shared {
    bench::GeneratedStore gen { catalog_size() };
    std::unique_ptr<ProcessesView> view;
    Shared()
    {
        view = std::make_unique<ProcessesView>(nullptr, tmu::bench::doc_over(*gen.store));
        view->resize(1300, 760);
        view->show();
        QApplication::processEvents();
    }
};

// Made on first use and let go before the application, which the view needs to the end.
std::unique_ptr<Shared> shared_state;

Shared &shared()
{
    if (!shared_state)
        shared_state = std::make_unique<Shared>();
    return *shared_state;
}

// What refresh itself costs: recording 6,400 rows with their spans and fills.
void BM_Refresh(benchmark::State &state)
{
    Shared &s = shared();
    for (auto _ : state) {
        s.view->refresh();
        benchmark::DoNotOptimize(s.view->table()->row_count());
    }
    state.counters["rows"] = s.view->table()->row_count();
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

// Refresh plus the render pass that follows it at the next idle moment.
void BM_RefreshAndRender(benchmark::State &state)
{
    Shared &s = shared();
    for (auto _ : state) {
        s.view->refresh();
        s.view->table()->_reconcile();
        benchmark::DoNotOptimize(s.view->table()->live_cell_count());
    }
    state.counters["live_cells"] = s.view->table()->live_cell_count();
}
BENCHMARK(BM_RefreshAndRender)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::default_to_offscreen();
    QApplication app(argc, argv);
    apply_appearance(app);
    const int status = bench::run_benchmarks(argc, argv);
    shared_state.reset();
    return status;
}
