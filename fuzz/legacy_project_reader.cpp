// The whole-document reader the event reader replaced, kept for the
// differential fuzz target only: both must accept and refuse the same inputs
// with the same texts and the same records.
#include "legacy_project_reader.h"

#include "errors.h"
#include "project_file.h"
#include "project_lines.h"
#include "project_routings.h"
#include "text.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

namespace tmu::legacy {

namespace {

    using JVal = rapidjson::Value;

    // The bracket that opens level 201 is refused; 200 levels pass. json_value recurses once per
    // level and relies on this bound.
    constexpr int kMaxDepth = 200;
    // Counted in characters, with sign, point and exponent included: 100 pass, 101 are refused.
    constexpr int kMaxNumberLength = 100;

    // The length is handed over because a text may hold an escaped NUL, at which a plain C string
    // would end.
    QString qstr(const JVal &v)
    {
        return text_from_utf8(v.GetString(), qsizetype(v.GetStringLength()));
    }

    // The members of an object as the reader keeps them: a repeated name once, where it first
    // stood, with the value of its last.
    std::vector<std::pair<const JVal *, const JVal *>> members(const JVal &obj)
    {
        // The pairs point into the parsed document and are good only while it lives. RapidJSON
        // keeps repeated names as separate members, so they are folded here: {"a":1,"b":2,"a":3}
        // gives a with 3, then b with 2.
        std::vector<std::pair<const JVal *, const JVal *>> out;
        for (auto it = obj.MemberBegin(); it != obj.MemberEnd(); ++it) {
            bool repeated = false;
            for (auto &m : out)
                if (*m.first == it->name) {
                    m.second = &it->value;
                    repeated = true;
                    break;
                }
            if (!repeated)
                out.emplace_back(&it->name, &it->value);
        }
        return out;
    }

    // The message is just the quoted key, such as 'id'. The differential target compares the first
    // line of refusals, so the wording here and in wrong_kind has to match the other reader's. As
    // neither returns, callers may use the pointer they tested without an else.
    [[noreturn]] void missing(const char *key)
    {
        throw LoadError(QStringLiteral("'%1'").arg(QLatin1String(key)));
    }

    [[noreturn]] void wrong_kind(const char *key, const char *kind)
    {
        throw LoadError(QStringLiteral("'%1' must be %2").arg(QLatin1String(key), QLatin1String(kind)));
    }

    // With a repeated key the last one counts, as with other JSON readers.
    const JVal *member(const JVal &obj, const char *key)
    {
        // The loop runs to the end on purpose, since stopping at the first match would return the
        // earliest of several repeated keys. The length is compared too, so "area" does not match
        // "area_id".
        const JVal *found = nullptr;
        const std::size_t len = std::strlen(key);
        for (auto it = obj.MemberBegin(); it != obj.MemberEnd(); ++it)
            if (it->name.GetStringLength() == len && std::memcmp(it->name.GetString(), key, len) == 0)
                found = &it->value;
        return found;
    }

    // Treats a missing key and an explicit null alike. Code that must tell them apart, such as the
    // choice of format in read_area, calls member directly.
    bool absent(const JVal *v)
    {
        return !v || v->IsNull();
    }

    // Required string; null reads as empty.
    QString req_str(const JVal &obj, const char *key, bool null_ok)
    {
        const JVal *v = member(obj, key);
        if (!v)
            missing(key);
        // null_ok only excuses a null; a missing key has already thrown. With null_ok false, as
        // for ids, a null falls through to the string check and is refused.
        if (v->IsNull() && null_ok)
            return {};
        if (!v->IsString())
            wrong_kind(key, "a string");
        return qstr(*v);
    }

    // The default stands in for a missing or null value only. An empty text is returned as it is,
    // so "unidad": "" in a labor record stays empty and does not become PIEZA.
    QString opt_str(const JVal &obj, const char *key, const QString &def = {})
    {
        const JVal *v = member(obj, key);
        if (absent(v))
            return def;
        if (!v->IsString())
            wrong_kind(key, "a string");
        return qstr(*v);
    }

    // "or empty": missing, null or "" give "".
    QString str_or_empty(const JVal &obj, const char *key)
    {
        return opt_str(obj, key);
    }

