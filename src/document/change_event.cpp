/*
 * Translates edit operations into a flat list of events, each a record kind, a change and an id,
 * so that a reader can ask whether a kind or a single record was touched. An operation is
 * described after it has been applied: the project holds the new state and the operation holds
 * what was there before. Past a size limit the set gives up its details and counts as touching
 * everything, which can cause needless work but hides no change.
 */
#include "change_event.h"

#include <QHash>

#include <algorithm>
#include <type_traits>

namespace tmu {

// A fixed id for settings that exist at most once per project, so that they fit events keyed by
// id.
const QString &routing_settings_id()
{
    static const QString id = QStringLiteral("rutas_erp");
    return id;
}

bool ChangeSet::touches(RecordKind kind) const
{
    return everything_ || std::any_of(events_.begin(), events_.end(), [kind](const ChangeEvent &e) {
        return e.kind == kind;
    });
}

bool ChangeSet::touches(RecordKind kind, const QString &id) const
{
    return everything_ || std::any_of(events_.begin(), events_.end(), [&](const ChangeEvent &e) {
        return e.kind == kind && e.id == id;
    });
}

// The set keeps up to max_events entries; the next one drops them all and sets everything_, after
// which further calls do nothing. Repeated events are not merged.
void ChangeSet::add(RecordKind kind, Change change, const QString &id)
{
    if (everything_)
        return;
    if (events_.size() >= max_events) {
        everything_ = true;
        events_.clear();
        events_.shrink_to_fit();
        return;
    }
    events_.push_back(ChangeEvent { kind, change, id });
}

// Goes through add, so the limit holds for the combined set. The other set must be a different
// object, because add may grow or clear the list being walked.
void ChangeSet::merge(const ChangeSet &other)
{
    if (other.everything_) {
        *this = all();
        return;
    }
    for (const ChangeEvent &e : other.events_)
        add(e.kind, e.change, e.id);
}

namespace {

    // The pointer only selects an overload by its type and is never read, so null will do. A
    // record type used in a splice needs an overload both here and in list_of.
    RecordKind kind_of(const Area *)
    {
        return RecordKind::Process;
    }
    RecordKind kind_of(const NumeroParte *)
    {
        return RecordKind::Part;
    }
    RecordKind kind_of(const Factor *)
    {
        return RecordKind::Factor;
    }
    RecordKind kind_of(const TiempoCiclo *)
    {
        return RecordKind::LaborRecord;
    }
    RecordKind kind_of(const Recurso *)
    {
        return RecordKind::Resource;
    }
    RecordKind kind_of(const Linea *)
    {
        return RecordKind::Line;
    }

    const std::vector<Area> &list_of(const Proyecto &p, const Area *)
    {
        return p.areas;
    }
    const std::vector<NumeroParte> &list_of(const Proyecto &p, const NumeroParte *)
    {
        return p.partes;
    }
    const std::vector<Factor> &list_of(const Proyecto &p, const Factor *)
    {
        return p.factores;
    }
    const std::vector<TiempoCiclo> &list_of(const Proyecto &p, const TiempoCiclo *)
    {
        return p.tiempos_ciclo;
    }
    const std::vector<Recurso> &list_of(const Proyecto &p, const Recurso *)
    {
        return p.recursos;
    }
    const std::vector<Linea> &list_of(const Proyecto &p, const Linea *)
    {
        return p.lineas;
    }

    // Compares the records held from before with those now in the range from s.at, s.count long,
    // cut to the list's end. Removals come first in their old order, then the rest in the new
    // order; one record can yield both Moved and Changed.
    template <class T> void describe_splice(const Splice<T> &s, const Proyecto &after, ChangeSet &out)
    {
        const RecordKind kind = kind_of(static_cast<const T *>(nullptr));
        const std::vector<T> &list = list_of(after, static_cast<const T *>(nullptr));
        const std::size_t end = std::min(list.size(), s.at + s.count);
        const auto in_first = list.begin() + std::ptrdiff_t(std::min(s.at, list.size()));
        const auto in_last = list.begin() + std::ptrdiff_t(end);
        // Records that stayed are matched by id: their order among the others that stayed tells
        // a move, their contents a change.
        QHash<QString, std::size_t> now_at;
        now_at.reserve(qsizetype(end - std::min(s.at, end)));
        for (auto it = in_first; it != in_last; ++it)
            now_at.insert(it->id, std::size_t(it - in_first));
        QHash<QString, std::size_t> was_at;
        was_at.reserve(qsizetype(s.held.size()));
        std::vector<const T *> kept_before;
        for (std::size_t i = 0; i < s.held.size(); ++i) {
            const T &old = s.held[i];
            was_at.insert(old.id, i);
            if (!now_at.contains(old.id))
                out.add(kind, Change::Removed, old.id);
            else
                kept_before.push_back(&old);
        }
        // Walks the surviving records in step with their old order. Insertions do not advance
        // kept_at, so A, B becoming A, X, B reports only X. With A, B, C becoming B, A, C, the
        // first two differ from their old places and count as moved, while C does not.
        std::size_t kept_at = 0;
        for (auto it = in_first; it != in_last; ++it) {
            const auto was = was_at.constFind(it->id);
            if (was == was_at.cend()) {
                out.add(kind, Change::Inserted, it->id);
                continue;
            }
            // An id that occurs more often now than before can run past kept_before; the size test
            // comes first and counts it as moved.
            const bool moved = kept_at >= kept_before.size() || kept_before[kept_at]->id != it->id;
            ++kept_at;
            if (moved)
                out.add(kind, Change::Moved, it->id);
            if (!(s.held[*was] == *it))
                out.add(kind, Change::Changed, it->id);
        }
    }

} // namespace

void describe_applied(const EditOp &op, const Proyecto &after, ChangeSet &out)
{
    std::visit(
        [&](const auto &o) {
            using O = std::decay_t<decltype(o)>;
            if constexpr (
                std::is_same_v<O,
                    PartAreasSwap> || std::is_same_v<O, PartAreaToggle> || std::is_same_v<O, PartSlotToggle>) {
                // A swap that put the counts back as they were never reaches here: the document
                // keeps no operation that changed nothing, so its steps undo and redo only real
                // changes. Comparing the route slots again would double the cost of every edit.
                if (o.at < after.partes.size())
                    out.add(RecordKind::Part, Change::Changed, after.partes[o.at].id);
            } else if constexpr (std::is_same_v<O, RoutingSettingsSwap>) {
                // No view shows them; a shared project commits them as the record they are.
                const Change change = !o.held ? Change::Inserted
                    : !after.rutas_erp        ? Change::Removed
                                              : Change::Changed;
                out.add(RecordKind::RoutingSettings, change, routing_settings_id());
            } else {
                // Every remaining operation type has to be a Splice, or this call does not
                // compile.
                describe_splice(o, after, out);
            }
        },
        op);
}

} // namespace tmu
