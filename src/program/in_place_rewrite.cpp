// Rewriting the destination in place, with the old bytes put back on failure.
#include "program/in_place_rewrite.hpp"

#include "program/file_sync.hpp"
#include "program/interruption.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace optswap {

namespace {

// Adds the whole of the file fd to bytes.
Result append_whole_file(HeldBytes& bytes, int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0)
        return Result::failed_with_errno();
    return bytes.append_start_of(fd, static_cast<std::uint64_t>(status.st_size));
}

}  // namespace

Result InPlaceRewrite::open(int directory, const char* name) {
    fd_ = openat(directory, name, O_RDWR | O_CLOEXEC);
    return Result::of_call(fd_);
}

bool InPlaceRewrite::write_all(const std::uint8_t* data, std::size_t size) {
    return static_cast<bool>(result_.append(data, size));
}

// Waiting for the lock and keeping the old bytes change nothing yet, so a
// signal may still end the run then. Everything the commit needs memory for
// is had before the first new byte is written: running out of memory leaves
// the file as it was. That first byte begins the commit: from there every
// signal waits until the process ends, so the run finishes and its status
// tells whether the file was rewritten.
Result InPlaceRewrite::commit() {
    Result rewritten = lock_whole_file();
    if (rewritten)
        rewritten = append_whole_file(old_bytes_, fd_);
    if (rewritten) {
        InterruptionDeferred committing;
        committing.until_the_process_ends();
        rewritten = write_new_bytes();
        if (!rewritten)
            put_back_old_bytes();
    }
    discard();  // the close releases the lock; a failed one loses nothing, the bytes are on the disk
    return rewritten;
}

Result InPlaceRewrite::keep_result_of(int fd) { return append_whole_file(result_, fd); }

// Runs that rewrite the same file take turns, each from reading the old
// bytes to the sync, so the file ends as one of them wrote it. The lock of
// the open file serialises every opening, threads of one process too;
// where the system has none, the process's lock serialises the runs, which
// is all the program needs, and holds as the run closes no other descriptor
// of the file before it is done.
Result InPlaceRewrite::lock_whole_file() {
#if OPTSWAP_HAVE_F_OFD_SETLKW
    constexpr int kWaitForLock = F_OFD_SETLKW;
#else
    constexpr int kWaitForLock = F_SETLKW;
#endif
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    while (fcntl(fd_, kWaitForLock, &whole) != 0)
        if (errno != EINTR)
            return Result::failed_with_errno();
    return Result::done();
}

// Over the old bytes, cut to the new length, and on the disk.
Result InPlaceRewrite::write_new_bytes() {
    Result written = result_.write_over(fd_);
    if (written)
        written = Result::of_call(ftruncate(fd_, static_cast<off_t>(result_.size())));
    if (written)
        written = sync_result(sync_to_disk(fd_));
    return written;
}

// The old bytes and the old length, as far as they still go.
void InPlaceRewrite::put_back_old_bytes() {
    [[maybe_unused]] const Result restored = old_bytes_.write_over(fd_);
    [[maybe_unused]] const bool cut = ftruncate(fd_, static_cast<off_t>(old_bytes_.size())) == 0;
}

void InPlaceRewrite::discard() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    result_.clear();
    old_bytes_.clear();
}

}  // namespace optswap
