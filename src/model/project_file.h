#pragma once

#include "atomic_write.h"
#include "records.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QString>

#include <cstddef>

namespace tmu {

// The project document as the file holds it.
QByteArray write_project_json(const Proyecto &p);

// The same text in pieces that follow one another, for writing without joining them: a large
// project's parts are written on several threads, a range each.
QByteArrayList write_project_pieces(const Proyecto &p);

// write_project_pieces with the parts in `ranges` ranges of equal counts (1: on the calling
// thread alone, 0: as many as pay for their threads). For tests.
QByteArrayList _write_project_pieces(const Proyecto &p, int ranges);

// The empty project file: the five arrays, no "pt_migrated".
QByteArray empty_project_json();

// Project files beyond this size are refused before they are read: the largest
// real projects are tens of megabytes, and the records take several times the
// file's size in memory.
constexpr qint64 kMaxProjectFileSize = qint64(1) << 30;

// Reads the project file at path into `out`, as read_project_json does, after
// refusing folders, devices, pipes and files beyond kMaxProjectFileSize, and a file that
// changed while it was read. Throws LoadError (an allocation failure included).
void read_project_file(const QString &path, Proyecto &out);

// Lets read_project_file map large files instead of copying them into memory: faster, for programs
// that only read a file and end (tmu-cli). A mapped file that another program cuts short is caught
// with a handler of bus errors, which the application has no need to install: off by default.
void _map_project_files(bool on);

// A JSON number's text as the project's number: integers that fit 64 bits stay
// integers, anything else is the correctly rounded double (beyond the range of
// doubles: infinity or zero of the number's sign).
Num json_number_from_text(const char *text, std::size_t length);

// Reads a project document. Records are appended to `out` as they are read,
// so on failure `out` holds what came before it. Throws LoadError.
void read_project_json(const QByteArray &bytes, Proyecto &out);

// read_project_json by the fully checked path alone (the byte scan, then the event reader), which
// words every fault; the fast reader hands over to it whenever it is unsure. For tests.
void _read_project_json_checked(const QByteArray &bytes, Proyecto &out);

// Occurrences of (process id, variant) among the labor records of one load.
using LaborCounter = QHash<std::pair<QString, QString>, int>;

// Attaches a labor record read without its TMU name or id to a TMU of its
// process: by its id when it has one, else the n-th nameless record of a
// variant to the n-th TMU listing it (cyclically), else by name.
void _attach_labor_record(TiempoCiclo &t, const Area *area, LaborCounter &counter);

// Old files stored the process tolerance as a fraction.
Num _migrate_pt(const Num &v);

} // namespace tmu
