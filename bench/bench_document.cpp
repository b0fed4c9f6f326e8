// Edits and their undo against the autosave they trigger, and the memory the undo history
// keeps, over the large generated project (2,000 parts).
#include "document/document.h"
#include "model/errors.h"
#include "project_generator.h"
#include "support/store_access.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace tmu;

namespace {

struct Shared : bench::GeneratedStore {
    std::unique_ptr<Document> doc;

    Shared() { doc = std::make_unique<Document>(store); }
};

Shared &shared()
{
    static Shared s;
    return s;
}

std::size_t heap_bytes()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// A labor value of the n-th variant of the first process.
LaborKey labor_key(const DataStore &store, int n)
{
    const Area &a = store.areas()[std::size_t(n) % store.areas().size()];
    const VarDef &v = a.variables[std::size_t(n / 7) % a.variables.size()];
    return { a.id, v.id, v.nombre, v.variantes[qsizetype(n % v.variantes.size())] };
}

// The counts of one part's first active slot, every count one up.
std::vector<SlotCountsForm> bumped_counts(const NumeroParte &p)
{
    std::vector<SlotCountsForm> out;
    for (const auto &[aid, area_slots] : p.areas)
        for (const auto &[key, slot] : area_slots) {
            if (!slot.activa)
                continue;
            SlotVars vars = slot.vars;
            for (auto &[tid, counts] : vars)
                for (auto &c : counts)
                    c.second += 1;
            out.push_back({ aid, key, std::move(vars) });
            return out;
        }
    return out;
}

void BM_Autosave(benchmark::State &state)
{
    DataStore &store = *shared().store;
    for (auto _ : state)
        test::autosave(store);
}
BENCHMARK(BM_Autosave)->Unit(benchmark::kMillisecond);

void BM_EditLabor(benchmark::State &state)
{
    Document &doc = *shared().doc;
    int n = 0;
    for (auto _ : state) {
        doc.set_labor(labor_key(doc.store(), n), double(n % 50));
        ++n;
    }
    doc.clear_history();
}
BENCHMARK(BM_EditLabor)->Unit(benchmark::kMillisecond);

void BM_UndoLabor(benchmark::State &state)
{
    Document &doc = *shared().doc;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        doc.set_labor(labor_key(doc.store(), n), double(n % 50));
        ++n;
        state.ResumeTiming();
        doc.undo();
    }
    doc.clear_history();
}
BENCHMARK(BM_UndoLabor)->Unit(benchmark::kMillisecond);

void BM_EditPartCounts(benchmark::State &state)
{
    Document &doc = *shared().doc;
    std::size_t n = 0;
    for (auto _ : state) {
        const NumeroParte &p = doc.store().partes()[n++ % doc.store().partes().size()];
        doc.set_part_counts(p.id, bumped_counts(p));
    }
    doc.clear_history();
}
BENCHMARK(BM_EditPartCounts)->Unit(benchmark::kMillisecond);

// The largest single edit short of an import: a resource out of every process and route slot.
void BM_DeleteResourceAndUndo(benchmark::State &state)
{
    Document &doc = *shared().doc;
    for (auto _ : state) {
        doc.delete_resource(doc.store().recursos()[0].id);
        doc.undo();
    }
    doc.clear_history();
}
BENCHMARK(BM_DeleteResourceAndUndo)->Unit(benchmark::kMillisecond);

// The same edits with the file read-only: the autosave fails at once, so what is left is what
// the edit and its undo step cost on top of the autosave.
template <class F> void without_write(Document &doc, F &&f)
{
    try {
        f();
    } catch (const WriteError &) {
    }
    (void)doc;
}

