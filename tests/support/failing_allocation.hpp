// Takes the place of the global operator new in the program it is linked
// into, so that a test can make every allocation from some point on fail,
// as when the memory runs out. Only test programs of their own link it.
#pragma once

#include <cstddef>

namespace optswap::testing {

// From now on, the next granted allocations succeed, the refused ones after
// them fail, and any later ones succeed again.
void fail_allocations(std::size_t granted, std::size_t refused);

// From now on, the next granted allocations succeed and every later one fails.
inline void fail_allocations_after(std::size_t granted) {
    fail_allocations(granted, static_cast<std::size_t>(-1));
}

// Every allocation succeeds again.
void allow_all_allocations();

// The allocations refused since the last fail_allocations_after.
std::size_t refused_allocations();

}  // namespace optswap::testing
