#include "driver/destination.hpp"

#include "driver/fd_io.hpp"
#include "driver/signals_blocked.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace optswap {

namespace {

// The file a signal handler must remove, kept in static storage because the
// handler may not allocate. Empty when there is none.
char g_unfinished_file[PATH_MAX + 1];

void set_unfinished_file(const std::string& path) {
    if (path.size() <= PATH_MAX)
        std::memcpy(g_unfinished_file, path.c_str(), path.size() + 1);
}

void clear_unfinished_file() { g_unfinished_file[0] = '\0'; }

// Blocks the termination signals while the file on disk and the record of
// the unfinished file change together.
class TerminationSignalsBlocked {
public:
    TerminationSignalsBlocked() : blocked_(termination_signals()) {}

private:
    SignalsBlocked blocked_;
};

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links to the file they finally name, which may not exist
// yet (a dangling link is written through, as opening it would).
std::string resolve_symbolic_links(std::string path) {
    constexpr int kMaxLinks = 40;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        if (length < 0 || static_cast<std::size_t>(length) == sizeof target)
            return path;
        const std::string link_target(target, static_cast<std::size_t>(length));
        path = link_target.front() == '/' ? link_target : directory_of(path) + "/" + link_target;
    }
    return path;  // a loop: the open reports it
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Gives the temporary file the destination's owner and permission bits.
// Keeping the owner needs privileges; without them the file stays the caller's.
void copy_owner_and_mode(int fd, const struct stat* existing) {
    if (existing == nullptr) {
        fchmod(fd, new_file_mode());
        return;
    }
    [[maybe_unused]] const bool owner_kept = fchown(fd, existing->st_uid, existing->st_gid) == 0;
    fchmod(fd, existing->st_mode & 07777);
}

// Makes a temporary file beside path; returns its descriptor, or -1 when
// none can be made there.
int make_temporary_beside(const std::string& path, const struct stat* existing,
                          std::string& temporary) {
    temporary = directory_of(path) + "/." + base_name_of(path) + ".XXXXXX";
    TerminationSignalsBlocked blocked;
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    set_unfinished_file(temporary);
    copy_owner_and_mode(fd, existing);
    return fd;
}

// Writing the regular file being read would empty it; writing the FIFO being
// read would feed the run its own output and never let it end. A device
// such as a terminal may well be read and written at once.
bool writes_over_source(const struct stat& destination, const struct stat& source) {
    return (S_ISREG(source.st_mode) || S_ISFIFO(source.st_mode)) &&
           destination.st_dev == source.st_dev && destination.st_ino == source.st_ino;
}

// /dev/stdout, /dev/fd/N, /proc/self/fd/N and the like name streams the
// caller opened. When one is a regular file (a redirected standard output)
// it is written where it stands, behind what was already written to it.
bool names_an_open_stream(std::string_view name) {
    return name.starts_with("/dev/") || name.starts_with("/proc/");
}

OpenOutcome open_special_file(const std::string& path, bool regular, Destination& out,
                              int& error) {
    out.mode = WriteMode::special_file;
    out.fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | (regular ? O_APPEND : O_TRUNC));
    error = errno;
    return out.fd >= 0 ? OpenOutcome::opened : OpenOutcome::failed;
}

// The destination itself: used only when no temporary file can be made
// beside it. A file this creates is removed again if the run fails; an
// existing one only once it has been written over (DestinationWriter).
OpenOutcome open_in_place(const std::string& path, Destination& out, int& error) {
    TerminationSignalsBlocked blocked;
    out.mode = WriteMode::in_place;
    out.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out.fd >= 0) {
        out.touched = true;
        set_unfinished_file(path);
        return OpenOutcome::opened;
    }
    if (errno == EEXIST)
        out.fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    error = errno;
    return out.fd >= 0 ? OpenOutcome::opened : OpenOutcome::failed;
}

OpenOutcome open_regular_file(const struct stat* existing, Destination& out, int& error) {
    if (existing != nullptr) {
        // Refuse a file we could not write before anything else happens.
        const int probe = open(out.path.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) {
            error = errno;
            return OpenOutcome::failed;
        }
        close(probe);
    }
    out.fd = make_temporary_beside(out.path, existing, out.temporary);
    if (out.fd >= 0) {
        out.mode = WriteMode::via_temporary;
        return OpenOutcome::opened;
    }
    return open_in_place(out.path, out, error);
}

// In place, the old contents may reach beyond the new ones: cut them off.
bool cut_to_written_length(const Destination& destination) {
    if (destination.mode != WriteMode::in_place)
        return true;
    const off_t written = lseek(destination.fd, 0, SEEK_CUR);
    return written >= 0 && ftruncate(destination.fd, written) == 0;
}

}  // namespace

OpenOutcome open_destination(const char* name, const struct stat& source, Destination& out,
                             int& error) {
    struct stat existing;
    if (stat(name, &existing) != 0) {
        if (errno != ENOENT)
            return error = errno, OpenOutcome::failed;
        out.path = resolve_symbolic_links(name);
        return open_regular_file(nullptr, out, error);
    }
    if (writes_over_source(existing, source))
        return OpenOutcome::same_as_source;
    // Special files are opened by the name given: /dev/stdout and its kind
    // are links to names that only the kernel can open.
    const bool regular = S_ISREG(existing.st_mode);
    if (!regular || names_an_open_stream(name))
        return out.path = name, open_special_file(out.path, regular, out, error);
    out.path = resolve_symbolic_links(name);
    return open_regular_file(&existing, out, error);
}

bool DestinationWriter::write_all(const std::uint8_t* data, std::size_t size) {
    if (destination_.mode == WriteMode::in_place && !destination_.touched) {
        TerminationSignalsBlocked blocked;
        destination_.touched = true;
        set_unfinished_file(destination_.path);
    }
    return FdWriter(destination_.fd).write_all(data, size);
}

bool commit_destination(Destination& destination) {
    const bool cut = cut_to_written_length(destination);
    const bool closed = close(destination.fd) == 0 && cut;
    destination.fd = -1;
    if (!closed) {
        discard_destination(destination);
        return false;
    }
    if (destination.mode == WriteMode::via_temporary) {
        TerminationSignalsBlocked blocked;
        if (rename(destination.temporary.c_str(), destination.path.c_str()) != 0) {
            unlink(destination.temporary.c_str());
            clear_unfinished_file();
            return false;
        }
    }
    clear_unfinished_file();
    return true;
}

void discard_destination(Destination& destination) {
    if (destination.fd >= 0)
        close(destination.fd);
    destination.fd = -1;
    TerminationSignalsBlocked blocked;
    remove_unfinished_file();
}

void remove_unfinished_file() {
    if (g_unfinished_file[0] != '\0')
        unlink(g_unfinished_file);
    g_unfinished_file[0] = '\0';
}

}  // namespace optswap
