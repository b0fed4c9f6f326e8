/*
 * Works out how a line's stations stand (loads, idle time, efficiency, smoothness) and whether a
 * task may move between them. line_figures gathers the tasks, the takt and the stored assignment,
 * then passes the stations to set_stations, which derives the rest in the same LineFigures. For an
 * edit, move_refusal gives the reason against a move, moved builds the stations after it, and
 * set_stations or station_keys takes those on to new figures or to stored keys. Tasks are handled
 * as positions in f.tasks.tasks, which the problem's times and pairs share, while the project
 * stores them by key.
 */
#include "balance/line_figures.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <queue>

namespace tmu {

namespace {

    // The null character between the parts keeps area "1" with TMU "23" apart from area "12" with
    // TMU "3", which would otherwise give the same hash key.
    QString key_text(const LineaTarea &k)
    {
        return k.area_id + QChar(0) + k.var_id + QChar(0) + k.recurso;
    }

    // A hair above the cycle is the floating sum of times that fit: the balancer works on a
    // microsecond grid and never hands out a load above the cycle by more.
    bool above(double load, double cycle)
    {
        // The allowance grows with the cycle but is at least 1e-9. For a cycle of 60 it is 6e-8,
        // so a load of 60.00000005 still fits and 60.000001 is above.
        return load > cycle + 1e-9 * std::max(1.0, std::fabs(cycle));
    }

    // The station's tasks in an order their precedence allows, lower task numbers first.
    std::vector<int> in_order(const balance::Problem &p, std::vector<int> tasks)
    {
        // Once sorted, a lower position means a lower task number, so the queue below can hold
        // positions and still hand out the lowest task.
        std::sort(tasks.begin(), tasks.end());
        QHash<int, int> at;
        for (std::size_t i = 0; i < tasks.size(); ++i)
            at.insert(tasks[i], int(i));
        std::vector<int> indegree(tasks.size(), 0);
        std::vector<std::vector<int>> next(tasks.size());
        for (const auto &[a, b] : p.precedence) {
            const auto ia = at.constFind(a), ib = at.constFind(b);
            if (ia == at.cend() || ib == at.cend())
                continue;
            // A pair listed twice is stored twice and counted twice, so the two decrements later
            // still bring the count to zero.
            next[std::size_t(*ia)].push_back(*ib);
            ++indegree[std::size_t(*ib)];
        }
        // std::greater makes this a smallest-first queue. Tasks 5, 2 and 7 with 7 before 2 sort to
        // 2, 5, 7; 5 and 7 are ready at once, 2 follows when 7 is out, and the result is 5, 7, 2.
        std::priority_queue<int, std::vector<int>, std::greater<int>> ready;
        for (std::size_t i = 0; i < tasks.size(); ++i)
            if (indegree[i] == 0)
                ready.push(int(i));
        std::vector<int> out;
        while (!ready.empty()) {
            const int i = ready.top();
            ready.pop();
            out.push_back(tasks[std::size_t(i)]);
            for (int j : next[std::size_t(i)])
                if (--indegree[std::size_t(j)] == 0)
                    ready.push(j);
        }
        // A cycle among them (relations refused elsewhere): the rest as numbered, nothing lost.
        for (int t : tasks)
            if (std::find(out.begin(), out.end(), t) == out.end())
                out.push_back(t);
        return out;
    }

