// The loader: the events of either reader (the fast single pass, or RapidJSON's event reader on
// the checked path) straight into the records. Member names are matched where they stand in the
// buffer, numbers arrive as their text and are converted exactly, and repeated texts (TMU ids,
// variant names, resource keys) share one string.
//
// The loader keeps what a whole-document walk would do: the last of repeated members counts, null
// reads as absent, the sections are checked in the order processes, parts, factors, resources,
// labor records whatever their order in the file, and within a record the members are checked in a
// fixed order, so the first failure reported is the same whatever order the file holds them in.
// Everything that needs the processes or "pt_migrated" is resolved after the last byte
// (project_resolve.cpp).
#include "project_reader_impl.h"

#include "errors.h"
#include "project_file.h"
#include "text.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tmu {

using namespace project_detail;

namespace project_detail {

    // The message is just the quoted name, such as 'id'. Where the record stands is added by the
    // code that catches the error.
    [[noreturn]] void missing(const char *key)
    {
        throw LoadError(QStringLiteral("'%1'").arg(QLatin1String(key)));
    }

    [[noreturn]] void wrong_kind(const char *key, const char *kind)
    {
        throw LoadError(QStringLiteral("'%1' must be %2").arg(QLatin1String(key), QLatin1String(kind)));
    }

    // The closing quote matters beyond looks: within() tests for it to tell whether a place ends
    // in a name.
    QString quoted(const QString &s)
    {
        return QLatin1Char('"') + s + QLatin1Char('"');
    }

    // The name is a view of a literal with its length, so match_key() can reject most entries by
    // size before it compares bytes.
    struct KeyName {
        std::string_view text;
        Key key;
    };
    // match_key() rejects early by length and first letter, with limits taken from this table: the
    // shortest name has 2 characters ("id"), the longest 21 ("process_tolerance_pct"), and the
    // first letters run from 'a' to 'v'. A new name outside those limits is never found until they
    // are widened.
    const KeyName kKeyNames[] = {
        { "areas", kAreas },
        { "partes", kPartes },
        { "factores", kFactores },
        { "tiempos_ciclo", kTiempos },
        { "recursos", kRecursos },
        { "pt_migrated", kPtMigrated },
        { "lineas", kLineas },
        { "rutas_erp", kRutasErp },
        { "id", kId },
        { "nombre", kNombre },
        { "descripcion", kDescripcion },
        { "unidad", kUnidad },
        { "variantes", kVariantes },
        { "recurso_ids", kRecursoIds },
        { "variables", kVariables },
        { "var_a", kVarA },
        { "var_b", kVarB },
        { "var_c", kVarC },
        { "var_d", kVarD },
        { "var_r", kVarR },
        { "is_setup", kIsSetup },
        { "is_divisor", kIsDivisor },
        { "numero", kNumero },
        { "familia", kFamilia },
        { "ruta", kRuta },
        { "cliente", kCliente },
        { "revision", kRevision },
        { "codigo_modelo", kCodigoModelo },
        { "cotizador", kCotizador },
        { "activa", kActiva },
        { "vars", kVars },
        { "cantidad", kCantidad },
        { "porcentaje", kPorcentaje },
        { "area_ids", kAreaIds },
        { "variante", kVariante },
        { "var1", kVar1 },
        { "operacion", kOperacion },
        { "area_id", kAreaId },
        { "var_nombre", kVarNombre },
        { "var_id", kVarId },
        { "labor_directo", kLaborDirecto },
        { "tiempo_ciclo_seg", kTiempoCicloSeg },
        { "pfd_pct", kPfdPct },
        { "piezas_ciclo", kPiezasCiclo },
        { "operadores", kOperadores },
        { "process_tolerance_pct", kProcessTolerancePct },
    };

    // The key is given by pointer and length and need not end in a NUL. The length is tested
    // first, so an empty key is turned away before its first character is read.
    Key match_key(const char *s, std::size_t n)
    {
        if (n < 2 || n > 21 || s[0] < 'a' || s[0] > 'v')
            return kUnknown; // no member name of ours: ids and texts are most keys
        for (const auto &k : kKeyNames)
            if (k.text.size() == n && k.text[0] == s[0] && std::memcmp(k.text.data(), s, n) == 0)
                return k.key;
        return kUnknown;
    }

    // "1st", "2nd", "3rd", "4th", "11th", "1,021st".
    QString ordinal(std::size_t n)
    {
        const std::size_t last = n % 10, last_two = n % 100;
        // The last two digits are tested first, because 11, 12 and 13 take "th": 111 ends in 1,
        // but its last two digits are 11, so it gives "111th", while 121 gives "121st".
        const char *suffix = (last_two >= 11 && last_two <= 13) ? "th"
            : last == 1                                         ? "st"
            : last == 2                                         ? "nd"
            : last == 3                                         ? "rd"
                                                                : "th";
        return grouped(qint64(n)) + QLatin1String(suffix);
    }

} // namespace project_detail

namespace {

    QString not_object(const char *what)
    {
        return QStringLiteral("%1 must be an object").arg(QLatin1String(what));
    }

    bool absent(const Sc &v)
    {
        return v.k == K::Absent || v.k == K::Null;
    }

    // Null is allowed only where null_ok says so, and then reads as an empty text; otherwise it
    // falls through to the kind test and is refused as not being a string. The records use this
    // for names, which may be null, and ids, which may not.
    QString req_str(const Sc &v, const char *key, bool null_ok)
    {
        if (v.k == K::Absent)
            missing(key);
        if (v.k == K::Null && null_ok)
            return {};
        if (v.k != K::Str)
            wrong_kind(key, "a string");
        return v.str();
    }

    // Only absent and null give the default. A number or a list in the place of the text is a
    // fault, not a reason to fall back.
    QString opt_str(const Sc &v, const char *key, const QString &def = {})
    {
        if (absent(v))
            return def;
        if (v.k != K::Str)
            wrong_kind(key, "a string");
        return v.str();
    }

