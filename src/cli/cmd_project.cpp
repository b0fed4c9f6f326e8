// check, resave, standards: the project file and the engine.
#include "commands.h"

#include "calculations.h"
#include "data_store.h"
#include "json_writer.h"
#include "project_file.h"
#include "project_lock.h"

#include <QFileInfo>

#include <algorithm>

#if defined(__GLIBC__) && __has_include(<malloc.h>)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tmu::cli {

// A store the process ends with, still reachable at exit (so not reported as a leak).
const DataStore *kept_at_exit = nullptr;

namespace {

    // A large project's records are tens of megabytes in small pieces. Faulting that memory in
    // 4 KiB at a time costs about as much as reading the file, so the heap takes the room for
    // them in one step, in huge pages where the system offers them. Nothing depends on it: where
    // it is not available the heap grows as usual.
    void reserve_heap_for(const QString &path)
    {
#if defined(__GLIBC__) && defined(M_TOP_PAD) && defined(MADV_HUGEPAGE)
        constexpr qint64 kHuge = qint64(2) << 20;
        const qint64 size = QFileInfo(path).size();
        if (size < 4 * kHuge || size > kMaxProjectFileSize)
            return;
        // About what the records take; mallopt takes an int.
        const qint64 room = std::min<qint64>((size * 3 + kHuge - 1) / kHuge * kHuge, qint64(1) << 30);
        // Kept once taken: the process ends after the command.
        if (mallopt(M_TRIM_THRESHOLD, int(room)) != 1 || mallopt(M_TOP_PAD, int(room)) != 1)
            return;
        auto *const before = static_cast<char *>(sbrk(0));
        // Below the size malloc maps on its own, above what the young heap has left: it grows it.
        void *volatile probe = malloc(120 * 1024); // volatile: the pair must not be left out
        free(probe);
        auto *const after = static_cast<char *>(sbrk(0));
        if (before == reinterpret_cast<char *>(-1) || after <= before)
            return;
        const auto start = (reinterpret_cast<std::uintptr_t>(before) + kHuge - 1) / kHuge * kHuge;
        const auto end = reinterpret_cast<std::uintptr_t>(after) / kHuge * kHuge;
        if (end > start)
            madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
        Q_UNUSED(path);
#endif
    }

    // The process ends right after the command: freeing a large project record by record
    // would only add to its time, so the store is left to the system.
    const DataStore &load_for_exit(const QString &path)
    {
        reserve_heap_for(path);
        _map_project_files(true); // the command only reads, and ends soon after

        kept_at_exit = new DataStore(path, true);
        return *kept_at_exit;
    }

    // The lock of a project that resave writes whole, held while the returned access lives. A
    // target that is read-only or that the program has open elsewhere is refused, in the words
    // of the imports' refusal.
    ProjectAccess lock_for_writing(const QString &path)
    {
        ProjectAccess access = open_project_access(path);
        if (access.read_only)
            throw WriteError(access.refusal + QStringLiteral(" Nothing was changed."));
        return access;
    }

    int cmd_check(const QStringList &args)
    {
        if (args.size() != 1)
            return usage_error();
        try {
            const DataStore &store = load_for_exit(args[0]);
            out(QStringLiteral("processes=%1 parts=%2 factors=%3 labor_records=%4 resources=%5\n")
                    .arg(store.areas().size())
                    .arg(store.partes().size())
                    .arg(store.factores().size())
                    .arg(store.tiempos_ciclo().size())
                    .arg(store.recursos().size())
                    .toUtf8());
            return 0;
        } catch (const TmuError &e) {
            return fail(e.text());
        }
    }

    int cmd_resave(const QStringList &args)
    {
        if (args.size() != 2)
            return usage_error();
        try {
            // Taken first: a target that may not be written is refused before the source is read.
            const ProjectAccess target = lock_for_writing(args[1]);
            const DataStore &store = load_for_exit(args[0]);
            atomic_write_file(args[1], write_project_pieces(store.proyecto()));
            return 0;
        } catch (const TmuError &e) {
            return fail(e.text());
        }
    }

    int cmd_standards(const QStringList &args)
    {
        if (args.size() != 1)
            return usage_error();
        try {
            const DataStore store(args[0], true);
            const EngineContext ctx(store);
            JsonWriter w(JsonWriter::Style { 2, "\n", false });
            w.begin_array();
            for (const auto &p : store.partes()) {
                w.begin_object();
                w.member("id", p.id);
                w.member("label", parte_key_label(p));
                w.key("slots");
                w.begin_array();
                for (const auto &[key, r] : calcular_estandar_parte(p, ctx)) {
                    w.begin_object();
                    w.member("area_id", key.first);
                    w.member("area", r.area->nombre);
                    w.member("recurso_key", r.recurso_key);
                    w.member("labor_base", r.labor_base);
                    w.member("labor_proceso", r.labor_proceso);
                    w.member("labor_setup", r.labor_setup);
                    w.member("labor_final", r.labor_final);
                    w.member("rate", r.rate);
                    w.end_object();
                }
                w.end_array();
                w.end_object();
            }
            w.end_array();
            out(w.bytes() + "\n");
            return 0;
        } catch (const TmuError &e) {
            return fail(e.text());
        }
    }

    const Registrar check_reg(
        "check", "check FILE", "load FILE strictly and print its record counts", cmd_check);
    const Registrar resave_reg(
        "resave", "resave IN OUT", "load IN strictly and write it to OUT as the autosave does", cmd_resave);
    const Registrar standards_reg(
        "standards", "standards FILE", "print the labor standards of every part as JSON", cmd_standards);

} // namespace
} // namespace tmu::cli
