// The line balancer: known optima, brute force on small graphs, stopping, and bad input.
#include "balance/balance.h"
#include "balance/instance_reader.h"

#include <QFile>
#include <QTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <thread>

using namespace tmu::balance;

namespace {

// The helper returns a value, so the QVERIFY macros, which leave a function with a plain return,
// cannot be used in it. A fixture that cannot be opened or parsed therefore ends the whole run
// through qFatal.
Problem read_fixture(const char *name)
{
    QFile f(QStringLiteral(TMU_TEST_DATA "/balance/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("fixture missing: %s", name);
    const ReadResult r = read_instance(f.readAll().toStdString());
    if (!r.error.empty())
        qFatal("fixture unreadable: %s", r.error.c_str());
    return r.instance.problem;
}

// Every station index for every task, by plain recursion: the reference the search must meet.
struct Brute {
    // Held by reference, so the Problem has to outlive the Brute built on it.
    const Problem &p;
    int labels; // station labels 0..labels-1
    // The station of each task, or -1 while the task is not placed. load carries the matching sums
    // of times, and go() changes both together.
    std::vector<int> at;
    std::vector<double> load;
    double cap;
    // Stays infinite, and best_stations stays at the largest int, when no complete assignment
    // exists. Callers recognise an infeasible case by these two values.
    double best = std::numeric_limits<double>::infinity();
    int best_stations = std::numeric_limits<int>::max();

    // Tests a placement against the tasks placed so far and ignores partners still at -1. Nothing
    // slips through, because every pair is looked at from both ends: whichever of its tasks is
    // placed second does the test. This matters as tasks are placed in number order, while a
    // precedence pair may run from a higher number to a lower one.
    bool allowed(int task, int s) const
    {
        if (load[s] + p.times[task] > cap + 1e-9)
            return false;
        // The comparisons are strict, so a task may share a station with its predecessor; only a
        // predecessor in a later station, or a successor in an earlier one, rules the station out.
        for (auto [a, b] : p.precedence)
            if ((b == task && at[a] >= 0 && at[a] > s) || (a == task && at[b] >= 0 && at[b] < s))
                return false;
        for (auto [a, b] : p.together)
            if ((a == task && at[b] >= 0 && at[b] != s) || (b == task && at[a] >= 0 && at[a] != s))
                return false;
        // No test for -1 is needed here, since s is never negative and an unplaced partner cannot
        // equal it.
        for (auto [a, b] : p.apart)
            if ((a == task && at[b] == s) || (b == task && at[a] == s))
                return false;
        return true;
    }
    // Places the task in each allowed station in turn and recurses to the next one. Without
    // pruning that is labels to the power of the task count, up to 8^8 or about 16.8 million
    // leaves for the largest case used below, so the problems have to stay small.
    void go(int task)
    {
        if (task == int(p.times.size())) {
            int used = 0;
            double mx = 0;
            for (int s = 0; s < labels; ++s) {
                // Takes the highest loaded label plus one, so an empty station in the middle is
                // counted: loads 5, 0, 3 give 3. The minimum is still right, because closing the
                // gap breaks no order or zoning rule, and the search also reaches 5, 3, 0, which
                // gives 2.
                if (load[s] > 0)
                    used = s + 1;
                mx = std::max(mx, load[s]);
            }
            // The two minima are kept independently and may come from different assignments, so a
            // caller uses the one that fits the cap and label count it passed.
            best_stations = std::min(best_stations, used);
            best = std::min(best, mx);
            return;
        }
        for (int s = 0; s < labels; ++s)
            if (allowed(task, s)) {
                at[task] = s;
                load[s] += p.times[task];
                go(task + 1);
                // Both changes are undone before the next station is tried. The random times are
                // whole numbers, so the subtraction restores the load exactly and an emptied
                // station is back at 0, which the count of used stations relies on.
                load[s] -= p.times[task];
                at[task] = -1;
            }
    }
    // Construction runs the whole search, so the results can be read as soon as the object exists.
    // Passing the sum of all times as c switches the capacity limit off, since no station can hold
    // more than that.
    Brute(const Problem &problem, int s, double c)
        : p(problem)
        , labels(s)
        , at(problem.times.size(), -1)
        , load(s, 0)
        , cap(c)
    {
        go(0);
    }
};

// Draws from the caller's generator and advances it, so a problem depends on the seed and on
// everything drawn before it.
Problem random_problem(std::mt19937 &rng, int n, bool zoning)
{
    Problem p;
    std::uniform_int_distribution<int> time(1, 9);
    for (int i = 0; i < n; ++i)
        p.times.push_back(time(rng));
    std::bernoulli_distribution edge(0.3);
    // Edges run from a lower to a higher number, which rules out a precedence cycle.
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            if (edge(rng))
                p.precedence.push_back({ a, b });
    // Shuffle the numbers so that the file order is not a topological one.
    std::vector<int> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    // Task i becomes task perm[i], in the times and in the pairs alike. With perm 2, 0, 1 the
    // times 4, 5, 6 become 5, 6, 4 and the edge 0 to 1 becomes 2 to 0, so it still joins the tasks
    // that take 4 and 5.
    std::vector<double> t(n);
    for (int i = 0; i < n; ++i)
        t[perm[i]] = p.times[i];
    p.times = t;
    for (auto &[a, b] : p.precedence)
        a = perm[a], b = perm[b];
    if (zoning) {
        std::uniform_int_distribution<int> task(0, n - 1);
        // The first draw gives a pair that must share a station, the second a pair that must not.
        // A pair of equal numbers is dropped, so either list can stay empty. The pairs may
        // contradict each other or the precedence; matches_brute_force handles that case.
        for (int k = 0; k < 2; ++k) {
            const int a = task(rng), b = task(rng);
            if (a != b)
                (k == 0 ? p.together : p.apart).push_back({ a, b });
        }
    }
    return p;
}

// Even times under a loose order and an odd cycle: the bounds see room for k stations that is
// not there, and only an exhaustive search can tell, which takes far longer than any test.
Problem hard_problem()
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> half(10, 300);
    Problem p;
    for (int i = 0; i < 200; ++i) {
        // Doubling makes every time even, from 20 to 600. hard_cycle depends on this.
        p.times.push_back(2 * half(rng));
        // From task 12 on, every third task gets one predecessor among the ten before it, which
        // leaves most tasks free to move.
        if (i >= 10 && i % 3 == 0)
            p.precedence.push_back({ std::uniform_int_distribution<int>(i - 10, i - 1)(rng), i });
    }
    return p;
}

// Looks for a k whose rounded-up cycle c is odd. Even times can fill an odd station only to c - 1,
// so k stations hold at most k * (c - 1), less than the sum, although k * c covers it. For a sum
// of 1210 and k = 20, c is 61: the total of 1220 seems enough, but the usable 1200 is not.
double hard_cycle(const Problem &p)
{
    const double sum = std::accumulate(p.times.begin(), p.times.end(), 0.0);
    for (int k = 20;; ++k) {
        const double c = std::ceil(sum / k);
        if (std::fmod(c, 2) == 1 && sum > k * (c - 1))
            return c;
    }
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table of rows for
// the test of the same name, which then runs once per row.
class TestBalance : public QObject {
    Q_OBJECT

private slots:
    void known_optima_data()
    {
        QTest::addColumn<double>("cycle");
        QTest::addColumn<int>("stations");
        QTest::newRow("cycle 7") << 7.0 << 8;
        QTest::newRow("cycle 9") << 9.0 << 6;
        QTest::newRow("cycle 10") << 10.0 << 5;
        QTest::newRow("cycle 13") << 13.0 << 4;
        QTest::newRow("cycle 14") << 14.0 << 4;
        QTest::newRow("cycle 21") << 21.0 << 3;
    }
    void known_optima()
    {
        QFETCH(double, cycle);
        QFETCH(int, stations);
        const Problem p = read_fixture("JACKSON.IN2");
        const Result r = fewest_stations(p, cycle);
        QVERIFY2(r.ok(), r.error.c_str());
        QCOMPARE(r.station_count(), stations);
        // Three things must agree: the count is the known one, the search claims a proof, and the
        // lower bound has risen to meet the count. check_assignment then confirms the stations
        // independently, returning an empty string when it finds no fault.
        QVERIFY(r.optimal);
        QCOMPARE(r.lower_bound_stations, stations);
        QCOMPARE(check_assignment(p, r.stations, cycle), std::string());
    }

    // The shortest cycle for m stations is the one at which m stations just suffice.
    void shortest_cycle_agrees_with_fewest_stations()
    {
        const Problem p = read_fixture("JACKSON.IN2");
        // The fixture has 11 tasks, so the loop goes from everything in one station to as many
        // stations as tasks.
        for (int m = 1; m <= 11; ++m) {
            const Result r = shortest_cycle(p, m);
            QVERIFY2(r.ok(), r.error.c_str());
            QVERIFY(r.optimal);
            QCOMPARE(r.lower_bound_cycle, r.cycle);
            // Fewer than m stations are accepted, since a spare station need not shorten the
            // cycle.
            QVERIFY(r.station_count() <= m);
            QCOMPARE(check_assignment(p, r.stations, r.cycle), std::string());
            QVERIFY(fewest_stations(p, r.cycle).station_count() <= m);
            // One time unit less must need more than m stations, or the cycle was not the
            // shortest. A cycle of 7 is left out because task 4 alone takes 7, so a cycle of 6
            // would be an error and not a larger count.
            if (r.cycle > 7)
                QVERIFY2(fewest_stations(p, r.cycle - 1).station_count() > m, qPrintable(QString::number(m)));
        }
    }

    void matches_brute_force_data()
    {
        QTest::addColumn<bool>("zoning");
        QTest::newRow("precedence") << false;
        QTest::newRow("precedence and zoning") << true;
    }
    void matches_brute_force()
    {
        QFETCH(bool, zoning);
        std::mt19937 rng(zoning ? 2024 : 1993);
        for (int round = 0; round < 150; ++round) {
            // Gives 3 to 8 tasks, small enough for the plain recursion.
            const int n = 3 + round % 6;
            const Problem p = random_problem(rng, n, zoning);
            const QByteArray where = "round " + QByteArray::number(round);
            const double longest = *std::max_element(p.times.begin(), p.times.end());
            const double sum = std::accumulate(p.times.begin(), p.times.end(), 0.0);
            // With n labels and the capacity switched off, only precedence and zoning can make
            // this fail, so a failure means the problem has no answer at any cycle.
            const Brute any(p, n, sum);
            if (any.best_stations > n) {
                // Zoning and precedence contradict each other: the balancer must say so.
                QVERIFY2(!check_problem(p).empty(), where);
                continue;
            }
            QVERIFY2(check_problem(p).empty(), where);
            // Drawn between the longest task and the total work, so no single task is too long;
            // only tasks tied into one station can still exceed the cycle. Two such tasks of 5 and
            // 6 do not fit a cycle of 9.
            const double cycle = std::uniform_int_distribution<int>(int(longest), int(sum))(rng);
            const Brute one(p, n, cycle);
            const Result r1 = fewest_stations(p, cycle);
            if (one.best_stations > n) {
                QVERIFY2(!r1.ok(), where); // a group that must share a station exceeds the cycle
            } else {
                QVERIFY2(r1.ok(), (where + " " + r1.error.c_str()).constData());
                QCOMPARE(check_assignment(p, r1.stations, cycle), std::string());
                QVERIFY2(r1.optimal, where);
                QCOMPARE(r1.station_count(), one.best_stations);
            }
            // Now the station count is fixed and the capacity is off, so two.best is the smallest
            // possible maximum load. It stays infinite where m is too small for the zoning, as
            // with m = 1 and a pair that must be kept apart.
            for (int m = 1; m <= n; ++m) {
                const Brute two(p, m, sum);
                const Result r2 = shortest_cycle(p, m);
                if (!std::isfinite(two.best)) {
                    QVERIFY2(!r2.ok(), where);
                    continue;
                }
                QVERIFY2(r2.ok(), (where + " " + r2.error.c_str()).constData());
                QVERIFY(r2.station_count() <= m);
                QCOMPARE(check_assignment(p, r2.stations, r2.cycle), std::string());
                QVERIFY2(r2.optimal, where);
                QCOMPARE(r2.cycle, two.best);
            }
        }
    }

    // Stations cut into pieces, with precedence only from a station's pieces to later ones: the
    // cut is a perfect answer, so the bounds must not rise above it and the search must find it;
    // a last task after all the others needs one station more.
    void finds_perfect_packings()
    {
        std::mt19937 rng(1993);
        for (int round = 0; round < 40; ++round) {
            const int bins = 3 + round % 5;
            const int cycle = std::uniform_int_distribution<int>(12, 40)(rng);
            Problem p;
            std::vector<int> bin_of;
            for (int b = 0; b < bins; ++b) {
                int left = cycle;
                const int pieces = std::uniform_int_distribution<int>(2, 4)(rng);
                for (int k = 0; k < pieces && left > 0; ++k) {
                    // The last piece takes what is left, so the pieces of a bin add up to exactly
                    // the cycle. An earlier draw may already use it up and end the loop: a cycle
                    // of 20 cut as 7 and then 13 has two pieces even if three were planned.
                    const int t = k + 1 == pieces ? left : std::uniform_int_distribution<int>(1, left)(rng);
                    p.times.push_back(t);
                    bin_of.push_back(b);
                    left -= t;
                }
            }
            const int n = int(p.times.size());
            std::bernoulli_distribution edge(0.15);
            // An edge goes only from an earlier bin to a later one, so the original cut remains a
            // valid line and the relations have no cycle.
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b)
                    if (bin_of[a] < bin_of[b] && edge(rng))
                        p.precedence.push_back({ a, b });
            const QByteArray where = "round " + QByteArray::number(round);
            const Result one = fewest_stations(p, cycle);
            QVERIFY2(one.ok(), one.error.c_str());
            QVERIFY2(one.optimal, where);
            // The work is bins * cycle, so fewer stations cannot hold it and the cut shows that
            // bins are enough. The same sum fixes the shortest cycle for that many stations.
            QCOMPARE(one.station_count(), bins);
            QCOMPARE(check_assignment(p, one.stations, cycle), std::string());
            const Result two = shortest_cycle(p, bins);
            QVERIFY2(two.optimal, where);
            QCOMPARE(two.cycle, double(cycle));
            QCOMPARE(check_assignment(p, two.stations, two.cycle), std::string());

            // The new task has index n and follows all the others. The work is now bins * cycle +
            // 1, one unit more than the full stations hold, and one extra station at the end is
            // enough for it.
            p.times.push_back(1);
            for (int a = 0; a < n; ++a)
                p.precedence.push_back({ a, n });
            const Result more = fewest_stations(p, cycle);
            QVERIFY2(more.optimal, where);
            QCOMPARE(more.station_count(), bins + 1);
            QCOMPARE(check_assignment(p, more.stations, cycle), std::string());
        }
    }

    // Times in seconds with decimals are balanced exactly on their own grid.
    void fractional_times()
    {
        Problem p;
        // All times are multiples of 0.36, namely 1, 3, 2, 1 and 5 units, and the cycle of 1.8 is
        // 5 units. A station of tasks 1, 2 and 4 is thus exactly full, a fit that rounding in the
        // sums must not spoil.
        p.times = { 0.36, 1.08, 0.72, 0.36, 1.8 };
        p.precedence = { { 0, 1 }, { 1, 2 } };
        const Result r = fewest_stations(p, 1.8);
        QVERIFY2(r.ok(), r.error.c_str());
        QVERIFY(r.optimal);
        QCOMPARE(r.station_count(), 3); // 4.32 s of work over stations of 1.8 s
        QCOMPARE(check_assignment(p, r.stations, 1.8), std::string());
        const Result two = shortest_cycle(p, 2);
        QVERIFY(two.optimal);
        // Compared with a tolerance because 2.16 has no exact binary form. It is 6 of the 12
        // units, an even split, so two stations cannot do better.
        QVERIFY(std::fabs(two.cycle - 2.16) < 1e-9); // 1, 2 and 3 against 4 and 5
    }

    void checker_finds_each_fault_data()
    {
        QTest::addColumn<QString>("zoning");
        QTest::addColumn<QList<QList<int>>>("stations");
        QTest::addColumn<double>("cycle");
        QTest::addColumn<QString>("fault");
        using S = QList<QList<int>>;
        // Stations hold indexes from 0, while the messages number tasks and stations from 1. With
        // the times 1, 2, 3, 2 set in the test, the second station takes 3 + 2 = 5, so this row
        // also shows that a load equal to the cycle is accepted.
        QTest::newRow("valid") << "" << S { { 0, 1 }, { 2, 3 } } << 5.0 << QString();
        QTest::newRow("missing") << "" << S { { 0, 1 }, { 2 } } << 5.0 << "task 4 is not assigned";
        // The cycle is raised to 9 here and in some later rows so that the station loads stay
        // below it and the fault named is the one the row is about.
        QTest::newRow("twice") << "" << S { { 0, 1 }, { 2, 3, 1 } } << 9.0 << "task 2 is assigned twice";
        QTest::newRow("over the cycle")
            << "" << S { { 0, 1, 2 }, { 3 } } << 5.0 << "station 1 takes 6, above the cycle 5";
        QTest::newRow("order between")
            << "" << S { { 1, 2 }, { 0, 3 } } << 5.0 << "task 1 must come before task 2";
        // The order inside a station's list counts too: tasks 1 and 2 share a station here, but
        // are listed the wrong way round.
        QTest::newRow("order inside")
            << "" << S { { 1, 0 }, { 2, 3 } } << 5.0 << "task 1 must come before task 2";
        QTest::newRow("unknown") << "" << S { { 0, 1 }, { 2, 3, 4 } } << 9.0
                                 << "station 2 holds an unknown task 5";
        QTest::newRow("apart") << "apart" << S { { 0, 1, 3 }, { 2 } } << 9.0
                               << "tasks 1 and 4 must not share a station";
        QTest::newRow("apart kept") << "apart" << S { { 0, 1 }, { 2, 3 } } << 5.0 << QString();
        QTest::newRow("together") << "together" << S { { 0, 1 }, { 2, 3 } } << 9.0
                                  << "tasks 2 and 3 must share a station";
        QTest::newRow("together kept") << "together" << S { { 0 }, { 1, 2 }, { 3 } } << 5.0 << QString();
    }
    void checker_finds_each_fault()
    {
        QFETCH(QString, zoning);
        QFETCH(QList<QList<int>>, stations);
        QFETCH(double, cycle);
        QFETCH(QString, fault);
        Problem p;
        p.times = { 1, 2, 3, 2 };
        p.precedence = { { 0, 1 } };
        if (zoning == QLatin1String("apart"))
            p.apart = { { 0, 3 } };
        if (zoning == QLatin1String("together"))
            p.together = { { 1, 2 } };
        Stations st;
        for (const auto &s : stations)
            st.push_back(std::vector<int>(s.begin(), s.end()));
        QCOMPARE(QString::fromStdString(check_assignment(p, st, cycle)), fault);
    }

    void time_limit_returns_the_best_found()
    {
        const Problem p = hard_problem();
        const double cycle = hard_cycle(p);
        Options o;
        o.time_limit_seconds = 0.3;
        int reports = 0;
        bool other_thread = false; // the search may use threads; progress comes from the caller's
        const auto caller = std::this_thread::get_id();
        // The callback outlives one call: o is used again for shortest_cycle below, so reports and
        // other_thread collect over both searches. A failed QVERIFY in the lambda returns from the
        // lambda alone, but Qt Test still records the failure.
        o.progress = [&](const Progress &pr) {
            ++reports;
            other_thread = other_thread || std::this_thread::get_id() != caller;
            QVERIFY(pr.lower_bound <= pr.upper_bound);
        };
        const Result r = fewest_stations(p, cycle, o);
        QVERIFY2(r.ok(), r.error.c_str());
        QVERIFY(r.stopped);
        QVERIFY(!r.optimal);
        // The gap must remain open, because hard_cycle picks a cycle at which the work total
        // allows a station count that even times cannot reach.
        QVERIFY(r.lower_bound_stations < r.station_count());
        QVERIFY(reports >= 1);
        QVERIFY(!other_thread);
        QCOMPARE(check_assignment(p, r.stations, cycle), std::string());

        // Asks for fewer stations than were just found. A valid answer must still come back, as
        // the cycle is free to grow; nothing is asserted about optimality.
        const int m = r.lower_bound_stations;
        const Result two = shortest_cycle(p, m, o);
        QVERIFY2(two.ok(), two.error.c_str());
        QCOMPARE(check_assignment(p, two.stations, two.cycle), std::string());
        QVERIFY(two.lower_bound_cycle <= two.cycle);
        QVERIFY(!other_thread);
    }

    void cancel_stops_a_long_search()
    {
        const Problem p = hard_problem();
        const double cycle = hard_cycle(p);
        std::atomic<bool> cancel { false };
        Options o;
        o.time_limit_seconds = 3600; // only the flag can end it
        o.cancel = &cancel;
        // Written by the worker and read here only after join(), which is what makes the unguarded
        // access valid. The problem, the options and the flag are likewise used by reference and
        // stay alive until then.
        Result r;
        std::thread worker([&] { r = fewest_stations(p, cycle, o); });
        // Gives the search time to get under way, so that the flag interrupts it midway. If the
        // flag were ignored, join() would wait for the hour-long limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
        worker.join();
        QVERIFY2(r.ok(), r.error.c_str());
        QVERIFY(r.stopped);
        QVERIFY(!r.optimal);
        QCOMPARE(check_assignment(p, r.stations, cycle), std::string());
    }

    void bad_problems_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("cycle below the longest task")
            << "short cycle"
            << "The cycle time 5 is below the longest task, task 3 (6).";
        QTest::newRow("precedence cycle") << "cycle"
                                          << "The precedence relations form a cycle: 2 → 3 → 4 → 2.";
        QTest::newRow("zero time") << "zero"
                                   << "Task 2 has a time of 0; every task needs a time above zero.";
        QTest::newRow("negative time") << "negative"
                                       << "Task 2 has a time of -1; every task needs a time above zero.";
        QTest::newRow("NaN time") << "nan"
                                  << "Task 2 has no time (not a number).";
        QTest::newRow("task out of range")
            << "range"
            << "The precedence names task 9, but there are only 4 tasks (1 to 4).";
        QTest::newRow("apart but forced together")
            << "zoning"
            << "Tasks 1 and 3 must never share a station, but the zoning and precedence put them in one.";
        QTest::newRow("together above the cycle")
            << "group"
            << "Tasks 1, 2 must share a station but together take longer than the cycle time 7.";
    }
    void bad_problems()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        Problem p;
        // A valid base: a chain of tasks 1, 2, 3 and a free task 4, with the longest task, 6,
        // below the cycle of 7. Each kind then changes just what its error needs.
        p.times = { 2, 3, 6, 1 };
        p.precedence = { { 0, 1 }, { 1, 2 } };
        double cycle = 7;
        // In the group case the tied tasks take 2 + 6 = 8, above the cycle of 7, while each fits
        // alone, so the error must come from the group and not from the longest task.
        if (kind == QLatin1String("short cycle"))
            cycle = 5;
        else if (kind == QLatin1String("cycle"))
            p.precedence = { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 3, 1 } };
        else if (kind == QLatin1String("zero"))
            p.times[1] = 0;
        else if (kind == QLatin1String("negative"))
            p.times[1] = -1;
        else if (kind == QLatin1String("nan"))
            p.times[1] = std::nan("");
        else if (kind == QLatin1String("range"))
            p.precedence.push_back({ 3, 8 });
        else if (kind == QLatin1String("zoning"))
            p.together = { { 0, 2 } }, p.apart = { { 0, 2 } };
        else if (kind == QLatin1String("group"))
            p.together = { { 0, 1 } }, p.times[1] = 6, p.times[2] = 1;
        const Result r = fewest_stations(p, cycle);
        QCOMPARE(QString::fromStdString(r.error), error);
        QVERIFY(r.stations.empty());
        // The two kinds left out are errors only against a given cycle. shortest_cycle takes none
        // and can choose one long enough; the other faults lie in the problem itself and must give
        // the same text.
        if (kind != QLatin1String("short cycle") && kind != QLatin1String("group"))
            QCOMPARE(QString::fromStdString(shortest_cycle(p, 2).error), error);
    }

    // A line far beyond what the search can prove still comes back within its limit, valid.
    void very_many_tasks()
    {
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> time(1, 100);
        Problem p;
        const int n = 100000;
        for (int i = 0; i < n; ++i) {
            p.times.push_back(time(rng));
            // Every task but the first gets one predecessor among the 50 before it, so the
            // relations cannot form a cycle.
            if (i > 0)
                p.precedence.push_back(
                    { std::uniform_int_distribution<int>(std::max(0, i - 50), i - 1)(rng), i });
        }
        Options o;
        o.time_limit_seconds = 2;
        const Result one = fewest_stations(p, 1000, o);
        QVERIFY2(one.ok(), one.error.c_str());
        QCOMPARE(check_assignment(p, one.stations, 1000), std::string());
        // No proof is asked for, only a bound that does not pass the answer.
        QVERIFY(one.lower_bound_stations <= one.station_count());
        const Result two = shortest_cycle(p, 40, o);
        QVERIFY2(two.ok(), two.error.c_str());
        QVERIFY(two.station_count() <= 40);
        QCOMPARE(check_assignment(p, two.stations, two.cycle), std::string());
    }

    // Between the sizes where the ancestor sets are kept and where the exact search gives way to
    // the priority rules, the search runs without the dominance lists built from those sets.
    void exact_search_without_the_ancestor_sets()
    {
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> time(1, 10);
        std::uniform_real_distribution<double> coin(0, 1);
        Problem p;
        // A size meant to lie between the two limits described above; if either limit moves, this
        // number has to be checked against it.
        const int n = 4999;
        for (int i = 0; i < n; ++i) {
            p.times.push_back(time(rng));
            // About half the tasks get a predecessor, at most 30 places back. The test on i comes
            // first, so no coin is drawn for task 0, which has nothing before it.
            if (i > 0 && coin(rng) < 0.5)
                p.precedence.push_back(
                    { std::uniform_int_distribution<int>(std::max(0, i - 30), i - 1)(rng), i });
        }
        Options o;
        o.time_limit_seconds = 1;
        const Result one = fewest_stations(p, 60, o);
        QVERIFY2(one.ok(), one.error.c_str());
        QVERIFY(one.nodes > 0); // the exact search did run
        QCOMPARE(check_assignment(p, one.stations, 60), std::string());
        QVERIFY(one.lower_bound_stations <= one.station_count());
    }

    void reads_both_file_forms()
    {
        const Problem in2 = read_fixture("JACKSON.IN2");
        QCOMPARE(in2.times.size(), std::size_t(11));
        // Indexes start at 0 and the files number from 1, so this is task 4, and the last pair, 9
        // and 10, stands for tasks 10 and 11. That pair being last also shows that the closing
        // -1,-1 is not kept as a relation.
        QCOMPARE(in2.times[3], 7.0);
        QCOMPARE(in2.precedence.size(), std::size_t(13));
        QCOMPARE(in2.precedence.back(), (std::pair<int, int> { 9, 10 }));
        QFile f(QStringLiteral(TMU_TEST_DATA "/balance/n_20_16.alb"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const ReadResult alb = read_instance(f.readAll().toStdString());
        QCOMPARE(alb.error, std::string());
        QCOMPARE(alb.instance.problem.times.size(), std::size_t(20));
        QCOMPARE(alb.instance.problem.times[17], 813.0);
        // The cycle is optional; value_or turns a missing one into a failed comparison with 1000.
        QCOMPARE(alb.instance.cycle.value_or(0), 1000.0);
        QCOMPARE(alb.instance.problem.precedence.size(), std::size_t(17));
    }

    void bad_files_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray alb = "<number of tasks>\n3\n<cycle time>\n10\n<task times>\n1 4\n2 5\n3 "
                               "6\n<precedence relations>\n1,2\n2,3\n<end>\n";
        QTest::newRow("alb valid") << alb << QString();
        QTest::newRow("alb without times") << QByteArray(alb).replace("<task times>\n1 4\n2 5\n3 6\n", "")
                                           << "The file has no <task times> section.";
        QTest::newRow("alb without end")
            << QByteArray(alb).replace("<end>\n", "") << "The file has no <end> section.";
        QTest::newRow("alb bad count") << QByteArray(alb).replace("<number of tasks>\n3",
            "<number of tasks>\nthree") << "The number of tasks \"three\" is not a whole number (line 2).";
        // The whole field must be a number; a leading 5 is not enough.
        QTest::newRow("alb bad time") << QByteArray(alb).replace("2 5", "2 5x")
                                      << "The time of task 2, \"5x\", is not a number (line 7).";
        QTest::newRow("alb zero time") << QByteArray(alb).replace(
            "2 5", "2 0") << "Task 2 has a time of 0; every task needs a time above zero (line 7).";
        QTest::newRow("alb task out of range") << QByteArray(alb).replace("2,3",
            "2,4") << "The precedence relation \"2,4\" names task 4, but there are only 3 tasks (line 11).";
        QTest::newRow("alb time for no task") << QByteArray(alb).replace(
            "3 6", "7 6") << "The task times name task 7, but there are only 3 tasks (line 8).";
        QTest::newRow("alb a task without time")
            << QByteArray(alb).replace("3 6\n", "") << "Task 3 has no time in <task times>.";
        // The declared count is refused by itself, before the reader complains that most of those
        // tasks have no time.
        QTest::newRow("alb too many tasks")
            << QByteArray(alb).replace("<number of tasks>\n3", "<number of tasks>\n5000000")
            << "The file gives 5000000 tasks; at most 1000000 can be read (line 2).";
        // The in2 form has no headings: the task count, one time per line, the relations, then
        // -1,-1 as the end mark. The end mark is how the reader tells a complete file from one
        // that was cut short.
        QTest::newRow("in2 valid") << QByteArray("3\n4\n5\n6\n1,2\n2,3\n-1,-1\n") << QString();
        QTest::newRow("in2 short of times")
            << QByteArray("3\n4\n5\n") << "The file gives 3 tasks but only 2 task times.";
        QTest::newRow("in2 cut short")
            << QByteArray("3\n4\n5\n6\n1,2\n")
            << "The precedence relations do not end with -1,-1; the file may be cut short.";
        QTest::newRow("in2 out of range")
            << QByteArray("3\n4\n5\n6\n0,2\n-1,-1\n")
            << "The precedence relation \"0,2\" names task 0, but there are only 3 tasks (line 5).";
        QTest::newRow("in2 not a pair")
            << QByteArray("3\n4\n5\n6\n1;2;3\n-1,-1\n")
            << "The precedence relation \"1;2;3\" is not two task numbers (line 5).";
        QTest::newRow("empty") << QByteArray("\n\n") << "The file is empty.";
    }
    void bad_files()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QCOMPARE(QString::fromStdString(read_instance(text.toStdString()).error), error);
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBalance)
#include "test_balance.moc"
