#pragma once

#include "balance/line_tasks.h"
#include "data_store.h"
#include "records.h"

#include <QTemporaryDir>

#include <memory>

namespace tmu::bench {

// A large, deterministic project: the same seed always gives the same records.
struct GeneratorSize {
    int parts = 2000;
    int processes = 40;
    int resources = 3;
    int tmus_per_process = 10;
    int variants_per_tmu = 4;
    int active_slots_per_part = 5;
    int factors = 3;
};

Proyecto generate_project(const GeneratorSize &size = {}, unsigned seed = 20261220);

// A store over a project file in its own temporary folder, opened on the generated project
// written there.
struct GeneratedStore {
    QTemporaryDir dir;
    std::shared_ptr<DataStore> store;
    explicit GeneratedStore(const GeneratorSize &size = {});
};

// The part with the most line tasks (the most work among equals) on a line of its own, named
// name, with its tasks, their total and the longest; its demand and stations are left to the caller.
struct LargestPartLine {
    Linea line;
    LineTasks tasks;
    double work = 0.0;
    double longest = 0.0;
};
LargestPartLine largest_part_line(const DataStore &store, const QString &name);

} // namespace tmu::bench
