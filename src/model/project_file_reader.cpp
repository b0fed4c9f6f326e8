// The project reader: one pass of RapidJSON's event reader straight into the
// records. Member names are matched where they stand in the buffer, numbers
// arrive as their text and are converted exactly, and repeated texts (TMU ids,
// variant names, resource keys) share one string.
//
// The reader keeps what a whole-document walk would do: the last of repeated
// members counts, null reads as absent, the sections are checked in the order
// processes, parts, factors, resources, labor records whatever their order in
// the file, and within a record the members are checked in a fixed order, so
// the first failure reported is the same whatever order the file holds them in.
// Everything that needs the processes or "pt_migrated" is resolved after the
// last byte.
#include "project_file_reader.h"
#include "project_file.h"
#include "project_file_bytes.h"

#include "errors.h"
#include "parallel.h"
#include "text.h"

#include <QHash>

// Whitespace, and texts known to be plain, are scanned 16 bytes at a time (the buffer is padded for it).
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace tmu {

namespace {
    // At most 15 digits, with or without a point and digits after it, and no exponent (every
    // count and time a project holds): the digits and the power of ten are exact doubles, so one
    // division gives the correctly rounded value. False for any other text.
    inline bool short_number(const char *s, std::size_t n, Num &out)
    {
        static constexpr double kPow10[]
            = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15 };
        const char *e = s + n;
        const bool neg = n > 0 && *s == '-';
        std::uint64_t m = 0;
        int digits = 0;
        int fraction = -1;
        const char *p = s + (neg ? 1 : 0);
        for (; p < e && digits <= 15; ++p) {
            const char c = *p;
            if (c >= '0' && c <= '9') {
                m = m * 10 + std::uint64_t(c - '0');
                ++digits;
                if (fraction >= 0)
                    ++fraction;
            } else if (c == '.' && fraction < 0) {
                fraction = 0;
            } else {
                break;
            }
        }
        if (p != e || digits == 0 || digits > 15 || fraction == 0)
            return false;
        if (fraction < 0) {
            out = Num::integer(neg ? -qint64(m) : qint64(m));
        } else {
            const double d = double(m) / kPow10[fraction];
            out = Num(neg ? -d : d);
        }
        return true;
    }
} // namespace

