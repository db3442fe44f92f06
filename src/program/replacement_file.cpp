// Replacing the destination through a new file beside it.
#include "program/replacement_file.hpp"

#include "io/fd_io.hpp"
#include "program/file_sync.hpp"
#include "program/interruption.hpp"
#include "program/random_name.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace optswap {

namespace {

// Whether a file without a name can be given one later: through its
// /proc/self/fd link, or by a privileged user.
bool can_name_unnamed_files() { return access("/proc/self/fd", X_OK) == 0 || geteuid() == 0; }

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Gives the new file the destination's owner and permission bits. Keeping
// the owner needs privileges; without them the file stays the caller's.
void copy_owner_and_mode(int fd, const struct stat* existing) {
    if (existing == nullptr) {
        fchmod(fd, new_file_mode());
        return;
    }
    [[maybe_unused]] const bool owner_kept = fchown(fd, existing->st_uid, existing->st_gid) == 0;
    fchmod(fd, existing->st_mode & 07777);
}

}  // namespace

DirectorySync open_directory_sync(int directory, [[maybe_unused]] int file) {
    DirectorySync sync;
    sync.fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sync.fd >= 0 || errno != EACCES) {
        sync.error = errno;
        return sync;
    }
    sync.whole_file_system = true;
#if OPTSWAP_HAVE_SYNCFS
    sync.fd = fcntl(file, F_DUPFD_CLOEXEC, 0);
#endif
    sync.error = errno;
    return sync;
}

int sync_directory(const DirectorySync& sync) {
    if (sync.fd < 0) {
        errno = sync.error;
        return -1;
    }
#if OPTSWAP_HAVE_SYNCFS
    if (sync.whole_file_system)
        return syncfs(sync.fd);
#endif
    return sync_to_disk(sync.fd);
}

ReplacementFile::~ReplacementFile() {
    discard();
    forget_interruption_cleanup(this);
}

Result ReplacementFile::make(int directory, std::string name, const struct stat* existing) {
    directory_ = directory;
    name_ = std::move(name);
    replaces_ = existing != nullptr;
    if (replaces_) {
        replaced_ = *existing;
        if (Result read = attributes_.read(directory_, name_.c_str()); !read)
            return read;
    }
    Result made = make_unnamed_file();
    if (!made)
        made = make_named_file();
    if (made && replaces_)
        made = carry_attributes();
    return made;
}

// A file without a name, where the file system has them: whatever happens
// to the run, even SIGKILL, it vanishes with the process.
Result ReplacementFile::make_unnamed_file() {
    if (!can_name_unnamed_files())
        return Result::failed(EOPNOTSUPP);
    fd_ = calls_.make_unnamed_file(directory_);
    return Result::of_call(fd_);
}

// A named file, for file systems without unnamed ones; the handler of the
// termination signals removes it.
Result ReplacementFile::make_named_file() {
    clean_up_on_interruption(remove_unfinished_file_of, this);
    return try_random_names<char>([this](const char* name) {
        const InterruptionDeferred deferred;
        fd_ = openat(directory_, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return Result::failed_with_errno();
        record_unfinished(name);
        return Result::done();
    });
}

// Given now, so that a file whose attributes cannot all be carried is
// known before anything is written.
Result ReplacementFile::carry_attributes() {
    Result carried = attributes_.give_to(fd_);
    if (!carried)
        discard();
    return carried;
}

bool ReplacementFile::write_all(const std::uint8_t* data, std::size_t size) {
    if (!FdWriter(fd_).write_all(data, size))
        return false;
    start_writing_back(size);
    return true;
}

// Sending what is written to the disk as the run goes lets the disk work
// while the conversion does, so the sync at the end waits only for the last
// part.
void ReplacementFile::start_writing_back(std::size_t size) {
    constexpr std::uint64_t kWriteBackStep = 8 * 1024 * 1024;
    written_ += size;
    if (written_ - written_back_ < kWriteBackStep)
        return;
    // Only a hint: where it fails, or the system takes none, the sync does
    // all the work.
#if OPTSWAP_HAVE_SYNC_FILE_RANGE
    sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(written_ - written_back_),
                    SYNC_FILE_RANGE_WRITE);
#endif
    written_back_ = written_;
}

// The data is on the disk before the file gets the destination's name, so
// a power cut cannot leave an empty or partial file under it, and the
// directory is synced after the rename, so the new name stays. An unnamed
// file can only be named while it is open: written, synced, named, closed,
// renamed. A SIGKILL between the naming and the rename leaves the finished
// file under its ".optswap-" name beside the destination; any other signal
// until the rename removes it and ends the run.
// The owner and mode are set after the last write: a write by a user
// without privileges clears the set-user-ID and set-group-ID bits. Then the
// attributes that the writes, the owner or the mode changed are set back.
Result ReplacementFile::commit() {
    copy_owner_and_mode(fd_, replaces_ ? &replaced_ : nullptr);
    Result synced = attributes_.restore_on(fd_);
    if (synced)
        synced = sync_result(calls_.sync_file(fd_));
    if (!synced) {
        discard();
        return synced;
    }
    return put_in_place();
}

