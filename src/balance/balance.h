#pragma once
// The exact line balancer: the fewest stations for a cycle time, or the shortest cycle for a
// number of stations, under precedence and zoning. Plain C++ (no Qt), so that the view, the
// command line and the benchmarks share one engine and can run it on any thread.
//
// Times are seconds as doubles. The search itself runs on integers: when every time is a whole
// multiple of 10^-k seconds for some k <= 6 the times are scaled by 10^k exactly; otherwise each
// time is rounded up to the next microsecond, so that whatever the search accepts also holds for
// the true times (an answer is then optimal on that microsecond grid). Every returned assignment
// is checked against the true times with check_assignment() before it is returned.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tmu::balance {

// Tasks are numbered 0 .. times.size()-1 here; readers and callers map their own numbers.
struct Problem {
    std::vector<double> times; // seconds, each > 0 and finite
    std::vector<std::pair<int, int>> precedence; // (before, after)
    std::vector<std::pair<int, int>> together; // must share a station
    std::vector<std::pair<int, int>> apart; // must never share a station
};

using Stations = std::vector<std::vector<int>>; // the tasks of each station, in a feasible order

struct Progress {
    double lower_bound = 0; // stations (SALBP-1) or cycle (SALBP-2)
    double upper_bound = 0; // the best found so far, same unit
    double seconds = 0;
    std::uint64_t nodes = 0;
};

struct Options {
    double time_limit_seconds = 10;
    const std::atomic<bool> *cancel = nullptr; // set from any thread to stop soon
    // Called from the balancing thread, at most about ten times a second and on each new bound.
    std::function<void(const Progress &)> progress;
    std::size_t memory_limit_bytes = std::size_t(512) << 20; // for the remembered task sets
};

struct Result {
    std::string error; // empty on success; a sentence naming the problem otherwise
    Stations stations; // empty when error is set
    double cycle = 0; // the cycle the assignment is measured against: given, or its largest load
    int lower_bound_stations = 0; // SALBP-1: proven lower bound on the number of stations
    double lower_bound_cycle = 0; // SALBP-2: proven lower bound on the cycle
    bool optimal = false; // the bound meets the answer
    // The search ended before meeting its bound: the time limit, the cancel flag, its memory, or
    // a line beyond the exact search's size (over 5,000 blocks or 1,000 stations), where the
    // priority rules' answer comes back with its bounds.
    bool stopped = false;
    double seconds = 0;
    std::uint64_t nodes = 0;

    bool ok() const { return error.empty(); }
    int station_count() const { return int(stations.size()); }
};

// The fewest stations whose loads each stay within cycle (seconds).
Result fewest_stations(const Problem &problem, double cycle, const Options &options = {});

// The shortest cycle with at most station_count stations (unused stations are left out of
// Result::stations; Result::cycle is the largest station load).
Result shortest_cycle(const Problem &problem, int station_count, const Options &options = {});

// What is wrong with the problem itself (times, task numbers, a precedence cycle naming its
// tasks, contradictory zoning); empty when it can be balanced. Task numbers in texts are shown
// from first_number (1 for the field's files), or by name where names holds one per task.
std::string check_problem(
    const Problem &problem, int first_number = 1, const std::vector<std::string> *names = nullptr);

// An independent check of an assignment: every task exactly once, precedence respected between
// and inside stations (in the listed order), no station above cycle, zoning kept. Empty when
// valid; otherwise the first fault found.
std::string check_assignment(
    const Problem &problem, const Stations &stations, double cycle, int first_number = 1);

} // namespace tmu::balance
