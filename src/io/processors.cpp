// Counting the processors the run may use, from the affinity mask where the
// system has one.
#include "io/processors.hpp"

#include <algorithm>
#include <thread>
#if OPTSWAP_HAVE_SCHED_GETAFFINITY
#include <sched.h>
#endif
#if OPTSWAP_HAVE_SYSCTLBYNAME
#include <sys/sysctl.h>
#include <sys/types.h>
#endif

namespace optswap {

unsigned usable_processors() {
#if OPTSWAP_HAVE_SCHED_GETAFFINITY
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return static_cast<unsigned>(std::max(CPU_COUNT(&allowed), 1));
#elif OPTSWAP_HAVE_SYSCTLBYNAME
    // macOS: the processors running now, fewer than the machine's when
    // some are switched off to save power.
    int active = 0;
    std::size_t size = sizeof active;
    if (sysctlbyname("hw.activecpu", &active, &size, nullptr, 0) == 0 && active > 0)
        return static_cast<unsigned>(active);
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace optswap