Num json_number_from_text(const char *s, std::size_t n)
{
    const char *e = s + n;
    const bool neg = n > 0 && *s == '-';
    const char *b = s + (neg ? 1 : 0);
    if (b < e && *b == 'N')
        return Num(std::numeric_limits<double>::quiet_NaN());
    if (b < e && *b == 'I')
        return Num(neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    Num quick;
    if (short_number(s, n, quick))
        return quick;
    bool integral = true;
    for (const char *p = b; p < e; ++p)
        if (*p == '.' || *p == 'e' || *p == 'E') {
            integral = false;
            break;
        }
    if (integral) {
        qint64 i = 0;
        const auto r = std::from_chars(s, e, i);
        if (r.ec == std::errc() && r.ptr == e)
            return Num::integer(i);
        // Beyond 64 bits: a double, as other JSON readers give.
    }
    double d = 0.0;
    const auto r = std::from_chars(s, e, d);
    if (r.ec == std::errc::result_out_of_range)
        d = out_of_range_double(s, e);
    return Num(d);
}

namespace {

    constexpr int kMaxDepth = 200;
    constexpr int kMaxNumberLength = 100;

    // What a member held, as far as the checks need to know.
    enum class K : std::uint8_t { Absent, Null, Str, Num, Bool, Arr, Obj };

    struct Sc {
        K k = K::Absent;
        bool b = false;
        const char *s = nullptr;
        std::uint32_t n = 0;
        QString str() const { return text_from_utf8(s, qsizetype(n)); }
    };

    [[noreturn]] void missing(const char *key)
    {
        throw LoadError(QStringLiteral("'%1'").arg(QLatin1String(key)));
    }

    [[noreturn]] void wrong_kind(const char *key, const char *kind)
    {
        throw LoadError(QStringLiteral("'%1' must be %2").arg(QLatin1String(key), QLatin1String(kind)));
    }

    QString not_object(const char *what)
    {
        return QStringLiteral("%1 must be an object").arg(QLatin1String(what));
    }

    bool absent(const Sc &v)
    {
        return v.k == K::Absent || v.k == K::Null;
    }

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

    QString opt_str(const Sc &v, const char *key, const QString &def = {})
    {
        if (absent(v))
            return def;
        if (v.k != K::Str)
            wrong_kind(key, "a string");
        return v.str();
    }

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

    struct StrList {
        K k = K::Absent;
        bool bad = false;
        QStringList items;
        void reset(K kind)
        {
            k = kind;
            bad = false;
            items.clear();
        }
    };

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

    // A failure inside a record, with where in that record it stands: "the 2nd TMU, \"Screw\"".
    class Located : public LoadError {
    public:
        Located(const QString &text, const QString &where)
            : LoadError(text)
            , where_(where)
        {
        }
        const QString &where() const { return where_; }

    private:
        QString where_;
    };

    // The first failure of a part of the file, kept until its turn comes.
    struct Failure {
        bool set = false;
        QString text;
        QString where; // within the record: empty, or what a Located carries
        // A process the failure concerns, named once the processes are known.
        QString area_id;
        const char *area_words = nullptr; // ", through the process "
        void note(const QString &t, const QString &w = {})
        {
            if (!set) {
                set = true;
                text = t;
                where = w;
            }
        }
        void raise() const
        {
            if (!set)
                return;
            if (where.isEmpty())
                throw LoadError(text);
            throw Located(text, where);
        }
    };

    // "1st", "2nd", "3rd", "4th", "11th", "1,021st".
    QString ordinal(std::size_t n)
    {
        const std::size_t last = n % 10, last_two = n % 100;
        const char *suffix = (last_two >= 11 && last_two <= 13) ? "th"
            : last == 1                                         ? "st"
            : last == 2                                         ? "nd"
            : last == 3                                         ? "rd"
                                                                : "th";
        return grouped(qint64(n)) + QLatin1String(suffix);
    }

    QString quoted(const QString &s)
    {
        return QLatin1Char('"') + s + QLatin1Char('"');
    }

    // "the 3rd part, \"P-001\"": a record's place in its list, and its name or else its id where
    // the file gives them as texts.
    QString record_where(const char *what, std::size_t n, const Sc &name, const Sc &id)
    {
        QString w = QStringLiteral("the %1 %2").arg(ordinal(n), QLatin1String(what));
        if (name.k == K::Str && name.n > 0)
            return w + QStringLiteral(", ") + quoted(name.str());
        if (id.k == K::Str && id.n > 0)
            return w + QStringLiteral(" (id ") + quoted(id.str()) + QLatin1Char(')');
        return w;
    }

    // Where a failure inside a record stands, within that record.
    QString within(const LoadError &e, const QString &record)
    {
        const auto *located = dynamic_cast<const Located *>(&e);
        if (!located)
            return record;
        const QString &inner = located->where();
        const bool named = inner.endsWith(QLatin1Char('"')) || inner.endsWith(QLatin1Char(')'));
        return inner + (named ? QStringLiteral(", of ") : QStringLiteral(" of ")) + record;
    }

    const char *const kOldVarKeys[] = { "var_a", "var_b", "var_c", "var_d", "var_r" };

    struct OldVar {
        K k = K::Absent;
        Sc nombre;
        StrList variantes;
    };

    struct TmuSt {
        Sc id, nombre, unidad, is_setup, is_divisor;
        StrList variantes;
    };

    struct AreaSt {
        Sc id, nombre;
        StrList recurso_ids;
        K vars_k = K::Absent;
        std::vector<VarDef> vars;
        Failure vars_fail;
        TmuSt tmu;
        OldVar old[5];
    };

    struct RawSlot {
        bool has_vars = false;
        Failure fail;
        SlotVars raw;
        Sc pos[5];
        Sc activa, cantidad;
        // The TMU whose counts are being read.
        QString cur_key;
        // Converted when the slot closes.
        bool activa_v = false;
        Num cantidad_v;
    };

    struct RawEntry {
        QString aid;
        bool flat = false;
        RawSlot self;
        std::vector<std::pair<QString, RawSlot>> subs;
        Failure fail;
    };

    struct PartSt {
        Sc id, numero, descripcion, familia, ruta, cliente, revision, codigo_modelo, cotizador;
        K areas_k = K::Absent;
        std::vector<RawEntry> entries;
    };

    struct FactorSt {
        Sc id, nombre, descripcion, porcentaje;
        StrList area_ids;
    };

    struct RecursoSt {
        Sc id, nombre, descripcion;
    };

    struct TiempoSt {
        Sc variante, var1, operacion, area_id, var_nombre, var_id, id, unidad, labor_directo,
            tiempo_ciclo_seg, pfd_pct, piezas_ciclo, operadores, process_tolerance_pct;
    };

    // One of the five top-level lists.
    struct Section {
        K k = K::Absent;
        Failure fail;
    };

    // Member names, matched in place.
    enum Key : int {
        kUnknown = -1,
        // top level
        kAreas,
        kPartes,
        kFactores,
        kTiempos,
        kRecursos,
        kPtMigrated,
        // shared
        kId,
        kNombre,
        kDescripcion,
        kUnidad,
        kVariantes,
        // process
        kRecursoIds,
        kVariables,
        kVarA,
        kVarB,
        kVarC,
        kVarD,
        kVarR,
        // TMU
        kIsSetup,
        kIsDivisor,
        // part
        kNumero,
        kFamilia,
        kRuta,
        kCliente,
        kRevision,
        kCodigoModelo,
        kCotizador,
        // slot
        kActiva,
        kVars,
        kCantidad,
        // factor
        kPorcentaje,
        kAreaIds,
        // labor record
        kVariante,
        kVar1,
        kOperacion,
        kAreaId,
        kVarNombre,
        kVarId,
        kLaborDirecto,
        kTiempoCicloSeg,
        kPfdPct,
        kPiezasCiclo,
        kOperadores,
        kProcessTolerancePct,
    };

    struct KeyName {
        std::string_view text;
        Key key;
    };
    const KeyName kKeyNames[] = {
        { "areas", kAreas },
        { "partes", kPartes },
        { "factores", kFactores },
        { "tiempos_ciclo", kTiempos },
        { "recursos", kRecursos },
        { "pt_migrated", kPtMigrated },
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

    Key match_key(const char *s, std::size_t n)
    {
        if (n < 2 || n > 21 || s[0] < 'a' || s[0] > 'v')
            return kUnknown; // no member name of ours: ids and texts are most keys
        for (const auto &k : kKeyNames)
            if (k.text.size() == n && k.text[0] == s[0] && std::memcmp(k.text.data(), s, n) == 0)
                return k.key;
        return kUnknown;
    }

    bool is_flat_key(int k)
    {
        return k == kActiva || k == kVars || k == kCantidad || (k >= kVarA && k <= kVarR);
    }

    // Where the reader stands.
    enum class F : std::uint8_t {
        Skip,
        Root,
        RootObj,
        Section, // one of the top-level lists
        Area,
        TmuList,
        Tmu,
        OldVar,
        StrList,
        Part,
        PartAreas,
        Entry,
        Slot,
        Vars,
        Counts,
        Factor,
        Recurso,
        Tiempo,
    };

    struct Frame {
        F f;
        int key = kUnknown; // the member being read, in an object
        void *target = nullptr; // what this frame fills
    };

    // Equal bytes, for the short texts a project repeats (ids are 36 bytes): inline, in a few
    // overlapping word loads that stay within both texts, instead of a call.
    inline bool same_bytes(const char *a, const char *b, std::size_t n)
    {
        auto load8 = [](const char *p) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            return w;
        };
        if (n >= 8) {
            if (n > 64)
                return std::memcmp(a, b, n) == 0;
            std::uint64_t diff = 0;
            std::size_t i = 0;
            for (; i + 8 < n; i += 8)
                diff |= load8(a + i) ^ load8(b + i);
            return (diff | (load8(a + n - 8) ^ load8(b + n - 8))) == 0;
        }
        if (n >= 4) {
            std::uint32_t x, y, u, v;
            std::memcpy(&x, a, 4);
            std::memcpy(&y, b, 4);
            std::memcpy(&u, a + n - 4, 4);
            std::memcpy(&v, b + n - 4, 4);
            return ((x ^ y) | (u ^ v)) == 0;
        }
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

    // Repeated short texts share one string: the memory of a large project is mostly these.
    class Interner {
    public:
        QString get(const char *s, std::size_t n)
        {
            // A small direct-mapped cache in front of the table: a handful of texts make most keys.
            const std::size_t h = recent_slot(s, n);
            Recent &r = recent_[h];
            if (r.n == n && r.s && same_bytes(r.s, s, n))
                return r.value;
            const QByteArrayView v(s, qsizetype(n));
            QString q;
            const auto it = cache_.constFind(v);
            if (it != cache_.constEnd()) {
                q = *it;
            } else {
                q = text_from_utf8(s, qsizetype(n));
                if (n <= 64 && cache_.size() < 200000)
                    cache_.insert(v, q);
            }
            r = { s, n, q };
            return q;
        }

    private:
        static constexpr std::size_t kRecent = 4096;
        // Ids differ from their first bytes on, names ("Variant A", "Variant B") in their last.
        static std::size_t recent_slot(const char *s, std::size_t n)
        {
            std::uint64_t a = 0, b = 0;
            if (n >= 8) {
                std::memcpy(&a, s, 8);
                std::memcpy(&b, s + n - 8, 8);
            } else {
                for (std::size_t i = 0; i < n; ++i)
                    a = a << 8 | std::uint8_t(s[i]);
            }
            const std::uint64_t h = (a * 0x9E3779B97F4A7C15ULL) ^ (b * 0xC2B2AE3D27D4EB4FULL) ^ n;
            return std::size_t(h >> 52) & (kRecent - 1);
        }
        struct Recent {
            const char *s = nullptr;
            std::size_t n = 0;
            QString value;
        };
        std::vector<Recent> recent_ = std::vector<Recent>(kRecent);
        QHash<QByteArrayView, QString> cache_;
    };

    // The faults of the members of one object read so far, by member name: a repeated member
    // replaces the earlier one, its fault included (an empty fault: none).
    using Faults = std::vector<std::pair<QString, QString>>;
    void set_fault(Faults &faults, const QString &key, const QString &fault)
    {
        for (auto it = faults.begin(); it != faults.end(); ++it)
            if (it->first == key) {
                if (fault.isEmpty())
                    faults.erase(it);
                else
                    it->second = fault;
                return;
            }
        if (!fault.isEmpty())
            faults.emplace_back(key, fault);
    }
    // The fault of the first member of `map` (in its order) that has one.
    template <class M> const QString *first_fault(const M &map, const Faults &faults)
    {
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
        if (std::none_of(items.begin(), items.end(), [&](const T &i) { return fail_of(i).set; }))
            return nullptr;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const QString &k = key_of(items[i]);
            bool seen = false;
            for (std::size_t j = 0; j < i && !seen; ++j)
                seen = key_of(items[j]) == k;
            if (seen)
                continue;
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
        M exact;
        exact.reserve(scratch.size());
        for (auto &item : scratch)
            exact.insert(exact.end(), std::move(item));
        scratch.clear();
        return exact;
    }

    template <class T> void append(std::vector<T> &into, std::vector<T> &from)
    {
        if (into.empty()) {
            into = std::move(from);
            return;
        }
        into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    }

    class Loader {
    public:
        // --- the event reader's handler
        bool Null() { return scalar(K::Null, nullptr, 0, false); }
        bool Bool(bool b) { return scalar(K::Bool, nullptr, 0, b); }
        bool Int(int) { return true; }
        bool Uint(unsigned) { return true; }
        bool Int64(std::int64_t) { return true; }
        bool Uint64(std::uint64_t) { return true; }
        bool Double(double) { return true; }
        bool RawNumber(const char *s, rapidjson::SizeType n, bool) { return scalar(K::Num, s, n, false); }
        bool String(const char *s, rapidjson::SizeType n, bool) { return scalar(K::Str, s, n, false); }
        bool StartObject() { return container(K::Obj); }
        bool StartArray() { return container(K::Arr); }
        bool Key(const char *s, rapidjson::SizeType n, bool)
        {
            Frame &fr = stack_.back();
            if (fr.f == F::Skip)
                return true;
            key_s_ = s;
            key_n_ = n;
            // Counts and route entries are keyed by the file's own texts.
            if (fr.f != F::Vars && fr.f != F::Counts && fr.f != F::PartAreas)
                fr.key = match_key(s, n);
            // A second list of processes would change how parts already resolved read: stop, and
            // let a reading that resolves at the end take the file.
            if (fr.f == F::RootObj && fr.key == kAreas && by_id_ready_)
                return false;
            return true;
        }
        bool EndObject(rapidjson::SizeType) { return end(); }
        bool EndArray(rapidjson::SizeType) { return end(); }
        // True once, for the list that just began, when it is the parts list read early (see
        // pause_at_parts).
        bool take_pause()
        {
            const bool p = pause_;
            pause_ = false;
            return p;
        }

        void finish(Proyecto &out);

        // `prior`: the processes already in the project read into. With `resolve_early`, each part
        // is resolved as soon as it is read when the processes came before it, so its raw slots do
        // not pile up until the end; the reading then stops (returns false) at a later list of
        // processes, which only a reading that resolves at the end can take.
        Loader(const std::vector<Area> &prior, bool resolve_early)
            : prior_(prior)
            , resolve_early_(resolve_early)
        {
            stack_.reserve(16);
            stack_.push_back({ F::Root });
        }

        // A reading of a run of elements of the parts list alone, as the loader that read the
        // processes before it would read them: it resolves against that loader's processes (read
        // only) and keeps its own texts.
        Loader(const std::vector<Area> &prior, const QHash<QString, const Area *> &by_id)
            : prior_(prior)
            , resolve_early_(true)
            , by_id_ready_(true)
            , by_id_view_(&by_id)
            , root_is_object_(true)
        {
            stack_.reserve(16);
            stack_.push_back({ F::RootObj, kPartes });
            sections_[1].k = K::Arr;
            stack_.push_back({ F::Section, 1, &sections_[1] });
        }

        // The reader is told (take_pause) when the parts list begins, if it is read early, so that
        // its elements may be read elsewhere. Once per reading.
        void pause_at_parts() { may_pause_ = true; }
        const QHash<QString, const Area *> &processes_by_id() const { return by_id_; }
        bool parts_failed() const { return sections_[1].fail.set; }
        std::vector<NumeroParte> &parts() { return partes_; }
        // Parts read elsewhere, resolved already, after those read here.
        void add_parts(std::vector<NumeroParte> &more)
        {
            append(partes_, more);
            part_entries_.resize(partes_.size());
        }

    private:
        // The value of the member (or list element) now arriving.
        bool scalar(K k, const char *s, std::size_t n, bool b);
        bool container(K k);
        bool end();
        void push(F f, void *target = nullptr) { stack_.push_back({ f, kUnknown, target }); }
        void skip(K k)
        {
            if (k == K::Arr || k == K::Obj)
                push(F::Skip);
        }

        static void set(Sc &sc, K k, const char *s, std::size_t n, bool b)
        {
            sc.k = k;
            sc.s = s;
            sc.n = std::uint32_t(n);
            sc.b = b;
        }
        // A scalar member of a record: containers are "other" and skipped.
        void set_member(Sc &sc, K k, const char *s, std::size_t n, bool b)
        {
            set(sc, k, s, n, b);
            skip(k);
        }
        void set_list(StrList &l, K k)
        {
            l.reset(k);
            if (k == K::Arr)
                push(F::StrList, &l);
            else
                skip(k);
        }

        bool root_value(K k);
        void root_member(int key, K k, const char *s, std::size_t n, bool b);
        void section_element(int section, K k);
        void area_member(AreaSt &a, int key, K k, const char *s, std::size_t n, bool b);
        void tmu_member(TmuSt &t, int key, K k, const char *s, std::size_t n, bool b);
        void part_member(PartSt &p, int key, K k, const char *s, std::size_t n, bool b);
        void slot_member(RawSlot &slot, int key, K k, const char *s, std::size_t n, bool b);
        void vars_member(RawSlot &slot, K k, const char *s, std::size_t n);
        void count_member(RawSlot &slot, K k, const char *s, std::size_t n, bool b);
        void tiempo_member(TiempoSt &t, int key, K k, const char *s, std::size_t n, bool b);

        void end_record(F f, void *target);
        std::size_t records_read(int section) const
        {
            switch (section) {
            case 0:
                return areas_.size();
            case 1:
                return partes_.size();
            case 2:
                return factores_.size();
            case 3:
                return tiempos_.size();
            default:
                return recursos_.size();
            }
        }
        void processes_read();
        void resolve_last_part();

        const std::vector<Area> &prior_;
        const bool resolve_early_;
        bool by_id_ready_ = false;
        QHash<QString, const Area *> by_id_;
        const QHash<QString, const Area *> *by_id_view_ = &by_id_; // what parts resolve against
        bool may_pause_ = false;
        bool pause_ = false;

        std::vector<Frame> stack_;
        const char *key_s_ = nullptr;
        std::size_t key_n_ = 0;
        Interner intern_;
        VariantCounts counts_; // the counts of one TMU being read
        SlotVars vars_; // the TMUs of one slot being read
        Faults count_faults_; // of counts_, by variant
        Faults tmu_faults_; // of vars_, by TMU key

        bool root_is_object_ = false;
        Sc pt_migrated_;
        Section sections_[5]; // areas, partes, factores, tiempos_ciclo, recursos

        std::vector<Area> areas_;
        std::vector<NumeroParte> partes_;
        std::vector<std::vector<RawEntry>> part_entries_;
        std::vector<Factor> factores_;
        std::vector<TiempoCiclo> tiempos_;
        std::vector<Recurso> recursos_;

        // Records being read; one of each at a time.
        AreaSt area_;
        PartSt part_;
        FactorSt factor_;
        RecursoSt recurso_;
        TiempoSt tiempo_;
    };

    bool Loader::container(K k)
    {
        Frame &fr = stack_.back();
        if (fr.f == F::Skip) {
            push(F::Skip);
            return true;
        }
        return scalar(k, nullptr, 0, false);
    }

    bool Loader::scalar(K k, const char *s, std::size_t n, bool b)
    {
        Frame &fr = stack_.back();
        const int key = fr.key;
        switch (fr.f) {
        case F::Skip:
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
            if (k == K::Obj) {
                area_.tmu = TmuSt {};
                push(F::Tmu);
            } else {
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
            if (k == K::Str)
                l.items.push_back(intern_.get(s, n));
            else {
                l.bad = true;
                skip(k);
            }
            break;
        }
        case F::Part:
            part_member(part_, key, k, s, n, b);
            break;
        case F::PartAreas:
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
            if (is_flat_key(key)) {
                e.flat = true;
                slot_member(e.self, key, k, s, n, b);
            } else {
                e.subs.emplace_back(intern_.get(key_s_, key_n_), RawSlot {});
                if (k == K::Obj) {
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
            stack_.back().f = F::RootObj;
            return true;
        }
        skip(k);
        return true;
    }

    void Loader::root_member(int key, K k, const char *s, std::size_t n, bool b)
    {
        if (key >= kAreas && key <= kRecursos) {
            const int index = key - kAreas;
            Section &sec = sections_[index];
            sec = Section {};
            sec.k = k;
            switch (key) {
            case kAreas:
                areas_.clear();
                break;
            case kPartes:
                partes_.clear();
                part_entries_.clear();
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
        skip(k);
    }

    void Loader::section_element(int section, K k)
    {
        static const char *const kWhat[]
            = { "A process", "A part", "A factor", "A labor record", "A resource" };
        static const char *const kNoun[] = { "process", "part", "factor", "labor record", "resource" };
        static_assert(std::size(kNoun) == std::size(kWhat));
        Section &sec = sections_[section];
        if (k != K::Obj) {
            sec.fail.note(not_object(kWhat[section]),
                QStringLiteral("the %1 %2")
                    .arg(ordinal(records_read(section) + 1), QLatin1String(kNoun[section])));
            skip(k);
            return;
        }
        if (sec.fail.set) {
            push(F::Skip); // nothing after the first failure of a list is kept
            return;
        }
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
            slot.has_vars = true;
            slot.raw.clear();
            slot.fail = Failure {};
            if (k == K::Obj) {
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

    void Loader::vars_member(RawSlot &slot, K k, const char *s, std::size_t n)
    {
        QString key = intern_.get(key_s_, key_n_);
        if (k == K::Obj) {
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
            v = (short_number(s, n, num) ? num : json_number_from_text(s, n)).value();
            // A NaN or infinite count would make every figure of the part NaN or infinite.
            if (!std::isfinite(v))
                fault = QStringLiteral("A count in 'vars' must be a finite number");
            break;
        }
        case K::Bool:
            v = b ? 1.0 : 0.0;
            break;
        case K::Str: {
            const QString text = text_from_utf8(s, qsizetype(n));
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
        if (double *existing = counts_.get(variant))
            *existing = v;
        else
            counts_.insert(counts_.end(), { std::move(variant), v });
    }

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

    // ----------------------------------------------------- records closing

    VarDef finish_tmu(TmuSt &t, Interner &in)
    {
        VarDef v;
        // Shared with the route slots' keys, which then compare by their data alone.
        const QString id = t.id.k == K::Str ? in.get(t.id.s, t.id.n) : opt_str(t.id, "id");
        if (!id.isEmpty())
            v.id = id;
        v.nombre = req_str(t.nombre, "nombre", true);
        v.unidad = opt_str(t.unidad, "unidad");
        v.variantes = take_list(t.variantes, "variantes");
        v.is_setup = opt_bool(t.is_setup, "is_setup", false);
        v.is_divisor = opt_bool(t.is_divisor, "is_divisor", false);
        return v;
    }

    Area finish_area(AreaSt &s)
    {
        Area a;
        a.id = req_str(s.id, "id", false);
        a.nombre = req_str(s.nombre, "nombre", true);
        a.recurso_ids = take_list(s.recurso_ids, "recurso_ids");
        if (s.vars_k != K::Absent) {
            if (s.vars_k == K::Null)
                return a;
            if (s.vars_k != K::Arr)
                wrong_kind("variables", "a list");
            s.vars_fail.raise();
            a.variables = std::move(s.vars);
            return a;
        }
        for (int i = 0; i < 5; ++i) {
            OldVar &ov = s.old[i];
            if (ov.k == K::Absent || ov.k == K::Null)
                continue;
            if (ov.k != K::Obj)
                throw LoadError(not_object(kOldVarKeys[i]));
            const QString nombre = opt_str(ov.nombre, "nombre");
            const QStringList variantes = take_list(ov.variantes, "variantes");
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
        if (slot.fail.set)
            return;
        try {
            slot.activa_v = opt_bool(slot.activa, "activa", false);
            slot.cantidad_v = opt_num(slot.cantidad, "cantidad", Num(1.0));
        } catch (const LoadError &e) {
            slot.fail.note(e.text());
        }
    }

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
            const QString checked = opt_str(v, key, def);
            return v.k == K::Str ? in.get(v.s, v.n) : checked;
        };
        TiempoCiclo t;
        if (s.variante.k != K::Absent)
            t.variante = shared(s.variante, "variante");
        else if (s.var1.k != K::Absent)
            t.variante = shared(s.var1, "var1");
        else if (s.operacion.k != K::Absent)
            t.variante = shared(s.operacion, "operacion");
        if (s.area_id.k == K::Absent)
            missing("area_id");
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
        const Sc &variant = t.variante.k != K::Absent ? t.variante
            : t.var1.k != K::Absent                   ? t.var1
                                                      : t.operacion;
        const bool has_variant = variant.k == K::Str && variant.n > 0;
        const bool has_tmu = t.var_nombre.k == K::Str && t.var_nombre.n > 0;
        if (has_variant)
            w += QStringLiteral(", for the variant ") + quoted(variant.str());
        if (has_tmu)
            w += (has_variant ? QStringLiteral(" of the TMU ") : QStringLiteral(", of the TMU "))
                + quoted(t.var_nombre.str());
        return w;
    }

    void Loader::end_record(F f, void *target)
    {
        switch (f) {
        case F::Area: {
            Section &sec = sections_[0];
            try {
                areas_.push_back(finish_area(area_));
            } catch (const LoadError &e) {
                sec.fail.note(
                    e.text(), within(e, record_where("process", areas_.size() + 1, area_.nombre, area_.id)));
            }
            break;
        }
        case F::Tmu:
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
            const std::size_t n = partes_.size() + 1;
            try {
                NumeroParte p = finish_part(part_);
                // Checked last, as a whole: of a process given twice, the last entry counts.
                const RawEntry *bad = first_failing(
                    part_.entries, [](const RawEntry &e) -> const QString & { return e.aid; },
                    [](const RawEntry &e) -> const Failure & { return e.fail; });
                if (bad) {
                    sec.fail.note(bad->fail.text,
                        QStringLiteral("the route of ") + record_where("part", n, part_.numero, part_.id));
                    sec.fail.area_id = bad->aid;
                    sec.fail.area_words = ", through the process ";
                    break;
                }
                partes_.push_back(std::move(p));
                part_entries_.push_back(std::move(part_.entries));
            } catch (const LoadError &e) {
                sec.fail.note(e.text(), within(e, record_where("part", n, part_.numero, part_.id)));
                break;
            }
            if (by_id_ready_)
                resolve_last_part();
            break;
        }
        case F::Entry: {
            RawEntry &e = part_.entries.back();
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
            const QString *fault = first_fault(counts_, count_faults_);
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
            if (const QString *fault = first_fault(vars_, tmu_faults_))
                slot.fail.note(*fault);
            tmu_faults_.clear();
            slot.raw = exact_copy(vars_);
            break;
        }
        case F::Section:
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
                Failure &f = sections_[3].fail;
                f.note(e.text(), labor_where(tiempo_, tiempos_.size() + 1));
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
        default:
            break;
        }
    }

    bool Loader::end()
    {
        const Frame fr = stack_.back();
        stack_.pop_back();
        if (fr.f != F::Skip)
            end_record(fr.f, fr.target);
        return true;
    }

    // ----------------------------------------------------- resolving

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

    // A slot's counts keyed by TMU id: older files named TMUs or gave positions.
    ParteAreaAtrib resolve_slot(RawSlot &s, const Area *area)
    {
        ParteAreaAtrib slot;
        SlotVars raw = std::move(s.raw);
        if (!s.has_vars && area) {
            for (int i = 0; i < 5; ++i) {
                const Sc &v = s.pos[i];
                if (v.k != K::Str || v.n == 0)
                    continue;
                if (std::size_t(i) >= area->variables.size())
                    continue;
                VariantCounts counts;
                counts.set(v.str(), 1.0);
                merge_counts(raw, area->variables[std::size_t(i)].id, std::move(counts));
            }
        }
        auto is_tmu_id = [&](const QString &key) {
            for (const auto &v : area->variables)
                if (detail::key_eq(v.id, key))
                    return true;
            return false;
        };
        const bool keyed_by_id
            = area && std::all_of(raw.begin(), raw.end(), [&](const auto &m) { return is_tmu_id(m.first); });
        if (area && !raw.empty() && !keyed_by_id) {
            for (auto &[key, counts] : raw) {
                QString target = key;
                bool is_id = false;
                for (const auto &v : area->variables)
                    if (detail::key_eq(v.id, key)) {
                        is_id = true;
                        break;
                    }
                if (!is_id) {
                    for (const auto &v : area->variables)
                        if (v.nombre == key)
                            target = v.id; // the last TMU of that name wins
                }
                merge_counts(slot.vars, target, std::move(counts));
            }
        } else {
            slot.vars = std::move(raw);
        }
        slot.activa = s.activa_v;
        slot.cantidad = s.cantidad_v;
        return slot;
    }

    void resolve_part(
        NumeroParte &p, std::vector<RawEntry> &entries, const QHash<QString, const Area *> &by_id)
    {
        p.areas.reserve(entries.size());
        for (RawEntry &e : entries) {
            const Area *area = by_id.value(e.aid, nullptr);
            AreaSlots &area_slots = p.areas[e.aid];
            area_slots.clear(); // a repeated process id: the last entry counts
            area_slots.reserve(e.subs.size());
            if (e.flat) {
                const ParteAreaAtrib one = resolve_slot(e.self, area);
                const QStringList keys = area ? _area_route_slots(*area) : QStringList { _NO_RESOURCE_KEY };
                for (const auto &k : keys)
                    area_slots.set(k, one);
            } else {
                for (auto &[key, raw] : e.subs)
                    area_slots.set(key, resolve_slot(raw, area));
            }
        }
    }

    void Loader::processes_read()
    {
        if (!resolve_early_ || !root_is_object_ || sections_[0].fail.set)
            return;
        // As the end will see them: the project's own processes, then these; the first of an id counts.
        by_id_.clear();
        by_id_.reserve(qsizetype(prior_.size() + areas_.size()));
        auto add = [&](const std::vector<Area> &list) {
            for (const Area &a : list)
                if (!by_id_.contains(a.id))
                    by_id_.insert(a.id, &a);
        };
        add(prior_);
        add(areas_);
        by_id_ready_ = true;
    }

    void Loader::resolve_last_part()
    {
        resolve_part(partes_.back(), part_entries_.back(), *by_id_view_);
        part_entries_.back() = {};
    }

    void Loader::finish(Proyecto &out)
    {
        if (!root_is_object_ || sections_[0].k == K::Absent)
            throw LoadError(QStringLiteral(
                "El archivo no tiene el formato de proyecto esperado (falta la clave 'areas')."));
        const bool pt_migrated = pt_migrated_.k == K::Bool && pt_migrated_.b;
        static const char *const kNames[] = { "areas", "partes", "factores", "tiempos_ciclo", "recursos" };
        auto check_list = [&](int i) {
            const K k = sections_[i].k;
            if (k != K::Absent && k != K::Null && k != K::Arr)
                wrong_kind(kNames[i], "a list");
        };

        QHash<QString, const Area *> by_id;
        // The failure's own text, then on a line of its own where it stands.
        auto raise = [&](int i) {
            const Failure &f = sections_[i].fail;
            if (!f.set)
                return;
            QString where = f.where;
            if (f.area_words) {
                const Area *a = by_id.value(f.area_id, nullptr);
                where += QLatin1String(f.area_words)
                    + quoted(a && !a->nombre.isEmpty() ? a->nombre : f.area_id);
            }
            throw LoadError(
                where.isEmpty() ? f.text : f.text + QStringLiteral("\nIn ") + where + QLatin1Char('.'));
        };

        check_list(0);
        append(out.areas, areas_);
        raise(0);

        check_list(1);
        by_id.reserve(qsizetype(out.areas.size()));
        // Inserted from the last: when an id repeats, the first process of it counts.
        for (auto it = out.areas.rbegin(); it != out.areas.rend(); ++it)
            by_id.insert(it->id, &*it);
        for (std::size_t i = 0; i < partes_.size(); ++i)
            resolve_part(partes_[i], part_entries_[i], by_id);
        part_entries_.clear();
        out.partes.reserve(out.partes.size() + partes_.size());
        append(out.partes, partes_);
        raise(1);

        check_list(2);
        append(out.factores, factores_);
        raise(2);

        check_list(4);
        append(out.recursos, recursos_);
        raise(4);

        check_list(3);
        LaborCounter counter;
        for (auto &t : tiempos_) {
            _attach_labor_record(t, by_id.value(t.area_id, nullptr), counter);
            if (!pt_migrated)
                t.process_tolerance_pct = _migrate_pt(t.process_tolerance_pct);
        }
        append(out.tiempos_ciclo, tiempos_);
        raise(3);
    }

    // Refusals made before reading: input that no project file holds and that
    // the event reader would mishandle or recurse on.
    // Bytes the scan must look at outside texts: 1; bytes of a number: 2.
    struct ScanTable {
        std::uint8_t cls[256] = {};
        ScanTable()
        {
            for (const char *c = "\"-0123456789NI[]{}"; *c; ++c)
                cls[std::uint8_t(*c)] = 1;
            cls[0] = 1;
            for (const char *c = "0123456789-+.eE"; *c; ++c)
                cls[std::uint8_t(*c)] |= 2;
        }
    };

    // What the scan found inside the texts (member names included).
    struct TextBytes {
        bool control = false; // a byte below 0x20
        bool non_ascii = false; // a byte from 0x80
    };

    // From p, the first byte of a text that is a quote, a backslash, below 0x20 or from 0x80;
    // e where none is before it.
    inline const char *next_special_in_text(const char *p, const char *e)
    {
#ifdef __SSE2__
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i blank = _mm_set1_epi8(0x20);
        while (e - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            // Signed: bytes from 0x80 count as below 0x20.
            const __m128i hit
                = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                    _mm_cmplt_epi8(v, blank));
            const int mask = _mm_movemask_epi8(hit);
            if (mask != 0)
                return p + std::countr_zero(unsigned(mask));
            p += 16;
        }
#endif
        for (; p < e; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                return p;
        }
        return e;
    }

    // From p, the first byte outside a text that is not a blank, a line end, a tab, ':' or ','.
    inline const char *skip_layout(const char *p, const char *e)
    {
#ifdef __SSE2__
        const __m128i blank = _mm_set1_epi8(' ');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i tab = _mm_set1_epi8('\t');
        const __m128i colon = _mm_set1_epi8(':');
        const __m128i comma = _mm_set1_epi8(',');
        while (e - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i layout
                = _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, lf)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, tab))),
                    _mm_or_si128(_mm_cmpeq_epi8(v, colon), _mm_cmpeq_epi8(v, comma)));
            const unsigned other = ~unsigned(_mm_movemask_epi8(layout)) & 0xFFFFu;
            if (other != 0)
                return p + std::countr_zero(other);
            p += 16;
        }
#endif
        for (; p < e; ++p)
            if (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t' && *p != ':' && *p != ',')
                return p;
        return e;
    }

    // "At line 12, column 5 of the file." for the byte at `offset` of `text`; columns count characters.
    QString line_and_column(const char *text, std::size_t offset)
    {
        const char *end = text + offset;
        const std::size_t lines = std::size_t(std::count(text, end, '\n'));
        const char *line = end;
        while (line > text && line[-1] != '\n')
            --line;
        const std::size_t column = std::size_t(
            std::count_if(line, end, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
        return QStringLiteral("At line %1, column %2 of the file.")
            .arg(grouped(qint64(lines + 1)), grouped(qint64(column + 1)));
    }

    // The texts holding escapes as they were before the event reader decoded them where they
    // stand, so that the bytes before a fault can be put back to tell its line and column. Up to
    // a bound: a file that is mostly such texts is not copied whole.
    struct EscapedTexts {
        static constexpr std::size_t kMaxBytes = std::size_t(16) << 20;
        std::vector<std::pair<std::size_t, std::size_t>> at; // offset and length of each
        std::string bytes;
        std::size_t known_until = std::numeric_limits<std::size_t>::max();
        void add(const char *begin, const char *from, const char *to)
        {
            const auto n = std::size_t(to - from);
            if (known_until != std::numeric_limits<std::size_t>::max())
                return;
            if (bytes.size() + n > kMaxBytes) {
                known_until = std::size_t(from - begin);
                return;
            }
            at.emplace_back(std::size_t(from - begin), n);
            bytes.append(from, n);
        }
        // The first `offset` bytes of the text as they were, from the buffer the reader decoded;
        // false when they are not all known.
        bool restore(const char *buffer, std::size_t offset, std::string &out) const
        {
            if (offset > known_until)
                return false;
            out.assign(buffer, offset);
            // The reader ends each text with a NUL over its closing quote (the file holds no NUL).
            std::replace(out.begin(), out.end(), '\0', '"');
            std::size_t from = 0;
            for (const auto &[where, n] : at) {
                if (where >= offset)
                    break;
                std::memcpy(out.data() + where, bytes.data() + from, std::min(n, offset - where));
                from += n;
            }
            return true;
        }
    };

    // A lone half of a surrogate pair escaped at p ("\uDFFF"): the event reader refuses a lone high
    // half but would take a low one, which has no character. A lone low half is made a high one, so
    // that both are refused alike, where they stand and in turn with the other faults of the text.
    // `pair_at`: where the low half that ends a pair begins.
    void settle_surrogate(char *p, const char *e, const char *&pair_at)
    {
        if (e - p < 6)
            return;
        unsigned cp = 0;
        for (int i = 2; i < 6; ++i) {
            const char h = p[i];
            const int d = (h >= '0' && h <= '9') ? h - '0'
                : (h >= 'a' && h <= 'f')         ? h - 'a' + 10
                : (h >= 'A' && h <= 'F')         ? h - 'A' + 10
                                                 : -1;
            if (d < 0)
                return;
            cp = cp * 16 + unsigned(d);
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            pair_at = p + 6;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            if (p != pair_at)
                p[3] = 'b'; // DCxx..DFxx become DBxx: a high half, and never the start of a pair here
            pair_at = nullptr;
        }
    }

    // A number [p, q) with an exponent that the event reader would read wrongly: a zero with an
    // exponent beyond 308, which it refuses as too big, and a value beyond the range of doubles
    // with an exponent of 308 or less, which it takes (as infinity, which no JSON text holds). The
    // exponent's digits become zeros for the first and nines for the second, so that it reads the
    // zero and refuses the other as too big, where it stands.
    void settle_exponent(char *p, char *q)
    {
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        char *s = p;
        if (*s == '-')
            ++s;
        if (s == q || !digit(*s))
            return;
        bool zero = true;
        if (*s == '0') {
            ++s;
        } else {
            zero = false;
            while (s < q && digit(*s))
                ++s;
        }
        if (s < q && *s == '.') {
            const char *f = ++s;
            for (; s < q && digit(*s); ++s)
                zero &= *s == '0';
            if (s == f)
                return;
        }
        if (s == q || (*s != 'e' && *s != 'E'))
            return;
        ++s;
        const bool negative = s < q && *s == '-';
        if (s < q && (*s == '+' || *s == '-'))
            ++s;
        char *const exponent = s;
        while (s < q && digit(*s))
            ++s;
        if (s == exponent || s != q)
            return;
        if (zero) {
            std::fill(exponent, q, '0');
            return;
        }
        double v = 0.0;
        if (!negative && std::from_chars(p, q, v).ec == std::errc::result_out_of_range
            && std::isinf(out_of_range_double(p, q)))
            std::fill(exponent, q, '9');
    }

    // Refuses what the event reader would mishandle, settles what it would read wrongly (see
    // above) in place, and notes the texts with escapes in `escaped` when given.
    TextBytes check_bytes(char *begin, std::size_t size, EscapedTexts *escaped)
    {
        TextBytes found;
        static const ScanTable table;
        const std::uint8_t *cls = table.cls;
        if (size >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0)
            throw LoadError(QStringLiteral(
                "The file starts with a byte-order mark, which a project file must not have."));
        // The scan's own refusals, with where they stand: the bytes are still as read.
        auto refuse = [&](const QString &text, const char *at) {
            throw LoadError(text + QLatin1Char('\n') + line_and_column(begin, std::size_t(at - begin)));
        };
        auto nul = [&](const char *at) {
            refuse(QStringLiteral("Invalid value: the file holds a NUL byte at byte %1.")
                       .arg(grouped(at - begin)),
                at);
        };
        int depth = 0;
        char *p = begin;
        char *e = begin + size;
        for (; p < e; ++p) {
            // Indentation and separators are most of a project file outside its texts.
            p = const_cast<char *>(skip_layout(p, e));
            if (p == e)
                break;
            const char c = *p;
            if (!(cls[std::uint8_t(c)] & 1))
                continue;
            if (c == '"') {
                // Inside a text a NUL is refused; control and non-ASCII bytes are noted. Skip to its
                // closing quote.
                char *const text = p + 1;
                bool has_escape = false;
                const char *pair_at = nullptr;
                for (++p;; ++p) {
                    p = const_cast<char *>(next_special_in_text(p, e));
                    if (p == e)
                        break;
                    const auto d = static_cast<unsigned char>(*p);
                    if (d == '"')
                        break;
                    if (d == 0)
                        nul(p);
                    if (d >= 0x80) {
                        found.non_ascii = true;
                        continue;
                    }
                    if (d < 0x20) {
                        found.control = true;
                        continue;
                    }
                    has_escape = true;
                    if (p + 1 < e && p[1] != 0) { // a backslash escapes the next byte
                        if (p[1] == 'u')
                            settle_surrogate(p, e, pair_at);
                        ++p;
                        const auto x = static_cast<unsigned char>(*p);
                        found.control |= x < 0x20;
                        found.non_ascii |= x >= 0x80;
                    }
                }
                if (has_escape && escaped)
                    escaped->add(begin, text, p);
                if (p == e)
                    break;
                continue;
            }
            if (c == 0) // never valid in JSON text, and it would end the parse early
                nul(p);
            if (c == '-' || (c >= '0' && c <= '9')) {
                // No project number comes near this length.
                char *q = p;
                while (q < e && (cls[std::uint8_t(*q)] & 2))
                    ++q;
                if (q - p > kMaxNumberLength)
                    refuse(QStringLiteral("A number at byte %1 is too long.").arg(grouped(p - begin)), p);
                if (q > p + 1) {
                    settle_exponent(p, q);
                    p = q - 1;
                }
            } else if (c == 'N' || c == 'I') {
                // A non-finite token with a fraction or exponent after it ("NaNe5") is refused here.
                const char *token = c == 'N' ? "NaN" : "Infinity";
                const std::size_t len = std::strlen(token);
                char *after = p + len;
                const bool whole = std::size_t(e - p) >= len && std::memcmp(p, token, len) == 0;
                if (!whole
                    || (after < e && (std::isalnum(static_cast<unsigned char>(*after)) || *after == '.')))
                    refuse(QStringLiteral("Invalid value at byte %1.").arg(grouped(p - begin)), p);
                p = after - 1;
            } else if (c == '[' || c == '{') {
                if (++depth > kMaxDepth)
                    refuse(
                        QStringLiteral("The file nests values more than %1 levels deep.").arg(kMaxDepth), p);
            } else if (c == ']' || c == '}') {
                --depth;
            }
        }
        return found;
    }

    // The reader for text as the program writes it: one read-only pass that checks what the byte
    // scan and the event reader would, and hands the loader the same events. Anything it is not
    // sure of (non-finite numbers, a surrogate escape, a control byte, deep nesting, a malformed
    // byte or token) makes it give up, and the checked path reads the text again and words the
    // fault. It never writes to the text, so that second reading sees the same bytes.
    class FastReader {
    public:
        // [begin, begin + size) followed by at least one readable NUL byte.
        FastReader(const char *begin, std::size_t size)
            : b_(begin)
            , e_(begin + size)
            , size_(size)
            , p_(begin)
        {
        }

        // Where a call to parse returned. Done and Refused end the reading; after the others it may
        // go on from where it stands.
        enum class Stop : std::uint8_t {
            Refused,
            Done,
            Paused, // just inside a non-empty list whose start the handler asked to hear of
            AtCut, // a list element of the watched level begins at the cut
            AtEnd, // at the closing bracket of the watched list, not yet read
        };

        template <class H> Stop parse(H &h);

        // Where the reader stands: the first byte of the next value, or the byte after a value.
        const char *pos() const { return p_; }
        // The '[' of the list a pause stopped in.
        const char *opening() const { return open_; }

        // Reading starts at `at`, the first byte of an element of a list that is a member of the
        // top-level object, and stops at the cut (or at the end of that list).
        void start_in_list(const char *at, const char *cut)
        {
            p_ = at;
            depth_ = 2;
            in_object_[0] = true;
            in_object_[1] = false;
            next_ = Next::Value;
            watch(cut);
            side_cap_ = std::size_t(e_ - at);
        }
        // Stops at the next element of the list a pause stopped in when that element starts at
        // or beyond `cut` (exactly on it: AtCut, else Refused), or at the list's end.
        void watch(const char *cut)
        {
            watch_ = depth_;
            cut_ = cut;
        }
        // Goes on after the list ended at `at` (its closing bracket), as if it had read to there.
        void resume_at_list_end(const char *at)
        {
            p_ = at;
            depth_ = 2;
            next_ = Next::After;
            watch_ = -1;
        }

    private:
        static constexpr int kDepth = 64;
        enum class Next : std::uint8_t { Value, Member, After };

        static bool blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
        const char *ws(const char *p) const
        {
            if (!blank(*p))
                return p;
#ifdef __SSE2__
            // Indentation comes in runs.
            const __m128i sp = _mm_set1_epi8(' ');
            const __m128i lf = _mm_set1_epi8('\n');
            const __m128i cr = _mm_set1_epi8('\r');
            const __m128i tab = _mm_set1_epi8('\t');
            while (e_ - p >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const __m128i is_blank
                    = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, sp), _mm_cmpeq_epi8(v, lf)),
                        _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, tab)));
                const unsigned other = ~unsigned(_mm_movemask_epi8(is_blank)) & 0xFFFFu;
                if (other != 0)
                    return p + std::countr_zero(other);
                p += 16;
            }
#endif
            while (blank(*p))
                ++p;
            return p;
        }

        // Length of the well-formed UTF-8 sequence at p (its first byte from 0x80), or 0. The NUL
        // after the text ends any sequence cut off by it.
        static int utf8_length(const char *p)
        {
            const auto *u = reinterpret_cast<const unsigned char *>(p);
            auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
            const unsigned c = u[0];
            if (c >= 0xC2 && c <= 0xDF)
                return cont(u[1]) ? 2 : 0;
            if (c >= 0xE0 && c <= 0xEF) {
                if (!cont(u[1]) || (c == 0xE0 && u[1] < 0xA0) || (c == 0xED && u[1] > 0x9F))
                    return 0;
                return cont(u[2]) ? 3 : 0;
            }
            if (c >= 0xF0 && c <= 0xF4) {
                if (!cont(u[1]) || (c == 0xF0 && u[1] < 0x90) || (c == 0xF4 && u[1] > 0x8F))
                    return 0;
                return cont(u[2]) && cont(u[3]) ? 4 : 0;
            }
            return 0;
        }

        // p just after the opening quote; returns where the text ends after its closing quote and
        // its decoded bytes in (s, n), or nullptr.
        const char *string(const char *p, const char *&s, std::size_t &n)
        {
            const char *start = p;
            for (;;) {
                p = next_special_in_text(p, e_);
                const auto c = static_cast<unsigned char>(*p);
                if (c == '"') {
                    s = start;
                    n = std::size_t(p - start);
                    return p + 1;
                }
                if (c >= 0x80) {
                    const int len = utf8_length(p);
                    if (len == 0)
                        return nullptr;
                    p += len;
                    continue;
                }
                if (c == '\\')
                    return escaped(start, p, s, n);
                return nullptr; // a control byte, or the end of the text
            }
        }

        // A text with escapes, decoded into the side buffer from its first backslash at p.
        const char *escaped(const char *start, const char *p, const char *&s, std::size_t &n)
        {
            // Decoding never lengthens a text, so the side buffer never outgrows the file.
            if (!side_)
                side_.reset(new char[side_cap_ + 1]);
            char *const begin = side_.get() + side_used_;
            char *o = begin;
            std::memcpy(o, start, std::size_t(p - start));
            o += p - start;
            for (;;) {
                const auto c = static_cast<unsigned char>(*p);
                if (c == '"') {
                    s = begin;
                    n = std::size_t(o - begin);
                    side_used_ += n;
                    return p + 1;
                }
                if (c >= 0x80) {
                    const int len = utf8_length(p);
                    if (len == 0)
                        return nullptr;
                    std::memcpy(o, p, std::size_t(len));
                    o += len;
                    p += len;
                    continue;
                }
                if (c < 0x20)
                    return nullptr;
                if (c != '\\') {
                    *o++ = char(c);
                    ++p;
                    continue;
                }
                switch (p[1]) {
                case '"':
                case '\\':
                case '/':
                    *o++ = p[1];
                    break;
                case 'b':
                    *o++ = '\b';
                    break;
                case 'f':
                    *o++ = '\f';
                    break;
                case 'n':
                    *o++ = '\n';
                    break;
                case 'r':
                    *o++ = '\r';
                    break;
                case 't':
                    *o++ = '\t';
                    break;
                case 'u': {
                    unsigned cp = 0;
                    for (int i = 2; i < 6; ++i) {
                        const char h = p[i];
                        unsigned d;
                        if (h >= '0' && h <= '9')
                            d = unsigned(h - '0');
                        else if (h >= 'a' && h <= 'f')
                            d = unsigned(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F')
                            d = unsigned(h - 'A' + 10);
                        else
                            return nullptr;
                        cp = cp * 16 + d;
                    }
                    if (cp >= 0xD800 && cp <= 0xDFFF)
                        return nullptr; // pairs and lone halves are the checked path's
                    if (cp < 0x80) {
                        *o++ = char(cp);
                    } else if (cp < 0x800) {
                        *o++ = char(0xC0 | (cp >> 6));
                        *o++ = char(0x80 | (cp & 0x3F));
                    } else {
                        *o++ = char(0xE0 | (cp >> 12));
                        *o++ = char(0x80 | ((cp >> 6) & 0x3F));
                        *o++ = char(0x80 | (cp & 0x3F));
                    }
                    p += 6;
                    continue;
                }
                default:
                    return nullptr;
                }
                p += 2;
            }
        }

        // The end of the number at p, or nullptr for anything the checked path would refuse or
        // treat otherwise.
        static const char *number(const char *p)
        {
            auto digit = [](char c) { return c >= '0' && c <= '9'; };
            const char *start = p;
            if (*p == '-')
                ++p;
            const char *whole = p;
            if (*p == '0')
                ++p;
            else if (*p >= '1' && *p <= '9')
                while (digit(*p))
                    ++p;
            else
                return nullptr;
            const int whole_digits = *whole == '0' ? 0 : int(p - whole);
            if (*p == '.') {
                ++p;
                if (!digit(*p))
                    return nullptr;
                while (digit(*p))
                    ++p;
            }
            if (*p == 'e' || *p == 'E') {
                ++p;
                const bool minus = *p == '-';
                if (*p == '-' || *p == '+')
                    ++p;
                if (!digit(*p))
                    return nullptr;
                int exp = 0;
                while (digit(*p)) {
                    exp = std::min(exp * 10 + (*p - '0'), 10000);
                    ++p;
                }
                // Below 1e308 for certain, or the checked path's: it settles zeros with large
                // exponents and refuses values beyond the range of doubles.
                if (!minus && whole_digits + exp > 308)
                    return nullptr;
            }
            if (p - start > kMaxNumberLength)
                return nullptr;
            return p;
        }

        static bool word(const char *p, const char *w)
        {
            for (; *w; ++p, ++w)
                if (*p != *w)
                    return false;
            return true;
        }

        const char *b_;
        const char *e_;
        std::size_t size_;
        std::unique_ptr<char[]> side_;
        std::size_t side_used_ = 0;
        std::size_t side_cap_ = size_; // the bytes this reader may decode at most

        // The state between calls to parse.
        const char *p_;
        const char *open_ = nullptr;
        int depth_ = -1; // -1: not started
        Next next_ = Next::Value;
        bool in_object_[kDepth] = {};
        int watch_ = -1;
        const char *cut_ = nullptr;
    };

    template <class H> FastReader::Stop FastReader::parse(H &h)
    {
        bool *const in_object = in_object_;
        int depth = depth_;
        Next next = next_;
        const char *p = p_;
        if (depth < 0) {
            depth = 0;
            p = ws(b_);
        }
        const int watch = watch_;
        const char *const cut = cut_;
        auto stop = [&](Stop s) {
            p_ = p;
            depth_ = depth;
            next_ = next;
            return s;
        };
        for (;;) {
            switch (next) {
            case Next::Value:
                switch (*p) {
                case '{':
                    h.StartObject();
                    p = ws(p + 1);
                    if (*p == '}') {
                        h.EndObject(0);
                        ++p;
                        next = Next::After;
                        break;
                    }
                    if (depth == kDepth)
                        return Stop::Refused;
                    in_object[depth++] = true;
                    next = Next::Member;
                    break;
                case '[': {
                    h.StartArray();
                    const bool pause = h.take_pause();
                    open_ = p;
                    p = ws(p + 1);
                    if (*p == ']') {
                        h.EndArray(0);
                        ++p;
                        next = Next::After;
                        break;
                    }
                    if (depth == kDepth)
                        return Stop::Refused;
                    in_object[depth++] = false;
                    if (pause)
                        return stop(Stop::Paused);
                    break;
                }
                case '"': {
                    const char *s = nullptr;
                    std::size_t n = 0;
                    p = string(p + 1, s, n);
                    if (!p)
                        return Stop::Refused;
                    h.String(s, rapidjson::SizeType(n), false);
                    next = Next::After;
                    break;
                }
                case 't':
                    if (!word(p, "true"))
                        return Stop::Refused;
                    h.Bool(true);
                    p += 4;
                    next = Next::After;
                    break;
                case 'f':
                    if (!word(p, "false"))
                        return Stop::Refused;
                    h.Bool(false);
                    p += 5;
                    next = Next::After;
                    break;
                case 'n':
                    if (!word(p, "null"))
                        return Stop::Refused;
                    h.Null();
                    p += 4;
                    next = Next::After;
                    break;
                default: {
                    const char *q = number(p);
                    if (!q)
                        return Stop::Refused;
                    h.RawNumber(p, rapidjson::SizeType(q - p), false);
                    p = q;
                    next = Next::After;
                }
                }
                break;
            case Next::Member: {
                if (*p != '"')
                    return Stop::Refused;
                const char *s = nullptr;
                std::size_t n = 0;
                p = string(p + 1, s, n);
                if (!p)
                    return Stop::Refused;
                if (!h.Key(s, rapidjson::SizeType(n), false))
                    return Stop::Refused;
                p = ws(p);
                if (*p != ':')
                    return Stop::Refused;
                p = ws(p + 1);
                next = Next::Value;
                break;
            }
            case Next::After:
                p = ws(p);
                if (depth == 0)
                    return p == e_ ? Stop::Done : Stop::Refused; // a NUL before the end is the checked path's
                if (*p == ',') {
                    p = ws(p + 1);
                    next = in_object[depth - 1] ? Next::Member : Next::Value;
                    if (depth == watch && cut && p >= cut)
                        return stop(p == cut ? Stop::AtCut : Stop::Refused);
                } else if (*p == (in_object[depth - 1] ? '}' : ']')) {
                    if (depth == watch)
                        return stop(Stop::AtEnd);
                    if (in_object[--depth])
                        h.EndObject(0);
                    else
                        h.EndArray(0);
                    ++p;
                } else {
                    return Stop::Refused;
                }
                break;
            }
        }
    }

    const QString kOutOfMemory = QStringLiteral("There is not enough memory to load this project file.");

    // NULs after the bytes: the reader stops at the first, a cut-off UTF-8 sequence reads a few
    // bytes beyond it, and the 16-byte scans read to the end of their aligned block.
    constexpr std::size_t kPadding = 64;

    // Well-formed UTF-8 (no overlong forms, no surrogates, nothing beyond U+10FFFF).
    bool well_formed_utf8(const char *begin, std::size_t size)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(begin);
        const auto *e = p + size;
        auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
        while (p < e) {
            if (e - p >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p, 8);
                if (!(w & 0x8080808080808080ULL)) {
                    p += 8;
                    continue;
                }
            }
            const unsigned c = *p;
            if (c < 0x80) {
                ++p;
            } else if (c >= 0xC2 && c <= 0xDF) {
                if (e - p < 2 || !cont(p[1]))
                    return false;
                p += 2;
            } else if (c >= 0xE0 && c <= 0xEF) {
                if (e - p < 3 || !cont(p[1]) || !cont(p[2]) || (c == 0xE0 && p[1] < 0xA0)
                    || (c == 0xED && p[1] > 0x9F))
                    return false;
                p += 3;
            } else if (c >= 0xF0 && c <= 0xF4) {
                if (e - p < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3]) || (c == 0xF0 && p[1] < 0x90)
                    || (c == 0xF4 && p[1] > 0x8F))
                    return false;
                p += 4;
            } else {
                return false;
            }
        }
        return true;
    }

    // `buffer` holds `size` bytes and kPadding NULs after them; it is decoded in place.
    template <unsigned kFlags> void parse_in_place(char *buffer, const EscapedTexts &escaped, Proyecto &out)
    {
        Loader loader(out.areas, false);
        rapidjson::InsituStringStream stream(buffer);
        rapidjson::Reader reader;
        reader.Parse<kFlags>(stream, loader);
        if (reader.HasParseError()) {
            const std::size_t offset = reader.GetErrorOffset();
            QString text
                = QStringLiteral("%1 (at byte %2)")
                      .arg(QString::fromUtf8(rapidjson::GetParseError_En(reader.GetParseErrorCode())))
                      .arg(grouped(qint64(offset)));
            std::string before;
            if (escaped.restore(buffer, offset, before))
                text += QLatin1Char('\n') + line_and_column(before.data(), before.size());
            throw LoadError(text);
        }
        loader.finish(out);
    }

    // The checked path: the byte scan, then the event reader, which decodes texts in place.
    void read_in_place(char *buffer, std::size_t size, Proyecto &out)
    {
        EscapedTexts escaped;
        const TextBytes texts = check_bytes(buffer, size, &escaped);
        constexpr unsigned kFlags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseIterativeFlag
            | rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;
        // Texts without control bytes, in well-formed UTF-8, cannot fail the reader's own encoding
        // check: they are read without it and with the 16-byte text scan. Anything else is read
        // with the check, which finds the fault and words it.
        if (!texts.control && (!texts.non_ascii || well_formed_utf8(buffer, size)))
            parse_in_place<kFlags>(buffer, escaped, out);
        else
            parse_in_place<kFlags | rapidjson::kParseValidateEncodingFlag>(buffer, escaped, out);
    }

    // ----------------------------------------------------- the parts list in several threads
    //
    // A large project is mostly its parts list. When the processes came before it (so parts are
    // resolved as they are read), the list is cut into runs at element boundaries and the runs
    // are read at the same time, each by its own reader and loader. A cut is only a guess: the
    // run before it must arrive at exactly that byte, between two elements of the list, for the
    // runs to be joined, so the result is the one reading from the start would give. Anything
    // else (a run that refuses, a cut that is not where the run before it arrives, a part that
    // fails, a thread or allocation failure) throws all of it away and the file is read again by
    // one reader, which gives the outcome and words the fault.

    constexpr std::size_t kParallelMinFile = std::size_t(1) << 20;
    constexpr std::size_t kParallelMinRun = std::size_t(256) << 10;
    std::atomic<std::size_t> g_parallel_min_file { kParallelMinFile };
    std::atomic<std::size_t> g_parallel_min_run { kParallelMinRun };
    std::atomic<int> g_parallel_threads { 0 };
    std::atomic<int> g_last_parallel { 0 };

    int parallel_threads()
    {
        const int set = g_parallel_threads.load(std::memory_order_relaxed);
        if (set > 0)
            return set;
        return worker_threads(8);
    }

    // The first byte of the element after the first `sep` ("}," blanks "{") at or after `from`.
    const char *next_element(const char *from, const char *e, std::string_view sep)
    {
        for (const char *p = from; std::size_t(e - p) >= sep.size(); ++p) {
            p = static_cast<const char *>(std::memchr(p, '}', std::size_t(e - p)));
            if (!p || std::size_t(e - p) < sep.size())
                return nullptr;
            if (std::memcmp(p, sep.data(), sep.size()) == 0)
                return p + sep.size() - 1;
        }
        return nullptr;
    }

    struct Run {
        FastReader::Stop stop = FastReader::Stop::Refused;
        const char *end = nullptr;
        bool parts_failed = false;
        std::vector<NumeroParte> partes;
    };

    // One run of the parts list, from the element at `from` to the cut (nullptr: the list's end).
    void read_run(const std::vector<Area> &prior, const QHash<QString, const Area *> &by_id, const char *text,
        std::size_t size, const char *from, const char *cut, Run &run) noexcept
    {
        try {
            Loader loader(prior, by_id);
            FastReader reader(text, size);
            reader.start_in_list(from, cut);
            run.stop = reader.parse(loader);
            run.end = reader.pos();
            run.parts_failed = loader.parts_failed();
            if (run.stop == FastReader::Stop::AtCut || run.stop == FastReader::Stop::AtEnd)
                run.partes = std::move(loader.parts());
        } catch (...) {
            run.stop = FastReader::Stop::Refused;
        }
    }

    enum class Parallel { NotTried, Joined, Failed };

    // `reader` has paused just inside the parts list, which `loader` has not read any of. Joined:
    // `loader` holds the whole list's parts and `reader` stands at its closing bracket.
    // NotTried: both are as they were.
    Parallel read_parts_in_parallel(const char *text, std::size_t size, FastReader &reader, Loader &loader,
        const std::vector<Area> &prior)
    {
        const char *const e = text + size;
        const char *const start = reader.pos();
        const std::size_t span = std::size_t(e - start);
        const std::size_t min_run
            = std::max<std::size_t>(1, g_parallel_min_run.load(std::memory_order_relaxed));
        const std::size_t threads = std::size_t(parallel_threads());
        // More runs than threads, taken in turn: a thread the system holds back delays only its run.
        const std::size_t wanted = std::min<std::size_t>(threads * 3, span / min_run);
        if (wanted < 2 || *start != '{')
            return Parallel::NotTried;
        // Elements are cut where the blanks between them are those before the first one. Only a
        // separator with a line end in it is looked for: a raw line end is never inside a text,
        // so the guesses are not thrown off by texts that hold "}, {".
        const std::string_view lead(reader.opening() + 1, std::size_t(start - reader.opening() - 1));
        if (lead.size() > 64 || lead.find_first_of("\r\n") == std::string_view::npos)
            return Parallel::NotTried;
        std::string sep = "},";
        sep.append(lead);
        sep += '{';
        std::vector<const char *> cuts { start };
        for (std::size_t k = 1; k < wanted; ++k) {
            const char *const c = next_element(std::max(start + span * k / wanted, cuts.back() + 1), e, sep);
            if (!c)
                break;
            cuts.push_back(c);
        }
        const std::size_t runs = cuts.size();
        if (runs < 2)
            return Parallel::NotTried;

        const auto &by_id = loader.processes_by_id();
        std::vector<Run> results(runs);
        // The first run known to end at the list's end: no run after it is ever joined, so those
        // not yet begun are left out (a list followed by long ones has many cuts past its end).
        std::atomic<std::size_t> first_end { runs };
        run_in_parallel(runs, int(threads), [&](std::size_t i) {
            if (i > first_end.load())
                return;
            read_run(prior, by_id, text, size, cuts[i], i + 1 < runs ? cuts[i + 1] : nullptr, results[i]);
            if (results[i].stop == FastReader::Stop::AtEnd) {
                std::size_t seen = first_end.load();
                while (i < seen && !first_end.compare_exchange_weak(seen, i)) { }
            }
        });

        std::size_t last = 0;
        for (;; ++last) {
            const Run &r = results[last];
            if (r.parts_failed || r.stop == FastReader::Stop::Refused)
                return Parallel::Failed;
            if (r.stop == FastReader::Stop::AtEnd)
                break;
            // A run joins the next only by ending on its first byte.
            if (r.stop != FastReader::Stop::AtCut || last + 1 >= runs || r.end != cuts[last + 1])
                return Parallel::Failed;
        }
        try {
            for (std::size_t i = 0; i <= last; ++i)
                loader.add_parts(results[i].partes);
        } catch (...) {
            return Parallel::Failed;
        }
        reader.resume_at_list_end(results[last].end);
        g_last_parallel.store(int(last + 1), std::memory_order_relaxed);
        return Parallel::Joined;
    }

    // Reads text the fast reader takes; false, with `out` untouched, for any other.
    bool read_fast(const char *text, std::size_t size, Proyecto &out)
    {
        g_last_parallel.store(0, std::memory_order_relaxed);
        if (size >= g_parallel_min_file.load(std::memory_order_relaxed) && parallel_threads() > 1) {
            std::unique_ptr<Loader> loader;
            FastReader reader(text, size);
            FastReader::Stop s = FastReader::Stop::Refused;
            Parallel p = Parallel::Failed;
            // Running short of memory while reading in runs is only a reason to read with one reader.
            try {
                loader = std::make_unique<Loader>(out.areas, true);
                loader->pause_at_parts();
                s = reader.parse(*loader);
                p = Parallel::NotTried;
                if (s == FastReader::Stop::Paused) {
                    p = read_parts_in_parallel(text, size, reader, *loader, out.areas);
                    if (p != Parallel::Failed)
                        s = reader.parse(*loader);
                }
            } catch (const std::bad_alloc &) {
                p = Parallel::Failed;
            }
            if (p != Parallel::Failed) {
                if (s != FastReader::Stop::Done)
                    return false;
                loader->finish(out);
                return true;
            }
            g_last_parallel.store(-1, std::memory_order_relaxed);
        }
        Loader loader(out.areas, true);
        FastReader reader(text, size);
        if (reader.parse(loader) != FastReader::Stop::Done)
            return false;
        loader.finish(out);
        return true;
    }

    // `buffer` holds `size` bytes and kPadding NULs after them.
    void read_buffer(char *buffer, std::size_t size, Proyecto &out)
    {
        if (!read_fast(buffer, size, out))
            read_in_place(buffer, size, out);
    }

} // namespace

