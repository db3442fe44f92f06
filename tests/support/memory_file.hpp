// An anonymous file in memory holding given bytes: a regular file that
// pread can read, for the conversion in pieces, without touching a disk.
#pragma once

#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace optswap::testing {

// Its descriptor, which the caller closes; -1 if it could not be made.
inline int memory_file(std::string_view bytes) {
    const int fd = memfd_create("option-file", MFD_CLOEXEC);
    for (std::size_t done = 0; fd >= 0 && done < bytes.size();) {
        const ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
        if (count <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(count);
    }
    return fd;
}

}  // namespace optswap::testing