    // The member has been kept as its characters until now, and is converted here. Null is refused
    // like any other wrong kind; callers that allow it go through opt_num().
    Num to_num(const Sc &v, const char *key)
    {
        if (v.k != K::Num)
            wrong_kind(key, "a number");
        return json_number_from_text(v.s, v.n);
    }

    Num opt_num(const Sc &v, const char *key, Num def)
    {
        if (absent(v))
            return def;
        return to_num(v, key);
    }

    bool opt_bool(const Sc &v, const char *key, bool def)
    {
        if (absent(v))
            return def;
        if (v.k != K::Bool)
            wrong_kind(key, "true or false");
        return v.b;
    }

    // Moves the items out, so it can be called only once for a list. A list holding anything but
    // texts was marked bad while it was read and is refused here as a whole, at this member's turn
    // in the order of checks.
    QStringList take_list(StrList &l, const char *key)
    {
        if (l.k == K::Absent || l.k == K::Null)
            return {};
        if (l.k != K::Arr)
            wrong_kind(key, "a list");
        if (l.bad)
            wrong_kind(key, "a list of texts");
        return std::move(l.items);
    }

    // "the 3rd part, \"P-001\"": a record's place in its list, and its name or else its id where
    // the file gives them as texts.
    QString record_where(const char *what, std::size_t n, const Sc &name, const Sc &id)
    {
        QString w = QStringLiteral("the %1 %2").arg(ordinal(n), QLatin1String(what));
        // Only a text that is not empty serves as a name. With a null or empty name, the id is
        // used: the 3rd part (id "p3"). With neither, the place alone has to do.
        if (name.k == K::Str && name.n > 0)
            return w + QStringLiteral(", ") + quoted(name.str());
        if (id.k == K::Str && id.n > 0)
            return w + QStringLiteral(" (id ") + quoted(id.str()) + QLatin1Char(')');
        return w;
    }

    // Where a failure inside a record stands, within that record.
    QString within(const LoadError &e, const QString &record)
    {
        // Only a Located error carries a place of its own, such as a TMU inside a process. A plain
        // one gets the record's place unchanged.
        const auto *located = dynamic_cast<const Located *>(&e);
        if (!located)
            return record;
        const QString &inner = located->where();
        // A place ending in a name or an id needs a comma before "of": the 2nd TMU, "Screw", of
        // the 1st process. A bare place does not: the 2nd TMU of the 1st process.
        const bool named = inner.endsWith(QLatin1Char('"')) || inner.endsWith(QLatin1Char(')'));
        return inner + (named ? QStringLiteral(", of ") : QStringLiteral(" of ")) + record;
    }

    // In the order of AreaSt::old, which is filled by key - kVarA; finish_area() uses one index
    // for both.
    const char *const kOldVarKeys[] = { "var_a", "var_b", "var_c", "var_d", "var_r" };

    // Tells the two shapes of a route entry apart: with one of these members the entry is itself a
    // slot, otherwise its members are slots keyed by name. The range test needs kVarA to kVarR to
    // stay consecutive in Key.
    bool is_flat_key(int k)
    {
        return k == kActiva || k == kVars || k == kCantidad || (k >= kVarA && k <= kVarR);
    }

    // Keeps at most one fault for a key. An empty fault removes the one noted before, as when a
    // repeated member replaces a faulty value with a good one.
    void set_fault(Faults &faults, const QString &key, const QString &fault)
    {
        for (auto it = faults.begin(); it != faults.end(); ++it)
            if (it->first == key) {
                if (fault.isEmpty())
                    faults.erase(it);
                else
                    it->second = fault;
                // Has to leave the loop here: the erase above has made the iterator invalid.
                return;
            }
        if (!fault.isEmpty())
            faults.emplace_back(key, fault);
    }
    // The fault of the first member of `map` (in its order) that has one.
    template <class M> const QString *first_fault(const M &map, const Faults &faults)
    {
        // The order of the map decides, not the order in which the faults were noted: with faults
        // noted for B and then A, and a map holding A, B, the fault of A is returned. The pointer
        // leads into the fault list, so the caller must use it before clearing that list.
        if (faults.empty())
            return nullptr;
        for (const auto &item : map)
            for (const auto &f : faults)
                if (f.first == item.first)
                    return &f.second;
        return nullptr;
    }