void _set_parallel_parts(std::size_t min_file_bytes, std::size_t min_run_bytes, int threads)
{
    g_parallel_min_file.store(min_file_bytes ? min_file_bytes : kParallelMinFile);
    g_parallel_min_run.store(min_run_bytes ? min_run_bytes : kParallelMinRun);
    g_parallel_threads.store(threads);
}

int _last_parallel_parts()
{
    return g_last_parallel.load(std::memory_order_relaxed);
}

void _attach_labor_record(TiempoCiclo &t, const Area *area, LaborCounter &counter)
{
    if (!area)
        return;
    if (t.var_nombre.isEmpty() && !t.var_id.isEmpty()) {
        // Attached by id already (a TMU without a name): the counter is not consumed again.
        for (const auto &v : area->variables)
            if (v.id == t.var_id) {
                t.var_nombre = v.nombre;
                return;
            }
    }
    if (t.var_nombre.isEmpty()) {
        std::vector<const VarDef *> candidates;
        for (const auto &v : area->variables)
            if (v.variantes.contains(t.variante) || (v.variantes.isEmpty() && v.nombre == t.variante))
                candidates.push_back(&v);
        if (!candidates.empty()) {
            int &n = counter[{ t.area_id, t.variante }];
            const VarDef *chosen = candidates[std::size_t(n) % candidates.size()];
            ++n;
            t.var_nombre = chosen->nombre;
            // The n-th record goes to the n-th TMU itself, also when TMUs share a name or have none,
            // so the next load finds it attached and leaves the counter alone.
            if (t.var_id.isEmpty())
                t.var_id = chosen->id;
            return;
        }
    }
    if (t.var_id.isEmpty() && !t.var_nombre.isEmpty()) {
        for (const auto &v : area->variables)
            if (v.nombre == t.var_nombre) {
                t.var_id = v.id;
                break;
            }
    }
}

