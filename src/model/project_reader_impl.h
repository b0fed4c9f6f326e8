#pragma once

// What the pieces of the project reader share: the loader that turns the events of either reader
// into records, the state it keeps of the record being read, and the scans of texts both readers
// use. Each piece is a file of its own: project_number.cpp (number texts), project_loader.cpp (the
// events into records), project_resolve.cpp (what needs the processes, after the last byte),
// project_checked_reader.cpp (the byte scan and the event reader), project_fast_reader.h (the
// single pass), project_parts_runs.cpp (the parts list in runs on several threads) and
// project_file_reader.cpp (which way reads what).

#include "errors.h"
#include "project_file.h"
#include "text.h"

#include <QByteArrayView>
#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// Whitespace, and texts known to be plain, are scanned 16 bytes at a time (the buffer is padded for it).
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/reader.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace tmu {

namespace project_detail {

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

    [[noreturn]] void missing(const char *key);
    [[noreturn]] void wrong_kind(const char *key, const char *kind);
    // "1st", "2nd", "3rd", "4th", "11th", "1,021st".
    QString ordinal(std::size_t n);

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

    QString quoted(const QString &s);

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
        kLineas,
        kRutasErp,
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

    Key match_key(const char *s, std::size_t n);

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
        Capture, // a value kept whole (the lines, the routing settings), as a tree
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
        void capture(K k, const char *s, std::size_t n, bool b);
        void capture_end();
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
        // The lines: their value whole, read once every list is in (lineas_from_json).
        QJsonValue lineas_;
        // The routing export's settings, likewise (rutas_erp_from_json).
        QJsonValue rutas_erp_;
        QJsonValue *capture_root_ = &lineas_; // the member being captured
        std::vector<QJsonValue> capture_; // the containers being built, innermost last
        std::vector<QString> capture_keys_; // the key each goes under in the one before it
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

    // The checked path: the byte scan, then the event reader, which decodes texts in place.
    // `buffer` holds `size` bytes and the padding NULs after them.
    void read_in_place(char *buffer, std::size_t size, Proyecto &out);

    // Reads text the fast reader takes; false, with `out` untouched, for any other.
    bool read_fast(const char *text, std::size_t size, Proyecto &out, const ProjectReadOptions &options);

} // namespace project_detail

} // namespace tmu
