// optswap SrcFile [DstFile]: converts between a binary configuration file and
// an option file, in the direction the source's first bytes call for.
#include "program/exit_status.hpp"
#include "program/result.hpp"
#include "program/run.hpp"
#include "program/signals.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A standard descriptor that was closed is opened on /dev/null first, so no
// file the run opens lands on it and is taken for standard output.
optswap::Result open_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDWR) < 0)
            return optswap::Result::failed_with_errno();
    return optswap::Result::done();
}

}  // namespace

int main(int argc, char** argv) {
    if (!open_closed_standard_descriptors())
        return optswap::kFailedStatus;
    optswap::report_file_size_limit_as_failed_write();
    return optswap::run_optswap(argc, argv);
}
