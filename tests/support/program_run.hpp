// Runs the built optswap program in a fresh directory of its own and reports
// what it printed, how it ended and every file it left behind.
#pragma once

#include "support/messages.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <sys/resource.h>
#include <ostream>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace optswap::testing {

inline constexpr std::string_view kBanner =
    "Config Utility  Version 1.0  (c) 2026 The optswap developers\n";

// Whether the suite is built for another machine and starts the built
// programs through its emulator, whose known limits some tests skip.
#ifdef OPTSWAP_EMULATOR
inline constexpr bool kUnderEmulator = true;
#else
inline constexpr bool kUnderEmulator = false;
#endif

// Why the runs without unnamed files are skipped under the emulator.
inline constexpr std::string_view kNoFilterUnderEmulator =
    "qemu-user refuses the program a system call filter, which takes its unnamed files away";

// The command line that starts program here: the emulator's, under one,
// then the program.
std::vector<std::string> command_starting(const std::string& program);

// The same for the shell, each word quoted.
std::string shell_command_starting(const std::string& program);

// Whether a test that cannot run for want of a tool fails rather than
// being skipped, as in CI, which installs every tool.
bool every_test_must_run();

// The tool of that name on PATH, where it is there.
std::optional<std::string> tool_on_path(std::string_view name);

// Skips the test for want of a tool, saying which, or fails it where every
// test must run. A test or SetUp returns with it:
// `if (!tool_on_path("xxd")) return skip_without_tool("xxd");`.
void skip_without_tool(std::string_view name);

// Owns one file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset();

private:
    int fd_;
};

struct ProgramResult {
    std::string out;
    std::string err;
    int exit_status = -1;    // -1 when a signal ended the run
    int signal = 0;          // the signal that ended the run, 0 when it exited
    bool timed_out = false;  // it had to be killed
};

// How the program is started, beyond its command line and standard input.
struct ChildSetup {
    std::optional<mode_t> umask{};
    std::optional<rlim_t> file_size_limit{};     // bytes (ulimit -f)
    std::optional<rlim_t> address_space_limit{};  // bytes (ulimit -v)
    std::optional<uid_t> user{};                  // runs as this user and group
    std::optional<int> ignored_signal{};          // started with it ignored, as nohup does
    // Every open of a file without a name fails, as on a file system that
    // has none (NFS, FAT), so the program makes a named file instead: by a
    // system call filter, which cannot be had under the emulator.
    bool without_unnamed_files = false;
    // getrandom fails with EPERM, as under a container's system call filter
    // older than the call, so the system gives the program no random bytes:
    // by a system call filter too.
    bool without_random_source = false;
    // unlinkat fails with EPERM, so no name the program made can be
    // removed: by a system call filter too.
    bool without_removal = false;
    std::optional<std::string> temporary_directory{};  // TMPDIR, in place of the suite's own
    int standard_output_fd = -1;  // in place of the captured pipe, when set
    // Files of the directory opened for reading at these descriptor numbers,
    // as by the shell's N<file.
    std::map<int, std::string> files_open_for_reading{};
    std::vector<int> closed_descriptors{};  // closed last, as by the shell's N<&-
    std::string program{};        // in place of the built program, when set
    // The directory, holding the one the run starts in, that the program
    // sees as "/": in a mount namespace of its own, where the system's
    // directories (system_directories()) are bound over the entries of
    // their names there. Only root may.
    std::optional<std::string> root_directory{};
    // Files of the directory the run starts in, each bound over another
    // there (from, to), as by mount --bind, in a mount namespace of its own
    // that ends with it. Only root may.
    std::vector<std::pair<std::string, std::string>> bound_files{};
};

// Whether the setup takes a system call filter, which qemu-user refuses.
inline bool needs_system_call_filter(const ChildSetup& setup) {
    return setup.without_unnamed_files || setup.without_random_source || setup.without_removal;
}

// The unprivileged user the permission cases run as when the suite runs as root.
inline constexpr uid_t kUnprivilegedUser = 65534;

// The program started in directory with stdout and stderr captured and
// stdin_bytes on its standard input (a pipe, then end of file). It starts
// with every signal at its default action and none blocked, and writes no
// core file.
class RunningProgram {
public:
    RunningProgram(const std::string& directory, const std::vector<std::string>& arguments,
                   std::string_view stdin_bytes = {}, const ChildSetup& setup = {});
    RunningProgram(RunningProgram&&) = delete;
    ~RunningProgram();  // kills and reaps a program that was not waited for

