// Random bytes on a POSIX system.
#include "program/random_name.hpp"

#include <climits>
#if OPTSWAP_HAVE_GETRANDOM
#include <sys/random.h>
#elif OPTSWAP_HAVE_ARC4RANDOM_BUF
#include <cstdlib>
#endif

namespace optswap {

static_assert(kRandomNameLength <= NAME_MAX, "a random name fits in every directory");

namespace {

// From the kernel without waiting for it to gather randomness, or from
// arc4random_buf, which cannot fail; false where neither is had.
bool system_random_bytes([[maybe_unused]] unsigned char* bytes, [[maybe_unused]] std::size_t size) {
#if OPTSWAP_HAVE_GETRANDOM
    return getrandom(bytes, size, GRND_NONBLOCK) == static_cast<ssize_t>(size);
#elif OPTSWAP_HAVE_ARC4RANDOM_BUF
    arc4random_buf(bytes, size);
    return true;
#else
    return false;
#endif
}

}  // namespace

void fill_random_bytes(unsigned char (&random)[kRandomBytes]) {
    if (!system_random_bytes(random, sizeof random))
        fill_from_random_device(random);
}

}  // namespace optswap
