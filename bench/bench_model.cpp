// Load, write and engine over a large generated project.
#include "calculations.h"
#include "data_store.h"
#include "project_file.h"
#include "project_generator.h"
#include "support/store_access.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tmu;

namespace {

struct Shared {
    QTemporaryDir dir;
    QString path;
    QByteArray bytes;
    Shared()
    {
        Proyecto p = bench::generate_project();
        bytes = write_project_json(p);
        path = dir.filePath("large.tmu");
        atomic_write_file(path, bytes);
    }
};

Shared &shared()
{
    static Shared s;
    return s;
}

void BM_Load(benchmark::State &state)
{
    Shared &s = shared();
    for (auto _ : state) {
        auto *store = new DataStore(s.path, true);
        benchmark::DoNotOptimize(store->partes().size());
        state.PauseTiming(); // dropping the previous document is not part of reading one
        delete store;
        state.ResumeTiming();
    }
    state.counters["MB"] = double(s.bytes.size()) / 1e6;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// From bytes in memory: the single pass that takes text as the program writes it, and the
// fully checked path that any other text goes to.
template <void (*Read)(const QByteArray &, Proyecto &)> void BM_Read(benchmark::State &state)
{
    Shared &s = shared();
    for (auto _ : state) {
        auto *p = new Proyecto;
        Read(s.bytes, *p);
        benchmark::DoNotOptimize(p->partes.size());
        state.PauseTiming();
        delete p;
        state.ResumeTiming();
    }
}
void read(const QByteArray &bytes, Proyecto &p)
{
    read_project_json(bytes, p);
}
BENCHMARK(BM_Read<read>)->Name("BM_ReadBytes")->Unit(benchmark::kMillisecond);

// The single pass with one thread: the parts list not read in runs.
void read_with_one_thread(const QByteArray &bytes, Proyecto &p)
{
    ProjectReadOptions options;
    options.parallel_threads = 1;
    read_project_json(bytes, p, options);
}
BENCHMARK(BM_Read<read_with_one_thread>)->Name("BM_ReadBytesOneThread")->Unit(benchmark::kMillisecond);
void read_checked(const QByteArray &bytes, Proyecto &p)
{
    read_project_json(bytes, p, { .fast_reader = false });
}
BENCHMARK(BM_Read<read_checked>)->Name("BM_ReadBytesChecked")->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State &state)
{
    Shared &s = shared();
    DataStore store(s.path, true);
    for (auto _ : state)
        test::autosave(store); // serialise, write, fsync and rename, as an autosave does
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

void BM_Serialise(benchmark::State &state)
{
    Shared &s = shared();
    DataStore store(s.path, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(write_project_json(store.proyecto()));
}
BENCHMARK(BM_Serialise)->Unit(benchmark::kMillisecond);

// The pieces as the file is written from them (no joined text), on as many threads as pay, or on
// the calling thread alone.
void BM_SerialisePieces(benchmark::State &state)
{
    Shared &s = shared();
    DataStore store(s.path, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(detail::write_project_pieces(store.proyecto(), int(state.range(0))));
}
BENCHMARK(BM_SerialisePieces)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EngineAllParts(benchmark::State &state)
{
    Shared &s = shared();
    DataStore store(s.path, true);
    for (auto _ : state) {
        std::size_t n = 0;
        for (const auto &p : store.partes())
            n += calcular_estandar_parte(p, store).size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_EngineAllParts)->Unit(benchmark::kMillisecond);

// The way the summary computes: one prepared context for every part.
void BM_EngineAllPartsSharedContext(benchmark::State &state)
{
    Shared &s = shared();
    DataStore store(s.path, true);
    for (auto _ : state) {
        const EngineContext ctx(store);
        std::size_t n = 0;
        for (const auto &p : store.partes())
            n += calcular_estandar_parte(p, ctx).size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_EngineAllPartsSharedContext)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
