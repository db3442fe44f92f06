// Linked into a copy of the program: when OPTSWAP_ALLOCATIONS_BEFORE_FAILURE
// holds a number N, the program's first N allocations succeed and every
// later one fails, so that a test can run out of memory at any allocation.
#include "support/failing_allocation.hpp"

#include <cstdlib>

namespace {

const bool g_limited_from_environment = [] {
    const char* count = std::getenv("OPTSWAP_ALLOCATIONS_BEFORE_FAILURE");
    if (count != nullptr)
        optswap::testing::fail_allocations_after(std::strtoull(count, nullptr, 10));
    return count != nullptr;
}();

}  // namespace
