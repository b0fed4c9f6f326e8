// Comparing two versions of the large generated project that differ in one TMU's labor: the
// comparison itself, from the two files, and to the drawn comparison window.
#include "bench_main.h"
#include "compare/compare.h"
#include "model/data_store.h"
#include "model/project_file.h"
#include "project_generator.h"
#include "ui/kit/appearance.h"
#include "ui/kit/scroll_table.h"
#include "ui/views/compare_window.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tmu;

namespace {

struct Pair {
    QTemporaryDir dir;
    QString a, b;
    std::unique_ptr<DataStore> before, after;
    Pair()
    {
        Proyecto p = bench::generate_project();
        a = dir.filePath("a.tmu");
        b = dir.filePath("b.tmu");
        atomic_write_file(a, write_project_json(p));
        // The first labor record: a variant of one TMU, counted by about a tenth of the parts.
        p.tiempos_ciclo.front().labor_directo = Num(p.tiempos_ciclo.front().labor_directo.value() * 1.2);
        atomic_write_file(b, write_project_json(p));
        before = std::make_unique<DataStore>(a, true);
        after = std::make_unique<DataStore>(b, true);
    }
};

Pair &pair()
{
    static Pair p;
    return p;
}

// The comparison of two loaded projects: engine on both, records, where used.
void BM_CompareStores(benchmark::State &state)
{
    Pair &p = pair();
    std::size_t moved = 0;
    for (auto _ : state) {
        const ProjectComparison c = compare_projects(*p.before, *p.after);
        moved = c.parts.size();
        benchmark::DoNotOptimize(c.records.size());
    }
    state.counters["moved_parts"] = double(moved);
}
BENCHMARK(BM_CompareStores)->Unit(benchmark::kMillisecond);

// Both files read as the application reads them, then compared.
void BM_CompareFiles(benchmark::State &state)
{
    Pair &p = pair();
    for (auto _ : state) {
        const DataStore before(p.a, true), after(p.b, true);
        benchmark::DoNotOptimize(compare_projects(before, after).parts.size());
    }
}
BENCHMARK(BM_CompareFiles)->Unit(benchmark::kMillisecond);

// File > Compare With… on the open project: the other version read, compared, and the window
// built, shown and painted with both tables rendered.
void BM_CompareToDrawnWindow(benchmark::State &state)
{
    Pair &p = pair();
    for (auto _ : state) {
        Proyecto before;
        read_project_file(p.a, before);
        CompareWindow *w
            = show_comparison(nullptr, DataStore(std::move(before)), "a.tmu", *p.after, "b.tmu", {});
        w->records_table()->_reconcile();
        w->parts_table()->_reconcile();
        benchmark::DoNotOptimize(w->grab().width()); // painted as the screen would be
        state.PauseTiming();
        delete w;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CompareToDrawnWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::default_to_offscreen();
    QApplication app(argc, argv);
    apply_appearance(app);
    return bench::run_benchmarks(argc, argv);
}