    Num to_num(const JVal &v, const char *key)
    {
        // The integer test comes first so that whole numbers keep their kind: 5 stays an integer,
        // while 5.0 becomes a double, as does 9223372036854775808, which is one past the 64-bit
        // range.
        if (v.IsInt64())
            return Num::integer(v.GetInt64());
        if (v.IsNumber())
            return Num(v.GetDouble());
        wrong_kind(key, "a number");
    }

    Num opt_num(const JVal &obj, const char *key, Num def)
    {
        const JVal *v = member(obj, key);
        if (absent(v))
            return def;
        return to_num(*v, key);
    }

    bool opt_bool(const JVal &obj, const char *key, bool def)
    {
        const JVal *v = member(obj, key);
        if (absent(v))
            return def;
        if (!v->IsBool())
            wrong_kind(key, "true or false");
        return v->GetBool();
    }

    // One element that is not a text, null included, refuses the whole list; a missing or null
    // list reads as empty.
    QStringList opt_str_list(const JVal &obj, const char *key)
    {
        const JVal *v = member(obj, key);
        if (absent(v))
            return {};
        if (!v->IsArray())
            wrong_kind(key, "a list");
        QStringList out;
        out.reserve(qsizetype(v->Size()));
        for (const auto &e : v->GetArray()) {
            if (!e.IsString())
                wrong_kind(key, "a list of texts");
            out.push_back(qstr(e));
        }
        return out;
    }

    // Null means there is nothing to walk, and callers skip their loop. An empty list still
    // returns a pointer, and its loop runs zero times.
    const JVal *opt_array(const JVal &obj, const char *key)
    {
        const JVal *v = member(obj, key);
        if (absent(v))
            return nullptr;
        if (!v->IsArray())
            wrong_kind(key, "a list");
        return v;
    }

    const JVal &as_object(const JVal &v, const char *what)
    {
        if (!v.IsObject())
            throw LoadError(QStringLiteral("%1 must be an object").arg(QLatin1String(what)));
        return v;
    }

    // The order matters: parse_area_atrib uses a key's position here as an index into the
    // process's variables, from var_a at 0 to var_r at 4.
    const char *const kOldVarKeys[] = { "var_a", "var_b", "var_c", "var_d", "var_r" };

    Area read_area(const JVal &o)
    {
        Area a;
        a.id = req_str(o, "id", false);
        a.nombre = req_str(o, "nombre", true);
        a.recurso_ids = opt_str_list(o, "recurso_ids");
        // The presence of the key decides the format, not its value. With "variables": null the
        // process gets no TMUs and the old keys are not looked at.
        if (member(o, "variables")) {
            if (const JVal *vars = opt_array(o, "variables")) {
                for (const auto &e : vars->GetArray()) {
                    const JVal &vo = as_object(e, "A TMU");
                    VarDef v;
                    const QString id = opt_str(vo, "id");
                    // Without an id in the file, v keeps the one a new VarDef starts with.
                    if (!id.isEmpty())
                        v.id = id;
                    v.nombre = req_str(vo, "nombre", true);
                    v.unidad = opt_str(vo, "unidad");
                    v.variantes = opt_str_list(vo, "variantes");
                    v.is_setup = opt_bool(vo, "is_setup", false);
                    v.is_divisor = opt_bool(vo, "is_divisor", false);
                    a.variables.push_back(std::move(v));
                }
            }
        } else {
            for (const char *k : kOldVarKeys) {
                const JVal *ov = member(o, k);
                if (absent(ov))
                    continue;
                const JVal &vo = as_object(*ov, k);
                const QString nombre = opt_str(vo, "nombre");
                const QStringList variantes = opt_str_list(vo, "variantes");
                // An old entry with neither a name nor variants makes no TMU; either of the two is
                // enough to keep it.
                if (nombre.isEmpty() && variantes.isEmpty())
                    continue;
                VarDef v;
                v.nombre = nombre;
                v.variantes = variantes;
                a.variables.push_back(std::move(v));
            }
        }
        return a;
    }

