// One libFuzzer entry, built once per target: OPTSWAP_FUZZ_TARGET names the
// property check it runs on every input. A broken property stops the run
// like a crash, so libFuzzer keeps the input that broke it.
#include "targets.hpp"

#include <cstdio>

namespace {

constexpr optswap::fuzz::Check check = optswap::fuzz::check_named(OPTSWAP_FUZZ_TARGET);
static_assert(check != nullptr, "OPTSWAP_FUZZ_TARGET names no target");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const optswap::fuzz::Verdict broken = check({reinterpret_cast<const char*>(data), size});
    if (!broken.empty()) {
        std::fprintf(stderr, "broken property: %s\n", broken.c_str());
        __builtin_trap();
    }
    return 0;
}
