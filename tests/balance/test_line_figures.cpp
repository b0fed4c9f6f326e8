// Moving tasks by hand: a move the line's figures allow keeps every rule, and one they refuse
// would break one.
#include "balance/line_figures.h"

#include <QTest>

#include <random>

using namespace tmu;
using namespace tmu::balance;

namespace {

// Tasks in a loose random order with a few zoning pairs, as a line's figures hold them.
LineFigures random_line(std::mt19937 &rng, int n, int station_limit)
{
    // The task numbers double as indices into times, and tasks gets one entry per time, so the two
    // lists stay parallel. Times run from 1 to 9 and the smaller takt is 12, so no task alone is
    // too long for a station.
    LineFigures f;
    std::uniform_int_distribution<int> time(1, 9);
    std::bernoulli_distribution edge(0.15);
    for (int i = 0; i < n; ++i) {
        f.tasks.problem.times.push_back(time(rng));
        LineTask t;
        t.process = QStringLiteral("P%1").arg(i);
        t.tmu = QStringLiteral("T");
        t.slot = QStringLiteral("S");
        f.tasks.tasks.push_back(t);
    }
    // Each pair puts the higher number first, so following the pairs leads only to lower numbers
    // and the precedence cannot form a cycle.
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            if (edge(rng))
                f.tasks.problem.precedence.push_back({ b, a }); // against the numbers' order
    std::uniform_int_distribution<int> task(0, n - 1);
    // The first draw may give one together pair and the next two may give apart pairs. A draw that
    // picks the same task twice is dropped.
    for (int k = 0; k < 3; ++k) {
        const int a = task(rng), b = task(rng);
        if (a != b)
            (k == 0 ? f.tasks.problem.together : f.tasks.problem.apart).push_back({ a, b });
    }
    f.takt = station_limit > 0 ? 20 : 12; // room for moves on a line of a number of stations
    f.station_limit = station_limit;
    return f;
}

} // namespace

class TestLineFigures : public QObject {
    Q_OBJECT
private slots:
    void moves_allowed_exactly_when_the_rules_hold_data()
    {
        QTest::addColumn<int>("station_limit");
        QTest::newRow("by the takt") << 0;
        QTest::newRow("by a number of stations") << 6;
    }
    void moves_allowed_exactly_when_the_rules_hold()
    {
        QFETCH(int, station_limit);
        std::mt19937 rng(20270103);
        int landed = 0, refused = 0;
        for (int round = 0; round < 40; ++round) {
            LineFigures f = random_line(rng, 14, station_limit);
            // The random pairs can contradict each other, such as the same two tasks both together
            // and apart, so such a round has no line to start from.
            if (!check_problem(f.tasks.problem).empty())
                continue;
            const Result r = station_limit > 0 ? shortest_cycle(f.tasks.problem, station_limit)
                                               : fewest_stations(f.tasks.problem, f.takt);
            // A shortest cycle above the takt would break the takt before any task moved, and the
            // comparison below would no longer be about the move.
            if (!r.ok() || (station_limit > 0 && r.cycle > f.takt))
                continue;
            set_stations(f, r.stations);
            QVERIFY(f.unassigned.empty());
            for (int step = 0; step < 60; ++step) {
                const int t = std::uniform_int_distribution<int>(0, 13)(rng);
                // The upper bound is the station count itself, one past the last index, so moves
                // beyond the present stations are drawn too.
                const int to = std::uniform_int_distribution<int>(0, int(f.stations.size()))(rng);
                if (to == f.station_of(t))
                    continue;
                const QString no = move_refusal(f, t, to);
                // The move is carried out on a copy even when it was refused, because the rules
                // are checked on the line it would have produced.
                const Stations next = moved(f, t, to);
                const std::string broken = check_assignment(f.tasks.problem, next, f.takt);
                // check_assignment is not given the station limit, so the number of stations has
                // to be judged here.
                const bool too_many = station_limit > 0 && int(next.size()) > station_limit;
                // The comparison works both ways: refusing a move that keeps the rules fails as
                // surely as allowing one that breaks them.
                QVERIFY2(no.isEmpty() == (broken.empty() && !too_many),
                    qPrintable(QStringLiteral("task %1 to %2: refusal \"%3\", check \"%4\"")
                                   .arg(t)
                                   .arg(to)
                                   .arg(no, QString::fromStdString(broken))));
                if (!no.isEmpty()) {
                    ++refused;
                    continue;
                }
                ++landed;
                // Only allowed moves are kept, so every step starts from a line that keeps the
                // rules.
                set_stations(f, next);
                double largest = 0;
                for (const StationLoad &st : f.stations)
                    largest = std::max(largest, st.seconds);
                // With a station limit the cycle follows the fullest station; stations of 14, 17
                // and 11 seconds give 17. By the takt it stays at 12 whatever the loads.
                QCOMPARE(f.cycle, station_limit > 0 ? largest : f.takt);
            }
        }
        // Skipped rounds and steps could leave the loop with little to check, so both outcomes
        // must be well represented.
        QVERIFY2(landed > 100 && refused > 100, qPrintable(QStringLiteral("%1 %2").arg(landed).arg(refused)));
    }

    // A task gained since the balance is on no station: the figures measure what the stations carry.
    void figures_of_the_stations_alone()
    {
        LineFigures f;
        for (double t : { 6.0, 4.0, 5.0 }) {
            f.tasks.problem.times.push_back(t);
            f.tasks.tasks.push_back(LineTask {});
        }
        // This is the sum of all three tasks, 6 + 4 + 5, although only the first two are put on
        // stations below.
        f.work = 15;
        f.takt = 10;
        set_stations(f, { { 0 }, { 1 } });
        QCOMPARE(f.unassigned, std::vector<int> { 2 });
        QCOMPARE(f.pace, 10.0);
        // The stations carry 6 + 4 = 10 seconds out of 2 x 10 available, which gives 0.5. Counting
        // all the work would give 15 / 20 = 0.75.
        QCOMPARE(f.efficiency, 0.5);
        QCOMPARE(f.balance_delay, 0.5);
        // The idle times are 10 - 6 = 4 and 10 - 4 = 6, and their sum of 10 equals 0.5 x 2 x 10.
        QCOMPARE(f.stations[0].idle + f.stations[1].idle, f.balance_delay * 2 * f.pace);
        // Smoothness is measured from the fullest station, not from the pace: the square root of
        // (6 - 6)² + (6 - 4)² is 2.
        QCOMPARE(f.smoothness, 2.0);
    }
};

QTEST_GUILESS_MAIN(TestLineFigures)
#include "test_line_figures.moc"
