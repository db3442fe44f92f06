#include "program/destination.hpp"

#include "io/fd_io.hpp"
#include "program/signals.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string_view>
#include <sys/random.h>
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

// The descriptor a name stands for when it names one the program inherited:
// /dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N or /proc/self/fd/N.
// Writing through it keeps one file position with everything else the
// program writes there, and needs no permission to open the name again.
std::optional<int> inherited_descriptor(std::string_view name) {
    if (name == "/dev/stdin")
        return 0;
    if (name == "/dev/stdout")
        return 1;
    if (name == "/dev/stderr")
        return 2;
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!name.starts_with(prefix))
            continue;
        const std::string_view digits = name.substr(prefix.size());
        int fd = -1;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty())
            return fd;
    }
    return std::nullopt;
}

// Follows symbolic links to the file they finally name, which may not exist
// yet (a dangling link is written through, as opening it would), or to the
// name of an inherited descriptor, where the links of /dev and /proc would
// lead to names that cannot be opened again.
std::string resolve_symbolic_links(std::string path) {
    constexpr int kMaxLinks = 40;
    for (int hop = 0; hop < kMaxLinks && !inherited_descriptor(path); ++hop) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof target)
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

bool write_all_at(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t count = pwrite(fd, bytes.data(), bytes.size(), offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
        offset += count;
    }
    return true;
}

