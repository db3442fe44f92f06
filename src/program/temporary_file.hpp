// Files the run makes for its own use: a file without a name in a
// directory, random ".optswap-" names for the file systems that have no
// such files, and a scratch file in TMPDIR that is gone with the process.
#pragma once

#include "program/result.hpp"

#include <climits>

namespace optswap {

// A file without a name in directory, open for reading and writing: a
// descriptor, or -1 with errno where the file system makes no such file.
int make_unnamed_file_in(int directory);

// A file for the run's own use in TMPDIR (/tmp when it is unset), open for
// reading and writing and gone with the process, even on SIGKILL: without a
// name where the file system allows, else named and removed at once. A
// descriptor, or -1 with errno.
int make_scratch_file();

// Writes ".optswap-" and eight random letters or digits into name: short
// whatever the destination's name, so it always fits where that does.
void random_name(char (&name)[NAME_MAX + 1]);

// Takes random names until take(name) succeeds or fails for another reason
// than the name being taken already.
template <typename Take>
Result try_random_names(Take take) {
    constexpr int kAttempts = 100;
    char name[NAME_MAX + 1];
    Result taken = Result::failed(EEXIST);
    for (int attempt = 0; attempt < kAttempts && !taken && taken.error() == EEXIST; ++attempt) {
        random_name(name);
        taken = take(name);
    }
    return taken;
}

}  // namespace optswap
