// How many processors this process may run on.
#pragma once

namespace optswap {

// The processors in this process's affinity mask (taskset and cpusets can
// allow fewer than the machine has) where the system keeps one, else those
// active (macOS) or the machine's; at least 1.
unsigned usable_processors();

}  // namespace optswap
