// The processors a run may use: those of the affinity mask where the build
// reads it, else the machine's.
#include "io/processors.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <thread>

namespace optswap {
namespace {

#ifdef CPU_SETSIZE
// A thread allowed one processor counts one, however many the machine has;
// a build that does not read the mask counts them all.
TEST(UsableProcessors, AreThoseOfTheAffinityMask) {
    unsigned counted = 0;
    int error = 0;
    std::thread([&] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
            error = errno;
            return;
        }
        int first = 0;
        while (!CPU_ISSET(first, &allowed))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) {
            error = errno;
            return;
        }
        counted = usable_processors();
    }).join();
    ASSERT_EQ(error, 0) << std::strerror(error);
    const unsigned machine = std::thread::hardware_concurrency();
    EXPECT_EQ(counted, OPTSWAP_HAVE_SCHED_GETAFFINITY || machine == 0 ? 1u : machine);
}
#endif

}  // namespace
}  // namespace optswap
