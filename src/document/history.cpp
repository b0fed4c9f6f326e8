/*
 * Applies recorded edits to a project and keeps the undo and redo stacks of those edits. Applying
 * an op exchanges what it holds with what the project holds, so the same op run again reverses it.
 * changed_nothing then compares both sides, and op_bytes estimates what the op keeps alive.
 * EditHistory moves steps between its stacks without touching the project: the caller applies the
 * ops of the step it is handed. One running byte total covers both stacks and decides when old
 * steps are dropped.
 */
#include "history.h"

#include <iterator>

namespace tmu {

namespace {

    // These overloads pick a project's list by record type. The pointer is only a tag and is null
    // at both call sites, so it must never be dereferenced. P is deduced with its constness, which
    // lets apply_splice get a mutable list and changed_nothing a const one.
    template <class P> auto &list_of(P &p, const Area *)
    {
        return p.areas;
    }
    template <class P> auto &list_of(P &p, const NumeroParte *)
    {
        return p.partes;
    }
    template <class P> auto &list_of(P &p, const Factor *)
    {
        return p.factores;
    }
    template <class P> auto &list_of(P &p, const TiempoCiclo *)
    {
        return p.tiempos_ciclo;
    }
    template <class P> auto &list_of(P &p, const Recurso *)
    {
        return p.recursos;
    }
    template <class P> auto &list_of(P &p, const Linea *)
    {
        return p.lineas;
    }

    // at + count must lie within the list. With count 1 and three held records, one record comes
    // out and three go in; afterwards count is 3 and held has the one, so a second call restores
    // the list.
    template <class T> void apply_splice(Splice<T> &s, Proyecto &p)
    {
        std::vector<T> &list = list_of(p, static_cast<const T *>(nullptr));
        const auto first = list.begin() + std::ptrdiff_t(s.at);
        // Equal sizes need no shifting of the records behind, so they are swapped in place, and
        // count already matches what the reverse needs.
        if (s.count == s.held.size()) {
            for (std::size_t i = 0; i < s.count; ++i)
                std::swap(first[std::ptrdiff_t(i)], s.held[i]);
            return;
        }
        // The outgoing records are moved out before the erase destroys their places.
        std::vector<T> out(
            std::make_move_iterator(first), std::make_move_iterator(first + std::ptrdiff_t(s.count)));
        list.erase(first, first + std::ptrdiff_t(s.count));
        // The position is computed afresh because erase invalidates first.
        list.insert(list.begin() + std::ptrdiff_t(s.at), std::make_move_iterator(s.held.begin()),
            std::make_move_iterator(s.held.end()));
        // count must take the size of held before held is overwritten with the records taken out.
        s.count = s.held.size();
        s.held = std::move(out);
    }

