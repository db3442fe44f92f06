// Files the run makes for its own use: a file without a name in a
// directory, and a scratch file in TMPDIR that is gone with the process.
#pragma once

#include <unistd.h>

namespace optswap {

// A file without a name in directory, open for reading and writing: a
// descriptor, or -1 with errno where the file system makes no such file.
int make_unnamed_file_in(int directory);

// The calls that make the scratch file, so tests can make them fail. Each
// returns what the system call of its name does.
struct ScratchCalls {
    int (*make_unnamed_file)(int directory) = make_unnamed_file_in;
    int (*unlink_at)(int directory, const char* name, int flags) = ::unlinkat;
};

// A file for the run's own use in TMPDIR (/tmp when it is unset), open for
// reading and writing and gone with the process, even on SIGKILL: without a
// name where the file system allows, else named and removed at once. A
// descriptor, or -1 with errno, also where the name cannot be removed: the
// file would outlive the run with the bytes it is given.
int make_scratch_file(const ScratchCalls& calls = {});

}  // namespace optswap
