// Replacing the destination through a new file beside it.
#include "program/replacement_file.hpp"

#include "io/fd_io.hpp"
#include "program/signals.hpp"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <unistd.h>

namespace optswap {

namespace {

int make_unnamed_file_in(int directory) {
    return openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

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

// ".optswap-" and eight random letters or digits: short whatever the
// destination's name, so it always fits where the destination does.
void random_name(char (&name)[NAME_MAX + 1]) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[8];
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        std::random_device device;
        for (unsigned char& byte : random)
            byte = static_cast<unsigned char>(device());
    }
    std::memcpy(name, ".optswap-", 9);
    for (std::size_t i = 0; i < sizeof random; ++i)
        name[9 + i] = kLetters[random[i] % (sizeof kLetters - 1)];
    name[9 + sizeof random] = '\0';
}

// Tries random names until take(name) succeeds or fails for another reason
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

}  // namespace

ReplaceCalls system_replace_calls() { return {make_unnamed_file_in, ::renameat, ::close}; }

ReplacementFile::~ReplacementFile() {
    discard();
    forget_termination_cleanup(this);
}

Result ReplacementFile::make(int directory, std::string name, const struct stat* existing) {
    directory_ = directory;
    name_ = std::move(name);
    replaces_ = existing != nullptr;
    Result made = make_unnamed_file();
    if (!made)
        made = make_named_file();
    if (made)
        copy_owner_and_mode(fd_, existing);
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
    clean_up_on_termination_signals(remove_unfinished_file_of, this);
    return try_random_names([this](const char* name) {
        const TerminationSignalsBlocked blocked;
        fd_ = openat(directory_, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return Result::failed_with_errno();
        record_unfinished(name);
        return Result::done();
    });
}

bool ReplacementFile::write_all(const std::uint8_t* data, std::size_t size) {
    if (!FdWriter(fd_).write_all(data, size))
        return false;
    if (replaces_)
        start_writing_back(size);
    return true;
}

// A file that replaces another is synced before the rename. Sending what
// is written to the disk as the run goes lets the disk work while the
// conversion does, so the sync at the end waits only for the last part.
void ReplacementFile::start_writing_back(std::size_t size) {
    constexpr std::uint64_t kWriteBackStep = 8 * 1024 * 1024;
    written_ += size;
    if (written_ - written_back_ < kWriteBackStep)
        return;
    // Only a hint: where it fails, the sync does all the work.
    sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(written_ - written_back_),
                    SYNC_FILE_RANGE_WRITE);
    written_back_ = written_;
}

// A SIGKILL between the naming and the rename leaves the finished file under
// its ".optswap-" name beside the destination.
Result ReplacementFile::commit() {
    if (Result synced = sync(); !synced) {
        discard();
        return synced;
    }
    const TerminationSignalsBlocked blocked;
    if (Result named = give_unnamed_file_a_name(); !named) {
        discard();
        return named;
    }
    Result put = close_file();
    if (put && !named_as_destination())
        put = rename_over_destination();
    if (!put)
        remove_unfinished_file();
    unfinished_name_[0] = '\0';  // the destination now, or removed
    return put;
}

// On the disk before it replaces a good file, so a power cut cannot leave
// an empty one.
Result ReplacementFile::sync() { return replaces_ ? Result::of_call(fsync(fd_)) : Result::done(); }

// Links the unnamed file under name in the destination's directory.
Result ReplacementFile::give_name(const char* name) {
    if (linkat(fd_, "", directory_, name, AT_EMPTY_PATH) == 0)
        return Result::done();
    char own_path[32];
    std::snprintf(own_path, sizeof own_path, "/proc/self/fd/%d", fd_);
    return Result::of_call(linkat(AT_FDCWD, own_path, directory_, name, AT_SYMLINK_FOLLOW));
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
    return try_random_names([this](const char* name) {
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

void ReplacementFile::discard() {
    if (fd_ < 0 && unfinished_name_[0] == '\0')
        return;  // never made, committed, or discarded already
    [[maybe_unused]] const Result closed = close_file();
    const TerminationSignalsBlocked blocked;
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