// Signals wait from the naming of the new file on, while the file and the
// record the cleanup reads change together. One that came meanwhile ends
// the run before the rename, which begins the commit: from there they wait
// until the process ends.
Result ReplacementFile::put_in_place() {
    InterruptionDeferred deferred;
    if (Result closed = name_and_close(); !closed) {
        discard();
        return closed;
    }
    Result put = deferred.interruption_waiting() ? Result::failed(EINTR) : Result::done();
    if (put && !named_as_destination())
        put = rename_over_destination();
    if (!put) {
        if (put.error() == EBUSY)
            keep_refused_result();
        remove_unfinished_file();
        close_directory_sync();
        return put;
    }
    deferred.until_the_process_ends();
    unfinished_name_[0] = '\0';  // the destination now
    const Result synced = sync_destination_directory();
    close_directory_sync();
    return synced;
}

// What syncs the directory is opened while the file is: it may be the file.
Result ReplacementFile::name_and_close() {
    if (Result named = give_unnamed_file_a_name(); !named)
        return named;
    directory_sync_ = open_directory_sync(directory_, fd_);
    return close_file();
}

void ReplacementFile::keep_refused_result() {
    fd_ = openat(directory_, unfinished_name_, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

// Links the unnamed file under name in the destination's directory. Only
// a system with O_TMPFILE makes one, and has AT_EMPTY_PATH and /proc too;
// elsewhere there is none to name.
Result ReplacementFile::give_name([[maybe_unused]] const char* name) {
#if OPTSWAP_HAVE_O_TMPFILE
    if (calls_.link_at(fd_, "", directory_, name, AT_EMPTY_PATH) == 0)
        return Result::done();
    // Without the privilege that call needs, through the file's own link.
    char own_path[32];
    std::snprintf(own_path, sizeof own_path, "/proc/self/fd/%d", fd_);
    return Result::of_call(calls_.link_at(AT_FDCWD, own_path, directory_, name, AT_SYMLINK_FOLLOW));
#else
    return Result::failed(EOPNOTSUPP);
#endif
}

// A new destination is named at once; an existing one must be replaced, so
// the file takes a name of its own first. A named file has one already.
Result ReplacementFile::give_unnamed_file_a_name() {
    if (unfinished_name_[0] != '\0')
        return Result::done();
    if (!replaces_ && give_name(name_.c_str())) {
        record_unfinished(name_.c_str());
        return Result::done();
    }
    return try_random_names<char>([this](const char* name) {
        Result named = give_name(name);
        if (named)
            record_unfinished(name);
        return named;
    });
}

// The one place the descriptor is closed.
Result ReplacementFile::close_file() {
    if (fd_ < 0)
        return Result::done();
    const int fd = fd_;
    fd_ = -1;
    return Result::of_call(calls_.close_file(fd));
}

bool ReplacementFile::named_as_destination() const { return name_ == unfinished_name_; }

Result ReplacementFile::rename_over_destination() {
    return Result::of_call(calls_.rename_at(directory_, unfinished_name_, directory_, name_.c_str()));
}

Result ReplacementFile::sync_destination_directory() {
    return sync_result(calls_.sync_directory(directory_sync_));
}

void ReplacementFile::close_directory_sync() {
    if (directory_sync_.fd >= 0)
        close(directory_sync_.fd);
    directory_sync_ = {};
}

void ReplacementFile::discard() {
    close_directory_sync();
    if (fd_ < 0 && unfinished_name_[0] == '\0')
        return;  // never made, committed, or discarded already
    [[maybe_unused]] const Result closed = close_file();
    const InterruptionDeferred deferred;
    remove_unfinished_file();
}

void ReplacementFile::record_unfinished(const char* name) {
    const std::size_t length = strnlen(name, NAME_MAX);  // a name in a directory is no longer
    std::memcpy(unfinished_name_, name, length);
    unfinished_name_[length] = '\0';
}

void ReplacementFile::remove_unfinished_file() {
    if (unfinished_name_[0] != '\0')
        unlinkat(directory_, unfinished_name_, 0);
    unfinished_name_[0] = '\0';
}

void ReplacementFile::remove_unfinished_file_of(void* replacement) {
    static_cast<ReplacementFile*>(replacement)->remove_unfinished_file();
}

}  // namespace optswap
