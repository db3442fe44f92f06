// Random bytes on Windows, from the system's preferred generator.
#include "program/random_name.hpp"

#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

namespace optswap {

void fill_random_bytes(unsigned char (&random)[kRandomBytes]) {
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        fill_from_random_device(random);
}

}  // namespace optswap