    // Rough sizes: enough to bound the history, not an exact account of the allocator.
    std::size_t bytes_of(const QString &s)
    {
        // QString stores two bytes per character, and capacity is used because reserved room is
        // held too: a capacity of 10 adds 20 bytes to the object's size.
        return sizeof(QString) + std::size_t(s.capacity()) * 2;
    }
    std::size_t bytes_of(const QStringList &l)
    {
        std::size_t n = sizeof(QStringList);
        for (const QString &s : l)
            n += bytes_of(s);
        return n;
    }
    std::size_t bytes_of(const Recurso &r)
    {
        return sizeof(r) + bytes_of(r.id) + bytes_of(r.nombre) + bytes_of(r.descripcion);
    }
    std::size_t bytes_of(const VarDef &v)
    {
        return sizeof(v) + bytes_of(v.id) + bytes_of(v.nombre) + bytes_of(v.unidad) + bytes_of(v.variantes);
    }
    std::size_t bytes_of(const Area &a)
    {
        std::size_t n = sizeof(a) + bytes_of(a.id) + bytes_of(a.nombre) + bytes_of(a.recurso_ids);
        for (const VarDef &v : a.variables)
            n += bytes_of(v);
        return n;
    }
    std::size_t bytes_of(const ParteAreaAtrib &slot)
    {
        std::size_t n = sizeof(slot);
        for (const auto &[tid, counts] : slot.vars) {
            n += sizeof(std::pair<QString, VariantCounts>) + bytes_of(tid);
            for (const auto &c : counts)
                n += sizeof(c) + bytes_of(c.first);
        }
        return n;
    }
    std::size_t bytes_of(const AreaSlots &area_slots)
    {
        std::size_t n = sizeof(area_slots);
        for (const auto &[key, slot] : area_slots)
            n += sizeof(std::pair<QString, ParteAreaAtrib>) + bytes_of(key) + bytes_of(slot);
        return n;
    }
    // Walks the nested levels in place. The size of each entry's pair already includes the
    // container nested in it, so that container's header is not added again.
    std::size_t bytes_of(const ParteAreas &areas)
    {
        std::size_t n = sizeof(areas);
        for (const auto &[aid, area_slots] : areas) {
            n += sizeof(std::pair<QString, AreaSlots>) + bytes_of(aid);
            for (const auto &[key, slot] : area_slots) {
                n += sizeof(std::pair<QString, ParteAreaAtrib>) + bytes_of(key);
                for (const auto &[tid, counts] : slot.vars) {
                    n += sizeof(std::pair<QString, VariantCounts>) + bytes_of(tid);
                    for (const auto &c : counts)
                        n += sizeof(c) + bytes_of(c.first);
                }
            }
        }
        return n;
    }
    // sizeof(p) and bytes_of(p.areas) both include the areas object itself, hence the subtraction
    // at the end.
    std::size_t bytes_of(const NumeroParte &p)
    {
        return sizeof(p) + bytes_of(p.id) + bytes_of(p.numero) + bytes_of(p.descripcion) + bytes_of(p.familia)
            + bytes_of(p.ruta) + bytes_of(p.cliente) + bytes_of(p.revision) + bytes_of(p.codigo_modelo)
            + bytes_of(p.cotizador) + bytes_of(p.areas) - sizeof(p.areas);
    }
    std::size_t bytes_of(const Factor &f)
    {
        return sizeof(f) + bytes_of(f.id) + bytes_of(f.nombre) + bytes_of(f.descripcion)
            + bytes_of(f.area_ids);
    }
    std::size_t bytes_of(const TiempoCiclo &t)
    {
        return sizeof(t) + bytes_of(t.id) + bytes_of(t.area_id) + bytes_of(t.var_id) + bytes_of(t.var_nombre)
            + bytes_of(t.variante) + bytes_of(t.unidad);
    }

    std::size_t bytes_of(const LineaTarea &t)
    {
        return sizeof(t) + bytes_of(t.area_id) + bytes_of(t.var_id) + bytes_of(t.recurso);
    }
    std::size_t bytes_of(const Linea &l)
    {
        std::size_t n = sizeof(l) + bytes_of(l.id) + bytes_of(l.nombre);
        for (const auto &p : l.partes)
            n += sizeof(p) + bytes_of(p.parte_id);
        // Looping over pointers avoids copying the four lists, which must share one type to stand
        // in one initializer list.
        for (const auto *pairs :
            { &l.precedencias_extra, &l.precedencias_quitadas, &l.compartir, &l.separar })
            for (const auto &p : *pairs)
                n += bytes_of(p.a) + bytes_of(p.b);
        for (const auto &station : l.asignacion)
            for (const auto &t : station)
                n += bytes_of(t);
        return n;
    }

    // Whether held is filled decides the direction, so calls alternate between inserting and
    // removing. pos must be the entry's index when removing; reusing it on insertion restores the
    // original order.
    template <class M> void toggle(M &map, std::size_t pos, std::optional<typename M::value_type> &held)
    {
        if (held) {
            map.insert(map.begin() + std::ptrdiff_t(pos), std::move(*held));
            held.reset();
        } else {
            const auto it = map.begin() + std::ptrdiff_t(pos);
            held = std::move(*it);
            map.erase(it);
        }
    }

} // namespace

// An op stores positions, not ids, for most targets, so it fits only the project state it was
// recorded or last applied against. Ops of one step that depend on each other's positions must
// therefore be reversed last to first.
void apply_op(EditOp &op, Proyecto &p)
{
    std::visit(
        [&](auto &o) {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, PartAreasSwap>) {
                std::swap(p.partes[o.at].areas, o.held);
            } else if constexpr (std::is_same_v<O, RoutingSettingsSwap>) {
                std::swap(p.rutas_erp, o.held);
            } else if constexpr (std::is_same_v<O, PartAreaToggle>) {
                toggle(p.partes[o.at].areas, o.pos, o.held);
            } else if constexpr (std::is_same_v<O, PartSlotToggle>) {
                // The process entry area_id must exist in the part, as the pointer from get is
                // dereferenced directly.
                toggle(*p.partes[o.at].areas.get(o.area_id), o.pos, o.held);
            } else {
                // The Splice kinds all end here; an op of another shape needs its own branch
                // above.
                apply_splice(o, p);
            }
        },
        op);
}

