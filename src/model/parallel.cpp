/*
 * Shares task indexes through one atomic counter and holds each failure in its task's own slot
 * until the helpers are joined.
 */
#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace tmu {

int worker_threads(int most)
{
    // hardware_concurrency() may return 0, which becomes 1 here; the inner max keeps the clamp's
    // bounds in order.
    return std::clamp(int(std::thread::hardware_concurrency()), 1, std::max(1, most));
}

void run_in_parallel(std::size_t n, int threads, const std::function<void(std::size_t)> &task)
{
    std::vector<std::exception_ptr> errors(n);
    std::atomic<std::size_t> next { 0 };
    auto work = [&]() noexcept {
        for (std::size_t k = next++; k < n; k = next++) {
            try {
                task(k);
            } catch (...) {
                errors[k] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    // The caller works too: n = 3 with threads = 8 starts 2 helpers, and n = 0 gives 0 without
    // wrapping below zero.
    const auto extra = std::min(n, std::size_t(std::max(threads, 1))) - (n > 0);
    helpers.reserve(extra);
    for (std::size_t i = 0; i < extra; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (...) {
            break;
        }
    }
    work();
    for (auto &t : helpers)
        t.join();
    for (const auto &e : errors)
        if (e)
            std::rethrow_exception(e);
}

} // namespace tmu
