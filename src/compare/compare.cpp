/*
 * Compares two versions of a project and lists the parts whose labor standards moved and the
 * records added, removed or changed. Comparer does this in one run: it pairs the parts, works out
 * the standards of both versions with the engine, indexes which moved parts use which process,
 * resource, TMU and variant, then walks the records kind by kind and looks up that index for the
 * parts each change may touch. Side turns ids into names within one version, so removed records
 * are read in the before version and added ones in the after version. The functions at the end
 * word figures and changes for display.
 */
#include "compare.h"

#include "model/calculations.h"
#include "model/data_store.h"
#include "model/grouping.h"
#include "model/route.h"
#include "model/text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tmu {

namespace {

    // Without a separator, the ids "a1" and "2" would give the same key as "a" and "12".
    const QChar kSep(0x1f); // between the parts of an index key; no id or variant holds it

    // A stored number as the engineer reads it: the shortest text that gives it back, without a
    // ".0" on whole numbers.
    QString num_text(double v)
    {
        QString s = py_float_repr(v);
        if (s.endsWith(QLatin1String(".0")))
            s.chop(2);
        return s;
    }
    // An integer is printed from its own field and never passes through a double. Integer 5 and
    // double 5.0 both read "5", so a change of the stored type alone is not reported as a change.
    QString num_text(const Num &n)
    {
        return n.is_int ? QString::number(n.i) : num_text(n.d);
    }

    QString yes_no(bool b)
    {
        return b ? QStringLiteral("yes") : QStringLiteral("no");
    }

    // An empty list gives a word, not an empty text, because described() drops fields with an
    // empty value.
    QString list_text(const QStringList &items)
    {
        return items.isEmpty() ? QStringLiteral("none") : items.join(QStringLiteral(", "));
    }

    // NaN never equals itself in C++, so a figure that is NaN in both versions would otherwise
    // count as a change. The comparison is exact, with no tolerance.
    bool same_figure(double a, double b)
    {
        return a == b || (std::isnan(a) && std::isnan(b));
    }

