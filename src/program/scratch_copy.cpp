// Copying a source that cannot be read twice to a scratch file, the same on
// every system.
#include "io/fd_io.hpp"
#include "program/source_file.hpp"
#include "program/temporary_file.hpp"

namespace optswap {

namespace {

// Copies what is left to read of from to the end of to, a buffer at a time.
SourceFile::ScratchCopy copy_rest(int from, int to) {
    std::uint8_t buffer[64 * 1024];
    FdReader reader(from);
    FdWriter writer(to);
    for (;;) {
        const std::ptrdiff_t count = reader.read_some(buffer, sizeof buffer);
        if (count < 0)
            return {Result::failed_with_errno(), true};
        if (count == 0)
            return {Result::done(), false};
        if (!writer.write_all(buffer, static_cast<std::size_t>(count)))
            return {Result::failed_with_errno(), false};
    }
}

}  // namespace

SourceFile::ScratchCopy SourceFile::copy_to_scratch_file() {
    const int scratch = make_scratch_file();
    if (scratch < 0)
        return {Result::failed_with_errno(), false};
    const ScratchCopy copied = copy_rest(fd_, scratch);
    close();
    fd_ = scratch;
    start_ = 0;
    read_from_scratch_copy_ = true;
    if (copied.result && !seek_to_start(fd_))
        return {Result::failed_with_errno(), false};
    return copied;
}

}  // namespace optswap
