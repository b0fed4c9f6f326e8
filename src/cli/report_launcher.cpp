// report, where it runs in a program of its own beside this one (the other commands then start
// without the printing libraries): the process becomes that program, with the same arguments,
// so its output and exit status are the command's.
#include "commands.h"
#include "report_usage.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace tmu::cli {
namespace {

    int run_report(const QStringList &args)
    {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/tmu-cli-report");
        std::vector<QByteArray> argv { QFile::encodeName(program), "report" };
        for (const QString &a : args)
            argv.push_back(QFile::encodeName(a));
        std::vector<char *> pointers;
        for (QByteArray &a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        std::fflush(stdout);
        std::fflush(stderr);
        ::execv(pointers[0], pointers.data());
        return fail(QStringLiteral("Could not start %1: %2")
                        .arg(program, QString::fromLocal8Bit(std::strerror(errno))));
    }

    const Registrar report_reg("report", kReportSynopsis, kReportSummary, run_report);

} // namespace
} // namespace tmu::cli
