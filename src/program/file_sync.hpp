// Putting a file or directory on the disk, and what a sync comes to for the run.
#pragma once

#include "program/result.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace optswap {

// What fsync does, but on macOS, where fsync leaves the data in the drive's
// cache: F_FULLFSYNC flushes that too, on the file systems that take it.
inline int sync_to_disk(int fd) {
#if OPTSWAP_HAVE_F_FULLFSYNC
    if (fcntl(fd, F_FULLFSYNC) == 0)
        return 0;
#endif
    return fsync(fd);
}

// Done if the sync returned 0, or was refused with EINVAL by a file system
// that cannot sync (some special ones): there the run goes on, as nothing
// can be put on a disk.
inline Result sync_result(int returned) {
    return returned == 0 || errno == EINVAL ? Result::done() : Result::failed_with_errno();
}

}  // namespace optswap
