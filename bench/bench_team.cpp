// A team project of the generated large project (2,000 parts) on a database cluster of its own on
// this machine (Unix socket, synced to disk as a production server is): opening it to the first
// view, an edit to committed, an edit to another client's view showing it, and publishing it.
#include "bench_main.h"
#include "model/project_file.h"
#include "project_generator.h"
#include "support/pg_cluster.h"
#include "team/team_project.h"
#include "team/team_server.h"
#include "ui/views/labor_view.h"
#include "ui/views/processes_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace tmu;
using namespace tmu::team;

namespace {

const QString kProject = QStringLiteral("Large");

// Runs the event loop until everything queued, the paints among it, is done.
void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

struct Server {
    PgCluster cluster;
    QString address;
    QString why; // why there is no server; empty when there is
    Proyecto project = bench::generate_project();
    int pushes = 0;

    Server()
    {
        if (!PgCluster::available()) {
            why = QStringLiteral("no PostgreSQL server programs on this machine");
            return;
        }
        cluster.set_durable(true);
        if (!cluster.start(&why))
            return;
        if (!cluster.sql(QStringLiteral("CREATE DATABASE bench"))) {
            why = QStringLiteral("could not create the database");
            return;
        }
        address = cluster.address(QStringLiteral("bench"));
        const PgConnection c = PgConnection::open(address);
        init_server(c);
        push_project(c, kProject, project);
    }
};

// One engineer's document on the project, with the views a benchmark asks for.
struct Client {
    std::shared_ptr<DataStore> store = std::make_shared<DataStore>(QString());
    Document doc { store };
    std::shared_ptr<TeamProject> tp;
    std::unique_ptr<LaborView> labor;