    // For each record of b, the record of a with the same id, or -1. A repeated id pairs its
    // occurrences in order, so no record is matched twice.
    template <class T, class IdFn>
    std::vector<int> match_by(const std::vector<T> &a, const std::vector<T> &b, IdFn id_of,
        const std::vector<bool> *a_taken = nullptr, std::vector<int> *b_for = nullptr)
    {
        // Indices are stored in record order, which is what pairs repeated ids first with first,
        // second with second. Records marked in a_taken are left out, so a second pass cannot hand
        // them out again.
        QHash<QString, std::vector<int>> by_id;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!a_taken || !(*a_taken)[i])
                by_id[id_of(a[i])].push_back(int(i));
        // Counts how many occurrences of each key were already handed out. With ids x, x in a and
        // x, x, x in b, the result is 0, 1, -1: the third finds nothing left.
        QHash<QString, std::size_t> used;
        // A second pass starts from the pairs of the first one and only fills the entries still at
        // -1.
        std::vector<int> out = b_for ? *b_for : std::vector<int>(b.size(), -1);
        for (std::size_t j = 0; j < b.size(); ++j) {
            if (out[j] >= 0)
                continue;
            const QString key = id_of(b[j]);
            const auto it = by_id.constFind(key);
            if (it == by_id.constEnd())
                continue;
            // operator[] puts in a 0 for a key seen for the first time. Holding the reference lets
            // k++ below move the stored count forward.
            std::size_t &k = used[key];
            if (k < it->size())
                out[j] = (*it)[k++];
        }
        return out;
    }

    // The a records nobody in b took.
    std::vector<bool> taken(std::size_t n, const std::vector<int> &b_for)
    {
        // n must be the size of the list that was matched as a, since the indices in b_for point
        // into it.
        std::vector<bool> t(n, false);
        for (int i : b_for)
            if (i >= 0)
                t[std::size_t(i)] = true;
        return t;
    }

    // Names in one version of the project.
    class Side {
    public:
        // The indexes keep pointers into the store, not copies, so the store must outlive the Side
        // and must not change meanwhile. When an id repeats, the first record wins. TMUs of all
        // processes share one index, so they are looked up without naming their process.
        explicit Side(const DataStore &s)
            : store(s)
        {
            for (const Area &a : s.areas()) {
                if (!areas_.contains(a.id))
                    areas_.insert(a.id, &a);
                for (const VarDef &v : a.variables)
                    if (!tmus_.contains(v.id))
                        tmus_.insert(v.id, &v);
            }
            for (const NumeroParte &p : s.partes())
                if (!parts_.contains(p.id))
                    parts_.insert(p.id, &p);
        }

        const DataStore &store;

        // An unknown id gives a null pointer here and in tmu(), so callers have to check it.
        const Area *area(const QString &id) const { return areas_.value(id); }
        const VarDef *tmu(const QString &id) const { return tmus_.value(id); }
        QString area_name(const QString &id) const
        {
            // A record may still name a process that this version no longer holds. It gets a
            // placeholder with the id, so the change can still be listed.
            const Area *a = area(id);
            return a ? a->nombre : QStringLiteral("(process %1, gone)").arg(id);
        }
        QString tmu_name(const QString &var_id, const QString &recorded = {}) const
        {
            // The current name wins; the name recorded in the labor record is used only when the
            // TMU itself is not found.
            if (const VarDef *v = tmu(var_id))
                return v->nombre;
            return recorded.isEmpty() ? QStringLiteral("(TMU %1, gone)").arg(var_id) : recorded;
        }
        QString resource_label(const QString &key) const { return detail::recurso_label(store, key); }
        QString resources_text(const QStringList &ids) const
        {
            QStringList names;
            for (const QString &id : ids)
                names << resource_label(id);
            return list_text(names);
        }
        QString areas_text(const QStringList &ids) const
        {
            // For a factor, an empty list means that it applies everywhere, so it must not read as
            // "none".
            if (ids.isEmpty())
                return QStringLiteral("all processes");
            QStringList names;
            for (const QString &id : ids)
                names << area_name(id);
            return names.join(QStringLiteral(", "));
        }
        QString part_label(const QString &id) const
        {
            const NumeroParte *p = parts_.value(id);
            return p ? parte_key_label(*p) : QStringLiteral("(part %1, gone)").arg(id);
        }
        // The key NO_RESOURCE_KEY stands for a slot without a resource and is worded here instead
        // of being looked up as a resource id.
        QString slot_name(const QString &area_id, const QString &recurso_key) const
        {
            return recurso_key == NO_RESOURCE_KEY
                ? area_name(area_id) + QStringLiteral(" (No Resource)")
                : area_name(area_id) + QStringLiteral(" under ") + resource_label(recurso_key);
        }

    private:
        QHash<QString, const Area *> areas_;
        QHash<QString, const VarDef *> tmus_;
        QHash<QString, const NumeroParte *> parts_;
    };

    // The fields of one record that differ, in words.
    class Fields {
    public:
        // Compares the displayed texts, so two values that read the same give no change. Where
        // equal text could hide a difference, or a renamed record could fake one, callers compare
        // the stored values and push into list themselves.
        void add(const QString &field, const QString &before, const QString &after)
        {
            if (before != after)
                list.push_back({ field, before, after });
        }
        std::vector<FieldChange> list;
    };

    // An added record described by its values (after) that say something, turned around for a
    // removed one.
    std::vector<FieldChange> described(std::vector<FieldChange> values, RecordChangeKind change)
    {
        // The empty values must go before the swap: afterwards the after text of a removed record
        // is empty in every field, and this line would erase them all. For a removed record, Unit
        // with after "pcs" ends up with before "pcs" and an empty after.
        std::erase_if(values, [](const FieldChange &f) { return f.after.isEmpty(); });
        if (change == RecordChangeKind::Removed)
            for (auto &f : values)
                std::swap(f.before, f.after);
        return values;
    }

    QString labor_text(const Num &n)
    {
        return num_text(n) + QStringLiteral(" h");
    }

    QString counts_text(const ParteAreaAtrib &slot, const Side &side)
    {
        QStringList counts;
        // Zero counts are skipped because a stored 0 and a missing count mean the same.
        for (const auto &[var_id, variants] : slot.vars)
            for (const auto &[variant, n] : variants)
                if (n != 0)
                    counts << QStringLiteral("%1 %2 × %3").arg(side.tmu_name(var_id), variant, num_text(n));
        return list_text(counts);
    }

    // Slots that are kept on the part but switched off are not on its route, so they are left out.
    QString route_text(const NumeroParte &p, const Side &side)
    {
        QStringList names;
        for (const auto &[area_id, by_resource] : p.areas)
            for (const auto &[key, slot] : by_resource)
                if (slot.activa)
                    names << side.slot_name(area_id, key);
        return list_text(names);
    }

    QString pairs_text(const std::vector<LineaPar> &pairs)
    {
        return QStringLiteral("%1 pair(s)").arg(pairs.size());
    }

    void add_pairs(
        Fields &f, const QString &field, const std::vector<LineaPar> &a, const std::vector<LineaPar> &b)
    {
        // Compares the pairs themselves, in order, because their text holds only the number of
        // pairs. Three pairs replaced by three others read "3 pair(s)" before and "3 pair(s), not
        // the same" after.
        if (a == b)
            return;
        QString after = pairs_text(b);
        if (a.size() == b.size())
            after += QStringLiteral(", not the same");
        f.list.push_back({ field, pairs_text(a), after });
    }

    QString line_parts_text(const Linea &l, const Side &side)
    {
        QStringList parts;
        // A full share of 1 is the plain case and is not written out; a share of 0.5 reads as the
        // part label followed by "(share 0.5)".
        for (const LineaParte &lp : l.partes)
            parts << (lp.participacion == 1.0
                    ? side.part_label(lp.parte_id)
                    : QStringLiteral("%1 (share %2)")
                          .arg(side.part_label(lp.parte_id), num_text(lp.participacion)));
        return list_text(parts);
    }

    QString stations_text(int n)
    {
        // Zero or less means that no number of stations was fixed.
        return n > 0 ? QString::number(n) : QStringLiteral("none (the takt sets them)");
    }

    // Which moved parts use what, in either version: processes, resources, TMUs and variants with
    // a positive count, on an active route slot.
    class WhereUsed {
    public:
        // m is the part's index in the list of moved parts. It is called for the before and the
        // after form of the same part, so a use that exists in only one of them is also found.
        void add_part(int m, const NumeroParte &p, const std::vector<Area> &areas)
        {
            for_each_active_slot(
                p, areas, [&](const Area &area, const QString &key, const ParteAreaAtrib &slot) {
                    // The process and the resource count as used by the active slot alone, even
                    // when the slot has no counts.
                    put(area_, area.id, m);
                    put(resource_, key, m);
                    for (const auto &[var_id, variants] : slot.vars)
                        for (const auto &[variant, n] : variants)
                            if (n > 0) {
                                // The process id is part of the key because counts belong to a
                                // slot of one process; the same TMU id under another process is a
                                // separate use.
                                put(tmu_, area.id + kSep + var_id, m);
                                put(variant_, area.id + kSep + var_id + kSep + variant, m);
                            }
                });
        }
        const std::vector<int> &of_area(const QString &id) const { return get(area_, id); }
        const std::vector<int> &of_resource(const QString &id) const { return get(resource_, id); }
        const std::vector<int> &of_tmu(const QString &area_id, const QString &var_id) const
        {
            return get(tmu_, area_id + kSep + var_id);
        }
        const std::vector<int> &of_variant(
            const QString &area_id, const QString &var_id, const QString &v) const
        {
            return get(variant_, area_id + kSep + var_id + kSep + v);
        }

    private:
        using Index = QHash<QString, std::vector<int>>;
        // The check on the last entry keeps an index once only while m never goes down between
        // calls. After {0, 2}, another 2 is ignored, but a late 0 would be added again.
        static void put(Index &index, const QString &key, int m)
        {
            std::vector<int> &v = index[key];
            if (v.empty() || v.back() != m) // parts come in order: this keeps each once
                v.push_back(m);
        }
        static const std::vector<int> &get(const Index &index, const QString &key)
        {
            // One shared empty list lets the getter return a reference for an unknown key without
            // adding that key to the index.
            static const std::vector<int> none;
            const auto it = index.constFind(key);
            return it == index.constEnd() ? none : *it;
        }
        Index area_, resource_, tmu_, variant_;
    };

    void merge_into(std::vector<int> &out, const std::vector<int> &more)
    {
        // Leaves duplicates and the order as they come; Comparer::push() sorts and cleans the list
        // before the record is stored.
        out.insert(out.end(), more.begin(), more.end());
    }
    void sort_unique(std::vector<int> &v)
    {
        // std::unique only drops equal neighbours, so the sort has to come first: {2, 0, 2}
        // becomes {0, 2, 2} and then {0, 2}.
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    }

    // A labor record counted once per piece: it has no variant, or its TMU has none.
    bool per_piece(const TiempoCiclo &t, const Side &side)
    {
        // When the record has a variant and its TMU is not found, the answer is no, and the record
        // is then traced through the counts of that variant.
        if (t.variante.isEmpty())
            return true;
        const VarDef *v = side.tmu(t.var_id);
        return v && v->variantes.isEmpty();
    }

    QString labor_name(const TiempoCiclo &t, const Side &side)
    {
        // The recorded TMU name is passed along so that a record whose TMU is gone still has a
        // readable name.
        QString name
            = side.area_name(t.area_id) + QStringLiteral(" / ") + side.tmu_name(t.var_id, t.var_nombre);
        if (!t.variante.isEmpty())
            name += QStringLiteral(" / ") + t.variante;
        return name;
    }

    class Comparer {
    public:
        // Both stores are held by reference through the Sides and have to live until run() has
        // returned.
        Comparer(const DataStore &before, const DataStore &after)
            : a_(before)
            , b_(after)
        {
        }

        // The order matters. standards() needs the pairs made by match_parts(), the index needs
        // the moved parts that standards() finds, and the record steps read that index. Called any
        // earlier, they would list no affected parts.
        ProjectComparison run()
        {
            match_parts();
            standards();
            for (std::size_t m = 0; m < out_.parts.size(); ++m) {
                // moved_pairs_ runs parallel to out_.parts, so m names the same part in both. Both
                // forms are added before the next m, which keeps the order that WhereUsed::put()
                // relies on.
                const auto [i, j] = moved_pairs_[m];
                // The before form is needed too: a process or variant that was removed is used
                // only there.
                used_.add_part(int(m), a_.store.partes()[std::size_t(i)], a_.store.areas());
                used_.add_part(int(m), b_.store.partes()[std::size_t(j)], b_.store.areas());
            }
            resources();
            processes();
            labor();
            factors();
            parts();
            lines();
            // The result is moved out, so a Comparer is good for one run.
            return std::move(out_);
        }

    private:
        // Every record enters the result here, so the callers may merge lists of parts freely
        // without caring about duplicates.
        void push(RecordChange r)
        {
            sort_unique(r.parts);
            out_.records.push_back(std::move(r));
        }

        void match_parts()
        {
            const auto &pa = a_.store.partes(), &pb = b_.store.partes();
            // The first pass goes by id, and a pair found by id is never undone by the pass by
            // number and revision.
            part_for_b_ = match_by(pa, pb, [](const NumeroParte &p) { return p.id; });
            // A project rebuilt from a template gives its parts new ids: the rest pair by their key.
            const std::vector<bool> a_taken = taken(pa.size(), part_for_b_);
            // Only before parts still free take part. A part stored as id p1 in one version and p9
            // in the other is paired when the folded number and revision agree. The separator
            // keeps the two from running into each other.
            part_for_b_ = match_by(
                pa, pb, [](const NumeroParte &p) { return fold_key(p.numero) + kSep + fold_key(p.revision); },
                &a_taken, &part_for_b_);
            // Worked out again because the second pass may have taken more parts; parts() reads it
            // to find the removed ones.
            part_taken_ = taken(pa.size(), part_for_b_);
            for (int i : part_for_b_)
                out_.common_parts += i >= 0 ? 1 : 0;
        }

        static std::vector<LaborResults> results_of(const DataStore &store)
        {
            // One prepared context serves every part, as for the summary.
            const EngineContext ctx(store);
            // The results stand in the order of partes(), so the indices in part_for_b_ and its
            // own positions fit both lists of results.
            std::vector<LaborResults> r;
            r.reserve(store.partes().size());
            for (const NumeroParte &p : store.partes())
                r.push_back(calcular_estandar_parte(p, ctx));
            return r;
        }

        static StandardTotals slot_totals(const LaborResult *r)
        {
            // A slot missing in one version counts with default totals, so one that was added or
            // dropped is compared like any other.
            return r ? StandardTotals { r->labor_proceso, r->labor_setup, r->rate } : StandardTotals {};
        }

        void standards()
        {
            const std::vector<LaborResults> ra = results_of(a_.store), rb = results_of(b_.store);
            const auto &pb = b_.store.partes();
            // Sized for all after parts at the start; those that are new or whose figures did not
            // move keep -1.
            moved_of_b_.assign(pb.size(), -1);
            // Keeps the two part indices next to the change, so that they follow it through the
            // sort.
            struct Moved {
                PartStandardChange change;
                int i, j;
            };
            std::vector<Moved> moved;
            for (std::size_t j = 0; j < pb.size(); ++j) {
                const int i = part_for_b_[j];
                // A new part has no earlier standard to compare with; parts() lists it as an added
                // record.
                if (i < 0)
                    continue;
                const LaborResults &before = ra[std::size_t(i)], &after = rb[j];
                PartStandardChange c;
                // This loop covers the slots that both versions have and those only in the after
                // version; before.get() gives null for the latter.
                for (const auto &[key, r] : after) {
                    const StandardChange s(slot_totals(before.get(key)), slot_totals(&r));
                    if (s.moved())
                        c.slot_figures.push_back({ key.first, key.second, b_.area_name(key.first),
                            b_.resource_label(key.second), b_.slot_name(key.first, key.second), s });
                }
                for (const auto &[key, r] : before) {
                    // Slots in both versions were handled above. What remains exists only in the
                    // before version, so its names are read from a_.
                    if (after.get(key))
                        continue;
                    const StandardChange s(slot_totals(&r), {});
                    if (s.moved())
                        c.slot_figures.push_back({ key.first, key.second, a_.area_name(key.first),
                            a_.resource_label(key.second), a_.slot_name(key.first, key.second), s });
                }
                c.total = StandardChange(standard_totals(before), standard_totals(after));
                // The slots are checked along with the total, so a part is kept when labor moves
                // from one slot to another and the total stays as it was.
                if (c.slot_figures.empty() && !c.total.moved())
                    continue;
                const NumeroParte &p = pb[j];
                c.numero = p.numero;
                c.revision = p.revision;
                c.label = parte_key_label(p);
                c.familia = p.familia;
                moved.push_back({ std::move(c), i, int(j) });
            }
            // The largest change first; a figure that is not a number sorts as the largest.
            const auto big = [](double v) {
                // NaN cannot be ordered, and comparing it directly would break the consistent
                // order std::stable_sort needs. Mapped to infinity, it compares like a number.
                return std::isnan(v) ? std::numeric_limits<double>::infinity() : std::fabs(v);
            };
            // Sorts by the per cent size of the total, then by the change in process labor, then
            // by the change in setup. Parts equal in all three keep the order of the after
            // version.
            std::stable_sort(moved.begin(), moved.end(), [&](const Moved &x, const Moved &y) {
                const StandardChange &s = x.change.total, &t = y.change.total;
                const double ks = s.size_percent(), kt = t.size_percent();
                // size_percent() never gives NaN, and two infinite sizes compare as equal, so two
                // parts without a usable per cent are ordered by their change in process labor.
                if (ks != kt)
                    return ks > kt;
                const double ps = big(s.proceso.delta()), pt = big(t.proceso.delta());
                if (ps != pt)
                    return ps > pt;
                return big(s.setup.delta()) > big(t.setup.delta());
            });
            for (auto &m : moved) {
                // Positions are recorded only now, after the sort, because every list of affected
                // parts refers to the final order. The size is read before push_back, so it is the
                // index this part is about to get.
                moved_of_b_[std::size_t(m.j)] = int(out_.parts.size());
                moved_pairs_.push_back({ m.i, m.j });
                out_.parts.push_back(std::move(m.change));
            }
        }

        void resources()
        {
            const auto &ra = a_.store.recursos(), &rb = b_.store.recursos();
            const std::vector<int> for_b = match_by(ra, rb, [](const Recurso &r) { return r.id; });
            const auto values = [](const Recurso &r) {
                return std::vector<FieldChange> { { QStringLiteral("Name"), {}, r.nombre },
                    { QStringLiteral("Description"), {}, r.descripcion } };
            };
            for (std::size_t j = 0; j < rb.size(); ++j) {
                const Recurso &r = rb[j];
                // The record starts out as added; the branch for a matched resource turns it into
                // changed or drops it.
                RecordChange c { QStringLiteral("resource"), r.id, r.nombre, RecordChangeKind::Added, {},
                    {} };
                if (for_b[j] < 0) {
                    c.fields = described(values(r), RecordChangeKind::Added);
                } else {
                    const Recurso &o = ra[std::size_t(for_b[j])];
                    Fields f;
                    f.add(QStringLiteral("Name"), o.nombre, r.nombre);
                    f.add(QStringLiteral("Description"), o.descripcion, r.descripcion);
                    // A record in both versions with equal fields is no change and is not listed.
                    if (f.list.empty())
                        continue;
                    c.change = RecordChangeKind::Changed;
                    c.fields = std::move(f.list);
                }
                // The index holds the uses of both versions under the same id, so one lookup finds
                // the parts that used the resource before or use it now.
                c.parts = used_.of_resource(r.id);
                push(std::move(c));
            }
            // Removed records follow the added and changed ones, in the order of the before
            // version. The later steps end the same way.
            const std::vector<bool> t = taken(ra.size(), for_b);
            for (std::size_t i = 0; i < ra.size(); ++i)
                if (!t[i])
                    push({ QStringLiteral("resource"), ra[i].id, ra[i].nombre, RecordChangeKind::Removed,
                        described(values(ra[i]), RecordChangeKind::Removed), used_.of_resource(ra[i].id) });
        }

        std::vector<FieldChange> process_values(const Area &p, const Side &side) const
        {
            QStringList tmus;
            for (const VarDef &v : p.variables)
                tmus << v.nombre;
            // Resources are named through side, which has to be the version p comes from, or ids
            // could turn up as missing.
            return { { QStringLiteral("Name"), {}, p.nombre },
                { QStringLiteral("Resources"), {}, side.resources_text(p.recurso_ids) },
                { QStringLiteral("TMUs"), {}, list_text(tmus) } };
        }

        static std::vector<FieldChange> tmu_values(const VarDef &v)
        {
            return { { QStringLiteral("Name"), {}, v.nombre }, { QStringLiteral("Unit"), {}, v.unidad },
                { QStringLiteral("Variants"), {}, list_text(v.variantes) },
                { QStringLiteral("Setup"), {}, yes_no(v.is_setup) },
                { QStringLiteral("Divisor"), {}, yes_no(v.is_divisor) } };
        }

        std::vector<int> tmu_parts(const QString &area_id, const VarDef &v) const
        {
            // Taken as a copy because it may be extended below and the index must stay as it is.
            std::vector<int> parts = used_.of_tmu(area_id, v.id);
            if (v.variantes.isEmpty()) // counted once per piece of every slot of its process
                merge_into(parts, used_.of_area(area_id));
            return parts;
        }

        // Runs only for a process that both versions have. The TMUs of an added or removed process
        // are not listed one by one; they appear in the TMUs field of its own record.
        void tmus(const Area &o, const Area &p)
        {
            const std::vector<int> for_b
                = match_by(o.variables, p.variables, [](const VarDef &v) { return v.id; });
            // The after name of the process is used for all its TMUs, removed ones included, so
            // they read alike when the process was renamed.
            const QString prefix = p.nombre + QStringLiteral(" / ");
            for (std::size_t j = 0; j < p.variables.size(); ++j) {
                const VarDef &v = p.variables[j];
                RecordChange c { QStringLiteral("tmu"), v.id, prefix + v.nombre, RecordChangeKind::Added, {},
                    {} };
                c.parts = tmu_parts(p.id, v);
                if (for_b[j] < 0) {
                    c.fields = described(tmu_values(v), RecordChangeKind::Added);
                } else {
                    const VarDef &w = o.variables[std::size_t(for_b[j])];
                    Fields f;
                    f.add(QStringLiteral("Name"), w.nombre, v.nombre);
                    f.add(QStringLiteral("Unit"), w.unidad, v.unidad);
                    // The list is compared as text, so variants in another order count as a change
                    // too.
                    f.add(QStringLiteral("Variants"), list_text(w.variantes), list_text(v.variantes));
                    f.add(QStringLiteral("Setup"), yes_no(w.is_setup), yes_no(v.is_setup));
                    f.add(QStringLiteral("Divisor"), yes_no(w.is_divisor), yes_no(v.is_divisor));
                    if (f.list.empty())
                        continue;
                    c.change = RecordChangeKind::Changed;
                    c.fields = std::move(f.list);
                    // The old form can touch other parts than the new one: a TMU that gained its
                    // first variant was counted on every slot of the process before, and now only
                    // where it has a positive count.
                    merge_into(c.parts, tmu_parts(o.id, w));
                }
                push(std::move(c));
            }
            const std::vector<bool> t = taken(o.variables.size(), for_b);
            for (std::size_t i = 0; i < o.variables.size(); ++i)
                if (!t[i])
                    push({ QStringLiteral("tmu"), o.variables[i].id, prefix + o.variables[i].nombre,
                        RecordChangeKind::Removed,
                        described(tmu_values(o.variables[i]), RecordChangeKind::Removed),
                        tmu_parts(o.id, o.variables[i]) });
        }

        // The TMU sequence changed when the TMUs both versions hold stand in another order.
        static QString sequence_of(const Area &p, const QSet<QString> &common)
        {
            // TMUs in only one version are ignored, so adding or removing one is no change of
            // order. From A, B, C to A, C, D both sides give A, C; from A, B, C to C, A they give
            // A, C and C, A.
            QStringList ids;
            for (const VarDef &v : p.variables)
                if (common.contains(v.id))
                    ids << v.id;
            return ids.join(kSep);
        }

        static QString sequence_text(const Area &p)
        {
            QStringList names;
            for (const VarDef &v : p.variables)
                names << v.nombre;
            return list_text(names);
        }

        void processes()
        {
            const auto &aa = a_.store.areas(), &ab = b_.store.areas();
            const std::vector<int> for_b = match_by(aa, ab, [](const Area &a) { return a.id; });
            for (std::size_t j = 0; j < ab.size(); ++j) {
                const Area &p = ab[j];
                RecordChange c { QStringLiteral("process"), p.id, p.nombre, RecordChangeKind::Added, {},
                    used_.of_area(p.id) };
                if (for_b[j] < 0) {
                    c.fields = described(process_values(p, b_), RecordChangeKind::Added);
                    push(std::move(c));
                    continue;
                }
                const Area &o = aa[std::size_t(for_b[j])];
                // Equal processes are skipped whole, so tmus() is not run for them either.
                if (o == p)
                    continue;
                Fields f;
                f.add(QStringLiteral("Name"), o.nombre, p.nombre);
                // The ids are compared, not the names, so renaming a resource does not mark the
                // processes that use it as changed.
                if (o.recurso_ids != p.recurso_ids)
                    f.list.push_back({ QStringLiteral("Resources"), a_.resources_text(o.recurso_ids),
                        b_.resources_text(p.recurso_ids) });
                // Gathers the TMU ids found in both versions of the process, the only ones whose
                // order can be compared.
                QSet<QString> in_o, common;
                for (const VarDef &v : o.variables)
                    in_o.insert(v.id);
                for (const VarDef &v : p.variables)
                    if (in_o.contains(v.id))
                        common.insert(v.id);
                // The decision rests on the common TMUs, but the texts show all of them, so the
                // reader also sees where a new one stands.
                if (sequence_of(o, common) != sequence_of(p, common))
                    f.list.push_back({ QStringLiteral("TMU sequence"), sequence_text(o), sequence_text(p) });
                // When only a TMU differs, the process gets no record of its own.
                if (!f.list.empty()) {
                    c.change = RecordChangeKind::Changed;
                    c.fields = std::move(f.list);
                    push(std::move(c));
                }
                // Runs even when no field of the process changed, because the difference may lie
                // in its TMUs alone.
                tmus(o, p);
            }
            const std::vector<bool> t = taken(aa.size(), for_b);
            for (std::size_t i = 0; i < aa.size(); ++i)
                if (!t[i])
                    push({ QStringLiteral("process"), aa[i].id, aa[i].nombre, RecordChangeKind::Removed,
                        described(process_values(aa[i], a_), RecordChangeKind::Removed),
                        used_.of_area(aa[i].id) });
        }

        std::vector<int> labor_parts(const TiempoCiclo &t, const Side &side) const
        {
            // Labor counted per piece touches every moved part on the process; labor for a variant
            // touches only the parts with a positive count of it.
            return per_piece(t, side) ? used_.of_area(t.area_id)
                                      : used_.of_variant(t.area_id, t.var_id, t.variante);
        }

        void labor()
        {
            const auto &ta = a_.store.tiempos_ciclo(), &tb = b_.store.tiempos_ciclo();
            const std::vector<int> for_b = match_by(ta, tb, [](const TiempoCiclo &t) { return t.id; });
            // An added or removed record is described by labor and unit only; the other fields are
            // compared below when both versions have the record.
            const auto values = [](const TiempoCiclo &t) {
                return std::vector<FieldChange> { { QStringLiteral("Labor"), {},
                                                      labor_text(t.labor_directo) },
                    { QStringLiteral("Unit"), {}, t.unidad } };
            };
            for (std::size_t j = 0; j < tb.size(); ++j) {
                const TiempoCiclo &t = tb[j];
                RecordChange c { QStringLiteral("labor"), t.id, labor_name(t, b_), RecordChangeKind::Added,
                    {}, labor_parts(t, b_) };
                if (for_b[j] < 0) {
                    c.fields = described(values(t), RecordChangeKind::Added);
                } else {
                    const TiempoCiclo &o = ta[std::size_t(for_b[j])];
                    Fields f;
                    // Compared by id, so renaming a process does not list all of its labor
                    // records. The old name comes from a_ and the new one from b_.
                    if (o.area_id != t.area_id)
                        f.list.push_back(
                            { QStringLiteral("Process"), a_.area_name(o.area_id), b_.area_name(t.area_id) });
                    if (o.var_id != t.var_id)
                        f.list.push_back({ QStringLiteral("TMU"), a_.tmu_name(o.var_id, o.var_nombre),
                            b_.tmu_name(t.var_id, t.var_nombre) });
                    f.add(QStringLiteral("Variant"), o.variante, t.variante);
                    f.add(QStringLiteral("Labor"), labor_text(o.labor_directo), labor_text(t.labor_directo));
                    f.add(QStringLiteral("Unit"), o.unidad, t.unidad);
                    f.add(QStringLiteral("Cycle time"), num_text(o.tiempo_ciclo_seg) + QStringLiteral(" s"),
                        num_text(t.tiempo_ciclo_seg) + QStringLiteral(" s"));
                    f.add(QStringLiteral("PF&D allowance"), num_text(o.pfd_pct) + QStringLiteral(" %"),
                        num_text(t.pfd_pct) + QStringLiteral(" %"));
                    f.add(QStringLiteral("Pieces per cycle"), num_text(o.piezas_ciclo),
                        num_text(t.piezas_ciclo));
                    f.add(QStringLiteral("Operators"), num_text(o.operadores), num_text(t.operadores));
                    f.add(QStringLiteral("Process tolerance"),
                        num_text(o.process_tolerance_pct) + QStringLiteral(" %"),
                        num_text(t.process_tolerance_pct) + QStringLiteral(" %"));
                    // This is the TMU name stored in the labor record, compared apart from the
                    // TMU's own name, which tmus() covers.
                    f.add(QStringLiteral("TMU name recorded"), o.var_nombre, t.var_nombre);
                    if (f.list.empty())
                        continue;
                    c.change = RecordChangeKind::Changed;
                    c.fields = std::move(f.list);
                    // The record may have moved to another process, TMU or variant, so the parts
                    // of its old place are added to those of the new one.
                    merge_into(c.parts, labor_parts(o, a_));
                }
                push(std::move(c));
            }
            const std::vector<bool> t = taken(ta.size(), for_b);
            for (std::size_t i = 0; i < ta.size(); ++i)
                if (!t[i])
                    push(
                        { QStringLiteral("labor"), ta[i].id, labor_name(ta[i], a_), RecordChangeKind::Removed,
                            described(values(ta[i]), RecordChangeKind::Removed), labor_parts(ta[i], a_) });
        }

        std::vector<int> factor_parts(const Factor &f) const
        {
            // A factor without a list of processes reaches every moved part, so all the indices
            // from 0 on are returned.
            if (f.area_ids.isEmpty()) {
                std::vector<int> all(out_.parts.size());
                for (std::size_t m = 0; m < all.size(); ++m)
                    all[m] = int(m);
                return all;
            }
            std::vector<int> parts;
            // A part on two of these processes comes up twice here; push() reduces it to one.
            for (const QString &id : f.area_ids)
                merge_into(parts, used_.of_area(id));
            return parts;
        }

        void factors()
        {
            const auto &fa = a_.store.factores(), &fb = b_.store.factores();
            const std::vector<int> for_b = match_by(fa, fb, [](const Factor &f) { return f.id; });
            const auto values = [](const Factor &f, const Side &side) {
                return std::vector<FieldChange> { { QStringLiteral("Percentage"), {},
                                                      num_text(f.porcentaje) + QStringLiteral(" %") },
                    { QStringLiteral("Applies to"), {}, side.areas_text(f.area_ids) } };
            };
            for (std::size_t j = 0; j < fb.size(); ++j) {
                const Factor &x = fb[j];
                RecordChange c { QStringLiteral("factor"), x.id, x.nombre, RecordChangeKind::Added, {},
                    factor_parts(x) };
                if (for_b[j] < 0) {
                    c.fields = described(values(x, b_), RecordChangeKind::Added);
                } else {
                    const Factor &o = fa[std::size_t(for_b[j])];
                    Fields f;
                    f.add(QStringLiteral("Name"), o.nombre, x.nombre);
                    f.add(QStringLiteral("Description"), o.descripcion, x.descripcion);
                    f.add(QStringLiteral("Percentage"), num_text(o.porcentaje) + QStringLiteral(" %"),
                        num_text(x.porcentaje) + QStringLiteral(" %"));
                    // As with resources, the ids decide, so a renamed process does not mark the
                    // factor as changed.
                    if (o.area_ids != x.area_ids)
                        f.list.push_back({ QStringLiteral("Applies to"), a_.areas_text(o.area_ids),
                            b_.areas_text(x.area_ids) });
                    if (f.list.empty())
                        continue;
                    c.change = RecordChangeKind::Changed;
                    c.fields = std::move(f.list);
                    // A factor narrowed from all processes to one still touched the other parts
                    // before, so the reach of the old form is added.
                    merge_into(c.parts, factor_parts(o));
                }
                push(std::move(c));
            }
            const std::vector<bool> t = taken(fa.size(), for_b);
            for (std::size_t i = 0; i < fa.size(); ++i)
                if (!t[i])
                    push({ QStringLiteral("factor"), fa[i].id, fa[i].nombre, RecordChangeKind::Removed,
                        described(values(fa[i], a_), RecordChangeKind::Removed), factor_parts(fa[i]) });
        }

        std::vector<FieldChange> part_values(const NumeroParte &p, const Side &side) const
        {
            std::vector<FieldChange> v { { QStringLiteral("Number"), {}, p.numero } };
            // The optional fields are held as pointers into p, so nothing is copied until a value
            // proves to be filled in.
            const std::pair<const char *, const QString *> optional[] = { { "Revision", &p.revision },
                { "Description", &p.descripcion }, { "Family", &p.familia }, { "Customer", &p.cliente },
                { "Model code", &p.codigo_modelo }, { "Quoter", &p.cotizador } };
            for (const auto &[field, value] : optional)
                if (!value->isEmpty())
                    v.push_back({ QString::fromLatin1(field), {}, *value });
            v.push_back({ QStringLiteral("Route"), {}, route_text(p, side) });
            return v;
        }

        static std::vector<FieldChange> slot_values(const ParteAreaAtrib &s, const Side &side)
        {
            return { { QStringLiteral("On route"), {}, yes_no(s.activa) },
                { QStringLiteral("Quantity"), {}, num_text(s.cantidad) },
                { QStringLiteral("Counts"), {}, counts_text(s, side) } };
        }

        // The counts of a slot, a missing one as 0 (the engine reads them alike).
        void slot_counts(Fields &f, const ParteAreaAtrib &o, const ParteAreaAtrib &s)
        {
            // A TMU missing from the slot and a variant missing from the TMU both read as 0.
            const auto count = [](const ParteAreaAtrib &slot, const QString &var_id, const QString &variant) {
                const VariantCounts *v = slot.vars.get(var_id);
                const double *n = v ? v->get(variant) : nullptr;
                return n ? *n : 0.0;
            };
            // A count held by both versions is met in both visits; the set lets only the first one
            // report it.
            QSet<QString> seen;
            const auto visit = [&](const ParteAreaAtrib &from, const Side &side) {
                for (const auto &[var_id, variants] : from.vars)
                    for (const auto &[variant, n] : variants) {
                        if (seen.contains(var_id + kSep + variant))
                            continue;
                        seen.insert(var_id + kSep + variant);
                        // Both values are read from the two slots whichever one is being walked. A
                        // count of 2 that is gone afterwards gives 2 and 0, while a stored 0
                        // against a missing count gives 0 and 0 and no change.
                        const double x = count(o, var_id, variant), y = count(s, var_id, variant);
                        if (!same_figure(x, y))
                            f.list.push_back(
                                { QStringLiteral("Count %1 %2").arg(side.tmu_name(var_id), variant),
                                    num_text(x), num_text(y) });
                    }
            };
            // The after version goes first so that its TMU names are used; the second visit adds
            // the counts that only the before version has.
            visit(s, b_);
            visit(o, a_);
        }

        // moved is the part's index among the moved parts, or -1 when its standards stayed the
        // same. In that case the slot records list no affected part.
        void compare_slots(const NumeroParte &o, const NumeroParte &p, int moved)
        {
            // The after label of the part is used for its removed slots as well, so all its slots
            // stand under one name.
            const QString label = parte_key_label(p) + QStringLiteral(": ");
            std::vector<int> parts;
            if (moved >= 0)
                parts.push_back(moved);
            for (const auto &[area_id, by_resource] : p.areas) {
                const AreaSlots *old = o.areas.get(area_id);
                for (const auto &[key, s] : by_resource) {
                    // Null when the whole process is new on this part or only this resource under
                    // it; both make the slot an added one.
                    const ParteAreaAtrib *w = old ? old->get(key) : nullptr;
                    RecordChange c { QStringLiteral("slot"), p.id, label + b_.slot_name(area_id, key),
                        RecordChangeKind::Added, {}, parts };
                    if (!w) {
                        c.fields = described(slot_values(s, b_), RecordChangeKind::Added);
                    } else if (*w == s) {
                        continue;
                    } else {
                        Fields f;
                        f.add(QStringLiteral("On route"), yes_no(w->activa), yes_no(s.activa));
                        f.add(QStringLiteral("Quantity"), num_text(w->cantidad), num_text(s.cantidad));
                        slot_counts(f, *w, s);
                        // Slots can be unequal and still show no field, for example when one
                        // stores a count of 0 that the other leaves out. Such a pair is not
                        // reported.
                        if (f.list.empty())
                            continue;
                        c.change = RecordChangeKind::Changed;
                        c.fields = std::move(f.list);
                    }
                    push(std::move(c));
                }
            }
            // The first walk saw the after slots only, so this one looks for before slots that
            // have no counterpart.
            for (const auto &[area_id, by_resource] : o.areas) {
                const AreaSlots *now = p.areas.get(area_id);
                for (const auto &[key, w] : by_resource)
                    if (!now || !now->get(key))
                        push({ QStringLiteral("slot"), p.id, label + a_.slot_name(area_id, key),
                            RecordChangeKind::Removed,
                            described(slot_values(w, a_), RecordChangeKind::Removed), parts });
            }
        }

        void parts()
        {
            const auto &pa = a_.store.partes(), &pb = b_.store.partes();
            for (std::size_t j = 0; j < pb.size(); ++j) {
                const NumeroParte &p = pb[j];
                RecordChange c { QStringLiteral("part"), p.id, parte_key_label(p), RecordChangeKind::Added,
                    {}, {} };
                if (part_for_b_[j] < 0) {
                    // The slots of an added part get no records of their own; its Route field
                    // names the active ones. No affected parts are listed because only paired
                    // parts can be among the moved ones.
                    c.fields = described(part_values(p, b_), RecordChangeKind::Added);
                    push(std::move(c));
                    continue;
                }
                const NumeroParte &o = pa[std::size_t(part_for_b_[j])];
                if (o == p)
                    continue; // most parts: nothing to look at field by field
                const int moved = moved_of_b_[j];
                Fields f;
                f.add(QStringLiteral("Number"), o.numero, p.numero);
                f.add(QStringLiteral("Revision"), o.revision, p.revision);
                f.add(QStringLiteral("Description"), o.descripcion, p.descripcion);
                f.add(QStringLiteral("Family"), o.familia, p.familia);
                f.add(QStringLiteral("Customer"), o.cliente, p.cliente);
                f.add(QStringLiteral("Model code"), o.codigo_modelo, p.codigo_modelo);
                f.add(QStringLiteral("Quoter"), o.cotizador, p.cotizador);
                // Holds the part's own fields only; changes to its slots become separate records.
                if (!f.list.empty()) {
                    c.change = RecordChangeKind::Changed;
                    c.fields = std::move(f.list);
                    if (moved >= 0)
                        c.parts.push_back(moved);
                    push(std::move(c));
                }
                // Needed even when no field above changed, since the difference may lie in the
                // slots alone.
                compare_slots(o, p, moved);
            }
            // Uses the result of both matching passes, so a part that only got a new id is not
            // listed as removed.
            for (std::size_t i = 0; i < pa.size(); ++i)
                if (!part_taken_[i])
                    push(
                        { QStringLiteral("part"), pa[i].id, parte_key_label(pa[i]), RecordChangeKind::Removed,
                            described(part_values(pa[i], a_), RecordChangeKind::Removed), {} });
        }

        void lines()
        {
            const auto &la = a_.store.proyecto().lineas, &lb = b_.store.proyecto().lineas;
            const std::vector<int> for_b = match_by(la, lb, [](const Linea &l) { return l.id; });
            const auto values = [](const Linea &l, const Side &side) {
                return std::vector<FieldChange> { { QStringLiteral("Name"), {}, l.nombre },
                    { QStringLiteral("Parts"), {}, line_parts_text(l, side) } };
            };
            for (std::size_t j = 0; j < lb.size(); ++j) {
                const Linea &l = lb[j];
                RecordChange c { QStringLiteral("line"), l.id, l.nombre, RecordChangeKind::Added, {}, {} };
                if (for_b[j] < 0) {
                    c.fields = described(values(l, b_), RecordChangeKind::Added);
                } else {
                    const Linea &o = la[std::size_t(for_b[j])];
                    Fields f;
                    f.add(QStringLiteral("Name"), o.nombre, l.nombre);
                    // The texts are compared here, so a changed part label shows in this field as
                    // well as a changed share or another set of parts.
                    f.add(QStringLiteral("Parts"), line_parts_text(o, a_), line_parts_text(l, b_));
                    f.add(QStringLiteral("Demand per day"), num_text(o.demanda_dia), num_text(l.demanda_dia));
                    f.add(QStringLiteral("Shifts"), num_text(o.turnos), num_text(l.turnos));
                    f.add(QStringLiteral("Minutes per shift"), num_text(o.minutos_turno),
                        num_text(l.minutos_turno));
                    f.add(QStringLiteral("Break per shift"), num_text(o.descanso_turno),
                        num_text(l.descanso_turno));
                    // Zero and a negative number give the same text, so going from one to the
                    // other is no change.
                    f.add(
                        QStringLiteral("Stations"), stations_text(o.estaciones), stations_text(l.estaciones));
                    f.add(QStringLiteral("Tasks"),
                        o.tareas_ruta ? QStringLiteral("route slots") : QStringLiteral("TMU lines"),
                        l.tareas_ruta ? QStringLiteral("route slots") : QStringLiteral("TMU lines"));
                    // The pair lists go through add_pairs() because equal numbers of pairs can
                    // still hide different ones.
                    add_pairs(
                        f, QStringLiteral("Added precedences"), o.precedencias_extra, l.precedencias_extra);
                    add_pairs(f, QStringLiteral("Links that do not bind"), o.precedencias_quitadas,
                        l.precedencias_quitadas);
                    add_pairs(f, QStringLiteral("Must share a station"), o.compartir, l.compartir);
                    add_pairs(f, QStringLiteral("Never share a station"), o.separar, l.separar);
                    if (f.list.empty())
                        continue;
                    c.change = RecordChangeKind::Changed;
                    c.fields = std::move(f.list);
                }
                push(std::move(c));
            }
            const std::vector<bool> t = taken(la.size(), for_b);
            for (std::size_t i = 0; i < la.size(); ++i)
                if (!t[i])
                    push({ QStringLiteral("line"), la[i].id, la[i].nombre, RecordChangeKind::Removed,
                        described(values(la[i], a_), RecordChangeKind::Removed), {} });
        }

        Side a_, b_;
        ProjectComparison out_;
        std::vector<int> part_for_b_; // the before part of each after part, or -1
        std::vector<bool> part_taken_; // the before parts that have an after part
        std::vector<int> moved_of_b_; // the moved part (index into out_.parts) of each after part, or -1
        std::vector<std::pair<int, int>> moved_pairs_; // (before, after) part of each moved part
        WhereUsed used_;
    };

    // The member pointer picks the before or the after text. Fields empty on that side are left
    // out, so an added record has an empty before text; otherwise it reads like "Name: Press;
    // Unit: h".
    QString joined(const std::vector<FieldChange> &fields, QString FieldChange::*side)
    {
        QStringList out;
        for (const auto &f : fields)
            if (!(f.*side).isEmpty())
                out << f.field + QStringLiteral(": ") + f.*side;
        return out.join(QStringLiteral("; "));
    }

} // namespace

