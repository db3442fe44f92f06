// Making the run's own files, named or not.
#include "program/temporary_file.hpp"

#include "program/held_directory.hpp"
#include "program/interruption.hpp"
#include "program/random_name.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace optswap {

namespace {

const char* scratch_directory() {
    const char* directory = std::getenv("TMPDIR");
    return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

// Where the file system has no unnamed files: a named one, removed before
// a termination signal could leave it. One whose name cannot be removed
// would keep a copy of what it is given: it is closed and not used, and its
// removal tried once more, as some file systems remove no open file.
int make_removed_file_in(int directory, const ScratchCalls& calls) {
    int fd = -1;
    const Result made = try_random_names<char>([&](const char* name) {
        const InterruptionDeferred deferred;
        fd = openat(directory, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return Result::failed_with_errno();
        if (calls.unlink_at(directory, name, 0) == 0)
            return Result::done();
        const Result kept = Result::failed_with_errno();
        close(fd);
        calls.unlink_at(directory, name, 0);
        return kept;
    });
    if (!made)
        errno = made.error();
    return made ? fd : -1;
}

}  // namespace

int make_unnamed_file_in([[maybe_unused]] int directory) {
#if OPTSWAP_HAVE_O_TMPFILE
    return openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#else
    errno = EOPNOTSUPP;
    return -1;
#endif
}

int make_scratch_file(const ScratchCalls& calls) {
    const int directory = hold_directory(AT_FDCWD, scratch_directory());
    if (directory < 0)
        return -1;
    int fd = calls.make_unnamed_file(directory);
    if (fd < 0)
        fd = make_removed_file_in(directory, calls);
    const int error = errno;
    close(directory);
    errno = error;
    return fd;
}

}  // namespace optswap
