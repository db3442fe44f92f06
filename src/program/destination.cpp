#include "program/destination.hpp"

#include "io/fd_io.hpp"
#include "program/signals.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace optswap {

namespace {

// The destination whose unfinished file a signal handler removes.
std::atomic<Destination*> g_open_destination{nullptr};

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

}  // namespace

Destination::~Destination() {
    if (fd_ >= 0)
        discard();
    g_open_destination.store(nullptr);
}

void Destination::set_unfinished_file(const std::string& path) {
    if (path.size() <= PATH_MAX)
        std::memcpy(unfinished_file_, path.c_str(), path.size() + 1);
}

void Destination::remove_unfinished_file() {
    if (unfinished_file_[0] != '\0')
        unlink(unfinished_file_);
    unfinished_file_[0] = '\0';
}

// Makes a temporary file beside the destination; false when none can be
// made there.
bool Destination::make_temporary_beside(const struct stat* existing) {
    temporary_ = directory_of(path_) + "/." + base_name_of(path_) + ".XXXXXX";
    TerminationSignalsBlocked blocked;
    fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0)
        return false;
    set_unfinished_file(temporary_);
    copy_owner_and_mode(fd_, existing);
    return true;
}

OpenOutcome Destination::open_special_file(bool regular, int& error) {
    mode_ = WriteMode::special_file;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | (regular ? O_APPEND : O_TRUNC));
    error = errno;
    return fd_ >= 0 ? OpenOutcome::opened : OpenOutcome::failed;
}

// The destination itself: used only when no temporary file can be made
// beside it. A file this creates is removed again if the run fails; an
// existing one only once it has been written over (write_all).
OpenOutcome Destination::open_in_place(int& error) {
    TerminationSignalsBlocked blocked;
    mode_ = WriteMode::in_place;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        touched_ = true;
        set_unfinished_file(path_);
        return OpenOutcome::opened;
    }
    if (errno == EEXIST)
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    error = errno;
    return fd_ >= 0 ? OpenOutcome::opened : OpenOutcome::failed;
}

OpenOutcome Destination::open_regular_file(const struct stat* existing, int& error) {
    if (existing != nullptr) {
        // Refuse a file we could not write before anything else happens.
        const int probe = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) {
            error = errno;
            return OpenOutcome::failed;
        }
        close(probe);
    }
    if (make_temporary_beside(existing)) {
        mode_ = WriteMode::via_temporary;
        return OpenOutcome::opened;
    }
    return open_in_place(error);
}

OpenOutcome Destination::open(const char* name, const struct stat& source, int& error) {
    g_open_destination.store(this);
    struct stat existing;
    if (stat(name, &existing) != 0) {
        if (errno != ENOENT)
            return error = errno, OpenOutcome::failed;
        path_ = resolve_symbolic_links(name);
        return open_regular_file(nullptr, error);
    }
    if (writes_over_source(existing, source))
        return OpenOutcome::same_as_source;
    // Special files are opened by the name given: /dev/stdout and its kind
    // are links to names that only the kernel can open.
    const bool regular = S_ISREG(existing.st_mode);
    if (!regular || names_an_open_stream(name))
        return path_ = name, open_special_file(regular, error);
    path_ = resolve_symbolic_links(name);
    return open_regular_file(&existing, error);
}

bool Destination::write_all(const std::uint8_t* data, std::size_t size) {
    if (mode_ == WriteMode::in_place && !touched_) {
        TerminationSignalsBlocked blocked;
        touched_ = true;
        set_unfinished_file(path_);
    }
    return FdWriter(fd_).write_all(data, size);
}

// In place, the old contents may reach beyond the new ones: cut them off.
bool Destination::cut_to_written_length() {
    if (mode_ != WriteMode::in_place)
        return true;
    const off_t written = lseek(fd_, 0, SEEK_CUR);
    return written >= 0 && ftruncate(fd_, written) == 0;
}

// The one place the descriptor is closed; false if the close failed.
bool Destination::close_file() {
    if (fd_ < 0)
        return true;
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    return closed;
}

bool Destination::commit() {
    const bool cut = cut_to_written_length();
    if (!close_file() || !cut) {
        discard();
        return false;
    }
    TerminationSignalsBlocked blocked;
    const bool renamed = mode_ != WriteMode::via_temporary ||
                         rename(temporary_.c_str(), path_.c_str()) == 0;
    if (!renamed)
        remove_unfinished_file();
    unfinished_file_[0] = '\0';
    return renamed;
}

void Destination::discard() {
    close_file();
    TerminationSignalsBlocked blocked;
    remove_unfinished_file();
}

void remove_unfinished_file() {
    if (Destination* destination = g_open_destination.load())
        destination->remove_unfinished_file();
}

}  // namespace optswap