    QString quoted_task(const LineFigures &f, int t)
    {
        return u'"' + task_label(f.tasks.tasks[std::size_t(t)]) + u'"';
    }

} // namespace

int LineFigures::station_of(int task) const
{
    // Before set_stations has run, station_at is empty and every task counts as being on no
    // station.
    return task >= 0 && std::size_t(task) < station_at.size() ? station_at[std::size_t(task)] : -1;
}

QString seconds_text(double s)
{
    return QString::number(s, 'f', s < 10.0 ? 2 : 1) + QStringLiteral(" s");
}

void set_stations(LineFigures &f, const balance::Stations &stations)
{
    // Reads the tasks, takt and station_limit from f, so these must be set before the call. The
    // total work and theoretical minimum do not depend on the stations and stay as they are.
    const std::size_t n = f.tasks.tasks.size();
    std::vector<char> placed(n, 0);
    f.stations.clear();
    double largest = 0.0;
    for (const auto &tasks : stations) {
        StationLoad st;
        for (int t : tasks)
            if (t >= 0 && std::size_t(t) < n && !placed[std::size_t(t)]) {
                // A number out of range is dropped, and a task named twice stays where it was
                // first named, so its seconds count once.
                placed[std::size_t(t)] = 1;
                st.tasks.push_back(t);
                st.seconds += f.tasks.problem.times[std::size_t(t)];
            }
        // Stations without a valid task are not kept, and the later ones move down: of three
        // stations with the middle one empty, the last becomes index 1.
        if (st.tasks.empty())
            continue;
        st.tasks = in_order(f.tasks.problem, std::move(st.tasks));
        largest = std::max(largest, st.seconds);
        f.stations.push_back(std::move(st));
    }
    f.unassigned.clear();
    for (std::size_t t = 0; t < n; ++t)
        if (!placed[t])
            f.unassigned.push_back(int(t));
    // Filled after the empty stations are gone, so these indices match f.stations.
    f.station_at.assign(n, -1);
    for (std::size_t s = 0; s < f.stations.size(); ++s)
        for (int t : f.stations[s].tasks)
            f.station_at[std::size_t(t)] = int(s);
    f.cycle = f.station_limit > 0 || f.takt <= 0.0 ? largest : f.takt;
    // Overload is judged against the takt even on a line with a number of stations; without a takt
    // no station is marked.
    const double limit = f.takt;
    for (StationLoad &st : f.stations)
        st.overloaded = limit > 0.0 && above(st.seconds, limit);
    const std::size_t m = f.stations.size();
    // A line by its number of stations is measured by its largest load, the pace it can run.
    const double pace = f.takt > 0.0 ? std::max(f.takt, largest) : largest;
    f.pace = pace;
    for (StationLoad &st : f.stations) {
        st.load = pace > 0.0 ? st.seconds / pace : 0.0;
        st.idle = std::max(0.0, pace - st.seconds);
    }
    // The work the stations carry: a task on none (gained since the balance) is no station's
    // load, and counting it would put the efficiency above what the stations do, even over 100 %.
    double carried = 0.0;
    for (const StationLoad &st : f.stations)
        carried += st.seconds;
    // With a takt of 50 and loads of 60 and 40 the pace is 60: efficiency is 100 / 120 = 0.833 and
    // the delay 0.167, the same as the idle 0 + 20 over 120.
    f.efficiency = m > 0 && pace > 0.0 ? carried / (double(m) * pace) : 0.0;
    f.balance_delay = m > 0 ? 1.0 - f.efficiency : 0.0;
    // Measured from the largest load, not the pace, so equal loads give 0 even when all are below
    // the takt. Loads of 60 and 40 give 20.
    double sq = 0.0;
    for (const StationLoad &st : f.stations)
        sq += (largest - st.seconds) * (largest - st.seconds);
    f.smoothness = std::sqrt(sq);
}

LineFigures line_figures(const Linea &line, const DataStore &store)
{
    LineFigures f;
    f.tasks = line_tasks(line, store);
    f.takt = line.takt_seconds();
    for (double t : f.tasks.problem.times)
        f.work += t;
    // The small subtraction keeps a quotient of 3.0000000001, a rounding leftover of an exact 3,
    // from asking for a fourth station; 130 s at a takt of 40 is 3.25 and gives 4.
    f.theoretical_min = f.takt > 0.0 ? int(std::ceil(f.work / f.takt - 1e-9)) : 0;
    QHash<QString, int> index;
    for (std::size_t i = 0; i < f.tasks.tasks.size(); ++i)
        index.insert(key_text(f.tasks.tasks[i].key), int(i));
    balance::Stations stations;
    for (const auto &keys : line.asignacion) {
        std::vector<int> tasks;
        for (const LineaTarea &k : keys) {
            const auto at = index.constFind(key_text(k));
            if (at != index.cend())
                tasks.push_back(*at);
        }
        stations.push_back(std::move(tasks));
    }
    // Must come before set_stations, which chooses the cycle by it.
    f.station_limit = line.estaciones;
    set_stations(f, stations);
    return f;
}

QString move_refusal(const LineFigures &f, int task, int station)
{
    // The checks run in a fixed order and the first that fails gives the text. The task must be a
    // valid task number, since its time and label are read without a check.
    const int from = f.station_of(task);
    if (station == from)
        return {};
    const int count = int(f.stations.size());
    if (station < 0 || station > count)
        return QStringLiteral("There is no station %1.").arg(station + 1);
    // Taking a station's last task removes that station, so opening a new one leaves the count
    // unchanged: at 3 of 3 stations such a move is still allowed.
    const bool leaves_empty = from >= 0 && f.stations[std::size_t(from)].tasks.size() == 1;
    if (station == count && f.station_limit > 0 && count - (leaves_empty ? 1 : 0) >= f.station_limit)
        return QStringLiteral("The line has %1 stations; a task cannot open another.").arg(f.station_limit);
    // Stations as they will be numbered: a new last one after every other.
    const auto where = [&](int t) { return t == task ? station : f.station_of(t); };
    // A task on no station has index -1. That is never above the target, but it would be below it,
    // so the second test excludes it explicitly.
    for (const auto &[a, b] : f.tasks.problem.precedence) {
        if (b == task && where(a) > station)
            return QStringLiteral("%1 must come after %2, which is at station %3.")
                .arg(quoted_task(f, task), quoted_task(f, a))
                .arg(where(a) + 1);
        if (a == task && where(b) >= 0 && where(b) < station)
            return QStringLiteral("%1 must come before %2, which is at station %3.")
                .arg(quoted_task(f, task), quoted_task(f, b))
                .arg(where(b) + 1);
    }
    for (const auto &[a, b] : f.tasks.problem.together) {
        const int other = a == task ? b : b == task ? a : -1;
        if (other >= 0 && other != task && where(other) >= 0 && where(other) != station)
            return QStringLiteral("%1 must share a station with %2, which is at station %3.")
                .arg(quoted_task(f, task), quoted_task(f, other))
                .arg(where(other) + 1);
    }
    for (const auto &[a, b] : f.tasks.problem.apart) {
        const int other = a == task ? b : b == task ? a : -1;
        if (other >= 0 && where(other) == station)
            return QStringLiteral("%1 must never share a station with %2.")
                .arg(quoted_task(f, task), quoted_task(f, other));
    }
    const double limit = f.takt;
    if (limit > 0.0) {
        // A move within the same station returned earlier, so the target's load does not yet
        // include this task.
        const double load = (station < count ? f.stations[std::size_t(station)].seconds : 0.0)
            + f.tasks.problem.times[std::size_t(task)];
        if (above(load, limit))
            return QStringLiteral("Station %1 would carry %2, above the takt time of %3.")
                .arg(station + 1)
                .arg(seconds_text(load), seconds_text(limit));
    }
    return {};
}

balance::Stations moved(const LineFigures &f, int task, int station)
{
    // Expects a station from 0 to the station count; the count itself appends a new one.
    balance::Stations out;
    for (const StationLoad &st : f.stations) {
        std::vector<int> tasks;
        for (int t : st.tasks)
            if (t != task)
                tasks.push_back(t);
        out.push_back(std::move(tasks));
    }
    if (station >= int(out.size()))
        out.emplace_back();
    out[std::size_t(station)].push_back(task);
    // Empty stations go only after the task is placed, because the target index refers to the old
    // numbering. Moving task 0 to station 1 in {0}, {1}, {2} gives {}, {1, 0}, {2} and then {0,
    // 1}, {2}.
    std::vector<std::vector<int>> kept;
    for (auto &tasks : out)
        if (!tasks.empty())
            kept.push_back(in_order(f.tasks.problem, std::move(tasks)));
    return kept;
}

std::vector<std::vector<LineaTarea>> station_keys(const LineTasks &tasks, const balance::Stations &stations)
{
    std::vector<std::vector<LineaTarea>> out;
    for (const auto &st : stations) {
        std::vector<LineaTarea> keys;
        for (int t : st)
            if (t >= 0 && std::size_t(t) < tasks.tasks.size())
                keys.push_back(tasks.tasks[std::size_t(t)].key);
        // A station with no valid task is still added as an empty list, so the positions match
        // those of the input.
        out.push_back(std::move(keys));
    }
    return out;
}

QString relations_refusal(const LineTasks &tasks)
{
    std::vector<std::string> names;
    names.reserve(tasks.tasks.size());
    for (const LineTask &t : tasks.tasks)
        names.push_back(task_label(t).toStdString());
    return QString::fromStdString(balance::check_problem(tasks.problem, 1, &names));
}

} // namespace tmu