QString RecordChange::before_text() const
{
    return joined(fields, &FieldChange::before);
}

QString RecordChange::after_text() const
{
    return joined(fields, &FieldChange::after);
}

QString change_name(RecordChangeKind change)
{
    switch (change) {
    case RecordChangeKind::Added:
        return QStringLiteral("added");
    case RecordChangeKind::Removed:
        return QStringLiteral("removed");
    // Changed leaves the switch for the return at the end, so every path gives a text.
    case RecordChangeKind::Changed:
        break;
    }
    return QStringLiteral("changed");
}

QString record_kind_label(const QString &kind)
{
    static const QHash<QString, QString> labels {
        { QStringLiteral("resource"), QStringLiteral("Resource") },
        { QStringLiteral("process"), QStringLiteral("Process") },
        { QStringLiteral("tmu"), QStringLiteral("TMU") },
        { QStringLiteral("labor"), QStringLiteral("Labor record") },
        { QStringLiteral("factor"), QStringLiteral("Factor") },
        { QStringLiteral("part"), QStringLiteral("Part") },
        { QStringLiteral("slot"), QStringLiteral("Route slot") },
        { QStringLiteral("line"), QStringLiteral("Line") },
    };
    // A kind not in the table is given back as it is.
    return labels.value(kind, kind);
}

