#pragma once

#include "model/records.h"

#include <QString>

#include <cstddef>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

namespace tmu {

// Replaces `count` records of one list from position `at` on with `held`, keeping what it took
// out in `held`: applying it again puts the list back, so one record serves undo and redo.
template <class T> struct Splice {
    std::size_t at = 0;
    std::size_t count = 0;
    std::vector<T> held;
};

// Swaps the route slots of one part with `held`; counts change far more often than the rest.
struct PartAreasSwap {
    std::size_t at = 0;
    ParteAreas held;
};

// Takes one process entry out of a part's route slots (held empty), or puts the held one back at
// pos; a cascade over every part keeps only what it removed.
struct PartAreaToggle {
    std::size_t at = 0;
    std::size_t pos = 0;
    std::optional<std::pair<QString, AreaSlots>> held;
};

// The same for one slot under the process entry area_id of a part.
struct PartSlotToggle {
    std::size_t at = 0;
    QString area_id;
    std::size_t pos = 0;
    std::optional<std::pair<QString, ParteAreaAtrib>> held;
};

// Swaps the routing export's settings with `held` (none: the project had not chosen any).
struct RoutingSettingsSwap {
    std::optional<RutasErp> held;
};

using EditOp = std::variant<Splice<Area>, Splice<NumeroParte>, Splice<Factor>, Splice<TiempoCiclo>,
    Splice<Recurso>, Splice<Linea>, PartAreasSwap, PartAreaToggle, PartSlotToggle, RoutingSettingsSwap>;

// Applies op to p and turns it into its own inverse.
void apply_op(EditOp &op, Proyecto &p);
// True when op, just applied to p, put back exactly what it took out: a step of nothing.
bool changed_nothing(const EditOp &op, const Proyecto &p);
// About how many bytes op keeps alive.
std::size_t op_bytes(const EditOp &op);

// One named edit: what it replaced, and which contents the project held before and after it.
struct EditStep {
    QString name;
    std::vector<EditOp> ops;
    qint64 before_content = 0;
    qint64 after_content = 0;
    std::size_t bytes = 0;
};

// The undo and redo stacks, bounded by the memory their steps keep; the oldest steps go first,
// never the newest.
class EditHistory {
public:
    static constexpr std::size_t default_limit = std::size_t(256) << 20;

    void push(EditStep step);
    void clear();
    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    const EditStep *next_undo() const { return undo_.empty() ? nullptr : &undo_.back(); }
    const EditStep *next_redo() const { return redo_.empty() ? nullptr : &redo_.back(); }
    // Moves the next step to the other stack and returns it there, for the caller to apply.
    EditStep &take_undo();
    EditStep &take_redo();

    std::size_t bytes() const { return bytes_; }
    std::size_t undo_count() const { return undo_.size(); }
    std::size_t redo_count() const { return redo_.size(); }
    void set_limit(std::size_t bytes);

private:
    void trim();

    std::deque<EditStep> undo_;
    std::vector<EditStep> redo_;
    std::size_t bytes_ = 0;
    std::size_t limit_ = default_limit;
};

} // namespace tmu
