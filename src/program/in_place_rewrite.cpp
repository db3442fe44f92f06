// Rewriting the destination in place, with the old bytes put back on failure.
#include "program/in_place_rewrite.hpp"

#include "io/fd_io.hpp"
#include "program/signals.hpp"

#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace optswap {

namespace {

Result write_all_at(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t count = pwrite(fd, bytes.data(), bytes.size(), offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return Result::failed_with_errno();
        bytes.remove_prefix(static_cast<std::size_t>(count));
        offset += count;
    }
    return Result::done();
}

Result read_all_at(int fd, std::string& into, off_t offset) {
    std::size_t done = 0;
    while (done < into.size()) {
        const std::ptrdiff_t count = read_at(fd, reinterpret_cast<std::uint8_t*>(into.data()) + done,
                                             into.size() - done, static_cast<std::uint64_t>(offset) + done);
        if (count <= 0)
            return Result::failed_with_errno();
        done += static_cast<std::size_t>(count);
    }
    return Result::done();
}

}  // namespace

Result InPlaceRewrite::open(int directory, const char* name) {
    fd_ = openat(directory, name, O_RDWR | O_CLOEXEC);
    return Result::of_call(fd_);
}

bool InPlaceRewrite::write_all(const std::uint8_t* data, std::size_t size) {
    result_.append(reinterpret_cast<const char*>(data), size);
    return true;
}

Result InPlaceRewrite::commit() {
    const TerminationSignalsBlocked blocked;
    std::string old_bytes;
    Result rewritten = read_old_bytes(old_bytes);
    if (rewritten) {
        rewritten = write_new_bytes();
        if (!rewritten)
            put_back(old_bytes);
    }
    discard();  // a failed close loses nothing: the new bytes are on the disk already
    return rewritten;
}

Result InPlaceRewrite::read_old_bytes(std::string& old_bytes) {
    struct stat status;
    if (fstat(fd_, &status) != 0)
        return Result::failed_with_errno();
    old_bytes.resize(static_cast<std::size_t>(status.st_size));
    return read_all_at(fd_, old_bytes, 0);
}

// Over the old bytes, cut to the new length, and on the disk.
Result InPlaceRewrite::write_new_bytes() {
    Result written = write_all_at(fd_, result_, 0);
    if (written)
        written = Result::of_call(ftruncate(fd_, static_cast<off_t>(result_.size())));
    if (written)
        written = Result::of_call(fsync(fd_));
    return written;
}

// The old bytes and the old length, as far as they still go.
void InPlaceRewrite::put_back(const std::string& old_bytes) {
    [[maybe_unused]] const Result restored = write_all_at(fd_, old_bytes, 0);
    [[maybe_unused]] const bool cut = ftruncate(fd_, static_cast<off_t>(old_bytes.size())) == 0;
}

void InPlaceRewrite::discard() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

}  // namespace optswap
