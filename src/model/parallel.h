#pragma once

#include <cstddef>
#include <functional>

namespace tmu {

// Short-lived worker threads for the large files. They do plain byte and record work only: no
// pattern matching and no thread-local value with a destructor (under MinGW a thread that ends
// frees that storage before such destructors run).

// The threads worth starting for work that scales with the cores: the machine's, 1 to `most`.
int worker_threads(int most);

// Runs task(0) .. task(n - 1) on the calling thread and up to threads - 1 more, each taking the
// next task not yet taken, and returns once all have ended, rethrowing the first failure in task
// order (the other tasks still run). Where no thread is to be had, fewer do the work.
void run_in_parallel(std::size_t n, int threads, const std::function<void(std::size_t)> &task);

} // namespace tmu
