#pragma once

#include <cstddef>

namespace tmu {

// The parts list of a large file is read in several threads: by default for files of 1 MiB and
// more, in runs of at least 256 KiB, on up to 8 threads. Tests and the fuzzer lower the sizes to
// reach it with small inputs; 0 restores a default (threads: the machine's, at most 8).
void _set_parallel_parts(std::size_t min_file_bytes, std::size_t min_run_bytes, int threads);

// The last reading's parallel step in this process: 0 not tried, -1 tried and thrown away (one
// reader then read the file), else the number of runs joined.
int _last_parallel_parts();

} // namespace tmu
