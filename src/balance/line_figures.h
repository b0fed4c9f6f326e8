#pragma once
// A line as it stands: its tasks, its stations as the project keeps them, and the figures the
// view, the report and the command line show. One computation, so they never disagree.

#include "balance/line_tasks.h"

#include <QString>

#include <vector>

namespace tmu {

struct StationLoad {
    std::vector<int> tasks; // task numbers of LineTasks, in an order the precedence allows
    double seconds = 0.0;
    bool overloaded = false; // above the takt time
    double load = 0.0; // seconds / pace, 0..1
    double idle = 0.0; // pace − seconds
};

struct LineFigures {
    LineTasks tasks;
    double takt = 0.0; // seconds per piece from the demand and the working time
    int station_limit = 0; // the line's number of stations, or 0 when the takt is the limit
    // What a station may carry: the takt, or on a line with a number of stations its largest load.
    double cycle = 0.0;
    // The pace the line can run: the larger of the takt and the largest load. Efficiency, balance
    // delay and the stations' load and idle are measured against it, so the idle adds up to the delay.
    double pace = 0.0;
    std::vector<StationLoad> stations;
    std::vector<int> unassigned; // tasks on no station (new since the line was balanced)
    double work = 0.0; // all tasks' seconds
    int theoretical_min = 0; // ceil(work / takt): no balance can do with fewer stations
    double efficiency = 0.0; // the stations' work / (stations × pace), 0..1
    double balance_delay = 0.0; // 1 − efficiency
    double smoothness = 0.0; // sqrt(Σ (largest load − load)²), seconds
    int station_of(int task) const; // −1 when on none
    std::vector<int> station_at; // each task's station, −1 for none (set with the stations)
};

// The line with its stored stations; tasks no longer there are left out of them.
LineFigures line_figures(const Linea &line, const DataStore &store);

// The figures for other stations of the same tasks (after a balance or a move).
void set_stations(LineFigures &f, const balance::Stations &stations);

// Why moving task to station (0-based; the station count opens a new last station) is not
// allowed: a precedence, the takt time, a zoning rule or the line's number of stations. Empty
// when the move may be made.
QString move_refusal(const LineFigures &f, int task, int station);

// The stations after that move, in an order the precedence allows; empty stations go.
balance::Stations moved(const LineFigures &f, int task, int station);

// Stations as the project keeps them, by task key.
std::vector<std::vector<LineaTarea>> station_keys(const LineTasks &tasks, const balance::Stations &stations);

// What is wrong with the line's relations (a precedence cycle, zoning that contradicts itself),
// tasks named; empty when it can be balanced.
QString relations_refusal(const LineTasks &tasks);

// "12.3 s": seconds as the line's texts show them.
QString seconds_text(double s);

} // namespace tmu
