/*
 * Turns a project into the JSON text of its file, either whole or as pieces to be joined in order,
 * and turns single records into one-line JSON. Static functions write one record each into a
 * JsonWriter handed to them; the document and record_json share them, so a member added to a
 * record's writer shows up in both. The parts list, by far the part that can grow largest in
 * nesting, is split into ranges for several threads when a sampled estimate of its lines pays for
 * them. A count or labor value that is not finite throws WriteError partway, and the caller then
 * gets no text at all.
 */
#include "project_file.h"

#include "errors.h"
#include "json_writer.h"
#include "parallel.h"
#include "project_lines.h"
#include "project_routings.h"
#include "text.h"

#include <algorithm>
#include <cmath>

namespace tmu {

// ---------------------------------------------------------------- writing

// Counts and labor values must be finite for the reader to take the file back: one that is not
// (no editor makes one) fails the write, and the file on disk stays as it was.
[[noreturn]] static void not_finite(const QString &what, double v)
{
    throw WriteError(QStringLiteral("%1 is not a finite number (%2); the project file cannot hold it.")
                         .arg(what, py_float_repr(v)));
}

// Writes a value without its key, so the caller must have called key() just before. An empty list
// still gives an empty array, which keeps the member present.
static void write_strings(JsonWriter &w, const QStringList &list)
{
    w.begin_array();
    for (const auto &s : list)
        w.value(s);
    w.end_array();
}

static void write_area(JsonWriter &w, const Area &a)
{
    w.begin_object();
    w.member("id", a.id);
    w.member("nombre", a.nombre);
    w.key("variables");
    w.begin_array();
    for (const auto &v : a.variables) {
        w.begin_object();
        w.member("id", v.id);
        w.member("nombre", v.nombre);
        w.member("unidad", v.unidad);
        w.key("variantes");
        write_strings(w, v.variantes);
        w.member("is_setup", v.is_setup);
        w.member("is_divisor", v.is_divisor);
        w.end_object();
    }
    w.end_array();
    w.key("recurso_ids");
    write_strings(w, a.recurso_ids);
    w.end_object();
}

// Members come out in the order of these calls, so moving one changes the text of saved files. The
// areas nest as objects keyed by the maps' own keys: area, then slot, then variable, then variant
// with its count. Empty maps are still written as empty objects.
static void write_parte(JsonWriter &w, const NumeroParte &p)
{
    w.begin_object();
    w.member("id", p.id);
    w.member("numero", p.numero);
    w.member("descripcion", p.descripcion);
    w.member("familia", p.familia);
    w.member("ruta", p.ruta);
    w.key("areas");
    w.begin_object();
    for (const auto &[aid, area_slots] : p.areas) {
        w.key(aid);
        w.begin_object();
        for (const auto &[rk, slot] : area_slots) {
            w.key(rk);
            w.begin_object();
            w.member("activa", slot.activa);
            w.key("vars");
            w.begin_object();
            for (const auto &[vid, counts] : slot.vars) {
                w.key(vid);
                w.begin_object();
                for (const auto &[variant, count] : counts) {
                    // JSON has no form for NaN or infinity. The throw leaves several objects open
                    // in the writer, so its text is unusable afterwards; it may also happen on a
                    // worker thread when the parts are written in ranges.
                    if (!std::isfinite(count))
                        not_finite(
                            QStringLiteral("The count of \"%1\" of the part \"%2\"").arg(variant, p.numero),
                            count);
                    w.member(variant, count);
                }
                w.end_object();
            }
            w.end_object();
            w.member("cantidad", slot.cantidad);
            w.end_object();
        }
        w.end_object();
    }
    w.end_object();
    w.member("cliente", p.cliente);
    w.member("revision", p.revision);
    w.member("codigo_modelo", p.codigo_modelo);
    w.member("cotizador", p.cotizador);
    w.end_object();
}

static void write_factor(JsonWriter &w, const Factor &f)
{
    w.begin_object();
    w.member("id", f.id);
    w.member("nombre", f.nombre);
    w.member("descripcion", f.descripcion);
    w.member("porcentaje", f.porcentaje);
    w.key("area_ids");
    write_strings(w, f.area_ids);
    w.end_object();
}

static void write_tiempo(JsonWriter &w, const TiempoCiclo &t)
{
    w.begin_object();
    w.member("id", t.id);
    w.member("area_id", t.area_id);
    w.member("var_id", t.var_id);
    w.member("var_nombre", t.var_nombre);
    w.member("variante", t.variante);
    w.member("unidad", t.unidad);
    // Checked before the member is begun, as with the counts of a part. The check looks at the
    // plain double, while the member is given the Num itself.
    if (!std::isfinite(t.labor_directo.value()))
        not_finite(
            QStringLiteral("The labor of the variant \"%1\"").arg(t.variante), t.labor_directo.value());
    w.member("labor_directo", t.labor_directo);
    w.member("tiempo_ciclo_seg", t.tiempo_ciclo_seg);
    w.member("pfd_pct", t.pfd_pct);
    w.member("piezas_ciclo", t.piezas_ciclo);
    w.member("operadores", t.operadores);
    w.member("process_tolerance_pct", t.process_tolerance_pct);
    w.end_object();
}

static void write_recurso(JsonWriter &w, const Recurso &r)
{
    w.begin_object();
    w.member("id", r.id);
    w.member("nombre", r.nombre);
    w.member("descripcion", r.descripcion);
    w.end_object();
}

namespace {

