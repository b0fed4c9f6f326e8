// The fast reader's single pass, with a large parts list read in runs on several threads.
//
// A large project is mostly its parts list. When the processes came before it (so parts are
// resolved as they are read), the list is cut into runs at element boundaries and the runs are
// read at the same time, each by its own reader and loader. A cut is only a guess: the run before
// it must arrive at exactly that byte, between two elements of the list, for the runs to be
// joined, so the result is the one reading from the start would give. Anything else (a run that
// refuses, a cut that is not where the run before it arrives, a part that fails, a thread or
// allocation failure) throws all of it away and the file is read again by one reader, which gives
// the outcome and words the fault.
#include "project_fast_reader.h"
#include "project_reader_impl.h"

#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace tmu {

using namespace project_detail;

namespace {

    int parallel_threads(const ProjectReadOptions &options)
    {
        if (options.parallel_threads > 0)
            return options.parallel_threads;
        return worker_threads(8);
    }

    // The first byte of the element after the first `sep` ("}," blanks "{") at or after `from`.
    const char *next_element(const char *from, const char *e, std::string_view sep)
    {
        for (const char *p = from; std::size_t(e - p) >= sep.size(); ++p) {
            p = static_cast<const char *>(std::memchr(p, '}', std::size_t(e - p)));
            if (!p || std::size_t(e - p) < sep.size())
                return nullptr;
            if (std::memcmp(p, sep.data(), sep.size()) == 0)
                return p + sep.size() - 1;
        }
        return nullptr;
    }

    struct Run {
        FastReader::Stop stop = FastReader::Stop::Refused;
        const char *end = nullptr;
        bool parts_failed = false;
        std::vector<NumeroParte> partes;
    };

    // One run of the parts list, from the element at `from` to the cut (nullptr: the list's end).
    void read_run(const std::vector<Area> &prior, const QHash<QString, const Area *> &by_id, const char *text,
        std::size_t size, const char *from, const char *cut, Run &run) noexcept
    {
        try {
            Loader loader(prior, by_id);
            FastReader reader(text, size);
            reader.start_in_list(from, cut);
            run.stop = reader.parse(loader);
            run.end = reader.pos();
            run.parts_failed = loader.parts_failed();
            if (run.stop == FastReader::Stop::AtCut || run.stop == FastReader::Stop::AtEnd)
                run.partes = std::move(loader.parts());
        } catch (...) {
            run.stop = FastReader::Stop::Refused;
        }
    }

    enum class Parallel { NotTried, Joined, Failed };

    // `reader` has paused just inside the parts list, which `loader` has not read any of. Joined:
    // `loader` holds the whole list's parts and `reader` stands at its closing bracket.
    // NotTried: both are as they were.
    Parallel read_parts_in_parallel(const char *text, std::size_t size, FastReader &reader, Loader &loader,
        const std::vector<Area> &prior, const ProjectReadOptions &options)
    {
        const char *const e = text + size;
        const char *const start = reader.pos();
        const std::size_t span = std::size_t(e - start);
        const std::size_t min_run = std::max<std::size_t>(1, options.parallel_run_bytes);
        const std::size_t threads = std::size_t(parallel_threads(options));
        // More runs than threads, taken in turn: a thread the system holds back delays only its run.
        const std::size_t wanted = std::min<std::size_t>(threads * 3, span / min_run);
        if (wanted < 2 || *start != '{')
            return Parallel::NotTried;
        // Elements are cut where the blanks between them are those before the first one. Only a
        // separator with a line end in it is looked for: a raw line end is never inside a text,
        // so the guesses are not thrown off by texts that hold "}, {".
        const std::string_view lead(reader.opening() + 1, std::size_t(start - reader.opening() - 1));
        if (lead.size() > 64 || lead.find_first_of("\r\n") == std::string_view::npos)
            return Parallel::NotTried;
        std::string sep = "},";
        sep.append(lead);
        sep += '{';
        std::vector<const char *> cuts { start };
        for (std::size_t k = 1; k < wanted; ++k) {
            const char *const c = next_element(std::max(start + span * k / wanted, cuts.back() + 1), e, sep);
            if (!c)
                break;
            cuts.push_back(c);
        }
        const std::size_t runs = cuts.size();
        if (runs < 2)
            return Parallel::NotTried;

        const auto &by_id = loader.processes_by_id();
        std::vector<Run> results(runs);
        // The first run known to end at the list's end: no run after it is ever joined, so those
        // not yet begun are left out (a list followed by long ones has many cuts past its end).
        std::atomic<std::size_t> first_end { runs };
        run_in_parallel(runs, int(threads), [&](std::size_t i) {
            if (i > first_end.load())
                return;
            read_run(prior, by_id, text, size, cuts[i], i + 1 < runs ? cuts[i + 1] : nullptr, results[i]);
            if (results[i].stop == FastReader::Stop::AtEnd) {
                std::size_t seen = first_end.load();
                while (i < seen && !first_end.compare_exchange_weak(seen, i)) { }
            }
        });

        std::size_t last = 0;
        for (;; ++last) {
            const Run &r = results[last];
            if (r.parts_failed || r.stop == FastReader::Stop::Refused)
                return Parallel::Failed;
            if (r.stop == FastReader::Stop::AtEnd)
                break;
            // A run joins the next only by ending on its first byte.
            if (r.stop != FastReader::Stop::AtCut || last + 1 >= runs || r.end != cuts[last + 1])
                return Parallel::Failed;
        }
        try {
            for (std::size_t i = 0; i <= last; ++i)
                loader.add_parts(results[i].partes);
        } catch (...) {
            return Parallel::Failed;
        }
        reader.resume_at_list_end(results[last].end);
        if (options.parts_runs)
            *options.parts_runs = int(last + 1);
        return Parallel::Joined;
    }

} // namespace

namespace project_detail {

    bool read_fast(const char *text, std::size_t size, Proyecto &out, const ProjectReadOptions &options)
    {
        if (options.parts_runs)
            *options.parts_runs = 0;
        if (size >= options.parallel_file_bytes && parallel_threads(options) > 1) {
            std::unique_ptr<Loader> loader;
            FastReader reader(text, size);
            FastReader::Stop s = FastReader::Stop::Refused;
            Parallel p = Parallel::Failed;
            // Running short of memory while reading in runs is only a reason to read with one reader.
            try {
                loader = std::make_unique<Loader>(out.areas, true);
                loader->pause_at_parts();
                s = reader.parse(*loader);
                p = Parallel::NotTried;
                if (s == FastReader::Stop::Paused) {
                    p = read_parts_in_parallel(text, size, reader, *loader, out.areas, options);
                    if (p != Parallel::Failed)
                        s = reader.parse(*loader);
                }
            } catch (const std::bad_alloc &) {
                p = Parallel::Failed;
            }
            if (p != Parallel::Failed) {
                if (s != FastReader::Stop::Done)
                    return false;
                loader->finish(out);
                return true;
            }
            if (options.parts_runs)
                *options.parts_runs = -1;
        }
        Loader loader(out.areas, true);
        FastReader reader(text, size);
        if (reader.parse(loader) != FastReader::Stop::Done)
            return false;
        loader.finish(out);
        return true;
    }

} // namespace project_detail

} // namespace tmu
