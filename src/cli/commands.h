#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace tmu::cli {

// A command returns the process exit code: 0 done, 1 failed, 2 wrong usage.
using Command = std::function<int(const QStringList &args)>;

// Each command file registers itself with a static Registrar:
//   static const Registrar reg("check", "check FILE", "load FILE strictly ...", cmd_check);
struct Registrar {
    Registrar(const char *name, const char *synopsis, const char *summary, Command fn);
};

void out(const QByteArray &bytes); // to standard output, as is
int fail(const QString &text); // text and a line break on standard error; returns 1
int usage_error(); // the usage on standard error; returns 2

} // namespace tmu::cli