    // The first failing item of a list keyed by member name where a repeated name is its last
    // item, standing where the name first stood (as the ordered maps read from it keep them).
    template <class T, class Key, class Fail>
    const T *first_failing(const std::vector<T> &items, Key key_of, Fail fail_of)
    {
        // Settles the usual case in one pass. The nested loops below compare every name with the
        // others, and run only once something has failed.
        if (std::none_of(items.begin(), items.end(), [&](const T &i) { return fail_of(i).set; }))
            return nullptr;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const QString &k = key_of(items[i]);
            // A name that stood earlier was already judged there, by its last item, so its repeats
            // are passed over.
            bool seen = false;
            for (std::size_t j = 0; j < i && !seen; ++j)
                seen = key_of(items[j]) == k;
            if (seen)
                continue;
            // Looks ahead for the item that counts. With A failing, B failing and then A good, the
            // first A gives way to the good one, and B is the item returned.
            std::size_t last = i;
            for (std::size_t j = i + 1; j < items.size(); ++j)
                if (key_of(items[j]) == k)
                    last = j;
            if (fail_of(items[last]).set)
                return &items[last];
        }
        return nullptr;
    }

    // The items of a scratch map, moved into one of their exact size; the scratch keeps its room.
    template <class M> M exact_copy(M &scratch)
    {
        // The items are added at the end in the order of the scratch map, so the order that
        // first_fault() and later readers see is kept. The scratch is left empty for the next use.
        M exact;
        exact.reserve(scratch.size());
        for (auto &item : scratch)
            exact.insert(exact.end(), std::move(item));
        scratch.clear();
        return exact;
    }

    VarDef finish_tmu(TmuSt &t, Interner &in)
    {
        VarDef v;
        // Shared with the route slots' keys, which then compare by their data alone.
        const QString id = t.id.k == K::Str ? in.get(t.id.s, t.id.n) : opt_str(t.id, "id");
        // An absent or empty id does not overwrite the one that a new VarDef starts with.
        if (!id.isEmpty())
            v.id = id;
        // A null name reads as empty, but a name that is not there at all is a fault.
        v.nombre = req_str(t.nombre, "nombre", true);
        v.unidad = opt_str(t.unidad, "unidad");
        v.variantes = take_list(t.variantes, "variantes");
        v.is_setup = opt_bool(t.is_setup, "is_setup", false);
        v.is_divisor = opt_bool(t.is_divisor, "is_divisor", false);
        return v;
    }

    // Takes the TMUs from either of two shapes: the "variables" list, or the five members var_a to
    // var_r. Lists are moved out of the scratch record, so it can be finished only once.
    Area finish_area(AreaSt &s)
    {
        Area a;
        a.id = req_str(s.id, "id", false);
        a.nombre = req_str(s.nombre, "nombre", true);
        a.recurso_ids = take_list(s.recurso_ids, "recurso_ids");
        // The presence of "variables" decides, not its content: even when it is null, the old
        // members are ignored and the process has no TMUs.
        if (s.vars_k != K::Absent) {
            if (s.vars_k == K::Null)
                return a;
            if (s.vars_k != K::Arr)
                wrong_kind("variables", "a list");
            // A fault found in a TMU while the list was read was only noted. It is thrown here,
            // after the id, the name and the resource ids have been checked, so those come first
            // in the report wherever they stand in the file.
            s.vars_fail.raise();
            a.variables = std::move(s.vars);
            return a;
        }
        // The positions are not kept: with only var_a and var_c filled, the process gets two
        // variables, one after the other.
        for (int i = 0; i < 5; ++i) {
            OldVar &ov = s.old[i];
            if (ov.k == K::Absent || ov.k == K::Null)
                continue;
            if (ov.k != K::Obj)
                throw LoadError(not_object(kOldVarKeys[i]));
            const QString nombre = opt_str(ov.nombre, "nombre");
            const QStringList variantes = take_list(ov.variantes, "variantes");
            // A member with neither a name nor variants is an unused place, not a variable.
            if (nombre.isEmpty() && variantes.isEmpty())
                continue;
            VarDef v;
            v.nombre = nombre;
            v.variantes = variantes;
            a.variables.push_back(std::move(v));
        }
        return a;
    }

    // activa and cantidad, once the slot is complete; the first failure of the slot is kept.
    void close_slot(RawSlot &slot)
    {
        // A fault in "vars" was noted before the slot closed and is the one to report, so the two
        // members below are not looked at.
        if (slot.fail.set)
            return;
        // The error is kept with the slot instead of being thrown, because a later slot of the
        // same name may still replace this one and its fault with it. An absent activa reads as
        // false and an absent cantidad as 1.
        try {
            slot.activa_v = opt_bool(slot.activa, "activa", false);
            slot.cantidad_v = opt_num(slot.cantidad, "cantidad", Num(1.0));
        } catch (const LoadError &e) {
            slot.fail.note(e.text());
        }
    }

    // Checks the part's own members only. Its route entries stay in the scratch record, where
    // end_record() examines them after this has succeeded.
    NumeroParte finish_part(PartSt &s)
    {
        NumeroParte p;
        p.id = req_str(s.id, "id", false);
        p.numero = req_str(s.numero, "numero", true);
        p.descripcion = opt_str(s.descripcion, "descripcion");
        p.familia = opt_str(s.familia, "familia");
        p.ruta = opt_str(s.ruta, "ruta");
        p.cliente = opt_str(s.cliente, "cliente");
        p.revision = opt_str(s.revision, "revision");
        p.codigo_modelo = opt_str(s.codigo_modelo, "codigo_modelo");
        p.cotizador = opt_str(s.cotizador, "cotizador");
        // Absent and null both mean a part with no route. Another kind is refused last, after the
        // texts above.
        if (s.areas_k != K::Absent && s.areas_k != K::Null && s.areas_k != K::Obj)
            wrong_kind("areas", "an object");
        return p;
    }

    Factor finish_factor(FactorSt &s)
    {
        Factor f;
        f.id = req_str(s.id, "id", false);
        f.nombre = req_str(s.nombre, "nombre", true);
        f.descripcion = opt_str(s.descripcion, "descripcion");
        // The percentage has no default. Absent is reported as missing, while null goes on to
        // to_num() and is refused as not being a number.
        if (s.porcentaje.k == K::Absent)
            missing("porcentaje");
        f.porcentaje = to_num(s.porcentaje, "porcentaje");
        f.area_ids = take_list(s.area_ids, "area_ids");
        return f;
    }

    Recurso finish_recurso(RecursoSt &s)
    {
        Recurso r;
        r.id = req_str(s.id, "id", false);
        r.nombre = req_str(s.nombre, "nombre", true);
        r.descripcion = opt_str(s.descripcion, "descripcion");
        return r;
    }

    // The labor record as the file holds it; names and ids are resolved later.
    TiempoCiclo finish_tiempo(TiempoSt &s, Interner &in)
    {
        // Texts that repeat from record to record are shared.
        auto shared = [&](const Sc &v, const char *key, const QString &def = {}) {
            // The kind is checked first, so a wrong one throws before the text is looked up. A
            // text is then shared through the interner, while absent or null keeps the default: a
            // null unidad gives "PIEZA".
            const QString checked = opt_str(v, key, def);
            return v.k == K::Str ? in.get(v.s, v.n) : checked;
        };
        TiempoCiclo t;
        // The first of the three names that is present decides, even when it is null: variante
        // null beside var1 "M4" gives an empty variant. labor_where() chooses in the same order,
        // so that a message names the variant this would use.
        if (s.variante.k != K::Absent)
            t.variante = shared(s.variante, "variante");
        else if (s.var1.k != K::Absent)
            t.variante = shared(s.var1, "var1");
        else if (s.operacion.k != K::Absent)
            t.variante = shared(s.operacion, "operacion");
        if (s.area_id.k == K::Absent)
            missing("area_id");
        // There is no default process, so null is refused here like any other value that is not a
        // text.
        if (s.area_id.k != K::Str)
            wrong_kind("area_id", "a string");
        t.area_id = in.get(s.area_id.s, s.area_id.n);
        t.var_nombre = opt_str(s.var_nombre, "var_nombre");
        t.var_id = opt_str(s.var_id, "var_id");
        t.id = req_str(s.id, "id", false);
        t.unidad = shared(s.unidad, "unidad", QStringLiteral("PIEZA"));
        t.labor_directo = opt_num(s.labor_directo, "labor_directo", Num(0.0));
        // Every standard that uses it would be NaN or infinite.
        if (!std::isfinite(t.labor_directo.value()))
            wrong_kind("labor_directo", "a finite number");
        t.tiempo_ciclo_seg = opt_num(s.tiempo_ciclo_seg, "tiempo_ciclo_seg", Num(0.0));
        // Each figure has its own default when absent or null: 17 for pfd_pct, 1 for piezas_ciclo
        // and operadores, 100 for process_tolerance_pct. A present value of another kind is
        // refused.
        t.pfd_pct = opt_num(s.pfd_pct, "pfd_pct", Num(17.0));
        t.piezas_ciclo = opt_num(s.piezas_ciclo, "piezas_ciclo", Num(1.0));
        t.operadores = opt_num(s.operadores, "operadores", Num::integer(1));
        t.process_tolerance_pct = opt_num(s.process_tolerance_pct, "process_tolerance_pct", Num(100.0));
        return t;
    }

    // "the 4th labor record, for the variant \"M4\" of the TMU \"Screw\"".
    QString labor_where(const TiempoSt &t, std::size_t n)
    {
        QString w = QStringLiteral("the %1 labor record").arg(ordinal(n));
        // Chosen by presence, as in finish_tiempo(), and only then tested for being a text. A null
        // variante therefore hides var1 here too.
        const Sc &variant = t.variante.k != K::Absent ? t.variante
            : t.var1.k != K::Absent                   ? t.var1
                                                      : t.operacion;
        const bool has_variant = variant.k == K::Str && variant.n > 0;
        const bool has_tmu = t.var_nombre.k == K::Str && t.var_nombre.n > 0;
        if (has_variant)
            w += QStringLiteral(", for the variant ") + quoted(variant.str());
        // The joining words depend on whether a variant went before: with the TMU alone the result
        // is the 4th labor record, of the TMU "Screw".
        if (has_tmu)
            w += (has_variant ? QStringLiteral(" of the TMU ") : QStringLiteral(", of the TMU "))
                + quoted(t.var_nombre.str());
        return w;
    }

} // namespace

