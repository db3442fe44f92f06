// An anonymous file holding given bytes: a regular file that read_at can
// read, for the conversion in pieces. In memory where the system has memfd
// (Linux), else a temporary file that is gone once closed.
#pragma once

#include <cstdio>
#include <string_view>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#elif defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#else
#include <cstdlib>
#include <string>
#include <unistd.h>
#endif

namespace optswap::testing {

// An empty file open for reading and writing, or -1.
inline int anonymous_file() {
#if defined(_WIN32)
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"opt", 0, name) == 0)
        return -1;
    return _wopen(name, _O_RDWR | _O_BINARY | _O_TEMPORARY);
#elif defined(__linux__)
    return memfd_create("option-file", MFD_CLOEXEC);
#else
    const char* directory = std::getenv("TMPDIR");
    std::string name = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
                       "/optswap-test-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd >= 0)
        unlink(name.c_str());
    return fd;
#endif
}

// The file, closed when this goes; false if it could not be made.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view bytes) : fd_(anonymous_file()) {
        for (std::size_t done = 0; fd_ >= 0 && done < bytes.size();) {
            const auto count = write(fd_, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
            if (count <= 0) {
                close(fd_);
                fd_ = -1;
            }
            done += static_cast<std::size_t>(count);
        }
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() {
        if (fd_ >= 0)
            close(fd_);
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace optswap::testing