// Call it after apply_op: held then has the old contents and the project the new ones.
bool changed_nothing(const EditOp &op, const Proyecto &p)
{
    return std::visit(
        [&](const auto &o) -> bool {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, PartAreasSwap>) {
                return o.held == p.partes[o.at].areas;
            } else if constexpr (std::is_same_v<O, RoutingSettingsSwap>) {
                return o.held == p.rutas_erp;
            } else if constexpr (std::is_same_v<O, PartAreaToggle> || std::is_same_v<O, PartSlotToggle>) {
                return false; // an entry in or out is always a change
            } else {
                using T = typename decltype(o.held)::value_type;
                const std::vector<T> &list = list_of(p, static_cast<const T *>(nullptr));
                // After a splice, count is the number put in and held.size() the number taken out,
                // so a difference means records were added or removed.
                if (o.count != o.held.size())
                    return false;
                for (std::size_t i = 0; i < o.count; ++i)
                    if (!(list[o.at + i] == o.held[i]))
                        return false;
                return true;
            }
        },
        op);
}

std::size_t op_bytes(const EditOp &op)
{
    return std::visit(
        [](const auto &o) -> std::size_t {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, PartAreasSwap>) {
                return sizeof(EditOp) + bytes_of(o.held);
            } else if constexpr (std::is_same_v<O, RoutingSettingsSwap>) {
                std::size_t n = sizeof(EditOp) + sizeof(RutasErp);
                if (o.held)
                    for (const auto &[key, code] : o.held->centros)
                        n += bytes_of(key) + bytes_of(code);
                return n;
            } else if constexpr (std::is_same_v<O, PartAreaToggle> || std::is_same_v<O, PartSlotToggle>) {
                std::size_t n
                    = sizeof(EditOp) + (o.held ? bytes_of(o.held->first) + bytes_of(o.held->second) : 0);
                if constexpr (std::is_same_v<O, PartSlotToggle>)
                    n += bytes_of(o.area_id);
                return n;
            } else {
                // Only the held records count, since those in the list belong to the project. A
                // pure insertion, once applied, holds none and costs just the op's fixed size.
                std::size_t n = sizeof(EditOp);
                for (const auto &r : o.held)
                    n += bytes_of(r);
                return n;
            }
        },
        op);
}

void EditHistory::push(EditStep step)
{
    // A new edit makes the undone steps unreachable, as they would replay onto contents that no
    // longer exist. Their bytes leave the total before they are cleared.
    for (EditStep &s : redo_)
        bytes_ -= s.bytes;
    redo_.clear();
    // The size is measured once and stored. Applying the step later changes what it holds, but the
    // stored figure stays, so exactly what was added is subtracted when the step goes.
    step.bytes = sizeof(EditStep) + bytes_of(step.name);
    for (const EditOp &op : step.ops)
        step.bytes += op_bytes(op);
    bytes_ += step.bytes;
    undo_.push_back(std::move(step));
    trim();
}

void EditHistory::clear()
{
    undo_.clear();
    redo_.clear();
    bytes_ = 0;
}

// Requires can_undo(). The total is unchanged because it covers both stacks. The returned
// reference points into a vector, so a later take_undo or push can invalidate it.
EditStep &EditHistory::take_undo()
{
    redo_.push_back(std::move(undo_.back()));
    undo_.pop_back();
    return redo_.back();
}

// Requires can_redo(); the mirror of take_undo, moving the step back to the end where the newest
// undo stands.
EditStep &EditHistory::take_redo()
{
    undo_.push_back(std::move(redo_.back()));
    redo_.pop_back();
    return undo_.back();
}

void EditHistory::set_limit(std::size_t bytes)
{
    limit_ = bytes;
    trim();
}

void EditHistory::trim()
{
    // The step just made always stays, however large: dropping it would lose the undo the user
    // expects most.
    while (bytes_ > limit_ && undo_.size() > 1) {
        bytes_ -= undo_.front().bytes;
        undo_.pop_front();
    }
}

} // namespace tmu
