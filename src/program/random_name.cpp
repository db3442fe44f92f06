// Random bytes on a POSIX system.
#include "program/random_name.hpp"

#include <climits>
#include <unistd.h>
#if OPTSWAP_HAVE_GETRANDOM || OPTSWAP_HAVE_GETENTROPY
#include <sys/random.h>
#elif OPTSWAP_HAVE_ARC4RANDOM_BUF
#include <cstdlib>
#endif

namespace optswap {

static_assert(kRandomNameLength <= NAME_MAX, "a random name fits in every directory");

namespace {

// From the kernel without waiting for it to gather randomness, else from
// getentropy, both of which report a failure; arc4random_buf only where
// neither exists, as glibc's ends the process when it gets no entropy.
bool system_random_bytes([[maybe_unused]] unsigned char* bytes, [[maybe_unused]] std::size_t size) {
#if OPTSWAP_HAVE_GETRANDOM
    return getrandom(bytes, size, GRND_NONBLOCK) == static_cast<ssize_t>(size);
#elif OPTSWAP_HAVE_GETENTROPY
    return getentropy(bytes, size) == 0;
#elif OPTSWAP_HAVE_ARC4RANDOM_BUF
    arc4random_buf(bytes, size);
    return true;
#else
    return false;
#endif
}

}  // namespace

void fill_random_bytes(unsigned char (&random)[kRandomBytes]) {
    fill_random_bytes_from(system_random_bytes, static_cast<std::uint64_t>(getpid()), random);
}

}  // namespace optswap
