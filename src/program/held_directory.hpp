// Opening a directory only to name the files in it.
#pragma once

#include <fcntl.h>

namespace optswap {

// The directory name, relative to the directory at, opened to name files
// relative to it: a descriptor, or -1 with errno. With O_PATH that needs
// only the right to search it. Elsewhere it is opened for reading, so a
// directory the user may search but not read cannot be held: the open fails
// with EACCES, and the run with it, as for a directory it cannot enter.
inline int hold_directory(int at, const char* name) {
#if OPTSWAP_HAVE_O_PATH
    return openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    return openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

}  // namespace optswap
