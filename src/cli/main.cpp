// Command-line access to projects over the same model, engine and sheets as the application.
#include "commands.h"

#include "tmu_version.h"

#include <QCoreApplication>
#ifdef TMU_CLI_REPORT
#include <QGuiApplication>
#endif

#include <cstdio>
#include <map>
#include <memory>
#include <new>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace tmu::cli {

namespace {
    struct Entry {
        QString synopsis, summary;
        Command fn;
    };
    std::map<QString, Entry> &table()
    {
        static std::map<QString, Entry> t;
        return t;
    }

    QByteArray usage()
    {
        QByteArray u = "usage: tmu-cli COMMAND ARGS\n\ncommands:\n";
        for (const auto &[name, e] : table())
            u += "  " + e.synopsis.leftJustified(34).toUtf8() + " " + e.summary.toUtf8() + "\n";
        u += "  " + QString("--help").leftJustified(34).toUtf8() + " show this text\n";
        u += "  " + QString("--version").leftJustified(34).toUtf8() + " show the version\n";
        return u;
    }
} // namespace

Registrar::Registrar(const char *name, const char *synopsis, const char *summary, Command fn)
{
    table()[QString::fromUtf8(name)]
        = { QString::fromUtf8(synopsis), QString::fromUtf8(summary), std::move(fn) };
}

void out(const QByteArray &b)
{
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stdout);
}

int fail(const QString &text)
{
    const QByteArray b = text.toUtf8() + "\n";
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stderr);
    return 1;
}

int usage_error()
{
    const QByteArray u = usage();
    std::fwrite(u.constData(), 1, std::size_t(u.size()), stderr);
    return 2;
}

} // namespace tmu::cli

int main(int argc, char **argv)
{
    using namespace tmu::cli;
#ifdef Q_OS_WIN
    // Byte for byte what Linux writes: no LF to CR LF turn on the way out.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
#ifdef TMU_CLI_REPORT
    // Printing measures and embeds fonts, which takes a GUI application; it needs no display.
    // Windows' own platform needs none either and knows the system's fonts; the offscreen one
    // would find none there.
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && qstrcmp(argv[1], "report") == 0) {
#ifdef Q_OS_WIN
        qputenv("QT_QPA_PLATFORM", "windows");
#else
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
#else
    QCoreApplication app(argc, argv);
#endif
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage_error();
    const QString cmd = args.takeFirst();
    if (cmd == QLatin1String("--help") || cmd == QLatin1String("-h")) {
        out(usage());
        return 0;
    }
    if (cmd == QLatin1String("--version")) {
        out("tmu-cli " TMU_VERSION "\n");
        return 0;
    }
    const auto it = table().find(cmd);
    if (it == table().end())
        return usage_error();
    try {
        return it->second.fn(args);
    } catch (const std::bad_alloc &) {
        // Loads report their own; anything else that runs out of memory ends here, not in an abort.
        return fail(QStringLiteral("There is not enough memory to finish this command."));
    }
}