    pid_t pid() const { return pid_; }
    // Reads standard output until it has shown at least size bytes (or a
    // generous timeout passes); returns what it has shown so far.
    const std::string& output_of_size(std::size_t size);
    // Collects the output until the program ends; kills it if it takes too long.
    ProgramResult wait();

private:
    std::string out_so_far_;
    pid_t pid_ = -1;
    FileDescriptor out_;
    FileDescriptor err_;
};

// Polls condition until it holds or a generous timeout passes.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// What a directory holds, by path relative to it. Hard links are listed as
// the files they are; hard_link exists only to make one.
enum class EntryType { file, symbolic_link, directory, fifo, hard_link };

struct DirectoryEntry {
    EntryType type = EntryType::file;
    std::string data;  // a file's bytes, a link's target, a hard link's existing path
    mode_t mode = 0;   // permission bits; 0 for links
    bool operator==(const DirectoryEntry&) const = default;
};

void PrintTo(const DirectoryEntry& entry, std::ostream* os);

using DirectoryListing = std::map<std::string, DirectoryEntry>;

// Permission bits a new file, FIFO or directory gets under the current umask.
mode_t new_file_mode();
mode_t new_directory_mode();

DirectoryEntry file(std::string bytes, mode_t mode = new_file_mode());
DirectoryEntry directory(mode_t mode = new_directory_mode());
DirectoryEntry fifo();
DirectoryEntry symbolic_link(std::string target);
DirectoryEntry hard_link(std::string existing);

DirectoryListing operator+(DirectoryListing listing, const DirectoryListing& more);

// What make(entries) leaves for files() to see: hard links as the files they name.
DirectoryListing as_listed(const DirectoryListing& entries);

// What a run's root directory must hold for the program to start there:
// a directory to bind each of the system's directories of libraries, their
// configuration, /proc and /dev over, or the link the system has in its
// place.
DirectoryListing system_directories();

// What a run reports, with status 127, where it cannot have a root of its own.
inline constexpr std::string_view kNoRootDirectory = "cannot give the program a root directory of its own\n";
// The same where it cannot have a mount namespace of its own for its bound files.
inline constexpr std::string_view kNoMountNamespace = "cannot give the program mounts of its own\n";


// "fopen: " and the system's description of error.
std::string fopen_report(int error);

// One run and everything it must show: the directory before, the command
// line and standard input, and what must come out.
struct RunCase {
    std::string name{};
    DirectoryListing before{};
    std::vector<std::string> arguments{};
    std::string stdin_bytes{};
    std::string out{};  // standard output after the banner (none in the scripting form)
    std::string err{};
    int status = 0;
    DirectoryListing changes{};  // entries added or different afterwards; none may go
    // Permission bits must stop the user: as root, the case runs as
    // kUnprivilegedUser, who then owns the directory and everything in it.
    bool needs_enforced_permissions = false;
    // Entries given to these users once the rest is made (a link itself,
    // not its target): only root may, so for anyone else the case is skipped.
    std::map<std::string, uid_t> owners{};
    ChildSetup setup{};
    bool banner = true;  // the classic form's: standard output starts with it
};

void PrintTo(const RunCase& run_case, std::ostream* os);

// A fresh directory per test, removed afterwards whatever its permissions,
// in which the program runs.
class ProgramTest : public ::testing::Test {
protected:
    ProgramTest();
    ~ProgramTest() override;

    const std::string& root() const { return directory_; }
    std::string path(std::string_view name) const;

    // Makes the entries, each with exactly its permission bits.
    void make(const DirectoryListing& entries) const;
    DirectoryListing files() const;

    ProgramResult run(const std::vector<std::string>& arguments,
                      std::string_view stdin_bytes = {}, const ChildSetup& setup = {}) const;

    // Makes what the directory holds the unprivileged user's, and returns the
    // setup that runs the program as that user (with a copy of the program
    // where the user cannot reach the built one).
    ChildSetup as_unprivileged_user(ChildSetup setup = {}) const;

    // False where the permission bits do not stop this user (root).
    bool permissions_are_enforced() const;

    // False where run_case needs permission bits to stop the user and they
    // do not stop this one.
    bool can_run(const RunCase& run_case) const;

    // Makes run_case.before, gives its entries to their owners and returns
    // the setup that runs it: as the unprivileged user where the case needs
    // permission bits to stop the user and the suite runs as root.
    ChildSetup prepare(const RunCase& run_case) const;

    // Makes run_case.before, runs the program and checks its output, status
    // and every file left in the directory.
    void check(const RunCase& run_case) const;

private:
    std::string directory_;
};

}  // namespace optswap::testing
