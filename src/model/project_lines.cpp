/*
 * Turns production lines into the JSON of the project file's "lineas" member and back. Writing
 * streams each line through the JsonWriter, after its four day and shift figures have been found
 * finite. Reading walks a QJsonValue already held whole: small helpers fetch one member each and
 * throw a LoadError that names only the member, linea() calls them in a fixed order, and
 * lineas_from_json() catches the error and appends the line's place and name. The two directions
 * must agree on member names and on which members may be left out, since what one writes the other
 * has to accept.
 */
#include "project_lines.h"

#include "errors.h"
#include "project_reader_impl.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <cmath>

namespace tmu::project_detail {

namespace {

    // An empty var_id is written as an empty text; tarea() takes that back, since var_id is the
    // one member it neither requires nor wants filled.
    void write_tarea(JsonWriter &w, const LineaTarea &t)
    {
        w.begin_object();
        w.member("area_id", t.area_id);
        w.member("var_id", t.var_id);
        w.member("recurso", t.recurso);
        w.end_object();
    }

    // An empty list is still written, as []. The reader gives the same empty vector for [] and for
    // a member that is left out.
    void write_pares(JsonWriter &w, const char *key, const std::vector<LineaPar> &pares)
    {
        w.key(key);
        w.begin_array();
        for (const auto &p : pares) {
            w.begin_object();
            w.key("a");
            write_tarea(w, p.a);
            w.key("b");
            write_tarea(w, p.b);
            w.end_object();
        }
        w.end_array();
    }

    // A fault of one member, said where it stands: the reader adds the line.
    [[noreturn]] void fault(const QString &text)
    {
        throw LoadError(text);
    }

    // Null reads as absent, as everywhere in the file.
    bool absent(const QJsonValue &v)
    {
        return v.isUndefined() || v.isNull();
    }

    // The checks run from missing to wrong kind to empty, so one member gives one fault. Null
    // counts as missing: a required null is refused as missing, and an optional one gives an empty
    // text. An optional text of another kind is still refused.
    QString text(const QJsonObject &o, const char *key, bool required, bool non_empty)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (absent(v)) {
            if (required)
                fault(QStringLiteral("'%1' is missing").arg(QLatin1String(key)));
            return {};
        }
        if (!v.isString())
            fault(QStringLiteral("'%1' must be a text").arg(QLatin1String(key)));
        if (non_empty && v.toString().isEmpty())
            fault(QStringLiteral("'%1' must not be empty").arg(QLatin1String(key)));
        return v.toString();
    }

    // Reads a required figure that is finite and not negative. Zero passes only with zero_ok: a
    // descanso_turno of 0 is accepted, a turnos of 0 is refused.
    double number(const QJsonObject &o, const char *key, bool zero_ok)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (absent(v))
            fault(QStringLiteral("'%1' is missing").arg(QLatin1String(key)));
        // A value that is not a number becomes -1 here, which the range test below would refuse as
        // well.
        const double d = v.toDouble(-1.0);
        if (!v.isDouble() || !std::isfinite(d) || d < 0.0 || (!zero_ok && d == 0.0))
            fault(QStringLiteral("'%1' must be a number %2")
                      .arg(QLatin1String(key), QLatin1String(zero_ok ? "of zero or more" : "above zero")));
        return d;
    }

    // A missing or null list that is not required reads as empty, so callers can loop over the
    // result without asking whether it was there.
    QJsonArray list(const QJsonObject &o, const char *key, bool required)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (absent(v)) {
            if (required)
                fault(QStringLiteral("'%1' is missing").arg(QLatin1String(key)));
            return {};
        }
        if (!v.isArray())
            fault(QStringLiteral("'%1' must be a list").arg(QLatin1String(key)));
        return v.toArray();
    }

    // The key serves only the message. A side that the pair lacks arrives as an undefined value,
    // which is no object either, so it is refused by the first test.
    LineaTarea tarea(const QJsonValue &v, const char *key)
    {
        if (!v.isObject())
            fault(QStringLiteral("'%1' of a pair of tasks must be an object").arg(QLatin1String(key)));
        const QJsonObject o = v.toObject();
        LineaTarea t;
        t.area_id = text(o, "area_id", true, true);
        t.var_id = text(o, "var_id", false, false);
        t.recurso = text(o, "recurso", true, true);
        return t;
    }

    std::vector<LineaPar> pares(const QJsonObject &o, const char *key)
    {
        std::vector<LineaPar> out;
        for (const auto &e : list(o, key, false)) {
            if (!e.isObject())
                fault(QStringLiteral("An element of '%1' must be an object").arg(QLatin1String(key)));
            const QJsonObject p = e.toObject();
            // Braces evaluate from left to right, so when both sides are faulty it is the fault of
            // "a" that is reported.
            out.push_back(
                { tarea(p.value(QLatin1String("a")), "a"), tarea(p.value(QLatin1String("b")), "b") });
        }
        return out;
    }

    // The order of the reads decides which fault is reported when a line has several, whatever
    // order the file holds its members in. Moving a read changes the message a user sees for the
    // same file.
    Linea linea(const QJsonObject &o)
    {
        Linea l;
        l.id = text(o, "id", true, true);
        l.nombre = text(o, "nombre", true, true);
        for (const auto &e : list(o, "partes", true)) {
            if (!e.isObject())
                fault(QStringLiteral("An element of 'partes' must be an object"));
            const QJsonObject p = e.toObject();
            l.partes.push_back({ text(p, "parte_id", true, true), number(p, "participacion", false) });
        }
        l.demanda_dia = number(o, "demanda_dia", false);
        l.turnos = number(o, "turnos", false);
        l.minutos_turno = number(o, "minutos_turno", false);
        l.descanso_turno = number(o, "descanso_turno", true);
        // Equal values are refused too: a break of 480 in a shift of 480 minutes would leave no
        // working time.
        if (l.descanso_turno >= l.minutos_turno)
            fault(QStringLiteral("'descanso_turno' must be less than 'minutos_turno'"));
        // Read as a double so that a fraction shows: 2.5 differs from its floor 2 and is refused.
        // The upper limit of 100000 also keeps the conversion to int below within range. Zero is
        // allowed.
        const double stations = number(o, "estaciones", true);
        if (stations != std::floor(stations) || stations > 100000.0)
            fault(QStringLiteral("'estaciones' must be a whole number of stations"));
        l.estaciones = int(stations);
        const QJsonValue route = o.value(QLatin1String("tareas_ruta"));
        if (!absent(route) && !route.isBool())
            fault(QStringLiteral("'tareas_ruta' must be true or false"));
        // Only absent, null, true or false get this far, and the first two read as false.
        l.tareas_ruta = route.toBool(false);
        l.precedencias_extra = pares(o, "precedencias_extra");
        l.precedencias_quitadas = pares(o, "precedencias_quitadas");
        l.compartir = pares(o, "compartir");
        l.separar = pares(o, "separar");
        // A station with no tasks is kept as an empty list, so the stations after it keep their
        // positions.
        for (const auto &station : list(o, "asignacion", false)) {
            if (!station.isArray())
                fault(QStringLiteral("A station of 'asignacion' must be a list of tasks"));
            std::vector<LineaTarea> tasks;
            for (const auto &t : station.toArray()) {
                if (!t.isObject())
                    fault(QStringLiteral("A task of 'asignacion' must be an object"));
                tasks.push_back(tarea(t, "asignacion"));
            }
            l.asignacion.push_back(std::move(tasks));
        }
        return l;
    }

} // namespace

