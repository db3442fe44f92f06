// Holding bytes in memory or in a scratch file, and copying them between
// files without a buffer of the program's own.
#include "program/held_bytes.hpp"

#include "io/fd_io.hpp"

#include <algorithm>
#include <cerrno>
#if OPTSWAP_HAVE_SENDFILE
#include <sys/sendfile.h>
#endif
#include <unistd.h>

namespace optswap {

namespace {

// A file that ends before the count it was stat'ed with has changed under
// the run.
Result read_all_at(int fd, std::uint8_t* into, std::size_t size, std::uint64_t offset) {
    for (std::size_t done = 0; done < size;) {
        const std::ptrdiff_t count = read_at(fd, into + done, size - done, offset + done);
        if (count < 0)
            return Result::failed_with_errno();
        if (count == 0)
            return Result::failed(EIO);
        done += static_cast<std::size_t>(count);
    }
    return Result::done();
}

// The first count bytes of the file from, handed to writer through a
// buffer on the stack, a piece at a time.
Result write_start_of(int from, std::uint64_t count, ByteWriter& writer) {
    std::uint8_t piece[64 * 1024];
    for (std::uint64_t offset = 0; offset < count;) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, count - offset));
        if (Result read = read_all_at(from, piece, size, offset); !read)
            return read;
        if (!writer.write_all(piece, size))
            return Result::failed_with_errno();
        offset += size;
    }
    return Result::done();
}

// The first count bytes of from, written at the file position of to; the
// kernel copies them, so the run needs no memory for them. Without
// sendfile they go through write_start_of.
Result send_start_of(int from, int to, std::uint64_t count) {
#if OPTSWAP_HAVE_SENDFILE
    off_t offset = 0;
    while (static_cast<std::uint64_t>(offset) < count) {
        const ssize_t sent = sendfile(to, from, &offset, count - static_cast<std::uint64_t>(offset));
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            return Result::failed_with_errno();
        if (sent == 0)
            return Result::failed(EIO);
    }
    return Result::done();
#else
    FdWriter writer(to);
    return write_start_of(from, count, writer);
#endif
}

}  // namespace

Result HeldBytes::append(const std::uint8_t* data, std::size_t size) {
    if (Result room = make_room_for(size); !room)
        return room;
    if (file_ < 0)
        memory_.append(reinterpret_cast<const char*>(data), size);
    else if (!FdWriter(file_).write_all(data, size))
        return Result::failed_with_errno();
    size_ += size;
    return Result::done();
}

Result HeldBytes::append_start_of(int fd, std::uint64_t size) {
    if (Result room = make_room_for(size); !room)
        return room;
    Result read = Result::done();
    if (file_ < 0) {
        const std::size_t held = memory_.size();
        memory_.resize(held + size);
        read = read_all_at(fd, reinterpret_cast<std::uint8_t*>(memory_.data()) + held, size, 0);
    } else {
        read = send_start_of(fd, file_, size);
    }
    if (read)
        size_ += size;
    return read;
}

Result HeldBytes::write_over(int fd) const {
    if (file_ < 0) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(memory_.data());
        return write_all_at(fd, bytes, memory_.size(), 0) ? Result::done() : Result::failed_with_errno();
    }
    if (lseek(fd, 0, SEEK_SET) < 0)
        return Result::failed_with_errno();
    return send_start_of(file_, fd, size_);
}

Result HeldBytes::write_to(ByteWriter& writer) const {
    if (file_ < 0) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(memory_.data());
        return writer.write_all(bytes, memory_.size()) ? Result::done() : Result::failed_with_errno();
    }
    return write_start_of(file_, size_, writer);
}

void HeldBytes::clear() {
    std::string().swap(memory_);
    if (file_ >= 0)
        close(file_);
    file_ = -1;
    size_ = 0;
}

Result HeldBytes::make_room_for(std::uint64_t more) {
    if (file_ >= 0 || size_ + more <= kMostInMemory)
        return Result::done();
    const int file = make_scratch_file(calls_);
    if (file < 0)
        return Result::failed_with_errno();
    if (!FdWriter(file).write_all(reinterpret_cast<const std::uint8_t*>(memory_.data()), memory_.size())) {
        const Result failed = Result::failed_with_errno();
        close(file);
        return failed;
    }
    file_ = file;
    std::string().swap(memory_);
    return Result::done();
}

}  // namespace optswap
