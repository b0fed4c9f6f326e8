#include "project_file.h"

#include "errors.h"
#include "json_writer.h"
#include "text.h"

#include <algorithm>
#include <thread>

namespace tmu {

// ---------------------------------------------------------------- writing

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
                for (const auto &[variant, count] : counts)
                    w.member(variant, count);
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

namespace {

    // Roughly the lines of a part's text: what its writing costs.
    qsizetype part_lines(const NumeroParte &p)
    {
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
    constexpr qsizetype kLinesPerRange = 16384;
    constexpr int kMaxRanges = 8;

    // Where ranges of about equal text start; 0 ranges: as many as pay for their threads.
    std::vector<qsizetype> part_ranges(const std::vector<NumeroParte> &partes, int ranges)
    {
        std::vector<qsizetype> lines_before { 0 };
        lines_before.reserve(partes.size() + 1);
        for (const auto &pt : partes)
            lines_before.push_back(lines_before.back() + part_lines(pt));
        const qsizetype total = lines_before.back();
        if (ranges <= 0) {
            const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
            ranges = int(std::clamp<qsizetype>(total / kLinesPerRange, 1, std::min(cores, kMaxRanges)));
        }
        std::vector<qsizetype> bounds { 0 };
        for (int k = 1; k < ranges; ++k) {
            const qsizetype at = total * k / ranges;
            bounds.push_back(
                std::lower_bound(lines_before.begin(), lines_before.end(), at) - lines_before.begin());
        }
        bounds.push_back(qsizetype(partes.size()));
        return bounds;
    }

} // namespace

QByteArrayList _write_project_pieces(const Proyecto &p, int ranges)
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
    const std::vector<qsizetype> bounds = ranges == 1
        ? std::vector<qsizetype> { 0, qsizetype(p.partes.size()) }
        : part_ranges(p.partes, ranges);
    if (bounds.size() == 2) {
        for (const auto &pt : p.partes)
            write_parte(w, pt);
    } else {
        write_ranges_in_parallel(
            w, bounds,
            [&](JsonWriter &c, qsizetype first, qsizetype last) {
                for (qsizetype i = first; i < last; ++i)
                    write_parte(c, p.partes[std::size_t(i)]);
            },
            pieces);
    }
    w.end_array();
    w.key("factores");
    w.begin_array();
    for (const auto &f : p.factores) {
        w.begin_object();
        w.member("id", f.id);
        w.member("nombre", f.nombre);
        w.member("descripcion", f.descripcion);
        w.member("porcentaje", f.porcentaje);
        w.key("area_ids");
        write_strings(w, f.area_ids);
        w.end_object();
    }
    w.end_array();
    w.key("tiempos_ciclo");
    w.begin_array();
    for (const auto &t : p.tiempos_ciclo) {
        w.begin_object();
        w.member("id", t.id);
        w.member("area_id", t.area_id);
        w.member("var_id", t.var_id);
        w.member("var_nombre", t.var_nombre);
        w.member("variante", t.variante);
        w.member("unidad", t.unidad);
        w.member("labor_directo", t.labor_directo);
        w.member("tiempo_ciclo_seg", t.tiempo_ciclo_seg);
        w.member("pfd_pct", t.pfd_pct);
        w.member("piezas_ciclo", t.piezas_ciclo);
        w.member("operadores", t.operadores);
        w.member("process_tolerance_pct", t.process_tolerance_pct);
        w.end_object();
    }
    w.end_array();
    w.key("recursos");
    w.begin_array();
    for (const auto &r : p.recursos) {
        w.begin_object();
        w.member("id", r.id);
        w.member("nombre", r.nombre);
        w.member("descripcion", r.descripcion);
        w.end_object();
    }
    w.end_array();
    w.member("pt_migrated", true);
    w.end_object();
    pieces.push_back(w.take_bytes());
    return pieces;
}

QByteArrayList write_project_pieces(const Proyecto &p)
{
    return _write_project_pieces(p, 0);
}

QByteArray write_project_json(const Proyecto &p)
{
    return join_pieces(write_project_pieces(p));
}

QByteArray empty_project_json()
{
    JsonWriter w;
    w.begin_object();
    for (const char *k : { "areas", "partes", "factores", "tiempos_ciclo", "recursos" }) {
        w.key(k);
        w.begin_array();
        w.end_array();
    }
    w.end_object();
    return w.take_bytes();
}

// Old files stored the process tolerance as a fraction.
Num _migrate_pt(const Num &v)
{
    if (v.value() <= 1.5)
        return Num(v.value() * 100.0);
    return v;
}

} // namespace tmu