void BM_EditOverhead(benchmark::State &state)
{
    Document &doc = *shared().doc;
    doc.set_read_only(true);
    if (state.range(0) == 1)
        without_write(doc, [&] { doc.set_labor(labor_key(doc.store(), 0), 42.0); });
    int n = 0;
    std::size_t p = 0;
    qint64 edit_ns = 0, undo_ns = 0;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            without_write(doc, [&] { doc.set_labor(labor_key(doc.store(), n), double(n % 50)); });
            break;
        case 1:
            without_write(doc, [&] { doc.undo(); });
            without_write(doc, [&] { doc.redo(); });
            break;
        case 2: {
            const NumeroParte &part = doc.store().partes()[p++ % doc.store().partes().size()];
            without_write(doc, [&] { doc.set_part_counts(part.id, bumped_counts(part)); });
            break;
        }
        case 3: {
            QElapsedTimer clock;
            clock.start();
            without_write(doc, [&] { doc.delete_resource(doc.store().recursos()[0].id); });
            edit_ns += clock.nsecsElapsed();
            clock.restart();
            without_write(doc, [&] { doc.undo(); });
            undo_ns += clock.nsecsElapsed();
            break;
        }
        }
        ++n;
    }
    if (state.range(0) == 3) {
        state.counters["edit_ms"] = double(edit_ns) / 1e6 / double(n);
        state.counters["undo_ms"] = double(undo_ns) / 1e6 / double(n);
    }
    doc.set_read_only(false);
    doc.clear_history();
}
// 0: a labor value, 1: undo + redo of a labor value, 2: one slot's counts, 3: delete a resource
// (cascade over 2,000 parts) + its undo.
BENCHMARK(BM_EditOverhead)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// Memory the history keeps for 100 single-value edits (labor values and one slot's counts).
void BM_HistoryOf100Edits(benchmark::State &state)
{
    Document &doc = *shared().doc;
    double heap_mb = 0, kept_mb = 0;
    for (auto _ : state) {
        doc.clear_history();
        const std::size_t before = heap_bytes();
        for (int i = 0; i < 50; ++i) {
            doc.set_labor(labor_key(doc.store(), i), double(i + 1));
            const NumeroParte &p = doc.store().partes()[std::size_t(i) * 37 % doc.store().partes().size()];
            doc.set_part_counts(p.id, bumped_counts(p));
        }
        heap_mb = double(heap_bytes() - before) / 1048576.0;
        kept_mb = double(doc.history().bytes()) / 1048576.0;
        while (doc.can_undo())
            doc.undo();
    }
    doc.clear_history();
    state.counters["heap_MB"] = heap_mb;
    state.counters["history_MB"] = kept_mb;
}
BENCHMARK(BM_HistoryOf100Edits)->Unit(benchmark::kMillisecond)->Iterations(3);

// One undoable import of the whole attributes template, every count changed, against the
// memory those counts take.
void BM_AttributesImportMemory(benchmark::State &state)
{
    Document &doc = *shared().doc;
    double step_mb = 0, counts_mb = 0, ms = 0, undo_ms = 0;
    for (auto _ : state) {
        SheetRows rows;
        for_each_attribute_template_row(doc.store(), [&](const AttributeTemplateRow &t) {
            const Recurso *r = doc.store().get_recurso(*t.recurso_key);
            rows.rows.push_back(
                { CellValue(t.parte->numero), CellValue(t.parte->revision), CellValue(QString()),
                    CellValue(t.area->nombre), CellValue(r ? r->nombre : QString()), CellValue(t.tmu->nombre),
                    CellValue(QString()), CellValue(*t.variante), CellValue(t.count + 1) });
        });
        {
            // What the counts themselves take: a copy of every part's route slots.
            const std::size_t before = heap_bytes();
            std::vector<ParteAreas> copy;
            copy.reserve(doc.store().partes().size());
            for (const NumeroParte &p : doc.store().partes())
                copy.push_back(p.areas);
            counts_mb = double(heap_bytes() - before) / 1048576.0;
        }
        doc.clear_history();
        const std::size_t before = heap_bytes();
        QElapsedTimer clock;
        clock.start();
        doc.import_attributes(rows);
        ms = double(clock.nsecsElapsed()) / 1e6;
        step_mb = double(heap_bytes() - before) / 1048576.0;
        clock.restart();
        doc.undo();
        undo_ms = double(clock.nsecsElapsed()) / 1e6;
    }
    doc.clear_history();
    state.counters["step_heap_MB"] = step_mb;
    state.counters["counts_MB"] = counts_mb;
    state.counters["ratio"] = counts_mb > 0 ? step_mb / counts_mb : 0;
    state.counters["import_ms"] = ms;
    state.counters["undo_ms"] = undo_ms;
}
BENCHMARK(BM_AttributesImportMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