namespace project_detail {

    // The start of an object or a list. Inside a skipped value, one more Skip frame keeps the
    // depth right. Elsewhere scalar() decides, and must leave one frame for the container, since
    // end() takes one off for each closing.
    bool Loader::container(K k)
    {
        Frame &fr = stack_.back();
        if (fr.f == F::Skip) {
            push(F::Skip);
            return true;
        }
        return scalar(k, nullptr, 0, false);
    }

    // Sends a value to the code for the innermost open frame. In spite of its name it also gets
    // the start of containers, with kind Obj or Arr and no text.
    bool Loader::scalar(K k, const char *s, std::size_t n, bool b)
    {
        // No branch touches this reference after pushing a frame, so the stack is free to move its
        // frames when it grows.
        Frame &fr = stack_.back();
        const int key = fr.key;
        switch (fr.f) {
        case F::Skip:
            break;
        case F::Capture:
            capture(k, s, n, b);
            break;
        case F::Root:
            return root_value(k);
        case F::RootObj:
            root_member(key, k, s, n, b);
            break;
        case F::Section:
            section_element(key, k);
            break;
        case F::Area:
            area_member(area_, key, k, s, n, b);
            break;
        case F::TmuList:
            // A fresh scratch TMU is needed for each object, or members that this one lacks would
            // keep the values of the one before.
            if (k == K::Obj) {
                area_.tmu = TmuSt {};
                push(F::Tmu);
            } else {
                // The place is the number of TMUs kept so far plus one: after two good ones, this
                // is the 3rd.
                area_.vars_fail.note(
                    not_object("A TMU"), QStringLiteral("the %1 TMU").arg(ordinal(area_.vars.size() + 1)));
                skip(k);
            }
            break;
        case F::Tmu:
            tmu_member(area_.tmu, key, k, s, n, b);
            break;
        case F::OldVar: {
            auto &ov = *static_cast<OldVar *>(fr.target);
            if (key == kNombre)
                set_member(ov.nombre, k, s, n, b);
            else if (key == kVariantes)
                set_list(ov.variantes, k);
            else
                skip(k);
            break;
        }
        case F::StrList: {
            auto &l = *static_cast<StrList *>(fr.target);
            // Equal texts come back from the interner as one shared string, which suits lists that
            // repeat from record to record.
            if (k == K::Str)
                l.items.push_back(intern_.get(s, n));
            else {
                // Only marked, not thrown: take_list() raises it when the record is finished, in
                // that member's turn.
                l.bad = true;
                skip(k);
            }
            break;
        }
        case F::Part:
            part_member(part_, key, k, s, n, b);
            break;
        case F::PartAreas:
            // A repeated process adds another entry here instead of replacing the first.
            // end_record() judges only the last entry of each process.
            part_.entries.emplace_back();
            part_.entries.back().aid = intern_.get(key_s_, key_n_);
            if (k == K::Obj) {
                push(F::Entry);
            } else {
                // Kept as an entry: a later entry of the same process replaces it.
                part_.entries.back().fail.note(not_object("A route entry"));
                skip(k);
            }
            break;
        case F::Entry: {
            RawEntry &e = part_.entries.back();
            // One flat member is enough to make the whole entry a slot, wherever it stands among
            // the others. Slots gathered under other names are then dropped when the entry closes.
            if (is_flat_key(key)) {
                e.flat = true;
                slot_member(e.self, key, k, s, n, b);
            } else {
                e.subs.emplace_back(intern_.get(key_s_, key_n_), RawSlot {});
                if (k == K::Obj) {
                    // The frame keeps a pointer into the vector. That holds because no further
                    // slot is added to this entry until the open one has closed.
                    push(F::Slot, &e.subs.back().second);
                } else {
                    e.subs.back().second.fail.note(not_object("A route slot"));
                    skip(k);
                }
            }
            break;
        }
        case F::Slot:
            slot_member(*static_cast<RawSlot *>(fr.target), key, k, s, n, b);
            break;
        case F::Vars:
            vars_member(*static_cast<RawSlot *>(fr.target), k, s, n);
            break;
        case F::Counts:
            count_member(*static_cast<RawSlot *>(fr.target), k, s, n, b);
            break;
        case F::Factor:
            switch (key) {
            case kId:
                set_member(factor_.id, k, s, n, b);
                break;
            case kNombre:
                set_member(factor_.nombre, k, s, n, b);
                break;
            case kDescripcion:
                set_member(factor_.descripcion, k, s, n, b);
                break;
            case kPorcentaje:
                set_member(factor_.porcentaje, k, s, n, b);
                break;
            case kAreaIds:
                set_list(factor_.area_ids, k);
                break;
            default:
                skip(k);
            }
            break;
        case F::Recurso:
            switch (key) {
            case kId:
                set_member(recurso_.id, k, s, n, b);
                break;
            case kNombre:
                set_member(recurso_.nombre, k, s, n, b);
                break;
            case kDescripcion:
                set_member(recurso_.descripcion, k, s, n, b);
                break;
            default:
                skip(k);
            }
            break;
        case F::Tiempo:
            tiempo_member(tiempo_, key, k, s, n, b);
            break;
        }
        return true;
    }