    // Roughly the lines of a part's text: what its writing costs.
    qsizetype part_lines(const NumeroParte &p)
    {
        // The constants follow the layout of write_parte: about 14 lines for the part's own
        // members and brackets, 2 for an area's brackets, 6 for a slot, and 2 plus its counts for
        // a variable. One area with one slot and one variable of three counts gives 14 + 2 + 6 + 2
        // + 3 = 27. A change to that layout calls for a change here, though an error only shifts
        // the choice of threads, not the text.
        qsizetype n = 14;
        for (const auto &area_slots : p.areas) {
            n += 2;
            for (const auto &slot : area_slots.second) {
                n += 6;
                for (const auto &counts : slot.second.vars)
                    n += 2 + qsizetype(counts.second.size());
            }
        }
        return n;
    }

    // Starting a thread costs about as much as writing a few thousand lines, and the machine's
    // other work needs cores too.
    constexpr qsizetype kLinesPerThread = 16384;
    constexpr int kMaxThreads = 8;
    // Ranges per thread: threads that finish early take the ranges left, so parts of uneven size
    // still share the work out evenly.
    constexpr int kRangesPerThread = 4;

    // The threads that pay for a project's parts, judged from a sample of them: weighing every
    // part would cost a pass over all the records before any text is written.
    int threads_for(const std::vector<NumeroParte> &partes)
    {
        const auto n = qsizetype(partes.size());
        // Below 128 parts the step is 1 and all of them are weighed; beyond that, between 64 and
        // 127 spread over the list. With 1000 parts the step is 15 and 67 parts are sampled.
        const qsizetype step = std::max<qsizetype>(1, n / 64);
        qsizetype sampled = 0, lines = 0;
        for (qsizetype i = 0; i < n; i += step, ++sampled)
            lines += part_lines(partes[std::size_t(i)]);
        // No parts means nothing sampled, and the division below would be by zero.
        if (sampled == 0)
            return 1;
        // Scales the sample up to the whole list. If 67 sampled parts of 1000 hold 6700 lines, the
        // estimate is 100000, and 100000 / 16384 gives 6 threads, if the machine allows as many.
        // The clamp needs worker_threads to return at least 1.
        const qsizetype estimate = lines * n / sampled;
        return int(std::clamp<qsizetype>(estimate / kLinesPerThread, 1, worker_threads(kMaxThreads)));
    }

} // namespace

QByteArrayList detail::write_project_pieces(const Proyecto &p, int ranges)
{
    QByteArrayList pieces;
    JsonWriter w;
    w.begin_object();
    w.key("areas");
    w.begin_array();
    for (const auto &a : p.areas)
        write_area(w, a);
    w.end_array();
    w.key("partes");
    w.begin_array();
    const auto n = qsizetype(p.partes.size());
    // A count of ranges given by the caller skips the estimate and is kept as it is, but the
    // threads stop at kMaxThreads: 20 ranges are shared by 8 threads.
    const int threads = ranges > 0 ? std::min(ranges, kMaxThreads) : threads_for(p.partes);
    if (ranges <= 0)
        ranges = int(std::min<qsizetype>(threads * kRangesPerThread, n));
    // Also taken for an empty project and for a single part, however large, since a part is never
    // split between ranges.
    if (threads <= 1 || ranges <= 1) {
        for (const auto &pt : p.partes)
            write_parte(w, pt);
    } else {
        // One bound more than there are ranges, range k running from bounds[k] up to but not
        // including bounds[k + 1]. Multiplying before dividing spreads the remainder: 10 parts in
        // 4 ranges give 0, 2, 5, 7, 10. Asking for more ranges than parts leaves some of them
        // empty.
        std::vector<qsizetype> bounds;
        for (int k = 0; k <= ranges; ++k)
            bounds.push_back(n * k / ranges);
        // The callback reads the project by reference from several threads, so nothing may change
        // it until this returns. write_parte touches just the writer and the part it is given.
        write_ranges_in_parallel(
            w, bounds, threads,
            [&](JsonWriter &c, qsizetype first, qsizetype last) {
                for (qsizetype i = first; i < last; ++i)
                    write_parte(c, p.partes[std::size_t(i)]);
            },
            pieces);
    }
    w.end_array();
    w.key("factores");
    w.begin_array();
    for (const auto &f : p.factores)
        write_factor(w, f);
    w.end_array();
    w.key("tiempos_ciclo");
    w.begin_array();
    for (const auto &t : p.tiempos_ciclo)
        write_tiempo(w, t);
    w.end_array();
    w.key("recursos");
    w.begin_array();
    for (const auto &r : p.recursos)
        write_recurso(w, r);
    w.end_array();
    // Written whatever the lists hold, unlike in empty_project_json, which leaves it out.
    w.member("pt_migrated", true);
    // Only a project with lines has the member, so that every other project's file stays as it was.
    if (!p.lineas.empty())
        project_detail::write_lineas(w, p.lineas);
    // Likewise the routing export's settings, once the engineer has chosen some.
    if (p.rutas_erp)
        project_detail::write_rutas_erp(w, *p.rutas_erp);
    w.end_object();
    // The text still in the writer closes the document, so it has to be appended after the pieces
    // of the parts. When the parts were written on the calling thread, this is the sole piece and
    // holds the whole text.
    pieces.push_back(w.take_bytes());
    return pieces;
}

QByteArrayList write_project_pieces(const Proyecto &p)
{
    return detail::write_project_pieces(p, 0);
}

QByteArray write_project_json(const Proyecto &p)
{
    return join_pieces(write_project_pieces(p));
}

namespace {
    // Runs the document's own record writer with a style that keeps the text on one line. The
    // checks for finite numbers come along, so record_json of a part or a labor record can throw
    // WriteError too.
    template <class T, class Write> QByteArray one_record(const T &record, Write write)
    {
        JsonWriter w(JsonWriter::Style { -1, QByteArray(), false });
        write(w, record);
        return w.take_bytes();
    }
} // namespace

QByteArray record_json(const Area &a)
{
    return one_record(a, write_area);
}
QByteArray record_json(const NumeroParte &p)
{
    return one_record(p, write_parte);
}
QByteArray record_json(const Factor &f)
{
    return one_record(f, write_factor);
}
QByteArray record_json(const TiempoCiclo &t)
{
    return one_record(t, write_tiempo);
}
QByteArray record_json(const Recurso &r)
{
    return one_record(r, write_recurso);
}
QByteArray record_json(const Linea &l)
{
    return one_record(l, project_detail::write_linea);
}
QByteArray record_json(const RutasErp &s)
{
    return one_record(s, project_detail::write_rutas_erp_value);
}

QByteArray empty_project_json()
{
    JsonWriter w;
    w.begin_object();
    // The same names in the same order as the lists in write_project_pieces; keep the two in step.
    for (const char *k : { "areas", "partes", "factores", "tiempos_ciclo", "recursos" }) {
        w.key(k);
        w.begin_array();
        w.end_array();
    }
    w.end_object();
    return w.take_bytes();
}

// Old files stored the process tolerance as a fraction.
Num detail::migrate_pt(const Num &v)
{
    // The size of the value alone decides: 0.15 becomes 15, 1.5 becomes 150, and 15 stays as it
    // is. It must not run twice on a value, since 0.01 becomes 1 and a second call would make that
    // 100.
    if (v.value() <= 1.5)
        return Num(v.value() * 100.0);
    return v;
}

} // namespace tmu
