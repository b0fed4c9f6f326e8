// ScrollTable with 10,000 rows of 6 columns: recording the rows, the first render pass and a
// page scroll. Run with the offscreen platform; no display needed.
#include "bench_main.h"
#include "ui/kit/scroll_table.h"

#include <QApplication>
#include <QScrollBar>

#include <memory>

using namespace tmu;

namespace {

constexpr int k_rows = 10000;

// One visible table shared by the three benchmarks. Names and descriptions are made in advance, so
// fill() does not spend timed work formatting them.
struct Fixture {
    std::unique_ptr<ScrollTable> table;
    std::vector<QString> names, descs;

    Fixture()
    {
        table = std::make_unique<ScrollTable>(nullptr,
            std::vector<ColumnDef> { { "#", 40 }, { "NAME", 180, 0, "left" },
                { "DESCRIPTION", 240, 1, "left" }, { "%", 90 }, { "PROCESSES", 200, 0, "left" },
                { "VALUE", 120 } });
        table->resize(1000, 700);
        table->show();
        // Pending show and layout events must run before the heights below are read.
        QCoreApplication::processEvents();
        // The part of the table's height that the body does not get. Adding it to 600 gives the
        // body a 600 pixel viewport: with a body of 660 in a table of 700, extra is 40 and the
        // table becomes 640 high.
        const int extra = table->height() - table->body_viewport()->height();
        table->resize(1000, 600 + extra);
        QCoreApplication::processEvents();
        for (int i = 0; i < k_rows; ++i) {
            names.push_back(QStringLiteral("Part %1").arg(i));
            descs.push_back(QStringLiteral("Description of row %1").arg(i));
        }
    }

    void fill()
    {
        // Clearing first keeps the table at 10,000 rows however often fill() runs.
        table->clear();
        for (int i = 0; i < k_rows; ++i)
            table->add_row({ i + 1, names[size_t(i)], descs[size_t(i)], QStringLiteral("4.76%"),
                QStringLiteral("All"), double(i) * 0.25 });
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void flush()
{
    // Two steps are needed: processEvents() runs queued and idle work but leaves deleteLater()
    // objects alone outside a running event loop, so their deletion events are sent explicitly.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_ClearAndAddRows(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        f.fill();
        // The render pass and the deletions that follow a fill are kept out of the recording time.
        state.PauseTiming();
        flush();
        state.ResumeTiming();
    }
    state.counters["rows"] = f.table->row_count();
}
BENCHMARK(BM_ClearAndAddRows)->Unit(benchmark::kMillisecond);

void BM_FirstRenderPass(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.fill();
        flush(); // the idle pass of fill() builds the top rows; start again from nothing built
        f.table->clear();
        f.fill();
        // Only deletions are sent here. A full flush() would also let the idle pass build rows
        // before the clock starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
        f.table->_reconcile();
    }
    state.counters["live_cells"] = f.table->live_cell_count();
}
BENCHMARK(BM_FirstRenderPass)->Unit(benchmark::kMillisecond);

// One page down: the rows entering the band are built, those leaving it destroyed (deferred
// deletion included).
void BM_PageScroll(benchmark::State &state)
{
    Fixture &f = fixture();
    f.fill();
    flush();
    QScrollBar *bar = f.table->v_scrollbar();
    for (auto _ : state) {
        // At the bottom a page step would move nothing, so the bar goes back to the top with the
        // clock stopped.
        if (bar->value() >= bar->maximum()) {
            state.PauseTiming();
            bar->setValue(0);
            flush();
            state.ResumeTiming();
        }
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["live_cells"] = f.table->live_cell_count();
}
BENCHMARK(BM_PageScroll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, whose constructor selects the platform plugin.
    bench::default_to_offscreen();
    QApplication app(argc, argv);
    return bench::run_benchmarks(argc, argv);
}
