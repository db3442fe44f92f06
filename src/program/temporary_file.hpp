// Files the run makes for its own use: a file without a name in a
// directory, and a scratch file that is gone with the process. The scratch
// file is made on POSIX systems in temporary_file.cpp, on Windows in
// windows/temporary_file.cpp.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace optswap {

#if defined(_WIN32)
// The call that makes the scratch file, so tests can make it fail: the
// Windows call of its name.
struct ScratchCalls {
    decltype(&CreateFileW) create_file = CreateFileW;
};
#else
// A file without a name in directory, open for reading and writing: a
// descriptor, or -1 with errno where the file system makes no such file.
int make_unnamed_file_in(int directory);

// The calls that make the scratch file, so tests can make them fail. Each
// returns what the system call of its name does.
struct ScratchCalls {
    int (*make_unnamed_file)(int directory) = make_unnamed_file_in;
    int (*unlink_at)(int directory, const char* name, int flags) = ::unlinkat;
};
#endif

// A file for the run's own use in TMPDIR (/tmp when it is unset), open for
// reading and writing, at offsets too (read_at), and gone with the process,
// even on SIGKILL: without a name where the file system allows, else named
// and removed at once. A descriptor, or -1 with errno, also where the name
// cannot be removed: the file would outlive the run with the bytes it is
// given. On Windows it is made in the folder for temporary files (TMP,
// TEMP, else the user's own), in binary mode and shared with no other
// program, and the system deletes it once it is closed, also when the
// process is ended.
int make_scratch_file(const ScratchCalls& calls = {});

}  // namespace optswap
