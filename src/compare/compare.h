#pragma once

#include "model/part_standard.h"

#include <QString>

#include <optional>
#include <vector>

namespace tmu {

class DataStore;

// What differs between two versions of a project, record by record, and which parts' standards
// moved by how much. Both versions are computed by the labor engine as they stand.

enum class RecordChangeKind { Added, Removed, Changed };

// One field of a record in words: "Labor", "0.01 h" -> "0.012 h". An added record lists what it
// holds with an empty before; a removed one with an empty after.
struct FieldChange {
    QString field;
    QString before;
    QString after;
};

struct RecordChange {
    // "resource", "process", "tmu", "labor", "factor", "part", "slot" or "line"
    QString kind;
    // The record's id (the after version's, else the before's); for a route slot, its part's.
    QString id;
    QString name; // in words: "Weld / Screw / M4", "P-100  (Rev B): Weld under Cell 1"
    RecordChangeKind change = RecordChangeKind::Changed;
    std::vector<FieldChange> fields;
    // The moved parts that use the record, in either version (indexes into
    // ProjectComparison::parts).
    std::vector<int> parts;

    // "Labor: 0.01 h; Unit: PIEZA": the fields' before (or after) values, for one line of a table.
    QString before_text() const;
    QString after_text() const;
};

// "added", "removed", "changed"; and the kind in words ("labor record", "route slot").
QString change_name(RecordChangeKind change);
QString record_kind_label(const QString &kind);

// One figure before and after, its difference and that difference in per cent of before (none
// when before is 0 and after is not: the figure is new).
struct FigureChange {
    double before = 0.0;
    double after = 0.0;
    double delta() const { return after - before; }
    std::optional<double> percent() const;
};

struct StandardChange {
    FigureChange proceso; // man-hours per piece
    FigureChange setup; // man-hours per lot
    FigureChange rate; // pieces per hour
    StandardChange() = default;
    StandardChange(const StandardTotals &before, const StandardTotals &after);
    // The largest change in per cent among the three, to six decimals; a figure that is new
    // counts as infinite.
    double size_percent() const;
    bool moved() const;
};

// A route slot of a moved part whose figures moved (it may be on one route only).
struct SlotStandardChange {
    QString area_id;
    QString recurso_key;
    QString process; // the process's name
    QString resource; // the resource's name, or "(No Resource)"
    QString name; // "Weld under Cell 1", "Pack (No Resource)"
    StandardChange figures;
};

struct PartStandardChange {
    QString numero;
    QString revision;
    QString label;
    QString familia; // the after version's
    StandardChange total;
    std::vector<SlotStandardChange> slot_figures; // in the after version's engine order, then slots gone
};

struct ProjectComparison {
    std::vector<RecordChange> records;
    // The common parts whose standard moved, the largest change first.
    std::vector<PartStandardChange> parts;
    int common_parts = 0; // parts found in both versions, by id or by number and revision

    bool same() const { return records.empty() && parts.empty(); }
    // What the comparison says before any table: that nothing differs, or that the projects share
    // no part and only their records were compared; empty otherwise.
    QString note() const;
};

// "2 changed, 1 added, 0 removed": the records in words.
QString record_counts_text(const ProjectComparison &comparison);

ProjectComparison compare_projects(const DataStore &before, const DataStore &after);

// A figure as the comparison shows it in text: fixed decimals, "—" when 0 and the change
// with its sign ("+0.0012"), the per cent with two decimals ("+9.09 %", "new").
QString figure_text(double v, int decimals);
QString delta_text(double v, int decimals);
QString percent_text(const std::optional<double> &pct);

} // namespace tmu
