// Opening the destination the way its kind of file calls for.
#include "program/destination.hpp"

#include "io/fd_io.hpp"
#include "program/destination_name.hpp"
#include "program/held_directory.hpp"
#include "program/usable_name.hpp"

#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace optswap {

namespace {

// Writing the regular file being read would empty it; writing the FIFO being
// read would feed the run its own output and never let it end. A device
// such as a terminal may well be read and written at once.
bool writes_over_source(const struct stat& destination, const struct stat& source) {
    return (S_ISREG(source.st_mode) || S_ISFIFO(source.st_mode)) &&
           destination.st_dev == source.st_dev && destination.st_ino == source.st_ino;
}

// In a sticky directory only the owner of a file, the owner of the
// directory or a privileged user may rename a file over it.
bool may_replace(const struct stat& directory, const struct stat& file) {
    const uid_t user = geteuid();
    return (directory.st_mode & S_ISVTX) == 0 || user == 0 || file.st_uid == user ||
           directory.st_uid == user;
}

// Another user's regular file or FIFO may have been put in a shared
// directory to take what the run writes; a device or socket is no such bait.
Result check_trusted_destination(const NameInDirectory& file, const struct stat& existing) {
    if (!S_ISREG(existing.st_mode) && !S_ISFIFO(existing.st_mode))
        return Result::done();
    return check_trusted_entry(file, existing);
}

}  // namespace

Destination::Destination(DestinationCalls calls)
    : close_direct_(calls.close_direct), open_existing_(calls.open_existing), replacement_(calls.replace) {}

Destination::~Destination() {
    discard();
    if (directory_fd_ >= 0)
        close(directory_fd_);
}

Result Destination::open(const char* name, const SourceFile& source_file) {
    const struct stat& source = source_file.status();
    // An inherited descriptor's name is judged by the descriptor, which may
    // be the source's own.
    if (!inherited_descriptor(name))
        if (Result usable = check_usable_name(name); !usable)
            return usable;
    NameInDirectory file;
    if (Result followed = resolve_symbolic_links(name, file); !followed)
        return followed;
    if (const std::optional<int> fd = inherited_descriptor(file.name()))
        return open_direct(*fd, source);
    struct stat existing;
    if (fstatat(file.directory(), file.name().c_str(), &existing, 0) != 0)
        return errno == ENOENT ? open_regular_file(file, nullptr) : Result::failed_with_errno();
    if (writes_over_source(existing, source))
        return Result::same_as_source();
    if (Result trusted = check_trusted_destination(file, existing); !trusted)
        return trusted;
    if (!S_ISREG(existing.st_mode))
        return open_special_file(file);
    return open_regular_file(file, &existing);
}

Result Destination::open_standard_output(const SourceFile& source) {
    return open_direct(STDOUT_FILENO, source.status());
}

// A descriptor that cannot be written is refused before anything is
// converted: its access mode is known already. The source's own descriptor,
// or another open on its file only for reading, is refused as the source.
Result Destination::open_direct(int inherited_fd, const struct stat& source) {
    struct stat status;
    const Result looked = Result::of_call(fstat(inherited_fd, &status));
    if (looked && writes_over_source(status, source))
        return Result::same_as_source();
    if (Result writable = check_writable_descriptor(inherited_fd); !writable)
        return writable;
    if (!looked)
        return looked;
    fd_ = fcntl(inherited_fd, F_DUPFD_CLOEXEC, 0);
    return Result::of_call(fd_);
}

// The links have been followed: a link found when the file is opened can
// only have been put there since, and is not followed (ELOOP).
Result Destination::open_special_file(const NameInDirectory& file) {
    fd_ = open_existing_(file.directory(), file.name().c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    return Result::of_call(fd_);
}

Result Destination::open_regular_file(const NameInDirectory& file, const struct stat* existing) {
    struct stat directory;
    if (Result opened = open_directory(file, directory); !opened)
        return opened;
    const std::string name = base_name_of(file.name());
    if (existing == nullptr)
        return open_new_file(name, nullptr);  // nothing to write in place
    // A file the user may not write is refused before anything else happens.
    const WriteProbe probe = probe_writing(name.c_str());
    if (!probe.result)
        return probe.result;
    if (!probe.regular)
        return open_special_file(file);
    if (may_replace(directory, *existing))
        if (Result made = open_new_file(name, existing))
            return made;
    return open_in_place(name);
}

// The probe does not wait, so that a FIFO put in the file's place since it
// was looked at cannot hold the run up: without a reader it fails with
// ENXIO, as a device without its driver or a socket does. What is found to be
// no regular file any more is then written as the special file it is. A
// link put there is not followed, as when a special file is opened.
Destination::WriteProbe Destination::probe_writing(const char* name) const {
    const int probe = open_existing_(directory_fd_, name, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (probe < 0 && errno == ENXIO)
        return {Result::done(), false};
    if (probe < 0)
        return {Result::failed_with_errno(), true};
    struct stat status;
    const bool regular = fstat(probe, &status) != 0 || S_ISREG(status.st_mode);
    close(probe);
    return {Result::done(), regular};
}

// The directory is held open and every later step names the file relative
// to it, so a path near the length limit needs no longer name.
Result Destination::open_directory(const NameInDirectory& file, struct stat& directory) {
    directory_fd_ = hold_directory(file.directory(), directory_of(file.name()).c_str());
    if (directory_fd_ < 0)
        return Result::failed_with_errno();
    return Result::of_call(fstat(directory_fd_, &directory));
}

Result Destination::open_new_file(const std::string& name, const struct stat* existing) {
    Result made = replacement_.make(directory_fd_, name, existing);
    if (made)
        mode_ = WriteMode::new_file;
    return made;
}

Result Destination::open_in_place(const std::string& name) {
    mode_ = WriteMode::in_place;
    return in_place_.open(directory_fd_, name.c_str());
}

bool Destination::write_all(const std::uint8_t* data, std::size_t size) {
    switch (mode_) {
    case WriteMode::direct: return FdWriter(fd_).write_all(data, size);
    case WriteMode::new_file: return replacement_.write_all(data, size);
    case WriteMode::in_place: return in_place_.write_all(data, size);
    }
    return false;
}

Result Destination::commit() {
    switch (mode_) {
    case WriteMode::direct: return close_direct();
    case WriteMode::new_file: return commit_new_file();
    case WriteMode::in_place: return in_place_.commit();
    }
    return Result::failed(EINVAL);
}

// A name no other file can take, as that of a mount point (a file bound
// over it), refuses the rename with EBUSY: the result is then written over
// the file in place, as where no new file can be made beside it.
Result Destination::commit_new_file() {
    Result committed = replacement_.commit();
    if (committed || committed.error() != EBUSY || replacement_.refused_result() < 0)
        return committed;
    committed = open_in_place(replacement_.destination_name());
    if (committed)
        committed = in_place_.keep_result_of(replacement_.refused_result());
    replacement_.discard();
    return committed ? in_place_.commit() : committed;
}

Result Destination::close_direct() {
    const int fd = fd_;
    fd_ = -1;
    return Result::of_call(close_direct_(fd));
}

void Destination::discard() {
    if (fd_ >= 0) {
        [[maybe_unused]] const Result closed = close_direct();
    }
    replacement_.discard();
    in_place_.discard();
}

}  // namespace optswap
