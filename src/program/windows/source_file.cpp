// Opening the source on Windows: by its UTF-8 name through the wide call, and
// in binary mode, so that a 0x1A byte does not end the file and CR LF stays
// as it is.
#include "program/source_file.hpp"

#include "program/windows/wide_text.hpp"

#include <cerrno>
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
    fd_ = _wopen(wide_name->c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd_ < 0)
        return Result::failed_with_errno();
    fstat(fd_, &status_);
    return Result::done();
}

}  // namespace optswap
