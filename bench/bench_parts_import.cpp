// The parts sheet: importing a large workbook, and writing the template.
#include "data_store.h"
#include "exchange/parts_sheet.h"
#include "xlsx/xlsx_writer.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tmu;

namespace {

// 20,000 data rows go into the sheet; run_import reports the same number as its rows counter.
constexpr int kRows = 20000;

// Holds the generated workbook and the temporary folder that the benchmarks also use for their
// project and template files. QTemporaryDir deletes the folder when this object is destroyed.
struct Shared {
    QTemporaryDir dir;
    QString sheet;
    Shared()
    {
        // As an ERP export would look: texts, a few number-only part numbers, repeating families.
        sheet = dir.filePath("parts.xlsx");
        XlsxWorkbook wb(sheet);
        const XlsxSheet ws = wb.worksheet("Parts");
        for (int r = 0; r < kRows; ++r) {
            // Row 1 stays unwritten: r = 0 lands in row 2 and the last part in row 20001.
            const int row = r + 2;
            // One row in ten gets a numeric cell: r = 10 writes the number 500010, while r = 11
            // writes the text PN-000011.
            if (r % 10 == 0)
                ws.write(row, 1, CellValue(double(500000 + r)));
            else
                ws.write(row, 1, CellValue(QStringLiteral("PN-%1").arg(r, 6, 10, QLatin1Char('0'))));
            ws.write(row, 2, CellValue(QString(QChar(u'A' + r % 3))));
            ws.write(row, 3, CellValue(QStringLiteral("Description of part %1, machined and coated").arg(r)));
            ws.write(row, 4, CellValue(QStringLiteral("Family %1").arg(r % 40)));
            ws.write(row, 5, CellValue(QStringLiteral("Client %1").arg(r % 25)));
            ws.write(row, 6, CellValue(qint64(1000 + r % 300)));
            ws.write(row, 7, CellValue(QStringLiteral("Quoter %1").arg(r % 7)));
        }
        wb.close();
    }
};

Shared &shared()
{
    // Built on the first call and kept until the program exits, so the workbook is written once
    // per run.
    static Shared s;
    return s;
}

// A project holding parts (none, or those of the sheet, for the update case).
std::unique_ptr<DataStore> fresh_store(const QString &path, bool with_parts)
{
    // The project file is rewritten on each call, so parts saved by an earlier iteration are not
    // loaded again.
    DataStore::_write_empty_project_file(path);
    auto store = std::make_unique<DataStore>(path);
    // These parts come from the same sheet the benchmark imports, so the timed import meets part
    // numbers the store already holds.
    if (with_parts)
        apply_parts_rows(*store, read_parts_sheet(shared().sheet));
    return store;
}

void run_import(benchmark::State &state, bool updates)
{
    Shared &s = shared();
    const QString path = s.dir.filePath(updates ? "update.tmu" : "new.tmu");
    for (auto _ : state) {
        // Preparing the store stays off the clock; for the update case it includes a full read and
        // apply of the sheet.
        state.PauseTiming();
        auto store = fresh_store(path, updates);
        state.ResumeTiming();
        const PartsImportResult r = import_parts_file(*store, s.sheet); // read, apply, autosave
        benchmark::DoNotOptimize(r.nuevos + r.actualizados);
        state.PauseTiming();
        // The store is destroyed while the clock is stopped, so freeing its parts is not counted
        // as import time.
        store.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
}

void BM_ImportNewParts(benchmark::State &state)
{
    run_import(state, false);
}
void BM_ImportUpdatedParts(benchmark::State &state)
{
    run_import(state, true);
}
BENCHMARK(BM_ImportNewParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportUpdatedParts)->Unit(benchmark::kMillisecond);

// The parts of the import alone: reading the workbook, and applying its rows.
void BM_ReadSheet(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(read_parts_sheet(shared().sheet).rows.size());
}
BENCHMARK(BM_ReadSheet)->Unit(benchmark::kMillisecond);

void BM_ApplyRows(benchmark::State &state)
{
    // Read once before the loop, which leaves reading the workbook out of the measurement. Each
    // iteration needs an empty store, since a second apply to the same one would measure updates.
    const SheetRows rows = read_parts_sheet(shared().sheet);
    const QString path = shared().dir.filePath("apply.tmu");
    for (auto _ : state) {
        state.PauseTiming();
        auto store = fresh_store(path, false);
        state.ResumeTiming();
        benchmark::DoNotOptimize(apply_parts_rows(*store, rows).nuevos);
    }
}
BENCHMARK(BM_ApplyRows)->Unit(benchmark::kMillisecond);

void BM_WriteTemplate(benchmark::State &state)
{
    const QString path = shared().dir.filePath("template_parts.xlsx");
    for (auto _ : state)
        write_parts_template(path);
}
BENCHMARK(BM_WriteTemplate)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
