// The run's scratch file on Windows.
#include "program/temporary_file.hpp"

#include "program/random_name.hpp"
#include "program/windows/system_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace optswap {

namespace {

// The folder for temporary files, separator included, or nothing.
std::wstring scratch_folder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    return length > 0 && length <= MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

}  // namespace

// Shared for deleting only, so no other program reads what it holds; the
// system deletes it when its last handle closes, which it does for a
// process it ends.
int make_scratch_file(const ScratchCalls& calls) {
    const std::wstring folder = scratch_folder();
    int fd = -1;
    const Result made = try_random_names<wchar_t>([&](const wchar_t* name) {
        const std::wstring candidate = folder + name;
        const HANDLE file = calls.create_file(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                                              nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return failed_for_last_windows_error();
        fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY | _O_NOINHERIT);
        if (fd < 0) {
            const Result failed = Result::failed_with_errno();
            CloseHandle(file);
            return failed;
        }
        return Result::done();
    });
    if (!made)
        errno = made.error();
    return made ? fd : -1;
}

}  // namespace optswap
