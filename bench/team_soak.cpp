// Headless clients editing the generated large project (2,000 parts) on a team server of its own
// at random, all at once, then every acknowledged edit, every refused one and every client's
// project checked against the server: team_soak [--seconds N] [--clients N] [--hot N] [--seed N]
#include "support/team_soak.h"
#include "model/project_file.h"
#include "project_generator.h"
#include "support/pg_cluster.h"
#include "team/team_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <optional>

using namespace tmu;

namespace {

const char *const kUsage
    = "usage: team_soak [--seconds N] [--clients N] [--hot N] [--seed N]\n"
      "Starts a database cluster of its own (synced to disk as a production server is), publishes the\n"
      "generated 2,000-part project, lets N clients (20) edit it at random for N seconds (60), most\n"
      "edits on the first N records of each list (40), then checks every acknowledged edit, every\n"
      "refused one and every client's project against the server. Exit status 1 when a check failed.\n";

std::optional<double> number_after(int &i, int argc, char **argv)
{
    if (i + 1 >= argc)
        return std::nullopt;
    bool ok = false;
    const double v = QString::fromLocal8Bit(argv[++i]).toDouble(&ok);
    return ok && v > 0 ? std::optional<double>(v) : std::nullopt;
}

} // namespace

// Returns 0 when the checks pass or help is asked for, 1 when the soak reports faults, and 2 when
// it could not be run, so a script can tell a failed check from a machine without a server.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    test::SoakOptions o;
    o.project = QStringLiteral("Soak");
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // An option with a missing or bad number leaves v empty and falls through to the last
        // branch. The message there names the option, not its number, as arg was read before i
        // moved.
        std::optional<double> v;
        if (std::strcmp(arg, "--seconds") == 0 && (v = number_after(i, argc, argv)))
            o.seconds = *v;
        else if (std::strcmp(arg, "--clients") == 0 && (v = number_after(i, argc, argv)))
            o.clients = int(*v);
        else if (std::strcmp(arg, "--hot") == 0 && (v = number_after(i, argc, argv)))
            o.hot = int(*v);
        else if (std::strcmp(arg, "--seed") == 0 && (v = number_after(i, argc, argv)))
            o.seed = unsigned(*v);
        else {
            std::fprintf(stderr, "team_soak: what is \"%s\"?\n%s", arg, kUsage);
            return 2;
        }
    }
    if (!PgCluster::available()) {
        std::fputs("team_soak: no PostgreSQL server programs on this machine; scripts/setup installs them\n",
            stderr);
        return 2;
    }
    PgCluster cluster;
    cluster.set_durable(true);
    QString why;
    if (!cluster.start(&why) || !cluster.sql(QStringLiteral("CREATE DATABASE soak"))) {
        std::fprintf(stderr, "team_soak: the cluster did not start: %s\n", qPrintable(why));
        return 2;
    }
    o.address = cluster.address(QStringLiteral("soak"));
    try {
        const team::PgConnection c = team::PgConnection::open(o.address);
        team::init_server(c);
        QElapsedTimer clock;
        // The time printed includes building the project, as generate_project runs as an argument
        // of the push, after the clock has started.
        clock.start();
        team::push_project(c, o.project, bench::generate_project());
        std::printf("pushed the generated project in %.2f s\n", double(clock.nsecsElapsed()) / 1e9);
    } catch (const team::TeamError &e) {
        std::fprintf(stderr, "team_soak: %s\n", qPrintable(e.text()));
        return 2;
    }
    std::printf("%d clients for %.0f s on a machine of %d cores, the server on the same machine\n", o.clients,
        o.seconds, QThread::idealThreadCount());
    // Into a pipe or file, stdout is buffered; without the flush these lines could stay unseen
    // until the soak ends.
    std::fflush(stdout);
    const test::SoakReport r = test::run_team_soak(o);
    std::printf("%s\n", qPrintable(r.summary()));
    return r.faults.isEmpty() ? 0 : 1;
}
