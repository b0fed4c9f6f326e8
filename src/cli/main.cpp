// Command-line access to projects: validation, re-saving and the labor standards.
#include "calculations.h"
#include "data_store.h"
#include "json_writer.h"
#include "project_file.h"
#include "records.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <map>

using namespace tmu;

namespace {

const char *const kUsage = "usage: tmu-cli COMMAND ARGS\n"
                           "\n"
                           "commands:\n"
                           "  check FILE          load FILE strictly and print its record counts\n"
                           "  resave IN OUT       load IN strictly and write it to OUT as the autosave does\n"
                           "  standards FILE      print the labor standards of every part as JSON\n"
                           "  --help              show this text\n";

void out(const QByteArray &b)
{
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stdout);
}

int fail(const QString &text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stderr);
    std::fputc('\n', stderr);
    return 1;
}

int usage_error()
{
    std::fputs(kUsage, stderr);
    return 2;
}

DataStore open_strict(const QString &path)
{
    return DataStore(path, true);
}

int cmd_check(const QStringList &args)
{
    if (args.size() != 1)
        return usage_error();
    try {
        const DataStore store = open_strict(args[0]);
        out(QStringLiteral("processes=%1 parts=%2 factors=%3 labor_records=%4 resources=%5\n")
                .arg(store.areas().size())
                .arg(store.partes().size())
                .arg(store.factores().size())
                .arg(store.tiempos_ciclo().size())
                .arg(store.recursos().size())
                .toUtf8());
        return 0;
    } catch (const TmuError &e) {
        return fail(e.text());
    }
}

int cmd_resave(const QStringList &args)
{
    if (args.size() != 2)
        return usage_error();
    try {
        const DataStore store = open_strict(args[0]);
        atomic_write_file(args[1], write_project_json(store.proyecto));
        return 0;
    } catch (const TmuError &e) {
        return fail(e.text());
    }
}

int cmd_standards(const QStringList &args)
{
    if (args.size() != 1)
        return usage_error();
    try {
        const DataStore store = open_strict(args[0]);
        JsonWriter w(JsonWriter::Style { 2, "\n", false });
        w.begin_array();
        for (const auto &p : store.partes()) {
            w.begin_object();
            w.member("id", p.id);
            w.member("label", parte_key_label(p));
            w.key("slots");
            w.begin_array();
            for (const auto &[key, r] : calcular_estandar_parte(p, store)) {
                w.begin_object();
                w.member("area_id", key.first);
                w.member("area", r.area->nombre);
                w.member("recurso_key", r.recurso_key);
                w.member("labor_base", r.labor_base);
                w.member("labor_proceso", r.labor_proceso);
                w.member("labor_setup", r.labor_setup);
                w.member("labor_final", r.labor_final);
                w.member("rate", r.rate);
                w.end_object();
            }
            w.end_array();
            w.end_object();
        }
        w.end_array();
        out(w.bytes() + "\n");
        return 0;
    } catch (const TmuError &e) {
        return fail(e.text());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage_error();
    const QString cmd = args.takeFirst();
    if (cmd == QLatin1String("--help") || cmd == QLatin1String("-h") || cmd == QLatin1String("help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::map<QString, std::function<int(const QStringList &)>> commands {
        { QStringLiteral("check"), cmd_check },
        { QStringLiteral("resave"), cmd_resave },
        { QStringLiteral("standards"), cmd_standards },
    };
    const auto it = commands.find(cmd);
    if (it == commands.end())
        return usage_error();
    return it->second(args);
}