    // Takes finite numbers, true as 1 and false as 0, and texts that parse to a finite number, so
    // "2.5" counts as 2.5. Null, lists and objects are refused.
    double count_value(const JVal &v)
    {
        if (v.IsNumber()) {
            // The parser is told to accept NaN and Infinity, and both pass as numbers, so they
            // have to be caught here.
            if (!std::isfinite(v.GetDouble()))
                throw LoadError(QStringLiteral("A count in 'vars' must be a finite number"));
            return v.GetDouble();
        }
        if (v.IsBool())
            return v.GetBool() ? 1.0 : 0.0;
        if (v.IsString()) {
            double d = 0;
            if (parse_float_text(qstr(v), &d) && std::isfinite(d))
                return d;
            throw LoadError(QStringLiteral("could not convert string to float: '%1'").arg(qstr(v)));
        }
        throw LoadError(QStringLiteral("A count in 'vars' must be a number"));
    }

    // Counts are set, not added up: merging {S:3} into {S:1, T:2} leaves S at 3 and T at 2.
    void merge_counts(SlotVars &into, const QString &key, VariantCounts counts)
    {
        VariantCounts *existing = into.get(key);
        if (!existing) {
            into.set(key, std::move(counts));
            return;
        }
        for (auto &[variant, c] : counts)
            existing->set(variant, c);
    }

} // namespace

namespace detail {
    // Works in two steps. raw first collects the counts under the keys as written, from "vars" or
    // from the old var_ keys; then, if the process is known, each key is turned into a TMU id. A
    // "vars" member rules out the old keys, even when it is null. area may be null.
    static ParteAreaAtrib parse_area_atrib(const JVal &o, const Area *area)
    {
        ParteAreaAtrib slot;
        SlotVars raw;
        if (const JVal *vars_member = member(o, "vars")) {
            const JVal &vars = *vars_member;
            if (vars.IsObject()) {
                for (const auto &[name, value] : members(vars)) {
                    const QString key = qstr(*name);
                    VariantCounts counts;
                    if (value->IsObject()) {
                        for (const auto &[variant, count] : members(*value))
                            counts.set(qstr(*variant), count_value(*count));
                    } else if (value->IsString()) {
                        // A plain text is short for one of that variant: "Spot": "S" gives S a
                        // count of 1. An empty text leaves the entry without counts.
                        const QString variant = qstr(*value);
                        if (!variant.isEmpty())
                            counts.set(variant, 1.0);
                    } else {
                        // Anything else carries no counts, but the TMU keeps its entry.
                    }
                    raw.set(key, std::move(counts)); // a repeated key replaces the earlier one
                }
            } else if (!vars.IsNull()) {
                wrong_kind("vars", "an object");
            }
        } else if (area) {
            for (int i = 0; i < 5; ++i) {
                const JVal *v = member(o, kOldVarKeys[i]);
                // Old keys are lenient: a value that is not a text is passed over, not refused. So
                // is a key beyond the process's TMUs: with two of them, var_c has index 2 and is
                // dropped.
                if (absent(v) || !v->IsString() || v->GetStringLength() == 0)
                    continue;
                if (std::size_t(i) >= area->variables.size())
                    continue;
                VariantCounts counts;
                counts.set(qstr(*v), 1.0);
                merge_counts(raw, area->variables[std::size_t(i)].id, std::move(counts));
            }
        }

        if (area && !raw.empty()) {
            for (auto &[key, counts] : raw) {
                // A key that matches neither an id nor a name is kept as written, so its counts
                // are not lost.
                QString target = key;
                bool is_id = false;
                for (const auto &v : area->variables)
                    if (v.id == key) {
                        is_id = true;
                        break;
                    }
                // Ids win over names: a key equal to some TMU's id is not looked up as a name,
                // even if another TMU bears that name.
                if (!is_id) {
                    for (const auto &v : area->variables)
                        if (v.nombre == key)
                            target = v.id; // the last TMU of that name wins
                }
                // Merged because two keys can lead to one TMU, its id and its name. An id entry
                // {S:1} and a "Spot" entry {T:2} end up together as S 1 and T 2.
                merge_counts(slot.vars, target, std::move(counts));
            }
        } else {
            slot.vars = std::move(raw);
        }

        slot.activa = opt_bool(o, "activa", false);
        slot.cantidad = opt_num(o, "cantidad", Num(1.0));
        return slot;
    }
} // namespace detail

namespace {

    // Returns the first process with that id, or null when there is none, which callers accept.
    // The pointer leads into the vector, so no process may be added while it is in use.
    const Area *find_area(const std::vector<Area> &areas, const QString &id)
    {
        for (const auto &a : areas)
            if (a.id == id)
                return &a;
        return nullptr;
    }