bool read_all_at(int fd, std::string& into, off_t offset) {
    std::size_t done = 0;
    while (done < into.size()) {
        const std::ptrdiff_t count = read_at(fd, reinterpret_cast<std::uint8_t*>(into.data()) + done,
                                             into.size() - done, static_cast<std::uint64_t>(offset) + done);
        if (count <= 0)
            return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// Whether a file without a name can be given one later: through its
// /proc/self/fd link, or by a privileged user.
bool can_name_unnamed_files() { return access("/proc/self/fd", X_OK) == 0 || geteuid() == 0; }

int make_unnamed_file_in(int directory) {
    return openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

}  // namespace

ReplaceCalls system_replace_calls() { return {make_unnamed_file_in, ::renameat, ::close}; }

int unusable_name_error(const char* name) {
    const std::string_view text(name);
    if (text.empty())
        return ENOENT;
    struct stat status;
    if (stat(name, &status) != 0)
        return errno == ENOENT && text.ends_with('/') ? EISDIR : errno == ENOENT ? 0 : errno;
    return S_ISDIR(status.st_mode) ? EISDIR : 0;
}

Destination::~Destination() {
    if (fd_ >= 0)
        discard();
    if (directory_fd_ >= 0)
        close(directory_fd_);
    g_open_destination.store(nullptr);
}

void Destination::record_unfinished(const char* name) {
    const std::size_t length = strnlen(name, NAME_MAX);  // a name in a directory is no longer
    std::memcpy(unfinished_name_, name, length);
    unfinished_name_[length] = '\0';
}

void Destination::remove_unfinished_file() {
    if (unfinished_name_[0] != '\0')
        unlinkat(directory_fd_, unfinished_name_, 0);
    unfinished_name_[0] = '\0';
}

OpenOutcome Destination::open(const char* name, const struct stat& source, int& error) {
    g_open_destination.store(this);
    if ((error = unusable_name_error(name)) != 0)
        return OpenOutcome::failed;
    const std::string path = resolve_symbolic_links(name);
    if (const std::optional<int> fd = inherited_descriptor(path))
        return open_stream(*fd, source, error);
    struct stat existing;
    const bool exists = stat(path.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT)
        return error = errno, OpenOutcome::failed;
    if (exists && writes_over_source(existing, source))
        return OpenOutcome::same_as_source;
    if (exists && !S_ISREG(existing.st_mode))
        return open_special_file(name, error);
    return open_regular_file(path, exists ? &existing : nullptr, error);
}

OpenOutcome Destination::open_stream(int inherited_fd, const struct stat& source, int& error) {
    struct stat status;
    if (fstat(inherited_fd, &status) != 0)
        return error = errno, OpenOutcome::failed;
    if (writes_over_source(status, source))
        return OpenOutcome::same_as_source;
    mode_ = WriteMode::stream;
    fd_ = fcntl(inherited_fd, F_DUPFD_CLOEXEC, 0);
    error = errno;
    return fd_ >= 0 ? OpenOutcome::opened : OpenOutcome::failed;
}

OpenOutcome Destination::open_special_file(const char* name, int& error) {
    mode_ = WriteMode::special_file;
    fd_ = ::open(name, O_WRONLY | O_TRUNC | O_CLOEXEC);
    error = errno;
    return fd_ >= 0 ? OpenOutcome::opened : OpenOutcome::failed;
}

// The directory is held open and every later step names the file relative
// to it, so a path near the length limit needs no longer name.
bool Destination::open_directory(const std::string& path, int& error) {
    base_name_ = base_name_of(path);
    directory_fd_ = ::open(directory_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    error = errno;
    return directory_fd_ >= 0;
}

OpenOutcome Destination::open_regular_file(const std::string& path, const struct stat* existing,
                                           int& error) {
    if (!open_directory(path, error))
        return OpenOutcome::failed;
    struct stat directory;
    if (fstat(directory_fd_, &directory) != 0)
        return error = errno, OpenOutcome::failed;
    replaces_ = existing != nullptr;
    if (replaces_) {
        // A file the user may not write is refused before anything else happens.
        const int probe = openat(directory_fd_, base_name_.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0)
            return error = errno, OpenOutcome::failed;
        close(probe);
    }
    if (!replaces_ || may_replace(directory, *existing)) {
        if (make_new_file(existing, error))
            return mode_ = WriteMode::new_file, OpenOutcome::opened;
        if (!replaces_)
            return OpenOutcome::failed;  // nothing to write in place
    }
    // The last way: the file itself, read and written, so that its old
    // bytes can be put back should the new ones not all land.
    mode_ = WriteMode::in_place;
    fd_ = openat(directory_fd_, base_name_.c_str(), O_RDWR | O_CLOEXEC);
    error = errno;
    return fd_ >= 0 ? OpenOutcome::opened : OpenOutcome::failed;
}

// A file without a name, where the file system has them: whatever happens
// to the run, even SIGKILL, it vanishes with the process.
bool Destination::make_new_file(const struct stat* existing, int& error) {
    if (can_name_unnamed_files())
        fd_ = calls_.make_unnamed_file(directory_fd_);
    if (fd_ < 0 && !make_named_file(error))
        return false;
    copy_owner_and_mode(fd_, existing);
    return true;
}

// A named file, for file systems without unnamed ones; a signal handler
// removes it.
bool Destination::make_named_file(int& error) {
    constexpr int kAttempts = 100;
    char name[NAME_MAX + 1];
    clean_up_on_termination_signals();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        random_name(name);
        const TerminationSignalsBlocked blocked;
        fd_ = openat(directory_fd_, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            record_unfinished(name);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    error = errno;
    return false;
}

// Links the unnamed file under name in the destination's directory.
bool Destination::give_name(const char* name) {
    if (linkat(fd_, "", directory_fd_, name, AT_EMPTY_PATH) == 0)
        return true;
    char own_path[32];
    std::snprintf(own_path, sizeof own_path, "/proc/self/fd/%d", fd_);
    return linkat(AT_FDCWD, own_path, directory_fd_, name, AT_SYMLINK_FOLLOW) == 0;
}

bool Destination::write_all(const std::uint8_t* data, std::size_t size) {
    if (mode_ == WriteMode::in_place) {
        result_.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    if (!FdWriter(fd_).write_all(data, size))
        return false;
    if (replaces_)
        start_writing_back(size);
    return true;
}

// A file that replaces another is synced before the rename. Sending what
// is written to the disk as the run goes lets the disk work while the
// conversion does, so the sync at the end waits only for the last part.
void Destination::start_writing_back(std::size_t size) {
    constexpr std::uint64_t kWriteBackStep = 8 * 1024 * 1024;
    written_ += size;
    if (written_ - written_back_ < kWriteBackStep)
        return;
    // Only a hint: where it fails, the sync does all the work.
    sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(written_ - written_back_),
                    SYNC_FILE_RANGE_WRITE);
    written_back_ = written_;
}

// The one place the descriptor is closed; false if the close failed.
bool Destination::close_descriptor() {
    if (fd_ < 0)
        return true;
    const int fd = fd_;
    fd_ = -1;
    return calls_.close_file(fd) == 0;
}

bool Destination::commit() {
    switch (mode_) {
    case WriteMode::stream:
    case WriteMode::special_file: return close_descriptor();
    case WriteMode::new_file: return commit_new_file();
    case WriteMode::in_place: return commit_in_place();
    }
    return false;
}

// On the disk before it replaces a good file, so a power cut cannot leave
// an empty one; then named, closed, and renamed over the destination. A
// SIGKILL between the naming and the rename leaves the finished file under
// its ".optswap-" name beside the destination.
bool Destination::commit_new_file() {
    if (replaces_ && fsync(fd_) != 0) {
        discard();
        return false;
    }
    const TerminationSignalsBlocked blocked;
    if (unfinished_name_[0] == '\0') {
        char name[NAME_MAX + 1];
        // A new destination is named at once; an existing one must be replaced.
        if (!replaces_ && give_name(base_name_.c_str())) {
            record_unfinished(base_name_.c_str());
            if (!close_descriptor()) {
                remove_unfinished_file();
                return false;
            }
            unfinished_name_[0] = '\0';
            return true;
        }
        bool named = false;
        for (int attempt = 0; attempt < 100 && !named; ++attempt) {
            random_name(name);
            named = give_name(name);
            if (!named && errno != EEXIST)
                break;
        }
        if (!named) {
            discard();
            return false;
        }
        record_unfinished(name);
    }
    if (!close_descriptor() ||
        calls_.rename_at(directory_fd_, unfinished_name_, directory_fd_, base_name_.c_str()) != 0) {
        remove_unfinished_file();
        return false;
    }
    unfinished_name_[0] = '\0';
    return true;
}

// Writes the result over the old bytes and cuts the file to its length; if
// any of it fails, the old bytes, kept in memory, are written back and the
// old length restored. The signals that end a run wait until it is done.
bool Destination::commit_in_place() {
    const TerminationSignalsBlocked blocked;
    struct stat status;
    std::string old_bytes;
    bool saved = fstat(fd_, &status) == 0;
    if (saved) {
        old_bytes.resize(static_cast<std::size_t>(status.st_size));
        saved = read_all_at(fd_, old_bytes, 0);
    }
    if (!saved) {
        discard();
        return false;
    }
    const bool written = write_all_at(fd_, result_, 0) &&
                         ftruncate(fd_, static_cast<off_t>(result_.size())) == 0 && fsync(fd_) == 0;
    if (!written) {
        write_all_at(fd_, old_bytes, 0);
        [[maybe_unused]] const bool cut = ftruncate(fd_, status.st_size) == 0;
        discard();
        return false;
    }
    close_descriptor();  // the new bytes are on the disk already
    return true;
}

void Destination::discard() {
    close_descriptor();
    const TerminationSignalsBlocked blocked;
    remove_unfinished_file();
}

void remove_unfinished_file() {
    if (Destination* destination = g_open_destination.load())
        destination->remove_unfinished_file();
}

}  // namespace optswap
