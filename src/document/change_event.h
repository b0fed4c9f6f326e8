#pragma once

#include "history.h"

#include <QMetaType>
#include <QString>

#include <cstddef>
#include <vector>

namespace tmu {

// Which list of the project a change touched. A process change covers its TMUs; a part change
// covers its route slots and their counts. The routing export's settings are told as a list of at
// most one record, under routing_settings_id(), so that a shared project keeps them as it keeps
// the others.
enum class RecordKind { Resource, Process, Part, Factor, LaborRecord, Line, RoutingSettings };

// The id the routing export's settings go by as a record.
const QString &routing_settings_id();

enum class Change { Inserted, Changed, Moved, Removed };

// One record an applied operation touched.
struct ChangeEvent {
    RecordKind kind = RecordKind::Part;
    Change change = Change::Changed;
    QString id;
    bool operator==(const ChangeEvent &) const = default;
};

// What one edit, undo or redo did, in the order applied. `everything` stands for a whole new
// project (load, New) or a change too large to list; its events are then left out.
class ChangeSet {
public:
    // Beyond this many events a change is told as everything replaced: listing them would cost
    // more than the views' rebuild.
    static constexpr std::size_t max_events = 20000;

    static ChangeSet all()
    {
        ChangeSet c;
        c.everything_ = true;
        return c;
    }

    bool everything() const { return everything_; }
    const std::vector<ChangeEvent> &events() const { return events_; }
    bool empty() const { return !everything_ && events_.empty(); }
    // Whether any record of kind changed (always, when everything did).
    bool touches(RecordKind kind) const;
    // Whether the record id of kind changed (always, when everything did).
    bool touches(RecordKind kind, const QString &id) const;

    void add(RecordKind kind, Change change, const QString &id);
    void merge(const ChangeSet &other);

private:
    bool everything_ = false;
    std::vector<ChangeEvent> events_;
};

// Adds to out what op did, given the project just after op was applied (op then holds what it
// replaced; its range of the list holds what came in).
// op must have changed something, as every operation the document keeps has.
void describe_applied(const EditOp &op, const Proyecto &after, ChangeSet &out);

} // namespace tmu

Q_DECLARE_METATYPE(tmu::ChangeSet)
