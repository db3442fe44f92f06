// Files the run makes for its own use: a file without a name in a
// directory, and a scratch file in TMPDIR that is gone with the process.
#pragma once

namespace optswap {

// A file without a name in directory, open for reading and writing: a
// descriptor, or -1 with errno where the file system makes no such file.
int make_unnamed_file_in(int directory);

// A file for the run's own use in TMPDIR (/tmp when it is unset), open for
// reading and writing and gone with the process, even on SIGKILL: without a
// name where the file system allows, else named and removed at once. A
// descriptor, or -1 with errno.
int make_scratch_file();

}  // namespace optswap
