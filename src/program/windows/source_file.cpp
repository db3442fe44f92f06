// Opening the source on Windows: by its UTF-8 name through the wide call, or
// standard input, in binary mode, so that a 0x1A byte does not end the file
// and CR LF stays as it is.
#include "program/source_file.hpp"

#include "program/windows/wide_text.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

namespace optswap {

SourceFile::~SourceFile() { close(); }

void SourceFile::close() {
    if (fd_ >= 0)
        _close(fd_);
    fd_ = -1;
}

Result SourceFile::open(const char* name) {
    const std::optional<std::wstring> wide_name = wide_from_utf8(name);
    if (!wide_name)
        return Result::failed(EILSEQ);
    // The C library leaves the Windows error of a failed open in
    // _doserrno, and nothing there for a failure of its own.
    _doserrno = 0;
    fd_ = _wopen(wide_name->c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd_ < 0)
        return Result::failed(errno, static_cast<std::uint32_t>(_doserrno));
    fstat(fd_, &status_);
    return Result::done();
}

// A pipe, the console or a file, whichever standard input is.
Result SourceFile::open_standard_input() {
    fd_ = _dup(0);
    if (fd_ < 0)
        return Result::failed_with_errno();
    _setmode(fd_, _O_BINARY);
    fstat(fd_, &status_);
    if (S_ISREG(status_.st_mode))
        if (const __int64 position = _lseeki64(fd_, 0, SEEK_CUR); position > 0)
            start_ = static_cast<std::uint64_t>(position);
    return Result::done();
}

}  // namespace optswap