// The figures are tested before the first brace is written, so a refused line leaves no
// half-written object of its own in the output.
void write_linea(JsonWriter &w, const Linea &l)
{
    for (const double v : { l.demanda_dia, l.turnos, l.minutos_turno, l.descanso_turno })
        if (!std::isfinite(v))
            throw WriteError(QStringLiteral("A figure of the line \"%1\" is not a finite number; the "
                                            "project file cannot hold it.")
                                 .arg(l.nombre));
    w.begin_object();
    w.member("id", l.id);
    w.member("nombre", l.nombre);
    w.key("partes");
    w.begin_array();
    for (const auto &p : l.partes) {
        w.begin_object();
        w.member("parte_id", p.parte_id);
        w.member("participacion", p.participacion);
        w.end_object();
    }
    w.end_array();
    w.member("demanda_dia", l.demanda_dia);
    w.member("turnos", l.turnos);
    w.member("minutos_turno", l.minutos_turno);
    w.member("descanso_turno", l.descanso_turno);
    w.member("estaciones", l.estaciones);
    w.member("tareas_ruta", l.tareas_ruta);
    write_pares(w, "precedencias_extra", l.precedencias_extra);
    write_pares(w, "precedencias_quitadas", l.precedencias_quitadas);
    write_pares(w, "compartir", l.compartir);
    write_pares(w, "separar", l.separar);
    // Left out when there are no stations; the reader takes a missing member as an empty
    // assignment. Otherwise it is a list of stations, each a list of tasks in order.
    if (!l.asignacion.empty()) {
        w.key("asignacion");
        w.begin_array();
        for (const auto &station : l.asignacion) {
            w.begin_array();
            for (const auto &t : station)
                write_tarea(w, t);
            w.end_array();
        }
        w.end_array();
    }
    w.end_object();
}

void write_lineas(JsonWriter &w, const std::vector<Linea> &lineas)
{
    w.key("lineas");
    w.begin_array();
    for (const auto &l : lineas)
        write_linea(w, l);
    w.end_array();
}

// A missing or null member means a project without lines. Any fault ends the reading with an
// exception, so a caller never gets part of the list.
std::vector<Linea> lineas_from_json(const QJsonValue &v)
{
    if (absent(v))
        return {};
    if (!v.isArray())
        throw LoadError(QStringLiteral("'lineas' must be a list"));
    std::vector<Linea> out;
    QSet<QString> names;
    const QJsonArray a = v.toArray();
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QJsonValue e = a.at(i);
        // Counted from one for the reader of the message: i = 2 gives "In the 3rd line", on a new
        // line after the fault.
        const QString where = QStringLiteral("\nIn the %1 line").arg(ordinal(std::size_t(i) + 1));
        if (!e.isObject())
            throw LoadError(QStringLiteral("A line must be an object") + where + QLatin1Char('.'));
        // Taken before the line is checked, so that a fault in it can be named. A name that is
        // missing or not a text gives an empty string here, and the message then tells only the
        // place.
        const QString name = e.toObject().value(QLatin1String("nombre")).toString();
        const QString named
            = name.isEmpty() ? where : where + QStringLiteral(", \"") + name + QLatin1Char('"');
        try {
            out.push_back(linea(e.toObject()));
        } catch (const LoadError &err) {
            throw LoadError(err.text() + named + QLatin1Char('.'));
        }
        // Tested after linea() has accepted the line, so the name is known to be a text that is
        // not empty. Names are compared exactly, case included.
        if (names.contains(name))
            throw LoadError(
                QStringLiteral("Two lines are named \"%1\"").arg(name) + where + QLatin1Char('.'));
        names.insert(name);
    }
    return out;
}

} // namespace tmu::project_detail
