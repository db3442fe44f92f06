// Random bytes on Windows, from the system's preferred generator.
#include "program/random_name.hpp"

#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

namespace optswap {

namespace {

bool system_random_bytes(unsigned char* bytes, std::size_t size) {
    return BCRYPT_SUCCESS(
        BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace

void fill_random_bytes(unsigned char (&random)[kRandomBytes]) {
    fill_random_bytes_from(system_random_bytes, GetCurrentProcessId(), random);
}

}  // namespace optswap