    // Tells a single slot from a map of slots by resource key. One of these names is enough,
    // whatever its value. An empty object is not flat and therefore yields no slots.
    bool is_flat_slot(const JVal &o)
    {
        for (const char *k : { "activa", "vars", "cantidad", "var_a", "var_b", "var_c", "var_d", "var_r" })
            if (member(o, k))
                return true;
        return false;
    }

    NumeroParte read_parte(const JVal &o, const std::vector<Area> &areas)
    {
        NumeroParte p;
        p.id = req_str(o, "id", false);
        p.numero = req_str(o, "numero", true);
        p.descripcion = str_or_empty(o, "descripcion");
        p.familia = str_or_empty(o, "familia");
        p.ruta = str_or_empty(o, "ruta");
        p.cliente = str_or_empty(o, "cliente");
        p.revision = str_or_empty(o, "revision");
        p.codigo_modelo = str_or_empty(o, "codigo_modelo");
        p.cotizador = str_or_empty(o, "cotizador");

        const JVal *ar = member(o, "areas");
        if (absent(ar))
            return p;
        if (!ar->IsObject())
            wrong_kind("areas", "an object");
        for (const auto &[name, value] : members(*ar)) {
            const QString aid = qstr(*name);
            const Area *area = find_area(areas, aid);
            const JVal &entry = as_object(*value, "A route entry");
            // The entry is created even if no process has this id, so routes to unknown processes
            // stay in the part.
            AreaSlots &area_slots = p.areas[aid];
            area_slots.clear(); // a repeated process id: the last entry counts
            if (is_flat_slot(entry)) {
                const ParteAreaAtrib one = detail::parse_area_atrib(entry, area);
                // A flat entry stands for the whole process: it is parsed once and copied into
                // each of the process's route slots. For an unknown process there is just the slot
                // without a resource.
                const QStringList keys
                    = area ? ::tmu::detail::area_route_slots(*area) : QStringList { NO_RESOURCE_KEY };
                for (const auto &k : keys)
                    area_slots.set(k, one);
            } else {
                for (const auto &[key, slot] : members(entry))
                    area_slots.set(
                        qstr(*key), detail::parse_area_atrib(as_object(*slot, "A route slot"), area));
            }
        }
        return p;
    }

    Factor read_factor(const JVal &o)
    {
        Factor f;
        f.id = req_str(o, "id", false);
        f.nombre = req_str(o, "nombre", true);
        f.descripcion = opt_str(o, "descripcion");
        // The percentage has no default. A missing key is reported as missing, while a null goes
        // on to to_num and is refused as not a number.
        const JVal *pc = member(o, "porcentaje");
        if (!pc)
            missing("porcentaje");
        f.porcentaje = to_num(*pc, "porcentaje");
        f.area_ids = opt_str_list(o, "area_ids");
        return f;
    }

    Recurso read_recurso(const JVal &o)
    {
        Recurso r;
        r.id = req_str(o, "id", false);
        r.nombre = req_str(o, "nombre", true);
        r.descripcion = opt_str(o, "descripcion");
        return r;
    }

