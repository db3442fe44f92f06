// What a sync of a file or directory comes to for the run.
#pragma once

#include "program/result.hpp"

#include <cerrno>

namespace optswap {

// Done if the sync returned 0, or was refused with EINVAL by a file system
// that cannot sync (some special ones): there the run goes on, as nothing
// can be put on a disk.
inline Result sync_result(int returned) {
    return returned == 0 || errno == EINVAL ? Result::done() : Result::failed_with_errno();
}

}  // namespace optswap