std::optional<double> FigureChange::percent() const
{
    // There is no per cent of zero: 0 to 0 counts as 0 %, and 0 to anything else has no value,
    // which percent_text() words as "new".
    if (before == 0)
        return after == 0 ? std::optional<double>(0.0) : std::nullopt;
    // Dividing by the absolute value keeps the sign of the change: 2 to 2.5 gives 25, and -4 to -2
    // gives 50.
    return (after - before) / std::fabs(before) * 100.0;
}

StandardChange::StandardChange(const StandardTotals &b, const StandardTotals &a)
    : proceso { b.proceso, a.proceso }
    , setup { b.setup, a.setup }
    , rate { b.rate, a.rate }
{
}

// Gives the largest per cent among process, setup and rate, regardless of sign: changes of -10 %,
// 4 % and 0 % give 10.
double StandardChange::size_percent() const
{
    double size = 0.0;
    for (const FigureChange *f : { &proceso, &setup, &rate }) {
        const std::optional<double> p = f->percent();
        // A figure without a usable per cent counts as infinite, so a part with labor where there
        // was none sorts ahead of every finite change.
        const double s = p && std::isfinite(*p) ? std::fabs(*p) : std::numeric_limits<double>::infinity();
        // Unchanged figures are skipped so that one that is NaN in both versions does not make the
        // size infinite.
        if (!same_figure(f->before, f->after))
            size = std::max(size, s);
    }
    // Per cents that differ only past their sixth decimal are the same change to the eye: the
    // order among them and the least-change filter must not depend on rounding noise.
    return std::isfinite(size) ? std::round(size * 1e6) / 1e6 : size;
}

