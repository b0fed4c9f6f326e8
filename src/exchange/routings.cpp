/*
 * Turns the engine's labor figures into a routing file for an ERP. plan_routings checks the
 * settings, takes the results from the SummaryCache and makes one numbered operation of each;
 * routing_file_bytes lays the plan out for the chosen profile, and write_routings does both before
 * it opens the file. Figures stay in hours until routing_figure converts and rounds them, so the
 * plan itself holds unrounded numbers. The plan points into the store and must be used before the
 * store changes. Settings or figures that cannot be exported end in a RoutingError.
 */
#include "routings.h"

#include "summary_cache.h"

#include "model/data_store.h"
#include "model/project_routings.h"
#include "model/replacing_file.h"
#include "model/text.h"

#include <QHash>

#include <cmath>

namespace tmu {

namespace {

    // The unit codes the ERPs' own files use for time.
    QByteArray unit_code(const QString &perfil, const QString &unidad)
    {
        // The SAP branch does not check the unit: whatever is not hours, minutes or seconds comes
        // out as TMU. An unknown unit is refused by units_per_hour instead.
        if (perfil == QLatin1String("sap")) {
            if (unidad == QLatin1String("hours"))
                return "H";
            if (unidad == QLatin1String("minutes"))
                return "MIN";
            if (unidad == QLatin1String("seconds"))
                return "S";
            return "TMU";
        }
        if (perfil == QLatin1String("business-central"))
            return unidad.toUpper().toUtf8();
        return unidad == QLatin1String("tmu") ? QByteArray("TMU") : unidad.toUtf8();
    }

