#pragma once

#include <QString>
#include <QStringList>

namespace tmu::test {

// Many headless clients on one team project, each a document on a thread of its own, editing at
// random and all at once: labor values, part counts and descriptions, factor texts and moves,
// resources added and removed. Most edits pick from the first `hot` records of each list, so
// clients keep running into each other's changes.
struct SoakOptions {
    QString address; // the database holding the project
    QString project; // a team project already on the server
    int clients = 20;
    double seconds = 60;
    int hot = 40;
    unsigned seed = 1;
};

// What the run made and what was checked afterwards against the server's journal and a fresh
// pull: every acknowledged edit in the journal once and its value in the project unless a later
// acknowledged edit replaced it, every refused edit nowhere, and every client's project
// byte-identical to the pull.
struct SoakReport {
    double open_seconds = 0; // until every client had the project open
    double seconds = 0; // the editing, from the start to the last client's last edit
    double catch_up_seconds = 0; // from then until every client held the server's last entry
    qint64 attempted = 0;
    qint64 acknowledged = 0;
    qint64 conflicts = 0; // refused by the version check
    qint64 refused = 0; // refused by the document before reaching the server
    double commit_median_ms = 0; // of the acknowledged edits, from the call to its return
    double commit_p90_ms = 0;
    QStringList kinds; // a line for each kind of edit: how many landed, how many were refused
    QStringList faults; // what did not hold; empty when every check passed

    double edits_per_second() const { return seconds > 0 ? double(acknowledged) / seconds : 0; }
    QString summary() const;
};

SoakReport run_team_soak(const SoakOptions &options);

} // namespace tmu::test
