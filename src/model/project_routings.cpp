/*
 * Writes the routing export settings as a JSON object and reads them back. The reader lays the
 * members it finds over the defaults, then hands the result to routing_settings_fault, and any
 * complaint becomes a LoadError. The writer checks nothing, so settings which that function would
 * refuse can still be written, and reading them back then throws; check them before writing.
 */
#include "project_routings.h"

#include "errors.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace tmu {

const QStringList &routing_profile_names()
{
    static const QStringList names { QStringLiteral("csv"), QStringLiteral("business-central"),
        QStringLiteral("sap") };
    return names;
}

const QStringList &routing_unit_names()
{
    static const QStringList names { QStringLiteral("hours"), QStringLiteral("minutes"),
        QStringLiteral("seconds"), QStringLiteral("tmu") };
    return names;
}

const QList<int> &routing_base_quantities()
{
    static const QList<int> bases { 1, 100, 1000 };
    return bases;
}

// Stops at the first fault, in the order below. Every message ends in one full stop, which
// rutas_erp_from_json cuts off, so a new message needs one too. The plant, control key and work
// centres are not judged here.
QString routing_settings_fault(const RutasErp &s)
{
    // Filling both places in one arg() call leaves a "%2" typed inside the profile as it is;
    // chained calls would replace it.
    if (!routing_profile_names().contains(s.perfil))
        return QStringLiteral("The profile \"%1\" is not one of %2.")
            .arg(s.perfil, routing_profile_names().join(QStringLiteral(", ")));
    if (!routing_unit_names().contains(s.unidad))
        return QStringLiteral("The unit \"%1\" is not one of %2.")
            .arg(s.unidad, routing_unit_names().join(QStringLiteral(", ")));
    // The message spells the quantities out, so it has to change along with
    // routing_base_quantities().
    if (!routing_base_quantities().contains(s.base))
        return QStringLiteral("The base quantity %1 is not one of 1, 100, 1000.").arg(s.base);
    if (s.decimales < 0 || s.decimales > max_routing_decimals)
        return QStringLiteral("The decimal places must be from 0 to %1.").arg(max_routing_decimals);
    if (s.paso < 1 || s.paso > max_routing_step)
        return QStringLiteral("The operation step must be from 1 to %1.").arg(max_routing_step);
    return {};
}

namespace project_detail {

    void write_rutas_erp(JsonWriter &w, const RutasErp &s)
    {
        w.key("rutas_erp");
        write_rutas_erp_value(w, s);
    }

    void write_rutas_erp_value(JsonWriter &w, const RutasErp &s)
    {
        w.begin_object();
        w.member("perfil", s.perfil);
        w.member("unidad", s.unidad);
        w.member("base", s.base);
        w.member("decimales", s.decimales);
        w.member("paso", s.paso);
        w.member("planta", s.planta);
        w.member("clave_control", s.clave_control);
        w.key("centros");
        w.begin_array();
        // Pairs in a list keep their order when read back; QJsonObject would sort them if the
        // resources were keys.
        for (const auto &[recurso, centro] : s.centros) {
            w.begin_object();
            w.member("recurso", recurso);
            w.member("centro", centro);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }

    namespace {

        [[noreturn]] void fault(const QString &text)
        {
            throw LoadError(text + QStringLiteral("\nIn the routing export settings ('rutas_erp')."));
        }

        // Absent and null both give absent_value, but an empty string is kept: a 'perfil' of "" is
        // refused later instead of becoming "csv".
        QString text(const QJsonObject &o, const char *key, const QString &absent_value)
        {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isUndefined() || v.isNull())
                return absent_value;
            if (!v.isString())
                fault(QStringLiteral("'%1' must be a text").arg(QLatin1String(key)));
            return v.toString();
        }

        int whole(const QJsonObject &o, const char *key, int absent_value)
        {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isUndefined() || v.isNull())
                return absent_value;
            const double d = v.toDouble(-1.0);
            // The bound comes before the cast, since a double outside the range of int has no
            // defined conversion; 1e9 lies below 2147483647. So 4.0 passes and 4.5 does not.
            if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e9)
                fault(QStringLiteral("'%1' must be a whole number").arg(QLatin1String(key)));
            return int(d);
        }

    } // namespace

    // No value gives no settings, while an empty object gives settings made wholly of defaults.
    std::optional<RutasErp> rutas_erp_from_json(const QJsonValue &v)
    {
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isObject())
            fault(QStringLiteral("The routing export settings must be an object"));
        const QJsonObject o = v.toObject();
        const RutasErp defaults;
        RutasErp s;
        s.perfil = text(o, "perfil", defaults.perfil);
        s.unidad = text(o, "unidad", defaults.unidad);
        s.base = whole(o, "base", defaults.base);
        s.decimales = whole(o, "decimales", defaults.decimales);
        s.paso = whole(o, "paso", defaults.paso);
        s.planta = text(o, "planta", defaults.planta);
        s.clave_control = text(o, "clave_control", defaults.clave_control);
        const QJsonValue centros = o.value(QLatin1String("centros"));
        if (!centros.isUndefined() && !centros.isNull()) {
            if (!centros.isArray())
                fault(QStringLiteral("'centros' must be a list"));
            for (const QJsonValue &e : centros.toArray()) {
                if (!e.isObject())
                    fault(QStringLiteral("An element of 'centros' must be an object"));
                const QString recurso = text(e.toObject(), "recurso", {});
                if (recurso.isEmpty())
                    fault(QStringLiteral("An element of 'centros' names no 'recurso'"));
                // Tested before the assignment below, which would let the later element quietly
                // replace the earlier.
                if (s.centros.contains(recurso))
                    fault(QStringLiteral("Two elements of 'centros' name the resource \"%1\"").arg(recurso));
                s.centros[recurso] = text(e.toObject(), "centro", {});
            }
        }
        const QString why = routing_settings_fault(s);
        // The full stop goes because fault() adds a second line: "... from 0 to 9." loses its last
        // character.
        if (!why.isEmpty())
            fault(why.chopped(1));
        return s;
    }

} // namespace project_detail

} // namespace tmu