    TiempoCiclo read_tiempo(
        const JVal &o, const std::vector<Area> &areas, bool pt_migrated, LaborCounter &counter)
    {
        TiempoCiclo t;
        // The newest key present wins by presence alone: "variante": null gives an empty text, and
        // var1 is not consulted.
        if (member(o, "variante"))
            t.variante = opt_str(o, "variante");
        else if (member(o, "var1"))
            t.variante = opt_str(o, "var1");
        else if (member(o, "operacion"))
            t.variante = opt_str(o, "operacion");

        const JVal *aid = member(o, "area_id");
        if (!aid)
            missing("area_id");
        if (!aid->IsString())
            wrong_kind("area_id", "a string");
        t.area_id = qstr(*aid);
        // May be null for an unknown process; attach_labor_record is handed the pointer as it is.
        const Area *area = find_area(areas, t.area_id);

        t.var_nombre = opt_str(o, "var_nombre");
        t.var_id = opt_str(o, "var_id");
        // The attachment rules are shared with the reader (they changed on purpose).
        ::tmu::detail::attach_labor_record(t, area, counter);
        t.id = req_str(o, "id", false);
        t.unidad = opt_str(o, "unidad", QStringLiteral("PIEZA"));
        t.labor_directo = opt_num(o, "labor_directo", Num(0.0));
        // NaN and Infinity get through opt_num as numbers, so the direct labor figure needs its
        // own check.
        if (!std::isfinite(t.labor_directo.value()))
            wrong_kind("labor_directo", "a finite number");
        t.tiempo_ciclo_seg = opt_num(o, "tiempo_ciclo_seg", Num(0.0));
        t.pfd_pct = opt_num(o, "pfd_pct", Num(17.0));
        t.piezas_ciclo = opt_num(o, "piezas_ciclo", Num(1.0));
        t.operadores = opt_num(o, "operadores", Num::integer(1));
        t.process_tolerance_pct = opt_num(o, "process_tolerance_pct", Num(100.0));
        // Runs on the default as well: in a file not marked as migrated, a record without the key
        // passes 100 through migrate_pt.
        if (!pt_migrated)
            t.process_tolerance_pct = ::tmu::detail::migrate_pt(t.process_tolerance_pct);
        return t;
    }

    // Deeply nested input would overflow any recursive walk; refuse it up front.
    void check_depth(const QByteArray &bytes)
    {
        // One pass over the raw bytes, before any parsing. Text inside strings is skipped, so
        // brackets and digits there do not count. Grammar is left to the parser; only what it must
        // not be given is refused here.
        int depth = 0;
        bool in_string = false;
        const char *p = bytes.constData();
        const char *e = p + bytes.size();
        for (; p < e; ++p) {
            const char c = *p;
            if (c == 0) // never valid in JSON text, and it would end the parse early
                throw LoadError(QStringLiteral("Invalid value: the file holds a NUL byte at byte %1.")
                                    .arg(grouped(p - bytes.constData())));
            if (in_string) {
                // Skipping the escaped character keeps \" from ending the string. A NUL after the
                // backslash is not skipped, so the test at the top of the loop still finds it.
                if (c == '\\' && p + 1 < e && p[1] != 0)
                    ++p;
                else if (c == '"')
                    in_string = false;
            } else if (c == '"') {
                in_string = true;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                // The reader's exact decimal conversion breaks on numbers hundreds of digits
                // long; no project number comes near the cap.
                const char *q = p;
                while (q < e
                    && (std::isdigit(static_cast<unsigned char>(*q)) || *q == '-' || *q == '+' || *q == '.'
                        || *q == 'e' || *q == 'E'))
                    ++q;
                if (q - p > kMaxNumberLength)
                    throw LoadError(QStringLiteral("A number at byte %1 is too long.")
                                        .arg(grouped(p - bytes.constData())));
                if (q > p + 1)
                    p = q - 1;
            } else if (c == 'N' || c == 'I') {
                // The reader mishandles a non-finite token with a fraction or exponent
                // after it ("NaNe5"), so such input is refused here.
                const char *token = c == 'N' ? "NaN" : "Infinity";
                const std::size_t len = std::strlen(token);
                const char *after = p + len;
                const bool whole = std::size_t(e - p) >= len && std::memcmp(p, token, len) == 0;
                // whole has to be tested first, since after may lie past the end of the bytes when
                // the token is cut short. "NaN," passes, "NaNe5" is refused, and so is the short
                // form "Inf".
                if (!whole
                    || (after < e && (std::isalnum(static_cast<unsigned char>(*after)) || *after == '.')))
                    throw LoadError(
                        QStringLiteral("Invalid value at byte %1.").arg(grouped(p - bytes.constData())));
                p = after - 1;
            } else if (c == '[' || c == '{') {
                if (++depth > kMaxDepth)
                    throw LoadError(
                        QStringLiteral("The file nests values more than %1 levels deep.").arg(kMaxDepth));
            } else if (c == ']' || c == '}') {
                // Unmatched closing brackets can take this below zero, which does no harm: the
                // parser refuses such a text.
                --depth;
            }
        }
    }

