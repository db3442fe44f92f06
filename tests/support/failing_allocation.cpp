/*
 * Replaces the global allocation and release operators, so each new in the program asks a shared
 * set of atomic counters before it reaches malloc or the aligned allocator. While the limit is on,
 * requests use up the grants, then the refusals, and then succeed again. A refusal travels as a
 * null pointer, which the throwing forms turn into std::bad_alloc and the nothrow forms return.
 */
#include "support/failing_allocation.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace optswap::testing {

namespace {

// Constant-initialized to false, so allocations made while other static objects are being built
// are granted.
std::atomic<bool> g_limited{false};
std::atomic<std::size_t> g_granted{0};    // still to grant before the refusals
std::atomic<std::size_t> g_to_refuse{0};  // still to refuse after them
std::atomic<std::size_t> g_refused{0};

// Takes one unit from counter if it has any left.
bool take_one(std::atomic<std::size_t>& counter) {
    std::size_t left = counter.load();
    // A failed exchange reloads left, so the loop retries with the current count and stops at zero
    // instead of wrapping below it.
    while (left > 0 && !counter.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

bool allocation_allowed() {
    // The order of the tests sets the phases. With 2 granted and 1 refused, calls one and two take
    // grants, the third takes the refusal and fails, and the fourth finds both counters empty and
    // succeeds.
    if (!g_limited.load() || take_one(g_granted) || !take_one(g_to_refuse))
        return true;
    g_refused.fetch_add(1);
    return false;
}

void* allocate(std::size_t size) noexcept {
    // malloc(0) may return null, which would look like a refusal.
    return allocation_allowed() ? std::malloc(size == 0 ? 1 : size) : nullptr;
}

// With alignment 16, size 20 becomes (20 + 15) / 16 * 16 = 32, and size 0 is first raised to 16.
void* allocate_aligned(std::size_t size, std::align_val_t alignment) noexcept {
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a non-zero multiple of the alignment.
    const std::size_t rounded = (std::max(size, align) + align - 1) / align * align;
#if defined(_WIN32)
    return allocation_allowed() ? _aligned_malloc(rounded, align) : nullptr;
#else
    return allocation_allowed() ? std::aligned_alloc(align, rounded) : nullptr;
#endif
}

// Windows frees what _aligned_malloc gave with _aligned_free alone.
void free_aligned(void* memory) noexcept {
#if defined(_WIN32)
    _aligned_free(memory);
#else
    std::free(memory);
#endif
}

void* allocate_or_throw(void* memory) {
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

}  // namespace

void fail_allocations(std::size_t granted, std::size_t refused) {
    g_refused.store(0);
    g_granted.store(granted);
    g_to_refuse.store(refused);
    // Switched on last, so a thread that sees a limit newly turned on also sees its counts.
    g_limited.store(true);
}

// Leaves the counters alone, so refused_allocations still gives its count afterwards.
void allow_all_allocations() { g_limited.store(false); }

std::size_t refused_allocations() { return g_refused.load(); }

}  // namespace optswap::testing

using optswap::testing::allocate;
using optswap::testing::allocate_aligned;
using optswap::testing::allocate_or_throw;
using optswap::testing::free_aligned;

void* operator new(std::size_t size) { return allocate_or_throw(allocate(size)); }
void* operator new[](std::size_t size) { return allocate_or_throw(allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_or_throw(allocate_aligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_or_throw(allocate_aligned(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned(size, alignment);
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
// Aligned memory needs its own release, to match allocate_aligned on Windows.
void operator delete(void* memory, std::align_val_t) noexcept { free_aligned(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { free_aligned(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { free_aligned(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { free_aligned(memory); }
