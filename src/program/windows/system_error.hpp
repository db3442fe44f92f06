// The errno value that tells a Windows error the way the POSIX build does,
// so a failure is reported with the same words on every system, but where
// the system's own text tells it better (failure_text.hpp).
#pragma once

#include "program/result.hpp"

#include <cerrno>
#include <windows.h>

namespace optswap {

struct WindowsErrorMeaning {
    DWORD windows_error;
    int error;
};

inline constexpr WindowsErrorMeaning kWindowsErrorMeanings[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},      {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},       {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},        {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EACCES},   {ERROR_LOCK_VIOLATION, EACCES},
    {ERROR_WRITE_PROTECT, EROFS},        {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_INVALID_NAME, EINVAL},        {ERROR_BAD_PATHNAME, EINVAL},
    {ERROR_DIRECTORY, ENOTDIR},          {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},         {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_NOT_SAME_DEVICE, EXDEV},      {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},
};

// The errno value of a Windows error; EIO for one that has none.
constexpr int errno_of_windows_error(DWORD windows_error) {
    for (const WindowsErrorMeaning& meaning : kWindowsErrorMeanings)
        if (meaning.windows_error == windows_error)
            return meaning.error;
    return EIO;
}

// Failed for a Windows error, which the failure carries with its errno value.
inline Result failed_for_windows_error(DWORD windows_error) {
    return Result::failed(errno_of_windows_error(windows_error), windows_error);
}

// Failed for the reason the last Windows call left.
inline Result failed_for_last_windows_error() { return failed_for_windows_error(GetLastError()); }

}  // namespace optswap