    // A value as the lines' reader takes it.
    QJsonValue json_value(const JVal &v)
    {
        if (v.IsObject()) {
            QJsonObject o;
            for (const auto &[name, value] : members(v))
                o.insert(qstr(*name), json_value(*value));
            return o;
        }
        if (v.IsArray()) {
            QJsonArray a;
            for (const auto &e : v.GetArray())
                a.append(json_value(e));
            return a;
        }
        if (v.IsString())
            return qstr(v);
        // Integers become doubles too, so a value above 2^53 can be rounded: 9007199254740993
        // arrives as 9007199254740992.
        if (v.IsNumber())
            return v.GetDouble();
        if (v.IsBool())
            return v.GetBool();
        return QJsonValue(QJsonValue::Null);
    }

} // namespace

// Appends to out without clearing it, so callers pass an empty project. A refusal partway leaves
// the records read so far in place. The sections are read in a fixed order, which also decides
// which of several faults is reported.
void read_project_json_dom(const QByteArray &bytes, Proyecto &out)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        throw LoadError(
            QStringLiteral("The file starts with a byte-order mark, which a project file must not have."));
    check_depth(bytes);

    // Parsed in place over a private copy: strings are decoded where they stand.
    // Padded with NULs: the in-place stream reads a cut-off UTF-8 sequence past its end.
    std::string buffer(bytes.constData(), std::size_t(bytes.size()));
    // The padding has to come before the parse: the document's strings point into this buffer, so
    // it must not be reallocated afterwards and must outlive doc.
    buffer.append(8, '\0');
    rapidjson::Document doc;
    constexpr unsigned kFlags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseValidateEncodingFlag
        | rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag | rapidjson::kParseInsituFlag;
    doc.ParseInsitu<kFlags>(buffer.data());
    if (doc.HasParseError()) {
        throw LoadError(QStringLiteral("%1 (at byte %2)")
                            .arg(QString::fromUtf8(rapidjson::GetParseError_En(doc.GetParseError())))
                            .arg(grouped(qint64(doc.GetErrorOffset()))));
    }
    // Only the presence of "areas" is tested here. A null passes and reads as no processes; a
    // value of another kind is refused by opt_array below.
    if (!doc.IsObject() || !member(doc, "areas"))
        throw LoadError(
            QStringLiteral("El archivo no tiene el formato de proyecto esperado (falta la clave 'areas')."));

    const JVal *ptm = member(doc, "pt_migrated");
    // Nothing but a literal true counts. With the key missing, null or 1, every labor record's
    // tolerance goes through migrate_pt.
    const bool pt_migrated = ptm && ptm->IsBool() && ptm->GetBool();

    // Processes come first because parts and labor records look them up. After this loop out.areas
    // no longer grows, which keeps the pointers from find_area valid.
    if (const JVal *arr = opt_array(doc, "areas"))
        for (const auto &e : arr->GetArray())
            out.areas.push_back(read_area(as_object(e, "A process")));
    if (const JVal *arr = opt_array(doc, "partes"))
        for (const auto &e : arr->GetArray())
            out.partes.push_back(read_parte(as_object(e, "A part"), out.areas));
    if (const JVal *arr = opt_array(doc, "factores"))
        for (const auto &e : arr->GetArray())
            out.factores.push_back(read_factor(as_object(e, "A factor")));
    if (const JVal *arr = opt_array(doc, "recursos"))
        for (const auto &e : arr->GetArray())
            out.recursos.push_back(read_recurso(as_object(e, "A resource")));
    if (const JVal *arr = opt_array(doc, "tiempos_ciclo")) {
        // One counter serves the whole list, so the attachment of a record can depend on those
        // before it; the records must be read in file order.
        LaborCounter counter;
        for (const auto &e : arr->GetArray())
            out.tiempos_ciclo.push_back(
                read_tiempo(as_object(e, "A labor record"), out.areas, pt_migrated, counter));
    }
    // Unlike the lists above, a null or a value of the wrong kind is not filtered here but handed
    // to lineas_from_json to judge; rutas_erp is treated the same way.
    if (const JVal *lines = member(doc, "lineas")) {
        std::vector<Linea> read = project_detail::lineas_from_json(json_value(*lines));
        out.lineas.insert(out.lineas.end(), read.begin(), read.end());
    }
    if (const JVal *settings = member(doc, "rutas_erp"))
        out.rutas_erp = project_detail::rutas_erp_from_json(json_value(*settings));
}

} // namespace tmu::legacy