    // At most n characters as the user counts them (a pair of surrogates is one).
    QString first_chars(const QString &s, int n)
    {
        // i moves over whole characters, two code units for a surrogate pair, so the cut cannot
        // fall inside a pair. A lone surrogate counts as one.
        qsizetype i = 0;
        for (int k = 0; k < n && i < s.size(); ++k)
            i += (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ? 2 : 1;
        return s.left(i);
    }

    // Stops the export at the first figure that is negative, infinite or NaN; zero passes. The
    // message reads parte, numero and descripcion from op, so the caller has to set them before
    // the call.
    void check_figure(double hours, const RoutingOperation &op, const char *what)
    {
        if (std::isfinite(hours) && hours >= 0)
            return;
        throw RoutingError(
            QStringLiteral("The %1 of part \"%2\", operation %3 (%4), is %5; no ERP can take it. "
                           "Check the process's labor and factors. Nothing was exported.")
                .arg(QLatin1String(what), parte_key_label(*op.parte))
                .arg(op.numero)
                .arg(op.descripcion,
                    std::isfinite(hours) ? QStringLiteral("negative") : QStringLiteral("not a number")));
    }

    // Gathers the bytes of the whole file, not of a single line. field() is for text that may need
    // quoting, raw() for bytes that go in as they stand, such as numbers and unit codes. A line
    // break within a text is not taken for a row end: csv_field quotes such a text, so the bytes
    // then end in a quote.
    struct Row {
        QByteArray bytes;
        char sep;
        void field(const QString &s)
        {
            if (!bytes.isEmpty() && !bytes.endsWith("\r\n"))
                bytes += sep;
            bytes += csv_field(s, sep);
        }
        void raw(const QByteArray &s)
        {
            if (!bytes.isEmpty() && !bytes.endsWith("\r\n"))
                bytes += sep;
            bytes += s;
        }
        void end() { bytes += "\r\n"; }
    };

} // namespace

double units_per_hour(const QString &unidad)
{
    if (unidad == QLatin1String("hours"))
        return 1.0;
    if (unidad == QLatin1String("minutes"))
        return 60.0;
    if (unidad == QLatin1String("seconds"))
        return 3600.0;
    if (unidad == QLatin1String("tmu"))
        return 100000.0; // 3600 s / 0.036 s
    throw RoutingError(QStringLiteral("The unit \"%1\" is not one of %2.")
                           .arg(unidad, routing_unit_names().join(QStringLiteral(", "))));
}

RoutingPlan plan_routings(const DataStore &store, SummaryCache &cache, const RutasErp &settings)
{
    // The settings are checked before the cache is asked for results, because that request may run
    // the engine for every part.
    const QString why = routing_settings_fault(settings);
    if (!why.isEmpty())
        throw RoutingError(why);
    if (settings.perfil == QLatin1String("sap") && settings.planta.trimmed().isEmpty())
        throw RoutingError(QStringLiteral("The SAP layout needs the plant the routings are for."));

    // Resource names go in first and the engineer's codes second, since insert() replaces the
    // value of a key already there. A blank code is skipped and so leaves the name in place.
    QHash<QString, QString> centre_of;
    for (const Recurso &r : store.recursos())
        centre_of.insert(r.id, r.nombre);
    for (const auto &[key, code] : settings.centros)
        if (!code.trimmed().isEmpty())
            centre_of.insert(key, code.trimmed());
    const QString no_resource = QStringLiteral("(No Resource)");

    RoutingPlan plan;
    QHash<QString, int> exported_of_number;
    const auto &all = cache._get_all_results(store);
    for (const NumeroParte &p : store.partes()) {
        // A part missing from the results and a part with an empty result are treated alike: it is
        // listed as without route and does not count in plan.parts.
        const auto it = all.constFind(p.id);
        if (it == all.constEnd() || it.value().empty()) {
            plan.without_route.push_back(&p);
            continue;
        }
        ++plan.parts;
        // Comparing with exactly 2 lists a shared number once: with three revisions the counter
        // goes 1, 2, 3 and only the second adds it. Parts without route do not get here, so they
        // do not make a number shared.
        if (++exported_of_number[p.numero] == 2 && settings.perfil == QLatin1String("sap"))
            plan.shared_materials << p.numero;
        int n = 0;
        for (const auto &[key, r] : it.value()) {
            RoutingOperation op;
            op.parte = &p;
            // n restarts with each part and is raised before it is multiplied: a step of 10 gives
            // 10, 20, 30.
            op.numero = settings.paso * ++n;
            op.recurso_key = key.second;
            op.centro = centre_of.value(key.second, no_resource);
            // The area pointer can be followed here because _get_all_results has just made sure
            // that the results belong to the store's present version.
            op.descripcion = r.area->nombre;
            op.setup_horas = r.labor_setup;
            op.run_horas = r.labor_proceso;
            check_figure(op.setup_horas, op, "setup time");
            check_figure(op.run_horas, op, "run time");
            // With a step of 10 the 999th operation is 9990 and still fits; the 1000th would be
            // 10000 and stops the whole export. The zero padding in routing_file_bytes counts on
            // this limit.
            if (settings.perfil == QLatin1String("sap") && op.numero > 9999)
                throw RoutingError(
                    QStringLiteral("Part \"%1\" has more operations than SAP's four-digit operation "
                                   "numbers hold at a step of %2. Nothing was exported.")
                        .arg(parte_key_label(p))
                        .arg(settings.paso));
            plan.operations.push_back(std::move(op));
        }
    }
    return plan;
}

// Setup is per lot, so only run time is multiplied by the base quantity. For example, 0.002 hours
// a piece in minutes with a base of 100 gives a factor of 60 * 100 = 6000 and a figure of 12.
QByteArray routing_figure(double hours, bool run, const RutasErp &settings)
{
    // One exact integer factor: the only rounding before the text's is the one multiplication.
    const double factor = units_per_hour(settings.unidad) * (run ? double(settings.base) : 1.0);
    // A double can have 309 digits before the decimal point, hence a buffer much longer than usual
    // figures need.
    char buf[420];
    const int n = fixed_decimals_buf(hours * factor, settings.decimales, Ties::AwayFromZero, buf);
    return QByteArray(buf, n);
}

QByteArray csv_field(const QString &text, char separator)
{
    // Blanks at either end also call for quotes, as a reader might trim them otherwise. The test
    // for an empty text comes first because front() and back() need at least one character.
    bool quote = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
    for (const QChar c : text)
        if (c == QLatin1Char(separator) || c == QLatin1Char('"') || c == QLatin1Char('\n')
            || c == QLatin1Char('\r')) {
            quote = true;
            break;
        }
    const QByteArray bytes = text.toUtf8();
    if (!quote)
        return bytes;
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out += '"';
    // Doubling quotes byte by byte is sound in UTF-8, where the bytes of a multi-byte character
    // are all above 127 and cannot equal a quote. The text 5" pipe becomes "5"" pipe".
    for (const char c : bytes) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

QByteArray routing_file_bytes(const RoutingPlan &plan, const RutasErp &s)
{
    const bool sap = s.perfil == QLatin1String("sap");
    const bool bc = s.perfil == QLatin1String("business-central");
    Row row { {}, sap ? '\t' : ',' };
    // Only an estimate to save reallocations; longer rows still fit, as the array grows.
    row.bytes.reserve(qsizetype(plan.operations.size()) * 96 + 256);
    const QByteArray unit = unit_code(s.perfil, s.unidad);
    const QByteArray base = QByteArray::number(s.base);

    // Each header must keep the number and order of the fields written in the matching branch of
    // the loop below: 11 for SAP, 12 for Business Central, 9 for the plain layout.
    QStringList header;
    if (sap)
        header = { "PLANT", "MATERIAL", "ACTIVITY", "WORK_CNTR", "CONTROL_KEY", "DESCRIPTION",
            "BASE_QUANTITY", "STD_VALUE_01", "STD_UNIT_01", "STD_VALUE_03", "STD_UNIT_03" };
    else if (bc)
        header = { "Routing No.", "Version Code", "Operation No.", "Type", "No.", "Work Center No.",
            "Description", "Setup Time", "Setup Time Unit of Meas. Code", "Run Time",
            "Run Time Unit of Meas. Code", "Lot Size" };
    else
        header = { "Part", "Revision", "Operation", "Work Centre", "Description", "Setup", "Run", "Unit",
            "Base Quantity" };
    for (const QString &h : header)
        row.field(h);
    row.end();

    for (const RoutingOperation &op : plan.operations) {
        const QByteArray setup = routing_figure(op.setup_horas, false, s);
        const QByteArray run = routing_figure(op.run_horas, true, s);
        if (sap) {
            row.field(s.planta.trimmed());
            row.field(op.parte->numero);
            // Padded to four digits, so 10 is written as 0010. The other two layouts write the
            // number unpadded.
            row.raw(QByteArray::number(op.numero).rightJustified(4, '0'));
            row.field(op.centro);
            row.field(s.clave_control.trimmed());
            row.field(first_chars(op.descripcion, 40)); // the operation's short text holds 40
            row.raw(base);
            row.raw(setup);
            row.raw(unit);
            row.raw(run);
            row.raw(unit);
        } else if (bc) {
            row.field(op.parte->numero);
            row.field(op.parte->revision);
            row.raw(QByteArray::number(op.numero));
            row.raw("Work Center");
            // The work centre is written twice, once under "No." and once under "Work Center No.".
            row.field(op.centro);
            row.field(op.centro);
            row.field(op.descripcion);
            row.raw(setup);
            row.raw(unit);
            row.raw(run);
            row.raw(unit);
            row.raw(base);
        } else {
            row.field(op.parte->numero);
            row.field(op.parte->revision);
            row.raw(QByteArray::number(op.numero));
            row.field(op.centro);
            row.field(op.descripcion);
            row.raw(setup);
            row.raw(run);
            row.raw(unit);
            row.raw(base);
        }
        row.end();
    }
    return row.bytes;
}

RoutingExportResult write_routings(
    const DataStore &store, SummaryCache &cache, const RutasErp &settings, const QString &path)
{
    // Plan and bytes are complete before the file is opened, so a RoutingError leaves the disk
    // untouched.
    const RoutingPlan plan = plan_routings(store, cache, settings);
    // As the other exports write: a missing folder is an error, not made on the way.
    const QByteArray bytes = routing_file_bytes(plan, settings);
    ReplacingFile file(path);
    file.device()->write(bytes); // a failure is kept for commit(), which says it
    file.commit();
    RoutingExportResult r;
    r.operations = int(plan.operations.size());
    r.parts = plan.parts;
    // The labels are copied out as text, so the result can outlive the plan's pointers into the
    // store.
    for (const NumeroParte *p : plan.without_route)
        r.without_route << parte_key_label(*p);
    r.shared_materials = plan.shared_materials;
    return r;
}

QString routing_export_message(const RoutingExportResult &r, const QString &path)
{
    // All three values go into one arg() call, which replaces the markers in a single pass; a path
    // that contains "%1" is therefore left as it is.
    QString text = QStringLiteral("%1 operation(s) of %2 part(s) were written to:\n%3")
                       .arg(grouped(r.operations), grouped(r.parts), shown_path(path));
    // One material with the routings of several revisions would take all their operations.
    if (!r.shared_materials.isEmpty())
        text
            += QStringLiteral("\n\nRevisions of one part number share one material, and their operations one "
                              "routing there: %1.")
                   .arg(r.shared_materials.join(QStringLiteral(", ")));
    if (r.without_route.isEmpty())
        return text;
    // A long list is cut: the message must fit a screen.
    constexpr int shown = 30;
    QStringList names = r.without_route.mid(0, shown);
    text += QStringLiteral("\n\n%1 part(s) have no route and got no operation:\n%2")
                .arg(grouped(r.without_route.size()), names.join(QStringLiteral(", ")));
    // With 34 parts the text names 30 and ends with "and 4 more".
    if (r.without_route.size() > shown)
        text += QStringLiteral(" and %1 more").arg(grouped(r.without_route.size() - shown));
    return text + QLatin1Char('.');
}

} // namespace tmu
