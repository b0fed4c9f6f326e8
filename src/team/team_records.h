#pragma once

#include "document/shared_project.h"
#include "team/pg.h"

#include "model/records.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// A project's records as the server keeps them: one row per record of each list, its text as the
// project file writes it, its label for the texts that name it, and its key in the list's order.
namespace tmu::team {

// The lists in the order the project file writes them. The routing export's settings are a list
// of their own that holds at most one record, under routing_settings_id(): its own version, its
// journal lines and its check, as any record has; the document writes the record as the member's
// value, not as an array.
const std::array<RecordKind, 7> &record_kinds();
// The list's name in the project file ("areas", …).
const char *member_name(RecordKind kind);
std::optional<RecordKind> kind_of_member(const QString &name);
// What a text calls a record of the kind ("Process", "Part", …).
QString kind_word(RecordKind kind);
// The kind as the journal's lines write it ("process", "part", …).
QString kind_key(RecordKind kind);

// The keys of a list written whole: far apart, so insertions fit between them for long.
constexpr double kKeyStep = 1024.0;

struct RecordRow {
    QString rid;
    QByteArray body;
    QString label;
    double pos = 0;
    // What no other record of the list may share (a part's number and revision, a process's or
    // resource's or line's name, a labor record's TMU variant), folded as the document compares them;
    // empty for a factor.
    QString ukey;
};
using RecordRows = std::vector<RecordRow>;

// Every record of kind in p, keyed in order.
RecordRows record_rows(const Proyecto &p, RecordKind kind);
// The record id of kind at index `at` of p's list: its text and label.
RecordRow record_row(const Proyecto &p, RecordKind kind, std::size_t at);
// The index of record id in p's list of kind, or -1.
int record_index(const Proyecto &p, RecordKind kind, const QString &id);
// The id of the record at index `at` of p's list of kind.
const QString &record_id(const Proyecto &p, RecordKind kind, std::size_t at);
std::size_t record_count(const Proyecto &p, RecordKind kind);
// For a part, its number (the journal's lines are filtered by it); empty for other kinds.
QString part_number_of(const Proyecto &p, RecordKind kind, std::size_t at);

// The records the record at index `at` of p's list of kind refers to: a part's processes and the
// resources of its slots, a factor's processes, a labor record's process, a process's resources,
// a line's parts and the processes of its tasks.
std::vector<std::pair<RecordKind, QString>> references(const Proyecto &p, RecordKind kind, std::size_t at);

// Reads record texts of kind back, each checked to be a record of that kind with the id given;
// throws TeamError on anything else.
std::vector<SharedRecord> read_bodies(RecordKind kind, const QStringList &rids, const QByteArrayList &bodies);

// Writes rows of one list into the server's records of project_id as they are (a push).
void insert_records(const PgConnection &c, const QString &project_id, int member_pos, const RecordRows &rows);

// A key's text that the server reads back to the same double.
QString key_text(double pos);

} // namespace tmu::team
