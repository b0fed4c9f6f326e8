#pragma once
// Readers for the field's benchmark files: Scholl's .IN2 (the number of tasks, one time per
// task, then "a,b" precedence pairs ending in -1,-1) and the .alb form of the later data sets
// (sections <number of tasks>, <cycle time>, <task times>, <precedence relations>, <end>).
// Task numbers in the files start at 1; the Problem numbers them from 0.

#include "balance/balance.h"

#include <optional>
#include <string>

namespace tmu::balance {

struct Instance {
    Problem problem;
    std::optional<double> cycle; // from <cycle time>, when the file has one
    std::optional<int> stations; // from <number of stations>, when the file has one
};

struct ReadResult {
    std::string error; // empty on success: a sentence naming the problem and, where known, its line
    Instance instance;
};

// Files with more tasks are refused: beyond this a benchmark file is not one.
constexpr int max_instance_tasks = 1000000;

ReadResult read_in2(const std::string &text);
ReadResult read_alb(const std::string &text);
// Either form, told apart by its first character ('<' for .alb).
ReadResult read_instance(const std::string &text);

} // namespace tmu::balance