    bool Loader::root_value(K k)
    {
        // The top-level value itself: an object is read member by member, anything else skipped.
        if (k == K::Obj) {
            root_is_object_ = true;
            // The frame is changed instead of a new one being pushed, so the closing of the
            // top-level object takes off this same frame.
            stack_.back().f = F::RootObj;
            return true;
        }
        skip(k);
        return true;
    }

    void Loader::root_member(int key, K k, const char *s, std::size_t n, bool b)
    {
        // Relies on kAreas to kRecursos being consecutive in Key, in the order processes, parts,
        // factors, labor records, resources. The difference gives the index 0 to 4 that
        // section_element() and end_record() use.
        if (key >= kAreas && key <= kRecursos) {
            const int index = key - kAreas;
            Section &sec = sections_[index];
            // A section given twice starts over: the failure of the earlier one goes here, and its
            // records are cleared below.
            sec = Section {};
            sec.k = k;
            switch (key) {
            case kAreas:
                areas_.clear();
                break;
            case kPartes:
                partes_.clear();
                part_entries_.clear();
                // Asked for at most once in a reading, as may_pause_ is cleared along with it, and
                // only when parts is a list and by_id_ready_ already holds. Parts that come before
                // the processes in the file do not pause.
                if (may_pause_ && by_id_ready_ && k == K::Arr) {
                    may_pause_ = false;
                    pause_ = true;
                }
                break;
            case kFactores:
                factores_.clear();
                break;
            case kTiempos:
                tiempos_.clear();
                break;
            case kRecursos:
                recursos_.clear();
                break;
            }
            // Elements of a list have no names, so the frame's key holds the section's index
            // instead; scalar() passes it on. The section's address as target lets end_record()
            // recognise the processes.
            if (k == K::Arr)
                stack_.push_back({ F::Section, index, &sec });
            else
                skip(k);
            return;
        }
        if (key == kPtMigrated) {
            set_member(pt_migrated_, k, s, n, b);
            return;
        }
        if (key == kLineas || key == kRutasErp) {
            // These two members are kept whole as JSON values. Everything left from an earlier
            // capture is dropped first, so a repeated member replaces the one before.
            capture_root_ = key == kLineas ? &lineas_ : &rutas_erp_;
            *capture_root_ = QJsonValue(QJsonValue::Undefined);
            capture_.clear();
            capture_keys_.clear();
            capture(k, s, n, b);
            return;
        }
        skip(k);
    }

    // Builds a JSON value from events. For [{"id":"x"}] the list and then the object are put on
    // capture_, "x" goes into the object, and capture_end() appends the object to the list and
    // stores the list in the root. Numbers are kept as doubles.
    void Loader::capture(K k, const char *s, std::size_t n, bool b)
    {
        QJsonValue v;
        switch (k) {
        case K::Obj:
        case K::Arr:
            // The name must be saved now: members inside the container will overwrite key_s_
            // before it closes and is put under that name. Elements of a list and the outermost
            // value get an empty one.
            capture_keys_.push_back(!capture_.empty() && capture_.back().isObject()
                    ? text_from_utf8(key_s_, qsizetype(key_n_))
                    : QString());
            capture_.push_back(k == K::Obj ? QJsonValue(QJsonObject()) : QJsonValue(QJsonArray()));
            push(F::Capture);
            return;
        case K::Str:
            v = text_from_utf8(s, qsizetype(n));
            break;
        case K::Num:
            v = json_number_from_text(s, n).value();
            break;
        case K::Bool:
            v = b;
            break;
        default:
            v = QJsonValue(QJsonValue::Null);
            break;
        }
        // No container is open, so the whole member is this single value.
        if (capture_.empty()) {
            *capture_root_ = v;
            return;
        }
        QJsonValue &into = capture_.back();
        if (into.isObject()) {
            QJsonObject o = into.toObject();
            into = QJsonValue(); // leaves `o` the only holder, so that it grows in place
            o.insert(text_from_utf8(key_s_, qsizetype(key_n_)), v);
            into = o;
        } else {
            QJsonArray a = into.toArray();
            // Emptied for the same reason as with the object above: a second holder would force a
            // copy at each append.
            into = QJsonValue();
            a.append(v);
            into = a;
        }
    }

