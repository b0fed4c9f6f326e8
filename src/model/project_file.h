#pragma once

#include "atomic_write.h"
#include "errors.h"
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

namespace detail {
    // write_project_pieces with the parts in `ranges` ranges of equal counts (1: on the calling
    // thread alone, 0: as many as pay for their threads). For tests.
    QByteArrayList write_project_pieces(const Proyecto &p, int ranges);
} // namespace detail

// One record as the project file writes it, on one line: the file's element of its list, for
// keeping records one by one (a team project's server). read_project_json takes them back inside
// a document of their list.
QByteArray record_json(const Area &a);
QByteArray record_json(const NumeroParte &p);
QByteArray record_json(const Factor &f);
QByteArray record_json(const TiempoCiclo &t);
QByteArray record_json(const Recurso &r);
QByteArray record_json(const Linea &l);
// The "rutas_erp" member's value.
QByteArray record_json(const RutasErp &s);

// The empty project file: the five arrays, no "pt_migrated".
QByteArray empty_project_json();

// Project files beyond this size are refused before they are read: the largest
// real projects are tens of megabytes, and the records take several times the
// file's size in memory.
constexpr qint64 kMaxProjectFileSize = qint64(1) << 30;

// How a project file is read. Every way gives the same records and refuses the same text in the
// same words; tests, benchmarks and the fuzzer hold the ways against each other.
struct ProjectReadOptions {
    // Text as the program writes it goes through a quick single pass, which hands over to the
    // fully checked path (the byte scan, then the event reader) whenever it is unsure; off reads
    // everything the checked way, which words every fault.
    bool fast_reader = true;
    // The parts list of a file of at least this size is read in several threads, in runs of at
    // least parallel_run_bytes, on up to parallel_threads (0: the machine's, at most 8). Tests and
    // the fuzzer lower the sizes to reach it with small inputs.
    std::size_t parallel_file_bytes = std::size_t(1) << 20;
    std::size_t parallel_run_bytes = std::size_t(256) << 10;
    int parallel_threads = 0;
    // read_project_file maps a large file instead of copying it into memory: faster, for programs
    // that only read a file and end (tmu-cli). A mapped file that another program cuts short is
    // caught with a handler of bus errors, which the application has no need to install.
    bool map_file = false;
    // For tests: called once the file is open and its size taken (and mapped, where it is), before
    // its bytes are read, so that a test can change the file at that moment.
    void (*after_open)(const QString &path) = nullptr;
    // For tests: told how the parts list was read, also when the reading fails: 0 not in several
    // threads, -1 tried and thrown away (one reader then read the file), else the number of runs
    // joined.
    int *parts_runs = nullptr;
};

// Reads the project file at path into `out`, as read_project_json does, after
// refusing folders, devices, pipes and files beyond kMaxProjectFileSize, and a file that
// changed while it was read. Throws LoadError (an allocation failure included).
void read_project_file(const QString &path, Proyecto &out, const ProjectReadOptions &options = {});
// The refusal of a project path where no file is.
FileNotFoundError project_file_missing(const QString &path);

// A JSON number's text as the project's number: integers that fit 64 bits stay
// integers, anything else is the correctly rounded double (beyond the range of
// doubles: infinity or zero of the number's sign).
Num json_number_from_text(const char *text, std::size_t length);

// Reads a project document. Records are appended to `out` as they are read,
// so on failure `out` holds what came before it. Throws LoadError.
void read_project_json(const QByteArray &bytes, Proyecto &out, const ProjectReadOptions &options = {});

// Occurrences of (process id, variant) among the labor records of one load.
using LaborCounter = QHash<std::pair<QString, QString>, int>;

namespace detail {
    // Attaches a labor record read without its TMU name or id to a TMU of its
    // process: by its id when it has one, else the n-th nameless record of a
    // variant to the n-th TMU listing it (cyclically), else by name.
    void attach_labor_record(TiempoCiclo &t, const Area *area, LaborCounter &counter);

    // Old files stored the process tolerance as a fraction.
    Num migrate_pt(const Num &v);
} // namespace detail

} // namespace tmu
