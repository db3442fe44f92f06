#include "io/processors.hpp"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace optswap {

unsigned usable_processors() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return static_cast<unsigned>(std::max(CPU_COUNT(&allowed), 1));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace optswap