    // A container joins its parent only when it closes, complete, under the name saved when it
    // opened. The outermost one has no parent and becomes the member's value.
    void Loader::capture_end()
    {
        QJsonValue v = std::move(capture_.back());
        capture_.pop_back();
        const QString key = std::move(capture_keys_.back());
        capture_keys_.pop_back();
        if (capture_.empty()) {
            *capture_root_ = std::move(v);
            return;
        }
        QJsonValue &into = capture_.back();
        if (into.isObject()) {
            QJsonObject o = into.toObject();
            into = QJsonValue();
            o.insert(key, v);
            into = o;
        } else {
            QJsonArray a = into.toArray();
            into = QJsonValue();
            a.append(v);
            into = a;
        }
    }

    void Loader::section_element(int section, K k)
    {
        // Both tables follow the section index. The assertion compares only their lengths, so the
        // order has to be kept by hand.
        static const char *const kWhat[]
            = { "A process", "A part", "A factor", "A labor record", "A resource" };
        static const char *const kNoun[] = { "process", "part", "factor", "labor record", "resource" };
        static_assert(std::size(kNoun) == std::size(kWhat));
        Section &sec = sections_[section];
        // The place counts the records read before this one: after three good parts, the text
        // names the 4th part.
        if (k != K::Obj) {
            sec.fail.note(not_object(kWhat[section]),
                QStringLiteral("the %1 %2")
                    .arg(ordinal(records_read(section) + 1), QLatin1String(kNoun[section])));
            skip(k);
            return;
        }
        // Later records are still stepped through, so that their frames open and close properly,
        // but no longer stored. The number of records therefore stays at the place of the failure.
        if (sec.fail.set) {
            push(F::Skip); // nothing after the first failure of a list is kept
            return;
        }
        // Each case resets its scratch record first; otherwise a member this record lacks would
        // keep the value of the record before.
        switch (section) {
        case 0:
            area_ = AreaSt {};
            push(F::Area);
            break;
        case 1:
            part_ = PartSt {};
            push(F::Part);
            break;
        case 2:
            factor_ = FactorSt {};
            push(F::Factor);
            break;
        case 3:
            tiempo_ = TiempoSt {};
            push(F::Tiempo);
            break;
        case 4:
            recurso_ = RecursoSt {};
            push(F::Recurso);
            break;
        }
    }

    void Loader::area_member(AreaSt &a, int key, K k, const char *s, std::size_t n, bool b)
    {
        switch (key) {
        case kId:
            set_member(a.id, k, s, n, b);
            break;
        case kNombre:
            set_member(a.nombre, k, s, n, b);
            break;
        case kRecursoIds:
            set_list(a.recurso_ids, k);
            break;
        case kVariables:
            // A repeated list starts over, and a fault found in the earlier one is forgotten with
            // its TMUs.
            a.vars_k = k;
            a.vars.clear();
            a.vars_fail = Failure {};
            if (k == K::Arr)
                push(F::TmuList);
            else
                skip(k);
            break;
        case kVarA:
        case kVarB:
        case kVarC:
        case kVarD:
        case kVarR: {
            // Reset before reading for the same reason: the last of two var_a members counts
            // alone, with nothing left from the first.
            OldVar &ov = a.old[key - kVarA];
            ov = OldVar {};
            ov.k = k;
            if (k == K::Obj)
                push(F::OldVar, &ov);
            else
                skip(k);
            break;
        }
        default:
            skip(k);
        }
    }

    // Values are only recorded here. Whether they are of the right kind is decided in
    // finish_tmu(), in its own order.
    void Loader::tmu_member(TmuSt &t, int key, K k, const char *s, std::size_t n, bool b)
    {
        switch (key) {
        case kId:
            set_member(t.id, k, s, n, b);
            break;
        case kNombre:
            set_member(t.nombre, k, s, n, b);
            break;
        case kUnidad:
            set_member(t.unidad, k, s, n, b);
            break;
        case kVariantes:
            set_list(t.variantes, k);
            break;
        case kIsSetup:
            set_member(t.is_setup, k, s, n, b);
            break;
        case kIsDivisor:
            set_member(t.is_divisor, k, s, n, b);
            break;
        default:
            skip(k);
        }
    }

    void Loader::part_member(PartSt &p, int key, K k, const char *s, std::size_t n, bool b)
    {
        // The text members only choose where the value goes and share one call at the end. "areas"
        // and unknown members return before it.
        Sc *sc = nullptr;
        switch (key) {
        case kId:
            sc = &p.id;
            break;
        case kNumero:
            sc = &p.numero;
            break;
        case kDescripcion:
            sc = &p.descripcion;
            break;
        case kFamilia:
            sc = &p.familia;
            break;
        case kRuta:
            sc = &p.ruta;
            break;
        case kCliente:
            sc = &p.cliente;
            break;
        case kRevision:
            sc = &p.revision;
            break;
        case kCodigoModelo:
            sc = &p.codigo_modelo;
            break;
        case kCotizador:
            sc = &p.cotizador;
            break;
        case kAreas:
            p.areas_k = k;
            // Of two "areas" members, the entries of the first are dropped entirely, not merged
            // with those of the second.
            p.entries.clear();
            if (k == K::Obj)
                push(F::PartAreas);
            else
                skip(k);
            return;
        default:
            skip(k);
            return;
        }
        set_member(*sc, k, s, n, b);
    }

