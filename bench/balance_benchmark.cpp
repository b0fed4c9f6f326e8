// The balancer on the field's 1993 benchmark sets: 269 SALBP-1 instances (file and cycle) and
// 302 SALBP-2 instances (file and number of stations), read from a folder of the 25 .IN2 files:
//   balance_benchmark DIR [--time-limit S] [--only FILE] [--every] [--alb-dir DIR2 --alb-limit S]
// Prints one line per instance that is not proven within the limit (with --every, one line per
// instance with its time and nodes), then the counts proven, the median and the largest time per
// set. --only FILE (such as WEE-MAG) runs that file's instances alone. With --alb-dir it also balances every
// .alb file there (by its own cycle time) and reports the share proven within --alb-limit.
#include "balance/balance.h"
#include "balance/instance_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace tmu::balance;

namespace {

// One benchmark file and the cycle times it is solved at, each pair being one instance. The name
// has no extension: main adds .IN2 to read it and compares it as it stands with --only.
struct Set1 {
    const char *file;
    std::vector<int> cycles;
};

const std::vector<Set1> salbp1 = {
    { "BOWMAN8", { 20 } },
    { "BUXEY", { 27, 30, 33, 36, 41, 47, 54 } },
    { "GUNTHER", { 41, 44, 49, 54, 61, 69, 81 } },
    { "HESKIA", { 138, 205, 216, 256, 324, 342 } },
    { "JACKSON", { 7, 9, 10, 13, 14, 21 } },
    { "JAESCHKE", { 6, 7, 8, 10, 18 } },
    { "HAHN", { 2004, 2338, 2806, 3507, 4676 } },
    { "KILBRID", { 56, 57, 62, 69, 79, 92, 110, 111, 138, 184 } },
    { "LUTZ1", { 1414, 1572, 1768, 2020, 2357, 2828 } },
    { "LUTZ2", { 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21 } },
    { "LUTZ3", { 75, 79, 83, 87, 92, 97, 103, 110, 118, 127, 137, 150 } },
    { "MANSOOR", { 48, 62, 94 } },
    { "MERTENS", { 6, 7, 8, 10, 15, 18 } },
    { "MITCHELL", { 14, 15, 21, 26, 35, 39 } },
    { "ROSZIEG", { 14, 16, 18, 21, 25, 32 } },
    { "SAWYER30", { 25, 27, 30, 33, 36, 41, 47, 54, 75 } },
    { "TONGE70", { 160, 168, 176, 185, 195, 207, 220, 234, 251, 270, 293, 320, 364, 410, 468, 527 } },
    { "WARNECKE", { 54, 56, 58, 60, 62, 65, 68, 71, 74, 78, 82, 86, 92, 97, 104, 111 } },
    { "WEE-MAG",
        { 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 45, 46, 47, 49, 50, 52, 54, 56 } },
    { "SCHOLL",
        { 1394, 1422, 1452, 1483, 1515, 1548, 1584, 1620, 1659, 1699, 1742, 1787, 1834, 1883, 1935, 1991,
            2049, 2111, 2177, 2247, 2322, 2402, 2488, 2580, 2680, 2787 } },
    { "ARC83",
        { 3786, 3985, 4206, 4454, 4732, 5048, 5408, 5824, 5853, 6309, 6842, 6883, 7571, 8412, 8898, 10816 } },
    { "ARC111",
        { 5755, 5785, 6016, 6267, 6540, 6837, 7162, 7520, 7916, 8356, 8847, 9400, 10027, 10743, 11378, 11570,
            17067 } },
    { "BARTHOLD", { 403, 434, 470, 513, 564, 626, 705, 805 } },
    { "BARTHOL2",
        { 84, 85, 87, 89, 91, 93, 95, 97, 99, 101, 104, 106, 109, 112, 115, 118, 121, 125, 129, 133, 137, 142,
            146, 152, 157, 163, 170 } },
    { "MUKHERJE", { 176, 183, 192, 201, 211, 222, 234, 248, 263, 281, 301, 324, 351 } },
};

// A range of station counts with both ends included, so 7 to 14 stands for eight instances.
struct Set2 {
    const char *file;
    int from, to;
};

const std::vector<Set2> salbp2 = {
    { "BUXEY", 7, 14 },
    { "GUNTHER", 6, 15 },
    { "KILBRID", 3, 11 },
    { "LUTZ1", 8, 12 },
    { "LUTZ2", 9, 28 },
    { "SAWYER30", 7, 14 },
    { "TONGE70", 3, 25 },
    { "ARC83", 3, 22 },
    { "ARC111", 3, 27 },
    { "HAHN", 3, 10 },
    { "WARNECKE", 3, 29 },
    { "WEE-MAG", 3, 30 },
    { "LUTZ3", 3, 23 },
    { "MUKHERJE", 3, 26 },
    { "BARTHOLD", 3, 15 },
    { "BARTHOL2", 27, 51 },
    { "SCHOLL", 25, 52 },
};

// Returns the whole file as one string. A file that cannot be opened gives an empty string and no
// error here, so it is left to read_instance to judge the text.
std::string slurp(const std::filesystem::path &p)
{
    // Binary mode hands the bytes over unchanged, line ends included.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Running totals for one set. add() appends one time per run, so seconds holds as many entries as
// count. It sees only the result and not the problem, so the caller checks the assignment and
// raises invalid itself.
struct Tally {
    int count = 0, proven = 0, invalid = 0;
    std::vector<double> seconds;
    void add(const Result &r, double s)
    {
        ++count;
        // The flag adds 1 when the result is proven optimal and 0 otherwise.
        proven += r.optimal;
        seconds.push_back(s);
    }
    void print(const char *name) const
    {
        // Sorting a copy lets print() stay const and leaves the times in run order.
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        // An odd count takes the middle time, an even one the mean of the two middle ones: for 1,
        // 2, 4 and 9 the size is 4, so s[1] and s[2] give 3. An empty set gives 0, since indexing
        // it would be out of range.
        const double median
            = s.empty() ? 0 : (s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2);
        std::printf("%s: %d of %d proven optimal, %d invalid; median %.2f ms, largest %.1f ms\n", name,
            proven, count, invalid, median * 1e3, s.empty() ? 0 : s.back() * 1e3);
    }
};

// Seconds on a clock that never runs backwards. Its starting point is arbitrary, so only the
// difference of two calls means anything.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Exit status: 2 without a folder, 1 when a benchmark file cannot be read or a result in the two
// benchmark sets is invalid, otherwise 0. An instance that is merely not proven in time does not
// change it.
int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr,
            "usage: balance_benchmark DIR [--time-limit S] [--only FILE] [--every] [--alb-dir DIR2 "
            "--alb-limit S]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    double limit = 1, alb_limit = 10;
    std::string alb_dir, only;
    bool every = false;
    for (int i = 2; i < argc; ++i) {
        // True when another argument follows, which keeps each argv[++i] below within bounds.
        const bool valued = i + 1 < argc;
        if (!std::strcmp(argv[i], "--every"))
            every = true;
        else if (valued && !std::strcmp(argv[i], "--time-limit"))
            limit = std::atof(argv[++i]);
        else if (valued && !std::strcmp(argv[i], "--only"))
            only = argv[++i];
        else if (valued && !std::strcmp(argv[i], "--alb-dir"))
            alb_dir = argv[++i];
        else if (valued && !std::strcmp(argv[i], "--alb-limit"))
            alb_limit = std::atof(argv[++i]);
    }
    // Problems already read, by file name. Map elements stay where they are when others are
    // inserted, so the pointers handed out below remain valid.
    std::map<std::string, Problem> problems;
    // Reads a problem on first use and returns the stored one afterwards, so a file in both sets,
    // such as BUXEY, is read once. Returns null after printing the reader's error.
    const auto problem = [&](const std::string &name) -> const Problem * {
        auto it = problems.find(name);
        if (it != problems.end())
            return &it->second;
        const ReadResult r = read_instance(slurp(dir / (name + ".IN2")));
        if (!r.error.empty()) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), r.error.c_str());
            return nullptr;
        }
        return &(problems[name] = r.instance.problem);
    };
    Options o;
    // The limit applies to each solve, not to the whole run.
    o.time_limit_seconds = limit;
    Tally one, two;
    for (const auto &s : salbp1) {
        if (!only.empty() && only != s.file)
            continue;
        const Problem *p = problem(s.file);
        if (!p)
            return 1;
        for (int c : s.cycles) {
            const double t0 = now();
            const Result r = fewest_stations(*p, c, o);
            const double t = now() - t0;
            // Added before the check, so an invalid result still counts as a run and its time
            // enters the median.
            one.add(r, t);
            // The solver's own claim is not enough: the stations are checked again against the
            // problem and cycle time, outside the timed span. A non-empty answer from the check
            // marks the result invalid.
            if (!r.ok() || !check_assignment(*p, r.stations, c).empty()) {
                ++one.invalid;
                std::printf("SALBP-1 %s c=%d: %s\n", s.file, c, r.error.c_str());
            } else if (!r.optimal) {
                std::printf("SALBP-1 %s c=%d: %d stations, bound %d, not proven in %.2f s\n", s.file, c,
                    r.station_count(), r.lower_bound_stations, t);
            } else if (every) {
                std::printf("SALBP-1 %s c=%d: %d stations in %.2f ms, %llu nodes\n", s.file, c,
                    r.station_count(), t * 1e3, (unsigned long long)r.nodes);
            }
        }
    }
    for (const auto &s : salbp2) {
        if (!only.empty() && only != s.file)
            continue;
        const Problem *p = problem(s.file);
        if (!p)
            return 1;
        for (int m = s.from; m <= s.to; ++m) {
            const double t0 = now();
            const Result r = shortest_cycle(*p, m, o);
            const double t = now() - t0;
            two.add(r, t);
            // Checked at the cycle time the solver returned, since here that is the answer. Using
            // fewer than m stations is accepted, more is not.
            if (!r.ok() || !check_assignment(*p, r.stations, r.cycle).empty() || r.station_count() > m) {
                ++two.invalid;
                std::printf("SALBP-2 %s m=%d: %s\n", s.file, m, r.error.c_str());
            } else if (!r.optimal) {
                std::printf("SALBP-2 %s m=%d: cycle %g, bound %g, not proven in %.2f s\n", s.file, m, r.cycle,
                    r.lower_bound_cycle, t);
            } else if (every) {
                std::printf("SALBP-2 %s m=%d: cycle %g in %.2f ms, %llu nodes\n", s.file, m, r.cycle, t * 1e3,
                    (unsigned long long)r.nodes);
            }
        }
    }
    // The title is fixed, while the counts are of what ran: with --only WEE-MAG this line reports
    // 24 instances and the next 28.
    one.print("SALBP-1 (1993, 269)");
    two.print("SALBP-2 (1993, 302)");
    if (!alb_dir.empty()) {
        Options ao;
        ao.time_limit_seconds = alb_limit;
        Tally alb;
        std::vector<std::filesystem::path> files;
        for (const auto &e : std::filesystem::directory_iterator(alb_dir))
            if (e.path().extension() == ".alb")
                files.push_back(e.path());
        // Directory iteration has no set order; sorting makes the order of runs repeatable.
        std::sort(files.begin(), files.end());
        for (const auto &f : files) {
            const ReadResult rr = read_instance(slurp(f));
            // Unlike a benchmark file, an .alb file that fails to read or has no cycle time is
            // reported and skipped, and stays out of the tally. The test also guards the
            // dereference of the cycle below.
            if (!rr.error.empty() || !rr.instance.cycle) {
                std::printf(
                    "%s: %s\n", f.filename().c_str(), rr.error.empty() ? "no cycle time" : rr.error.c_str());
                continue;
            }
            const double t0 = now();
            const Result r = fewest_stations(rr.instance.problem, *rr.instance.cycle, ao);
            alb.add(r, now() - t0);
            if (!r.ok() || !check_assignment(rr.instance.problem, r.stations, *rr.instance.cycle).empty())
                ++alb.invalid;
        }
        alb.print(("SALBP-1 (" + alb_dir + ")").c_str());
    }
    // The sum is taken before the conditional, so an invalid result in either benchmark set gives
    // 1. Invalid .alb results show only in their printed line.
    return one.invalid + two.invalid ? 1 : 0;
}
