/*
 * Starts a program in a forked child with pipes as its standard streams, gathers what it prints
 * and how it ends, and compares that and the test directory's contents with what a case expects.
 * The words, the environment, the mounts and the filled input pipe are made ready before the fork,
 * so the child only applies them and then execs, or writes a message and ends with status 127. A
 * RunningProgram can be asked for early output while it runs; wait then takes the rest and reaps
 * the child, and the destructor kills a child that was not waited for. A test case goes through
 * one order: make the files, hand them to another user if permissions must bite, run, then list
 * the directory again.
 */
#include "support/program_run.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace optswap::testing {

namespace {

// Long enough for a sanitizer build on a slow machine; a run that takes
// longer is taken to hang.
constexpr auto kRunTimeout = std::chrono::seconds(30);

// Reads errno itself, so it has to follow the failed call directly; a cleanup call in between
// could replace the error.
[[noreturn]] void throw_system_error(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

struct Pipe {
    FileDescriptor read_end;
    FileDescriptor write_end;
};

Pipe make_pipe() {
    int ends[2];
    // Close-on-exec keeps the original ends out of the started program. The copies that dup2 makes
    // of them at 0, 1 and 2 do not carry the flag and stay open.
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw_system_error("pipe2");
    return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

// Puts the bytes in the pipe at once, so the program can never wait on us.
void fill_pipe(const FileDescriptor& write_end, std::string_view bytes) {
    // Nothing reads the pipe before the fork, so a blocking write larger than its capacity would
    // wait forever. Without blocking, such a write comes back short and ends in the length_error
    // below.
    if (fcntl(write_end.get(), F_SETFL, O_NONBLOCK) != 0)
        throw_system_error("fcntl");
    if (!bytes.empty() && write(write_end.get(), bytes.data(), bytes.size()) !=
                              static_cast<ssize_t>(bytes.size()))
        throw std::length_error("standard input does not fit in a pipe");
}

// In the child between fork and exec: only async-signal-safe calls.
void reset_signals() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    // Exec resets handled signals by itself but passes on ignored ones and the signal mask, so
    // both are put back here. The calls for SIGKILL and SIGSTOP fail, which changes nothing.
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Sets the soft and the hard limit alike, so that an unprivileged program cannot raise its own
// limit again.
bool set_limit(int resource, rlim_t limit) {
    const rlimit value{limit, limit};
    return setrlimit(resource, &value) == 0;
}

// The architecture whose system call numbers the filter below uses: that
// of this build, where one is known here.
#if defined(__x86_64__) && !defined(__ILP32__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#elif defined(__s390x__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_S390X;
#else
// Zero stands for an architecture not known here: both refusing functions then return false, and a
// run that asks for a filter does not start.
constexpr std::uint32_t kAuditArch = 0;
#endif

// Installs a system call filter; false where it cannot be had.
template <std::size_t size>
bool install_filter(sock_filter (&filter)[size]) {
    // The kernel takes a filter from an unprivileged process only after PR_SET_NO_NEW_PRIVS, so
    // the order matters. Filters outlast exec and add up: with several installed, each judges
    // every call and a refusal wins over an allowance.
    const sock_fprog program{static_cast<unsigned short>(size), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A system call filter under which openat with O_TMPFILE fails with
// EOPNOTSUPP, the error of a file system without unnamed files. It judges
// only the calls of the architecture it was compiled for: another's use
// other numbers, as the 64-bit strace that runs a 32-bit program does.
// False where the filter cannot be had.
bool refuse_unnamed_files() {
    if (kAuditArch == 0)
        return false;
    // The flags are a 64-bit argument; their low 32 bits, which hold
    // O_TMPFILE, come second on a big-endian machine.
    constexpr unsigned kFlagsLowHalf = offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t) +
                                       (std::endian::native == std::endian::little ? 0 : sizeof(std::uint32_t));
    // A jump's last two numbers are the instructions to skip when the test holds and when it does
    // not. Counting from 0, the jump at 1 skips 5 to reach 7, the one at 3 skips 3 to reach 7, and
    // the one at 5 skips 1 to reach 7, the allowance; only a call passing all three reaches the
    // refusal at 6. O_TMPFILE includes the O_DIRECTORY bit, which is masked out so that opening a
    // directory is not refused. An instruction added in between changes these distances.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsLowHalf),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return install_filter(filter);
}

// A system call filter under which the call of that number fails with
// error, judging the calls of one architecture as the one above does.
bool refuse_call(long number, int error) {
    if (kAuditArch == 0)
        return false;
    // The same shape without the flags: the jumps at 1 and 3 skip 3 and 1 instructions to reach
    // the allowance at 5, and a match on both falls through to the refusal at 4.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return install_filter(filter);
}

// The setup's user, limits, umask, ignored signal and system call filters;
// false if any cannot be had.
bool apply_setup(const ChildSetup& setup) {
    if (setup.umask)
        umask(*setup.umask);
    if (setup.ignored_signal)
        signal(*setup.ignored_signal, SIG_IGN);
    // The core limit is zero in every run, so that a crash leaves no core file in the test
    // directory, where the listing would show it.
    if (!set_limit(RLIMIT_CORE, 0) ||
        (setup.file_size_limit && !set_limit(RLIMIT_FSIZE, *setup.file_size_limit)) ||
        (setup.address_space_limit && !set_limit(RLIMIT_AS, *setup.address_space_limit)))
        return false;
    // The groups go before the user, because setresuid gives up the privilege that setgroups and
    // setresgid need. Setting real, effective and saved IDs together leaves the program no way
    // back.
    if (setup.user && (setgroups(0, nullptr) != 0 || setresgid(*setup.user, *setup.user, *setup.user) != 0 ||
                       setresuid(*setup.user, *setup.user, *setup.user) != 0))
        return false;
    // A filter that was not asked for is not tried, so runs without one work on an architecture
    // unknown here too.
    return (!setup.without_unnamed_files || refuse_unnamed_files()) &&
           (!setup.without_random_source || refuse_call(SYS_getrandom, EPERM)) &&
           (!setup.without_removal || refuse_call(SYS_unlinkat, EPERM));
}

// The setup's files opened for reading and descriptors closed, once the
// standard ones are in place.
bool arrange_descriptors(const ChildSetup& setup) {
    // Relative names are resolved in the run's working directory, since exec_in_child has changed
    // to it by now. The descriptors are opened without close-on-exec because the program is to
    // inherit them.
    for (const auto& [number, name] : setup.files_open_for_reading) {
        const int fd = open(name.c_str(), O_RDONLY);
        // open may happen to return the very number wanted, which is then kept; otherwise the file
        // is copied to that number and the spare descriptor closed, so that the program sees no
        // extra one.
        if (fd < 0 || (fd != number && (dup2(fd, number) < 0 || close(fd) != 0)))
            return false;
    }
    // Closing comes last: open takes the lowest free number, so with descriptor 1 closed earlier,
    // a file opened above could land on it.
    for (const int fd : setup.closed_descriptors)
        close(fd);  // closed already is as good
    return true;
}


// The pointers lead into the words themselves, so the vector must outlive them and stay unchanged
// until the exec. The null pointer ends the list, as execve requires.
std::vector<char*> as_pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The system's directories a program needs to start and run.
constexpr const char* kSystemDirectories[] = {"usr", "lib", "lib32", "lib64", "libx32", "etc", "proc", "dev"};

// Uses lstat, so a symbolic link to a directory, as /lib is on some systems, does not count. Such
// a name needs no mount, because system_directories recreates the link instead.
bool is_directory_itself(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Mounts of the run's own, worked out before the fork: the files to bind
// over others and, for a root directory of its own, the system's
// directories to bind into it; and where the run starts there.
struct OwnMounts {
    std::optional<std::string> root_directory;
    std::vector<std::pair<std::string, std::string>> binds;  // from, to
    // A path as seen after the change of root, where there is one.
    std::string working_directory;
};

std::optional<OwnMounts> own_mounts(const std::string& working_directory, const ChildSetup& setup) {
    // With nothing to mount, the child stays in the suite's mount namespace and needs no privilege
    // for one of its own.
    if (!setup.root_directory && setup.bound_files.empty())
        return std::nullopt;
    OwnMounts mounts{setup.root_directory, {}, working_directory};
    for (const auto& [from, to] : setup.bound_files)
        mounts.binds.emplace_back(working_directory + "/" + from, working_directory + "/" + to);
    if (!setup.root_directory)
        return mounts;
    const std::string& root = *setup.root_directory;
    // A bind mount needs an existing target, so the root directory must already hold these names;
    // system_directories gives the entries to make there.
    for (const std::string name : kSystemDirectories)
        if (is_directory_itself("/" + name))
            mounts.binds.emplace_back("/" + name, root + "/" + name);
    // Cuts the root off the front, which counts on the working directory being the root or below
    // it. With root "/tmp/t" and working directory "/tmp/t/work" the run starts in "/work"; with
    // both the same it starts in "/".
    mounts.working_directory = working_directory.size() > root.size() ? working_directory.substr(root.size()) : "/";
    return mounts;
}

// In the child: opens the program, to start it by its descriptor, and
// makes the mounts in a mount namespace of its own, then its root
// directory "/". The descriptor, or -1.
int enter_own_mounts(const OwnMounts& mounts, const char* program) {
    // Opened before the root changes, since the program's path need not exist under the new one;
    // fexecve later starts it from the descriptor.
    const int fd = open(program, O_PATH | O_CLOEXEC);
    // A new namespace begins with the mounts shared as they were. Making them private,
    // recursively, keeps the binds below from spreading back to the system's own namespace.
    if (fd < 0 || unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return -1;
    // MS_REC brings along what is mounted below a directory, such as the file systems under /dev.
    for (const auto& [from, to] : mounts.binds)
        if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return -1;
    if (!mounts.root_directory)
        return fd;
    // chroot does not move the working directory; the chdir in exec_in_child does, with the path
    // own_mounts worked out for the new root.
    return chroot(mounts.root_directory->c_str()) == 0 ? fd : -1;
}

// Leaves by _exit, because exit would run the suite's exit handlers and write out a second time
// whatever its stdio buffers held at the fork.
[[noreturn]] void exit_saying(int err, std::string_view message) {
    [[maybe_unused]] const ssize_t ignored = write(err, message.data(), message.size());
    _exit(127);
}

[[noreturn]] void exec_in_child(const std::string& directory, char* const* argv, char* const* envp,
                                int in, int out, int err, const ChildSetup& setup, const OwnMounts* mounts) {
    // Must precede apply_setup, which may set a signal to be ignored for the program.
    reset_signals();
    if (setup.standard_output_fd >= 0)
        out = setup.standard_output_fd;
    // Mounting and chroot need privilege, so they come before apply_setup changes the user. The
    // program's descriptor also tells below which exec call to use.
    const int program = mounts != nullptr ? enter_own_mounts(*mounts, argv[0]) : -1;
    if (mounts != nullptr && program < 0)
        exit_saying(err, setup.root_directory ? kNoRootDirectory : kNoMountNamespace);
    const char* working_directory = mounts != nullptr ? mounts->working_directory.c_str() : directory.c_str();
    // The user changes before chdir, so the working directory is entered with the rights the
    // program will have. The first step that fails ends the chain.
    if (apply_setup(setup) && chdir(working_directory) == 0 && dup2(in, STDIN_FILENO) >= 0 &&
        dup2(out, STDOUT_FILENO) >= 0 && dup2(err, STDERR_FILENO) >= 0 && arrange_descriptors(setup)) {
        if (program >= 0)
            fexecve(program, argv, envp);
        else
            execve(argv[0], argv, envp);
    }
    // Reached when a step above failed or when exec returned, which it does only on failure. It
    // writes to err, the pipe's own descriptor, so the words reach the test even if the setup
    // closed descriptor 2.
    exit_saying(err, "cannot start the program\n");
}

// Moves what is readable on fd into text; resets fd at end of file.
void drain(FileDescriptor& fd, std::string& text) {
    char buffer[4096];
    const ssize_t count = read(fd.get(), buffer, sizeof buffer);
    // An interrupted read leaves the descriptor open for the next turn. Any other error counts as
    // the end, or the loop in wait would poll the same failing descriptor again and again.
    if (count > 0)
        text.append(buffer, static_cast<std::size_t>(count));
    else if (count == 0 || errno != EINTR)
        fd.reset();
}

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Never negative, since poll takes a negative timeout as no limit. Part of a millisecond is
    // cut off, so 0.4 ms left already gives 0, the deadline reached.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mask can only be read by setting it, so for a moment it is 0 for the whole process; no other
// thread should make files meanwhile.
mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

DirectoryEntry describe(const std::string& path, const struct stat& status) {
    // Keeps the permission, set-ID and sticky bits and drops the file type, which the entry holds
    // separately.
    const mode_t mode = status.st_mode & 07777;
    if (S_ISREG(status.st_mode))
        return file(read_whole_file(path), mode);
    if (S_ISDIR(status.st_mode))
        return directory(mode);
    if (S_ISFIFO(status.st_mode))
        return {EntryType::fifo, "", mode};
    if (S_ISLNK(status.st_mode))
        return symbolic_link(std::filesystem::read_symlink(path).string());
    throw std::runtime_error("unexpected kind of file: " + path);
}

// Names are relative to the root, as "a/b" for a file in directory "a". Because lstat does not
// follow links, a link to a directory is listed as a link and not entered.
void list_into(const std::string& root, const std::string& relative, DirectoryListing& listing) {
    for (const auto& entry : std::filesystem::directory_iterator(root + "/" + relative)) {
        const std::string name =
            relative.empty() ? entry.path().filename().string()
                             : relative + "/" + entry.path().filename().string();
        struct stat status;
        if (lstat(entry.path().c_str(), &status) != 0)
            throw_system_error("lstat " + name);
        listing[name] = describe(entry.path().string(), status);
        if (S_ISDIR(status.st_mode))
            list_into(root, name, listing);
    }
}

void make_file(const std::string& path, std::string_view bytes) {
    // O_EXCL makes a name that already exists an error instead of overwriting it. The mode is
    // provisional: ProgramTest::make sets the entry's own one at the end.
    const FileDescriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd || write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw_system_error("make " + path);
}

// Directories start as 0700 whatever mode they are to have, so that entries can still be made
// inside them.
void make_entry(const std::string& path, const DirectoryEntry& entry) {
    int made = 0;
    switch (entry.type) {
    case EntryType::file: make_file(path, entry.data); return;
    case EntryType::directory: made = mkdir(path.c_str(), 0700); break;
    case EntryType::fifo: made = mkfifo(path.c_str(), 0600); break;
    case EntryType::symbolic_link: made = symlink(entry.data.c_str(), path.c_str()); break;
    case EntryType::hard_link: return;  // once everything it may name exists
    }
    if (made != 0)
        throw_system_error("make " + path);
}

// Removes path and everything below it, making each directory writable first.
void remove_tree(const std::string& path) {
    struct stat status;
    // lstat keeps the removal inside the tree: a symbolic link is unlinked itself and its target
    // left alone.
    if (lstat(path.c_str(), &status) != 0)
        return;
    if (!S_ISDIR(status.st_mode)) {
        unlink(path.c_str());
        return;
    }
    chmod(path.c_str(), 0700);
    std::error_code error;
    // The names are collected first, so the directory does not change while it is being read. One
    // that cannot be opened sets the error code and gives no children instead of throwing, which
    // matters in a destructor.
    std::vector<std::string> children;
    for (const auto& entry : std::filesystem::directory_iterator(path, error))
        children.push_back(entry.path().string());
    for (const auto& child : children)
        remove_tree(child);
    rmdir(path.c_str());
}

// Whether every user may run the program where it stands.
bool runs_for_everyone(const std::filesystem::path& program) {
    // Climbs from the program to the root, whose parent is itself, which ends the loop. For "/a/b"
    // it looks at "/a/b" and "/a": the bit for others means running on a file and passing through
    // on a directory.
    for (std::filesystem::path at = program; at != at.parent_path(); at = at.parent_path()) {
        struct stat status;
        if (stat(at.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

// Whether every user may reach the directory and make files in it.
bool open_to_everyone(const std::string& directory) {
    struct stat status;
    return stat(directory.c_str(), &status) == 0 && (status.st_mode & S_IWOTH) != 0 &&
           runs_for_everyone(directory);
}

// Where the test directories are made, beside what a test keeps next to
// its own: TMPDIR, but for a suite run as root whose TMPDIR the unprivileged
// user cannot use, /tmp, where the cases run as that user can work too.
std::string temporary_root() {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string suites = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    // Only a root user with a closed TMPDIR and an open /tmp gets /tmp; if neither is open, TMPDIR
    // is kept.
    return geteuid() != 0 || open_to_everyone(suites) || !open_to_everyone("/tmp") ? suites : "/tmp";
}

// The suite's environment, with TMPDIR as the setup has it; a run as
// another user gets the one its test directory is in, which it can use.
std::vector<std::string> child_environment(const ChildSetup& setup) {
    std::optional<std::string> temporary_directory = setup.temporary_directory;
    if (!temporary_directory && setup.user)
        temporary_directory = temporary_root();
    std::vector<std::string> environment;
    // The suite's own TMPDIR is left out when another one follows, since with two entries of one
    // name it would depend on the reader which counts.
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (!temporary_directory || !std::string_view(*variable).starts_with("TMPDIR="))
            environment.emplace_back(*variable);
    if (temporary_directory)
        environment.push_back("TMPDIR=" + *temporary_directory);
    return environment;
}

}  // namespace

std::vector<std::string> command_starting(const std::string& program) {
#ifdef OPTSWAP_EMULATOR
    // The emulator becomes the first word, the one that is executed, and the program its first
    // argument.
    std::vector<std::string> words{OPTSWAP_EMULATOR};
#else
    std::vector<std::string> words;
#endif
    words.push_back(program);
    return words;
}

// Quotes each word for a shell, so the words "run" and "/a b" become 'run' '/a b'. Quotes within a
// word are not escaped, so a word must hold no single quote.
std::string shell_command_starting(const std::string& program) {
    std::string command;
    for (const std::string& word : command_starting(program))
        command += (command.empty() ? "'" : " '") + word + "'";
    return command;
}

bool every_test_must_run() {
    const char* required = std::getenv("OPTSWAP_REQUIRE_ALL_TESTS");
    return required != nullptr && std::string_view(required) == "1";
}

std::optional<std::string> tool_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    // With PATH unset or empty the loop has no turn and nothing is found; otherwise the first
    // directory holding an executable of that name wins.
    std::istringstream directories(path != nullptr ? path : "");
    for (std::string directory; std::getline(directories, directory, ':');)
        if (const std::string tool = directory + "/" + std::string(name); access(tool.c_str(), X_OK) == 0)
            return tool;
    return std::nullopt;
}

// Both macros return from this function only, so a caller has to return by itself afterwards.
void skip_without_tool(std::string_view name) {
    if (every_test_must_run())
        FAIL() << name << " is not installed, and every test must run (OPTSWAP_REQUIRE_ALL_TESTS=1)";
    GTEST_SKIP() << name << " is not installed";
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this check, moving an object onto itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

// Hands the descriptor to the caller, who must close it; this object no longer will.
int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileDescriptor::reset() {
    if (fd_ >= 0)
        close(fd_);
    // Forgetting the number makes a second reset harmless; closing it again could hit an unrelated
    // file that has since been given the same number.
    fd_ = -1;
}

RunningProgram::RunningProgram(const std::string& directory,
                               const std::vector<std::string>& arguments,
                               std::string_view stdin_bytes, const ChildSetup& setup) {
    // The pointer lists for exec lead into words and environment, so neither may change after its
    // list is made.
    std::vector<std::string> words = command_starting(setup.program.empty() ? OPTSWAP_PROGRAM : setup.program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = as_pointers(words);
    std::vector<std::string> environment = child_environment(setup);
    const std::vector<char*> envp = as_pointers(environment);

    const std::optional<OwnMounts> mounts = own_mounts(directory, setup);

    Pipe in = make_pipe();
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    fill_pipe(in.write_end, stdin_bytes);
    // With the last write end closed before the fork, the program reads the bytes and then end of
    // file; an open copy would keep it waiting for more.
    in.write_end.reset();

    pid_ = fork();
    if (pid_ < 0)
        throw_system_error("fork");
    // exec_in_child does not return, so what follows runs in the parent only.
    if (pid_ == 0)
        exec_in_child(directory, argv.data(), envp.data(), in.read_end.get(), out.write_end.get(),
                      err.write_end.get(), setup, mounts ? &*mounts : nullptr);
    // Only the read ends are kept. The parent's copies of the write ends close with the local
    // pipes when the constructor ends; otherwise reading would never come to an end of file.
    out_ = std::move(out.read_end);
    err_ = std::move(err.read_end);
}

RunningProgram::~RunningProgram() {
    // wait sets pid_ to -1 once the child is reaped, so no signal goes to a number the system may
    // have given to another process. The waitpid here keeps a killed child from staying a zombie.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Waits for at least size bytes, but may return more, as drain takes up to 4096 at a time, or
// fewer if the output ends or poll times out or fails. Standard error is not read meanwhile, so a
// program that fills that pipe stalls until wait is called.
const std::string& RunningProgram::output_of_size(std::size_t size) {
    const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
    while (out_ && out_so_far_.size() < size) {
        pollfd fds[] = {{out_.get(), POLLIN, 0}};
        if (poll(fds, 1, milliseconds_until(deadline)) <= 0)
            break;
        drain(out_, out_so_far_);
    }
    return out_so_far_;
}

ProgramResult RunningProgram::wait() {
    ProgramResult result;
    // Begins with what output_of_size has already read, so the result holds the whole output. This
    // and the reset of pid_ below mean that wait is to be called once.
    result.out = std::move(out_so_far_);
    const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
    // Both uses come before the child is reaped, so its number cannot belong to another process
    // yet.
    const auto kill_once = [&] {
        if (!result.timed_out)
            kill(pid_, SIGKILL);
        result.timed_out = true;
    };
    while (out_ || err_) {
        // A stream that has ended has descriptor -1, which poll skips, leaving its revents 0.
        // Polling both together matters: reading one to its end first could leave the program
        // stuck on the other's full pipe.
        pollfd fds[] = {{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}};
        // After the kill the deadline has passed and the timeout would stay 0, making the loop
        // spin; -1 waits for the pipes to close instead.
        const int timeout = result.timed_out ? -1 : milliseconds_until(deadline);
        if (poll(fds, 2, timeout) == 0)
            kill_once();
        if (fds[0].revents != 0)
            drain(out_, result.out);
        if (fds[1].revents != 0)
            drain(err_, result.err);
    }
    int status = 0;
    // A program can close its output and go on running, so its end is awaited separately, up to
    // the same deadline. WNOHANG gives 0 while it still runs.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (milliseconds_until(deadline) == 0)
            kill_once();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pid_ = -1;
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is looked at before the clock, so it gets at least one try even with a timeout
    // of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void PrintTo(const DirectoryEntry& entry, std::ostream* os) {
    // Indexed by the value of EntryType, so the names must stand in the order of its enumerators.
    constexpr const char* kTypeNames[] = {"file", "symbolic link", "directory", "fifo",
                                          "hard link"};
    *os << kTypeNames[static_cast<int>(entry.type)] << " 0" << std::oct << entry.mode << std::dec;
    if (!entry.data.empty())
        *os << " " << ::testing::PrintToString(entry.data);
}

// The mode of a file created with 0666 under the suite's umask, which the child inherits unless
// its setup has another: a umask of 022 gives 0644.
mode_t new_file_mode() { return 0666 & ~current_umask(); }
mode_t new_directory_mode() { return 0777 & ~current_umask(); }

DirectoryEntry file(std::string bytes, mode_t mode) {
    return {EntryType::file, std::move(bytes), mode};
}
DirectoryEntry directory(mode_t mode) { return {EntryType::directory, "", mode}; }
DirectoryEntry fifo() { return {EntryType::fifo, "", new_file_mode()}; }
// The mode is 0 because a link's own bits are not compared; describe builds its entries here as
// well, so made and listed links match.
DirectoryEntry symbolic_link(std::string target) {
    return {EntryType::symbolic_link, std::move(target), 0};
}
DirectoryEntry hard_link(std::string existing) {
    return {EntryType::hard_link, std::move(existing), 0};
}

DirectoryListing operator+(DirectoryListing listing, const DirectoryListing& more) {
    // An entry of more replaces one of the same name. Nothing is taken away, so changes added to a
    // listing cannot express a removal.
    for (const auto& [name, entry] : more)
        listing[name] = entry;
    return listing;
}

DirectoryListing as_listed(const DirectoryListing& entries) {
    DirectoryListing listing = entries;
    for (auto& [name, entry] : listing)
        if (entry.type == EntryType::hard_link)
            entry = entries.at(entry.data);
    return listing;
}

// Entries for a test's own root directory: links are repeated as links, and real directories
// become empty places to mount on. The mounts exist only in the child's namespace, so a later
// listing by the suite still finds these directories empty.
DirectoryListing system_directories() {
    DirectoryListing listing;
    for (const std::string name : kSystemDirectories) {
        struct stat status;
        if (lstat(("/" + name).c_str(), &status) != 0)
            continue;
        if (S_ISLNK(status.st_mode))
            listing[name] = symbolic_link(std::filesystem::read_symlink("/" + name).string());
        else if (S_ISDIR(status.st_mode))
            listing[name] = directory(0755);
    }
    return listing;
}

// The line perror("fopen") prints: for ENOENT in the C locale, "fopen: No such file or directory".
std::string fopen_report(int error) {
    return std::string("fopen: ") + std::strerror(error) + "\n";
}

void PrintTo(const RunCase& run_case, std::ostream* os) { *os << run_case.name; }

ProgramTest::ProgramTest() {
    std::string name = temporary_root() + "/optswap-test.XXXXXX";
    // mkdtemp writes the unique letters over the X's in name itself, which is why name is the
    // directory's path afterwards.
    if (mkdtemp(name.data()) == nullptr)
        throw_system_error("mkdtemp " + name);
    directory_ = name;
}

ProgramTest::~ProgramTest() {
    remove_tree(directory_);
    // The copy as_unprivileged_user may have put beside the directory; where there is none, the
    // unlink fails without effect.
    unlink((directory_ + ".program").c_str());
}

std::string ProgramTest::path(std::string_view name) const {
    return directory_ + "/" + std::string(name);
}

void ProgramTest::make(const DirectoryListing& entries) const {
    // The listing's order puts every directory before what it holds.
    for (const auto& [name, entry] : entries)
        make_entry(path(name), entry);
    // A second pass, since a hard link may come before its file in the listing: "a" can be a link
    // to "b".
    for (const auto& [name, entry] : entries) {
        const bool is_hard_link = entry.type == EntryType::hard_link;
        if (is_hard_link && link(path(entry.data).c_str(), path(name).c_str()) != 0)
            throw_system_error("link " + name);
    }
    // Innermost first, so a directory's own bits cannot stop the rest.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const auto& [name, entry] = *it;
        // chmod follows a symbolic link and would change its target, and a hard link shares the
        // bits of the file it names, which has an entry of its own.
        const bool has_own_bits =
            entry.type != EntryType::symbolic_link && entry.type != EntryType::hard_link;
        if (has_own_bits && chmod(path(name).c_str(), entry.mode) != 0)
            throw_system_error("chmod " + name);
    }
}

DirectoryListing ProgramTest::files() const {
    DirectoryListing listing;
    list_into(directory_, "", listing);
    return listing;
}

ProgramResult ProgramTest::run(const std::vector<std::string>& arguments,
                               std::string_view stdin_bytes, const ChildSetup& setup) const {
    return RunningProgram(directory_, arguments, stdin_bytes, setup).wait();
}

namespace {

// Giving a file to another user clears its set-ID bits: they are set again.
void give_to_unprivileged_user(const std::filesystem::path& path) {
    struct stat status;
    // The mode is read before the change of owner, which may clear bits of it. Links are changed
    // themselves, not followed, and skip the chmod, which would reach their target.
    if (lstat(path.c_str(), &status) != 0)
        return;
    lchown(path.c_str(), kUnprivilegedUser, kUnprivilegedUser);
    if (!S_ISLNK(status.st_mode))
        chmod(path.c_str(), status.st_mode & 07777);
}

}  // namespace

// Call it after the files are made: what root makes later stays root's. The setup it returns must
// be the one the run uses.
ChildSetup ProgramTest::as_unprivileged_user(ChildSetup setup) const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory_))
        give_to_unprivileged_user(entry.path());
    lchown(directory_.c_str(), kUnprivilegedUser, kUnprivilegedUser);
    setup.user = kUnprivilegedUser;
    if (!runs_for_everyone(OPTSWAP_PROGRAM)) {
        // Beside the test directory, where the user can reach it; removed with it.
        const std::string copy = directory_ + ".program";
        // The copy stands beside the test directory and not in it, so the listing compared after
        // the run does not contain it.
        std::filesystem::copy_file(OPTSWAP_PROGRAM, copy, std::filesystem::copy_options::overwrite_existing);
        chmod(copy.c_str(), 0755);
        setup.program = copy;
    }
    return setup;
}

bool ProgramTest::permissions_are_enforced() const {
    const std::string probe = path(".permission-probe");
    // Mode 0500 lacks write permission, so making a directory inside succeeds only for a user whom
    // permission bits do not stop, such as root. The probe is gone again before any listing.
    if (mkdir(probe.c_str(), 0500) != 0)
        throw_system_error("mkdir " + probe);
    const std::string inside = probe + "/inside";
    const bool refused = mkdir(inside.c_str(), 0700) != 0;
    remove_tree(probe);
    return refused;
}

namespace {

// EXPECT_EQ shows how two texts differ line by line, which for megabytes of
// output takes more memory than a machine has: there, only where they part.
void expect_same_text(const std::string& actual, const std::string& expected) {
    constexpr std::size_t kLargestDiffedText = 64 * 1024;
    if (actual.size() <= kLargestDiffedText && expected.size() <= kLargestDiffedText) {
        EXPECT_EQ(actual, expected);
        return;
    }
    if (actual == expected)
        return;
    // Stops at the end of the shorter text, so where one text begins the other, they part at the
    // shorter one's length.
    const std::size_t same = static_cast<std::size_t>(
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first -
        actual.begin());
    // Shows up to 40 bytes before the difference and 40 from it on: parting at byte 1000 shows
    // from 960, parting at byte 10 from 0.
    const std::size_t from = same - std::min<std::size_t>(same, 40);
    ADD_FAILURE() << "texts of " << actual.size() << " and " << expected.size()
                  << " bytes part at byte " << same << ":\n  actual:   "
                  << ::testing::PrintToString(actual.substr(from, 80))
                  << "\n  expected: " << ::testing::PrintToString(expected.substr(from, 80));
}

}  // namespace

bool ProgramTest::can_run(const RunCase& run_case) const {
    // Root passes although permission bits do not stop it, because prepare hands the files and the
    // run to the unprivileged user.
    return !run_case.needs_enforced_permissions || geteuid() == 0 || permissions_are_enforced();
}

ChildSetup ProgramTest::prepare(const RunCase& run_case) const {
    make(run_case.before);
    const ChildSetup setup = run_case.needs_enforced_permissions && geteuid() == 0
                                 ? as_unprivileged_user(run_case.setup)
                                 : run_case.setup;
    // Owners are set last, because as_unprivileged_user gives every file in the directory to one
    // user and would undo them.
    for (const auto& [name, owner] : run_case.owners)
        if (lchown(path(name).c_str(), owner, owner) != 0)
            throw_system_error("lchown " + name);
    return setup;
}

void ProgramTest::check(const RunCase& run_case) const {
    // The skips return from here before prepare is called, so a skipped case makes no files.
    if (!can_run(run_case))
        GTEST_SKIP() << "permission bits do not stop this user";
    if (!run_case.owners.empty() && geteuid() != 0)
        GTEST_SKIP() << "only root may give files to other users";
    if (kUnderEmulator && needs_system_call_filter(run_case.setup))
        GTEST_SKIP() << kNoFilterUnderEmulator;
    const ProgramResult result = run(run_case.arguments, run_case.stdin_bytes, prepare(run_case));
    expect_same_text(result.out, (run_case.banner ? std::string(kBanner) : std::string()) + run_case.out);
    expect_same_text(result.err, run_case.err);
    EXPECT_EQ(result.exit_status, run_case.status);
    EXPECT_EQ(result.signal, 0);
    EXPECT_FALSE(result.timed_out);
    // Compares the whole directory, so a leftover temporary file or an altered source fails the
    // case as much as wrong output does.
    EXPECT_EQ(files(), as_listed(run_case.before) + run_case.changes);
}

}  // namespace optswap::testing