    void Loader::slot_member(RawSlot &slot, int key, K k, const char *s, std::size_t n, bool b)
    {
        switch (key) {
        case kVars:
            // Set whatever the value is, null included, so a slot with "vars": null counts as
            // having the member, with no counts in it.
            slot.has_vars = true;
            slot.raw.clear();
            // Only the fault of an earlier "vars" can stand here, since activa and cantidad are
            // not checked before the slot closes. The later member replaces it.
            slot.fail = Failure {};
            if (k == K::Obj) {
                // One scratch map serves every slot, because no two "vars" objects are open at the
                // same time. It is copied out into the slot when the object closes.
                vars_.clear();
                tmu_faults_.clear();
                push(F::Vars, &slot);
            } else if (k != K::Null) {
                slot.fail.note(QStringLiteral("'vars' must be an object"));
                skip(k);
            }
            break;
        case kActiva:
            set_member(slot.activa, k, s, n, b);
            break;
        case kCantidad:
            set_member(slot.cantidad, k, s, n, b);
            break;
        case kVarA:
        case kVarB:
        case kVarC:
        case kVarD:
        case kVarR:
            set_member(slot.pos[key - kVarA], k, s, n, b);
            break;
        default:
            skip(k);
        }
    }

    // Takes the value of one TMU in three forms: an object gives a count for each variant, a text
    // such as "M4" means that variant once, and anything else leaves the TMU with no counts.
    void Loader::vars_member(RawSlot &slot, K k, const char *s, std::size_t n)
    {
        QString key = intern_.get(key_s_, key_n_);
        if (k == K::Obj) {
            // Kept in the slot, since the names of the variants will take the place of the current
            // key before the counts are stored.
            slot.cur_key = std::move(key);
            counts_.clear();
            count_faults_.clear();
            push(F::Counts, &slot);
            return;
        }
        VariantCounts counts;
        if (k == K::Str && n > 0)
            counts.set(intern_.get(s, n), 1.0);
        // Anything else carries no counts, but the TMU keeps its entry.
        if (!tmu_faults_.empty())
            set_fault(tmu_faults_, key, {});
        vars_.set(key, std::move(counts)); // a repeated key replaces the earlier one
        skip(k);
    }

    void Loader::count_member(RawSlot &slot, K k, const char *s, std::size_t n, bool b)
    {
        Q_UNUSED(slot);
        double v = 0.0;
        QString fault;
        switch (k) {
        case K::Num: {
            Num num;
            // The short form is tried first, and the full conversion runs only for text it does
            // not take.
            v = (short_number(s, n, num) ? num : json_number_from_text(s, n)).value();
            // A NaN or infinite count would make every figure of the part NaN or infinite.
            if (!std::isfinite(v))
                fault = QStringLiteral("A count in 'vars' must be a finite number");
            break;
        }
        case K::Bool:
            // True and false are accepted as a count of one and of none.
            v = b ? 1.0 : 0.0;
            break;
        case K::Str: {
            const QString text = text_from_utf8(s, qsizetype(n));
            // A number written as a text is accepted when it parses whole and is finite. Otherwise
            // the text itself is quoted in the fault.
            if (!parse_float_text(text, &v) || !std::isfinite(v))
                fault = QStringLiteral("could not convert string to float: '%1'").arg(text);
            break;
        }
        default:
            fault = QStringLiteral("A count in 'vars' must be a number");
            skip(k);
            break;
        }
        if (!fault.isEmpty())
            v = 0.0;
        QString variant = intern_.get(key_s_, key_n_);
        // The last of a repeated variant counts, its fault with it.
        if (!fault.isEmpty() || !count_faults_.empty())
            set_fault(count_faults_, variant, fault);
        // A repeated variant takes the new value but keeps its first place in the order.
        if (double *existing = counts_.get(variant))
            *existing = v;
        else
            counts_.insert(counts_.end(), { std::move(variant), v });
    }

    // The three names for the variant are kept apart here, as the choice between them depends on
    // which are present once the record is complete.
    void Loader::tiempo_member(TiempoSt &t, int key, K k, const char *s, std::size_t n, bool b)
    {
        Sc *sc = nullptr;
        switch (key) {
        case kVariante:
            sc = &t.variante;
            break;
        case kVar1:
            sc = &t.var1;
            break;
        case kOperacion:
            sc = &t.operacion;
            break;
        case kAreaId:
            sc = &t.area_id;
            break;
        case kVarNombre:
            sc = &t.var_nombre;
            break;
        case kVarId:
            sc = &t.var_id;
            break;
        case kId:
            sc = &t.id;
            break;
        case kUnidad:
            sc = &t.unidad;
            break;
        case kLaborDirecto:
            sc = &t.labor_directo;
            break;
        case kTiempoCicloSeg:
            sc = &t.tiempo_ciclo_seg;
            break;
        case kPfdPct:
            sc = &t.pfd_pct;
            break;
        case kPiezasCiclo:
            sc = &t.piezas_ciclo;
            break;
        case kOperadores:
            sc = &t.operadores;
            break;
        case kProcessTolerancePct:
            sc = &t.process_tolerance_pct;
            break;
        default:
            skip(k);
            return;
        }
        set_member(*sc, k, s, n, b);
    }