// A private, padded copy of `bytes` handed to `read`: the checked path decodes texts where they stand.
template <class Read> static void read_copy(const QByteArray &bytes, Proyecto &out, Read read)
{
    try {
        std::string buffer;
        buffer.reserve(std::size_t(bytes.size()) + kPadding);
        buffer.assign(bytes.constData(), std::size_t(bytes.size()));
        buffer.append(kPadding, '\0');
        read(buffer.data(), std::size_t(bytes.size()), out);
    } catch (const std::bad_alloc &) {
        throw LoadError(kOutOfMemory);
    }
}

// Records are appended to `out` as they are read; on failure it holds what came before it.
void read_project_json(const QByteArray &bytes, Proyecto &out)
{
    read_copy(bytes, out, read_buffer);
}

void _read_project_json_checked(const QByteArray &bytes, Proyecto &out)
{
    read_copy(bytes, out, read_in_place);
}

void read_project_file(const QString &path, Proyecto &out)
{
    try {
        ProjectFileBytes file(path, kPadding);
        try {
            // A mapped file is read where it lies; only text the fast reader refuses is copied out.
            if (!file.mapped())
                read_buffer(file.writable(), file.size(), out);
            else if (!read_fast(file.data(), file.size(), out))
                read_in_place(file.writable(), file.size(), out);
        } catch (const LoadError &) {
            file.check_unchanged(); // what another program did to the file explains the damage
            throw;
        }
        file.check_unchanged();
    } catch (const std::bad_alloc &) {
        throw LoadError(kOutOfMemory);
    }
}

} // namespace tmu
