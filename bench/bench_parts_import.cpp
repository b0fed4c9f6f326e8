// The parts sheet: importing a large workbook into a document, and writing the template.
#include "data_store.h"
#include "document/document.h"
#include "exchange/parts_sheet.h"
#include "xlsx/xlsx_writer.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tmu;

namespace {

// 20,000 data rows go into the sheet; run_import reports the same number as its rows counter.
constexpr int kRows = 20000;

// An ERP export as a workbook: texts, a few number-only part numbers, repeating families. The
// edition tells the descriptions apart, so importing one over the other updates every part.
void write_sheet(const QString &path, int edition)
{
    XlsxWorkbook wb(path);
    const XlsxSheet ws = wb.worksheet("Parts");
    for (int r = 0; r < kRows; ++r) {
        const int row = r + 2;
        if (r % 10 == 0)
            ws.write(row, 1, CellValue(double(500000 + r)));
        else
            ws.write(row, 1, CellValue(QStringLiteral("PN-%1").arg(r, 6, 10, QLatin1Char('0'))));
        ws.write(row, 2, CellValue(QString(QChar(u'A' + r % 3))));
        ws.write(row, 3,
            CellValue(QStringLiteral("Description of part %1, machined and coated, edition %2")
                          .arg(r)
                          .arg(edition)));
        ws.write(row, 4, CellValue(QStringLiteral("Family %1").arg(r % 40)));
        ws.write(row, 5, CellValue(QStringLiteral("Client %1").arg(r % 25)));
        ws.write(row, 6, CellValue(qint64(1000 + r % 300)));
        ws.write(row, 7, CellValue(QStringLiteral("Quoter %1").arg(r % 7)));
    }
    wb.close();
}

struct Shared {
    QTemporaryDir dir;
    QString sheet;
    QString earlier; // the same parts, other descriptions
    Shared()
    {
        sheet = dir.filePath("parts.xlsx");
        earlier = dir.filePath("earlier.xlsx");
        write_sheet(sheet, 2);
        write_sheet(earlier, 1);
    }
};

Shared &shared()
{
    // Built on the first call and kept until the program exits, so the workbook is written once
    // per run.
    static Shared s;
    return s;
}

// A project open as a document: no parts, or the sheet's parts as an earlier import made them.
struct Project {
    std::shared_ptr<DataStore> store;
    std::unique_ptr<Document> doc;
    Project(const QString &path, bool with_parts)
    {
        DataStore::_write_empty_project_file(path);
        store = std::make_shared<DataStore>(path);
        doc = std::make_unique<Document>(store);
        if (with_parts) {
            doc->import_parts(read_parts_sheet(shared().earlier));
            doc->clear_history();
        }
    }
};

void run_import(benchmark::State &state, bool updates)
{
    Shared &s = shared();
    const QString path = s.dir.filePath(updates ? "update.tmu" : "new.tmu");
    for (auto _ : state) {
        state.PauseTiming();
        auto project = std::make_unique<Project>(path, updates);
        state.ResumeTiming();
        // Read, plan, apply as one undoable edit, autosave.
        const PartsImportResult r = project->doc->import_parts(read_parts_sheet(s.sheet));
        benchmark::DoNotOptimize(r.nuevos + r.actualizados);
        state.PauseTiming();
        project.reset();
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

// The parts of the import alone: reading the workbook, and planning its rows.
void BM_ReadSheet(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(read_parts_sheet(shared().sheet).rows.size());
}
BENCHMARK(BM_ReadSheet)->Unit(benchmark::kMillisecond);

void BM_PlanRows(benchmark::State &state)
{
    const SheetRows rows = read_parts_sheet(shared().sheet);
    const Project project(shared().dir.filePath("plan.tmu"), state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(plan_parts_import(*project.store, rows).created.size());
}
BENCHMARK(BM_PlanRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WriteTemplate(benchmark::State &state)
{
    const QString path = shared().dir.filePath("template_parts.xlsx");
    for (auto _ : state)
        write_parts_template(path);
}
BENCHMARK(BM_WriteTemplate)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