    // Turns the scratch state of a closed container into its result. Errors are caught and noted
    // with their place instead of leaving the reader, so that the sections can be checked in their
    // fixed order after the whole file is read.
    void Loader::end_record(F f, void *target)
    {
        switch (f) {
        case F::Area: {
            Section &sec = sections_[0];
            try {
                // When finish_area() throws, nothing is added, so the size plus one in the handler
                // is still the place of this process.
                areas_.push_back(finish_area(area_));
            } catch (const LoadError &e) {
                sec.fail.note(
                    e.text(), within(e, record_where("process", areas_.size() + 1, area_.nombre, area_.id)));
            }
            break;
        }
        case F::Tmu:
            // After the first fault the list will be refused anyway, and keeping its length
            // unchanged keeps the place in the message right.
            if (!area_.vars_fail.set) {
                try {
                    area_.vars.push_back(finish_tmu(area_.tmu, intern_));
                } catch (const LoadError &e) {
                    area_.vars_fail.note(
                        e.text(), record_where("TMU", area_.vars.size() + 1, area_.tmu.nombre, area_.tmu.id));
                }
            }
            break;
        case F::Part: {
            Section &sec = sections_[1];
            // Taken before the part is added, so it is the part's own place, counted from one.
            const std::size_t n = partes_.size() + 1;
            try {
                NumeroParte p = finish_part(part_);
                // Checked last, as a whole: of a process given twice, the last entry counts.
                const RawEntry *bad = first_failing(
                    part_.entries, [](const RawEntry &e) -> const QString & { return e.aid; },
                    [](const RawEntry &e) -> const Failure & { return e.fail; });
                if (bad) {
                    // The fault of a route comes up in steps: from a variant's count to its TMU,
                    // to the slot, to the entry, and here to the part.
                    sec.fail.note(bad->fail.text,
                        QStringLiteral("the route of ") + record_where("part", n, part_.numero, part_.id));
                    // The id is noted in place of a name, because the processes may stand after
                    // the parts in the file and not be known yet.
                    sec.fail.area_id = bad->aid;
                    sec.fail.area_words = ", through the process ";
                    // Leaves before either list has grown. partes_ and part_entries_ must stay the
                    // same length, since the entries at one index belong to the part at that
                    // index.
                    break;
                }
                partes_.push_back(std::move(p));
                part_entries_.push_back(std::move(part_.entries));
            } catch (const LoadError &e) {
                sec.fail.note(e.text(), within(e, record_where("part", n, part_.numero, part_.id)));
                break;
            }
            // With the processes already known, the part just added can be resolved at once.
            if (by_id_ready_)
                resolve_last_part();
            break;
        }
        case F::Entry: {
            RawEntry &e = part_.entries.back();
            // In a flat entry only its own slot counts. Faults in slots under other names go away
            // with them.
            if (e.flat) {
                close_slot(e.self);
                e.fail = e.self.fail;
                e.subs.clear();
            } else if (const auto *bad = first_failing(
                           e.subs, [](const auto &sub) -> const QString & { return sub.first; },
                           [](const auto &sub) -> const Failure & { return sub.second.fail; })) {
                // Of a route slot given twice, the last counts.
                e.fail = bad->second.fail;
            }
            break;
        }
        case F::Slot:
            close_slot(*static_cast<RawSlot *>(target));
            break;
        case F::Counts: {
            // Gathered in a scratch map that keeps its room; stored at its exact size.
            auto &slot = *static_cast<RawSlot *>(target);
            // The pointer leads into count_faults_, so the fault is passed on to the TMU before
            // that list is cleared.
            const QString *fault = first_fault(counts_, count_faults_);
            // An empty text is passed when these counts are good, which clears the fault of an
            // earlier TMU of the same name.
            if (fault || !tmu_faults_.empty())
                set_fault(tmu_faults_, slot.cur_key, fault ? *fault : QString());
            count_faults_.clear();
            // Its keys are distinct already; a repeated TMU key replaces the earlier counts.
            if (VariantCounts *existing = vars_.get(slot.cur_key))
                *existing = exact_copy(counts_);
            else
                vars_.insert(vars_.end(), { std::move(slot.cur_key), exact_copy(counts_) });
            break;
        }
        case F::Vars: {
            auto &slot = *static_cast<RawSlot *>(target);
            // Copied into the slot's failure before the list it points into is cleared. vars_ must
            // still hold its items here, because their order decides which fault comes first.
            if (const QString *fault = first_fault(vars_, tmu_faults_))
                slot.fail.note(*fault);
            tmu_faults_.clear();
            slot.raw = exact_copy(vars_);
            break;
        }
        case F::Section:
            // Only the list of processes needs work when it closes. It is known by the address
            // root_member() stored in the frame.
            if (target == &sections_[0])
                processes_read();
            break;
        case F::Factor:
            try {
                factores_.push_back(finish_factor(factor_));
            } catch (const LoadError &e) {
                sections_[2].fail.note(
                    e.text(), record_where("factor", factores_.size() + 1, factor_.nombre, factor_.id));
            }
            break;
        case F::Tiempo:
            try {
                tiempos_.push_back(finish_tiempo(tiempo_, intern_));
            } catch (const LoadError &e) {
                // Reached at most once for a list: after a failure section_element() skips the
                // records that follow, so the process noted below always belongs to the fault
                // noted here.
                Failure &f = sections_[3].fail;
                f.note(e.text(), labor_where(tiempo_, tiempos_.size() + 1));
                // Only a text can be looked up as a process later; with another kind the message
                // goes without it.
                if (tiempo_.area_id.k == K::Str) {
                    f.area_id = tiempo_.area_id.str();
                    f.area_words = ", in the process ";
                }
            }
            break;
        case F::Recurso:
            try {
                recursos_.push_back(finish_recurso(recurso_));
            } catch (const LoadError &e) {
                sections_[4].fail.note(
                    e.text(), record_where("resource", recursos_.size() + 1, recurso_.nombre, recurso_.id));
            }
            break;
        // The other frames need nothing here: lists of texts, old variables and the like have
        // written straight into their record as they were read.
        default:
            break;
        }
    }

    bool Loader::end()
    {
        // Copied, because the frame is taken off before its target is used. The target itself
        // lives in a record or an entry that is still open, so the pointer holds.
        const Frame fr = stack_.back();
        stack_.pop_back();
        // Captured values have their own stack and do not become records, so they are joined to
        // their parent and go no further.
        if (fr.f == F::Capture) {
            capture_end();
            return true;
        }
        if (fr.f != F::Skip)
            end_record(fr.f, fr.target);
        return true;
    }

} // namespace project_detail

} // namespace tmu
