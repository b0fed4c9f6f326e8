// The attributes template and import, and the attributes view's refresh, over the
// large generated project (2,000 parts, 5 active slots each, 8 TMUs x 4 variants).
#include "bench_doc.h"
#include "exchange/attributes_sheet.h"
#include "model/atomic_write.h"
#include "model/data_store.h"
#include "model/project_file.h"
#include "project_generator.h"
#include "support/store_access.h"
#include "ui/kit/appearance.h"
#include "ui/kit/scroll_table.h"
#include "ui/views/attributes_view.h"
#include "xlsx/xlsx_reader.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <limits>
#include <memory>

using namespace tmu;

namespace {

double peak_rss_mb()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

struct Shared {
    QTemporaryDir dir;
    std::unique_ptr<DataStore> store;
    QString sheet;
    // The template of the same project with every count one up: importing it and the template in
    // turn changes every count each time.
    QString bumped;
    Shared()
    {
        const QString path = dir.filePath(QStringLiteral("large.tmu"));
        atomic_write_file(path, write_project_pieces(bench::generate_project()));
        store = std::make_unique<DataStore>(path);
        sheet = dir.filePath(QStringLiteral("template.xlsx"));
        bumped = dir.filePath(QStringLiteral("bumped.xlsx"));
    }
    // Writes bumped from a copy of the project, the counts one up.
    void write_bumped()
    {
        if (QFileInfo::exists(bumped))
            return;
        QTemporaryDir other;
        const QString path = other.filePath(QStringLiteral("bumped.tmu"));
        Proyecto p = store->proyecto();
        for (NumeroParte &parte : p.partes)
            for (auto &area : parte.areas)
                for (auto &slot : area.second)
                    for (auto &tmu : slot.second.vars)
                        for (auto &count : tmu.second)
                            count.second += 1;
        atomic_write_file(path, write_project_pieces(p));
        write_attributes_template(DataStore(path, true), bumped);
    }
};

Shared &shared()
{
    static Shared s;
    return s;
}

// Peak memory is the process's high-water mark: run this one alone
// (--benchmark_filter=BM_Template) to see what writing costs.
void BM_Template(benchmark::State &state)
{
    Shared &s = shared();
    const double before = peak_rss_mb();
    qint64 rows = 0;
    for (auto _ : state)
        rows = write_attributes_template(*s.store, s.sheet);
    state.counters["rows"] = double(rows);
    state.counters["file_MB"] = double(QFileInfo(s.sheet).size()) / 1e6;
    state.counters["peak_rss_MB"] = peak_rss_mb();
    state.counters["peak_rss_growth_MB"] = peak_rss_mb() - before;
}
BENCHMARK(BM_Template)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reading the sheet back (the first step of an import); with arg 1 followed by a progress
// callback, as the application reads it (unpacked in pieces, told after each).
void BM_ReadSheet(benchmark::State &state)
{
    Shared &s = shared();
    if (!QFileInfo::exists(s.sheet))
        write_attributes_template(*s.store, s.sheet);
    qint64 calls = 0;
    const Progress progress = [&](qint64, qint64) {
        ++calls;
        return true;
    };
    for (auto _ : state) {
        const SheetRows rows = read_active_sheet(s.sheet, state.range(0) ? progress : Progress());
        benchmark::DoNotOptimize(rows.rows.size());
    }
    state.counters["progress_calls"] = double(calls) / double(state.iterations());
}
BENCHMARK(BM_ReadSheet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same read with the quick scan in one pass (1) or in that many pieces on threads.
void BM_ReadSheetPieces(benchmark::State &state)
{
    Shared &s = shared();
    if (!QFileInfo::exists(s.sheet))
        write_attributes_template(*s.store, s.sheet);
    XlsxReadOptions options;
    options.split_scan_pieces = int(state.range(0));
    if (state.range(0) == 1)
        options.split_scan_bytes = std::numeric_limits<qint64>::max();
    int pieces = 0;
    for (auto _ : state) {
        const XlsxReader reader(s.sheet, {}, {}, options);
        const SheetRows rows = reader.read_sheet(reader.active_sheet(), 2);
        pieces = reader.scan_pieces();
        benchmark::DoNotOptimize(rows.rows.size());
    }
    state.counters["pieces"] = pieces;
}
BENCHMARK(BM_ReadSheetPieces)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// Planning rows already read: lookups and counts, no change and no file work.
void BM_PlanRows(benchmark::State &state)
{
    Shared &s = shared();
    if (!QFileInfo::exists(s.sheet))
        write_attributes_template(*s.store, s.sheet);
    const SheetRows rows = read_active_sheet(s.sheet);
    int updated = 0;
    for (auto _ : state)
        updated = plan_attributes_import(*s.store, rows).result.updated;
    state.counters["updated"] = updated;
}
BENCHMARK(BM_PlanRows)->Unit(benchmark::kMillisecond);

// The project's autosave alone, which the import runs once at its end.
void BM_Autosave(benchmark::State &state)
{
    Shared &s = shared();
    for (auto _ : state)
        test::autosave(*s.store);
}
BENCHMARK(BM_Autosave)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole import as the view runs it: read, plan every row, apply the changed counts as one
// undoable edit, one autosave of the large project. The template and its bumped copy go in turn,
// so every count changes each time.
void BM_Import(benchmark::State &state)
{
    Shared &s = shared();
    if (!QFileInfo::exists(s.sheet))
        write_attributes_template(*s.store, s.sheet);
    s.write_bumped();
    Document &doc = tmu::bench::doc_over(*s.store);
    int updated = 0;
    bool bumped = false;
    for (auto _ : state) {
        bumped = !bumped;
        updated = doc.import_attributes_file(bumped ? s.bumped : s.sheet).updated;
        state.PauseTiming();
        doc.clear_history();
        state.ResumeTiming();
    }
    if (bumped)
        doc.import_attributes_file(s.sheet); // the project as the other cases expect it
    doc.clear_history();
    state.counters["updated"] = updated;
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->Iterations(3);

// The undoable import of rows already read: the counts kept for undo, the rows applied, the
// changed parts found, and the autosave.
void BM_DocumentImport(benchmark::State &state)
{
    Shared &s = shared();
    if (!QFileInfo::exists(s.sheet))
        write_attributes_template(*s.store, s.sheet);
    const SheetRows rows = read_active_sheet(s.sheet);
    Document &doc = tmu::bench::doc_over(*s.store);
    int updated = 0;
    for (auto _ : state)
        updated = doc.import_attributes(rows).updated;
    state.counters["updated"] = updated;
}
BENCHMARK(BM_DocumentImport)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same with every count changed: the rows of the bumped template and of the template in turn,
// so each round plans, swaps and keeps for undo about 400,000 counts and autosaves once.
void BM_DocumentImportChanged(benchmark::State &state)
{
    Shared &s = shared();
    if (!QFileInfo::exists(s.sheet))
        write_attributes_template(*s.store, s.sheet);
    s.write_bumped();
    const SheetRows rows = read_active_sheet(s.sheet);
    const SheetRows bumped_rows = read_active_sheet(s.bumped);
    Document &doc = tmu::bench::doc_over(*s.store);
    int updated = 0;
    bool bumped = false;
    for (auto _ : state) {
        bumped = !bumped;
        updated = doc.import_attributes(bumped ? bumped_rows : rows).updated;
        state.PauseTiming();
        doc.clear_history();
        state.ResumeTiming();
    }
    if (bumped)
        doc.import_attributes(rows); // the project as the other cases expect it
    doc.clear_history();
    state.counters["updated"] = updated;
}
BENCHMARK(BM_DocumentImportChanged)->Unit(benchmark::kMillisecond)->Iterations(4);

struct ViewShared {
    std::unique_ptr<AttributesView> view;
    ViewShared()
    {
        view = std::make_unique<AttributesView>(nullptr, tmu::bench::doc_over(*shared().store));
        view->resize(1500, 800);
        view->show();
        QApplication::processEvents();
    }
};

// Widgets must go before the application object: main() drops it.
std::unique_ptr<ViewShared> g_view;

ViewShared &view_shared()
{
    if (!g_view)
        g_view = std::make_unique<ViewShared>();
    return *g_view;
}

// What refresh itself costs: recording every row with its spans and fill. The data version
// moves on first, as an edit moves it, or the view would keep the rows it has.
void BM_ViewRefresh(benchmark::State &state)
{
    AttributesView &v = *view_shared().view;
    for (auto _ : state) {
        test::advance_version(*shared().store);
        v.refresh();
        benchmark::DoNotOptimize(v.table()->row_count());
    }
    state.counters["rows"] = v.table()->row_count();
}
BENCHMARK(BM_ViewRefresh)->Unit(benchmark::kMillisecond);

// Refresh plus the render pass that follows it at the next idle moment.
void BM_ViewRefreshAndRender(benchmark::State &state)
{
    AttributesView &v = *view_shared().view;
    for (auto _ : state) {
        test::advance_version(*shared().store);
        v.refresh();
        v.table()->_reconcile();
        benchmark::DoNotOptimize(v.table()->live_cell_count());
    }
    state.counters["live_cells"] = v.table()->live_cell_count();
}
BENCHMARK(BM_ViewRefreshAndRender)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    apply_appearance(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_view.reset();
    return 0;
}