    void open(const QString &address) { tp = TeamProject::open_in(doc, address, kProject); }
    void show_labor()
    {
        labor = std::make_unique<LaborView>(nullptr, doc);
        labor->resize(1300, 760);
        labor->show();
        settle();
    }
};

// Made on first use and let go before the application, which the views need to the end.
std::unique_ptr<Server> server_state;
std::unique_ptr<Client> editor_state, watcher_state;

Server *server(benchmark::State &state)
{
    if (!server_state)
        server_state = std::make_unique<Server>();
    if (!server_state->why.isEmpty()) {
        state.SkipWithError(qPrintable(server_state->why));
        return nullptr;
    }
    return server_state.get();
}

// Two engineers on the project, each with the labor view of the first process shown.
bool two_clients(benchmark::State &state)
{
    const Server *s = server(state);
    if (!s)
        return false;
    if (!editor_state) {
        for (auto *c : { &editor_state, &watcher_state }) {
            *c = std::make_unique<Client>();
            (*c)->open(s->address);
            (*c)->show_labor();
        }
    }
    if (editor_state->labor->rows().empty() || !editor_state->labor->rows().front()->entry) {
        state.SkipWithError("no labor entry");
        return false;
    }
    return true;
}

void report_times(benchmark::State &state, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
    state.counters["max_ms"] = ms.back();
}

// From the call that opens the team project to the first view (the processes view) drawn;
// open_ms is the part until the document holds the project.
void BM_OpenToFirstView(benchmark::State &state)
{
    const Server *s = server(state);
    if (!s)
        return;
    qint64 open_ns = 0, n = 0;
    for (auto _ : state) {
        auto c = std::make_unique<Client>();
        QElapsedTimer clock;
        clock.start();
        c->open(s->address);
        open_ns += clock.nsecsElapsed();
        ++n;
        state.counters["parts"] = double(c->store->partes().size());
        auto view = std::make_unique<ProcessesView>(nullptr, c->doc);
        view->resize(1300, 760);
        view->show();
        settle();
        state.PauseTiming();
        view.reset();
        c.reset();
        settle();
        state.ResumeTiming();
    }
    state.counters["open_ms"] = double(open_ns) / 1e6 / double(std::max<qint64>(n, 1));
}
BENCHMARK(BM_OpenToFirstView)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The counts of one part's first active slot, every count one up.
std::vector<SlotCountsForm> bumped_counts(const NumeroParte &p)
{
    for (const auto &[aid, area_slots] : p.areas)
        for (const auto &[key, slot] : area_slots) {
            if (!slot.activa)
                continue;
            SlotVars vars = slot.vars;
            for (auto &[tid, counts] : vars)
                for (auto &c : counts)
                    c.second += 1;
            return { { aid, key, std::move(vars) } };
        }
    return {};
}

// One edit by the editor: arg 0 a labor value typed in its labor view and committed with Return
// (the view shows it when the key's event returns); arg 1 one slot's counts of a part,
// through the document. Returns whether it was a labor value.
bool edit_once(int kind, int n)
{
    Client &a = *editor_state;
    if (kind == 0) {
        const double value = 1.0 + n % 997 * 0.001;
        QLineEdit *entry = a.labor->rows().front()->entry;
        entry->setText(QString::number(value));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(entry, &press);
        return true;
    }
    const auto &parts = a.store->partes();
    const NumeroParte &p = parts[std::size_t(n) % parts.size()];
    a.doc.set_part_counts(p.id, bumped_counts(p));
    return false;
}

// Until the watcher holds every entry the editor committed (or five seconds pass), taking its
// notifications on the event loop as a window does.
bool watcher_caught_up(const std::function<bool()> &shown)
{
    Client &b = *watcher_state;
    QElapsedTimer clock;
    clock.start();
    while ((b.tp->seen_seq() < editor_state->tp->seen_seq() || !shown()) && clock.elapsed() < 5000) {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        QObject::connect(&b.doc, &Document::records_changed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    settle();
    return b.tp->seen_seq() >= editor_state->tp->seen_seq() && shown();
}

// From the edit's call to its return, committed on the server (arg as in edit_once).
void BM_EditToCommitted(benchmark::State &state)
{
    if (!two_clients(state))
        return;
    const int kind = int(state.range(0));
    state.SetLabel(kind == 0 ? "labor value, from Return in the labor view" : "part counts");
    std::vector<double> ms;
    int n = int(editor_state->tp->seen_seq());
    for (auto _ : state) {
        const qint64 before = editor_state->tp->seen_seq();
        QElapsedTimer clock;
        clock.start();
        edit_once(kind, ++n);
        const double t = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(t / 1000);
        ms.push_back(t);
        if (editor_state->tp->seen_seq() <= before) {
            state.SkipWithError("the edit was not committed");
            break;
        }
        // The other side takes it in before the next edit, as between two keystrokes.
        watcher_caught_up([] { return true; });
    }
    report_times(state, ms);
}
BENCHMARK(BM_EditToCommitted)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->UseManualTime();

// From the editor's call to the watcher having applied it: arg 0 the labor value shown in the
// watcher's labor view and painted, arg 1 the part's counts in the watcher's document.
void BM_EditToOtherClient(benchmark::State &state)
{
    if (!two_clients(state))
        return;
    const int kind = int(state.range(0));
    state.SetLabel(
        kind == 0 ? "labor value, to the other labor view painted" : "part counts, to the other document");
    std::vector<double> ms;
    int n = int(editor_state->tp->seen_seq()) + 500;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const bool labor = edit_once(kind, ++n);
        // As typed, read back by the editor's view: the watcher's shows the same.
        const double value = editor_state->labor->rows().front()->labor;
        const auto shown = [&] { return !labor || watcher_state->labor->rows().front()->labor == value; };
        if (!watcher_caught_up(shown)) {
            state.SkipWithError("the other client did not show the edit");
            break;
        }
        const double t = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(t / 1000);
        ms.push_back(t);
    }
    report_times(state, ms);
}
BENCHMARK(BM_EditToOtherClient)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->UseManualTime();

// Last: the bulk of what it writes keeps the server's disk busy for a while after.
// Arg 0: push_project over an open connection. Arg 1: the command, `tmu-cli server push`, from
// its start to its end: reading the file, connecting and publishing.
void BM_Push(benchmark::State &state)
{
    Server *s = server(state);
    if (!s)
        return;
    const bool command = state.range(0) == 1;
    state.SetLabel(command ? "tmu-cli server push" : "push_project");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("large.tmu"));
    if (command) {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(write_project_json(s->project)) < 0) {
            state.SkipWithError("could not write the project file");
            return;
        }
    }
    const PgConnection c = PgConnection::open(s->address);
    for (auto _ : state) {
        const QString name = QStringLiteral("Pushed %1").arg(++s->pushes);
        if (!command) {
            push_project(c, name, s->project);
            continue;
        }
        QProcess p;
        p.start(QStringLiteral(TMU_CLI),
            { QStringLiteral("server"), QStringLiteral("push"), file, s->address, name });
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            state.SkipWithError(qPrintable(QString::fromLocal8Bit(p.readAllStandardError())));
            return;
        }
    }
}
BENCHMARK(BM_Push)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    bench::default_to_offscreen();
    QApplication app(argc, argv);
    const int status = bench::run_benchmarks(argc, argv);
    editor_state.reset();
    watcher_state.reset();
    server_state.reset();
    return status;
}