// Exact, unlike the rounded size_percent(): 100 to 100.0000000001 has moved, though its size
// rounds to 0.
bool StandardChange::moved() const
{
    return !same_figure(proceso.before, proceso.after) || !same_figure(setup.before, setup.after)
        || !same_figure(rate.before, rate.after);
}

QString ProjectComparison::note() const
{
    // Asked first, so two equal projects without parts get this note and not the one about having
    // no part in common.
    if (same())
        return QStringLiteral("The two projects are the same: nothing differs.");
    if (common_parts == 0)
        return QStringLiteral("The projects have no part in common: only their records are compared.");
    return {};
}

QString record_counts_text(const ProjectComparison &comparison)
{
    int added = 0, removed = 0, changed = 0;
    // The conditional yields one of the three counters itself, not its value, so the ++ in front
    // raises that counter.
    for (const RecordChange &r : comparison.records)
        ++(r.change == RecordChangeKind::Added          ? added
                : r.change == RecordChangeKind::Removed ? removed
                                                        : changed);
    return QStringLiteral("%1 changed, %2 added, %3 removed").arg(changed).arg(added).arg(removed);
}

ProjectComparison compare_projects(const DataStore &before, const DataStore &after)
{
    return Comparer(before, after).run();
}

QString figure_text(double v, int decimals)
{
    return fmt_figure(v, decimals);
}

QString delta_text(double v, int decimals)
{
    // NaN has no sign or digits to show, so it gets a dash.
    if (std::isnan(v))
        return QStringLiteral("—");
    // Formatted without its sign, which is put in front at the end, once the rounded digits are
    // known.
    QString t = fmt_fixed(std::fabs(v), decimals);
    // A text made only of zeros and points has rounded to zero. With two decimals, -0.004 gives
    // "0.00" and not "-0.00", while -1.5 gives "-1.50".
    if (t.count(QLatin1Char('0')) + t.count(QLatin1Char('.')) == t.size())
        return t; // rounds to nothing: no sign
    return (v > 0 ? QStringLiteral("+") : QStringLiteral("-")) + t;
}

QString percent_text(const std::optional<double> &pct)
{
    // No per cent means that the earlier figure was 0 and the new one is not.
    if (!pct)
        return QStringLiteral("new");
    return delta_text(*pct, 2) + QStringLiteral(" %");
}

} // namespace tmu
