// Replacing the destination through a new file beside it: the file keeps
// the destination's owner and permission bits, fits beside the longest
// name, is made whole or not at all on a full file system, leaves the old
// destination or the new one when killed (or, without unnamed files, its
// named file), is on the disk before it is named and its directory after
// the rename (its whole file system, where the directory may not be read),
// and, when the calls that finish a replace fail, leaves the directory as
// it was and the signals as they were.
#include "program/replacement_file.hpp"

#include "program_fixtures.hpp"
#include "support/program_run.hpp"
#include "support/run_samples.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <pthread.h>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace optswap {
namespace {

using namespace testing;

class Replacement : public RunCaseTest {};

TEST_P(Replacement, PrintsExitsAndLeavesExactlyTheseFiles) { check(GetParam().made()); }

INSTANTIATE_TEST_SUITE_P(
    Permissions, Replacement,
    ::testing::Values(
        RunCase{.name = "replaced_file_keeps_its_permission_bits",
                .before = {{"settings.txt", file(kText)}, {"tool.ox", file("old\n", 0750)}},
                .arguments = {"settings.txt", "tool.ox"},
                .changes = {{"tool.ox", file(option_text_as_binary(), 0750)}}},
        RunCase{.name = "replaced_file_keeps_its_sticky_bit",
                .before = {{"settings.txt", file(kText)}, {"tool.ox", file("old\n", 01640)}},
                .arguments = {"settings.txt", "tool.ox"},
                .changes = {{"tool.ox", file(option_text_as_binary(), 01640)}}}),
    case_name);

// Whatever the machine: long names and the umask.
INSTANTIATE_TEST_SUITE_P(
    HostileMachine, Replacement,
    ::testing::Values(
        RunCase{.name = "longest_name_is_replaced",
                .before = {{"settings.txt", file(kText)}, {kLongName, file("old\n")}},
                .arguments = {"settings.txt", kLongName},
                .changes = {{kLongName, file(option_text_as_binary())}}},
        failed("longest_name_kept_when_a_run_fails_after_64_KiB",
               {{"bad.bin", file(invalid_after_many_lines())}, {kLongName, file("old\n")}},
               {"bad.bin", kLongName}, kInvalidItem),
        RunCase{.name = "new_file_under_umask_002",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "out.ox"},
                .changes = {{"out.ox", file(option_text_as_binary(), 0664)}},
                .setup = {.umask = 002}},
        RunCase{.name = "new_file_under_umask_077",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "out.ox"},
                .changes = {{"out.ox", file(option_text_as_binary(), 0600)}},
                .setup = {.umask = 077}}),
    case_name);

// Where the file system has no unnamed files, the named one takes the
// destination's place or is gone.
INSTANTIATE_TEST_SUITE_P(
    WithoutUnnamedFiles, Replacement,
    ::testing::Values(
        RunCase{.name = "named_file_becomes_a_new_destination",
                .before = {{"many.bin", file(testing::many_lines(5000).binary)}},
                .arguments = {"many.bin", "out.cfg"},
                .changes = {{"out.cfg", file(testing::many_lines(5000).text)}},
                .setup = {.without_unnamed_files = true}},
        RunCase{.name = "named_file_replaces_the_destination",
                .before = {{"settings.txt", file(kText)}, {"out.ox", file("old\n", 0640)}},
                .arguments = {"settings.txt", "out.ox"},
                .changes = {{"out.ox", file(option_text_as_binary(), 0640)}},
                .setup = {.without_unnamed_files = true}},
        failed("failed_run_removes_its_named_file", {{"bad.bin", file(invalid_after_many_lines())}},
               {"bad.bin", "out.cfg"}, kInvalidItem, {.without_unnamed_files = true}),
        failed("failed_run_removes_its_named_file_and_keeps_the_destination",
               {{"bad.bin", file(invalid_after_many_lines())}, {"out.cfg", file("old\n")}},
               {"bad.bin", "out.cfg"}, kInvalidItem, {.without_unnamed_files = true})),
    case_name);

class Ownership : public testing::ProgramTest {};

// Run as root, the program gives the new file the owner and group of the
// file it replaces.
TEST_F(Ownership, ReplacedFileOfAnotherUserKeepsItsOwnerAndGroup) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file away: runs as root";
    constexpr gid_t kOtherGroup = 4242;
    make({{"settings.txt", file(kText)}, {"out.ox", file("old\n", 0640)}});
    ASSERT_EQ(chown(path("out.ox").c_str(), testing::kUnprivilegedUser, kOtherGroup), 0);
    const ProgramResult result = run({"settings.txt", "out.ox"});
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.exit_status, 0);
    struct stat status {};
    ASSERT_EQ(stat(path("out.ox").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, testing::kUnprivilegedUser);
    EXPECT_EQ(status.st_gid, kOtherGroup);
    EXPECT_EQ(files(), (DirectoryListing{{"settings.txt", file(kText)},
                                         {"out.ox", file(option_text_as_binary(), 0640)}}));
}

// A binary file of about four megabytes and its text.
const testing::ManyLines& many_lines_of_megabytes() { return testing::many_lines(60000); }

// Killed at any moment, a run leaves the old destination or the new one and
// nothing else, but for the moment between naming the finished file and
// renaming it over the destination, which leaves the finished file. A build
// without unnamed files names the new file from the start, so it may leave
// the first part of the result under that name too.
struct KilledCase {
    const char* name;
    // Megabytes each, made when the test runs.
    std::string (*source)();
    std::string (*converted)();
};

void PrintTo(const KilledCase& killed_case, std::ostream* os) { *os << killed_case.name; }

class KilledRun : public testing::ProgramTest, public ::testing::WithParamInterface<KilledCase> {};

TEST_P(KilledRun, LeavesTheOldDestinationOrTheNewOne) {
    const std::string source = GetParam().source();
    const std::string converted = GetParam().converted();
    make({{"source", file(source)}, {"out", file("old\n")}});
    // How long a whole run takes here, to kill the others anywhere in it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run({"source", "out"}).exit_status, 0);
    const auto whole = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(files().at("out").data == converted);
    std::mt19937 random(20261222);
    for (int round = 0; round < 20; ++round) {
        std::filesystem::remove(path("out"));
        make({{"out", file("old\n")}});
        RunningProgram program(root(), {"source", "out"});
        std::this_thread::sleep_for(whole * std::uniform_real_distribution<>(0.0, 1.2)(random));
        kill(program.pid(), SIGKILL);
        program.wait();
        DirectoryListing left = files();
        SCOPED_TRACE(round);
        for (auto entry = left.begin(); entry != left.end();) {
            if (entry->first.starts_with(".optswap-")) {  // killed inside the window
                EXPECT_TRUE(OPTSWAP_HAVE_O_TMPFILE ? entry->second.data == converted
                                                   : converted.starts_with(entry->second.data))
                    << entry->first;
                entry = left.erase(entry);
            } else {
                ++entry;
            }
        }
        ASSERT_EQ(left.size(), 2u);
        EXPECT_TRUE(left.at("source").data == source);
        const std::string& out = left.at("out").data;
        EXPECT_TRUE(out == "old\n" || out == converted) << out.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, KilledRun,
    ::testing::Values(KilledCase{"option_text", [] { return testing::large_option_text(); },
                                 testing::large_option_text_as_binary},
                      KilledCase{"binary_source", [] { return many_lines_of_megabytes().binary; },
                                 [] { return many_lines_of_megabytes().text; }}),
    case_name);

// Without unnamed files the result is written under its ".optswap-" name
// from the start, and SIGKILL, which no program can catch, leaves that file
// as far as it was written: empty, or the first part of the result.
class KilledNamedRun : public testing::FifoTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(KilledNamedRun, LeavesThePartlyWrittenNamedFileBesideTheDestination) {
    if (testing::kUnderEmulator)
        GTEST_SKIP() << testing::kNoFilterUnderEmulator;
    const testing::ManyLines lines = testing::many_lines(20000);
    const std::size_t least_written = GetParam();
    make({{"pipe", testing::fifo()}, {"out.cfg", file("precious\n")}});
    RunningProgram program(root(), {"pipe", "out.cfg"}, {}, {.without_unnamed_files = true});
    const FileDescriptor writer = writer_once_read("pipe");
    ASSERT_TRUE(writer) << std::strerror(errno);
    // The header alone, or the first half of the records; the rest never comes.
    testing::write_all(writer, least_written == 0 ? lines.binary.substr(0, testing::kHeaderBytes)
                                                  : lines.binary.substr(0, lines.binary.size() / 2));
    const auto named_file = [&]() -> std::optional<DirectoryListing::value_type> {
        for (const auto& entry : files())
            if (entry.first.starts_with(".optswap-") && entry.second.data.size() >= least_written)
                return entry;
        return std::nullopt;
    };
    ASSERT_TRUE(testing::eventually([&] { return named_file().has_value(); }));
    kill(program.pid(), SIGKILL);
    EXPECT_EQ(program.wait().signal, SIGKILL);

    DirectoryListing left = files();
    const auto named = named_file();
    ASSERT_TRUE(named);
    EXPECT_TRUE(testing::is_named_file_name(named->first)) << named->first;
    EXPECT_TRUE(lines.text.starts_with(named->second.data)) << named->second.data.size() << " bytes";
    EXPECT_EQ(named->second.data.empty(), least_written == 0);
    left.erase(named->first);
    EXPECT_EQ(left, (DirectoryListing{{"pipe", testing::fifo()}, {"out.cfg", file("precious\n")}}));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, KilledNamedRun, ::testing::Values(0, 64 * 1024),
                         [](const auto& info) { return info.param == 0 ? "empty" : "partly_written"; });

// The steps that put the result in place, read from an strace log of a
// run: writing, syncing, naming and closing the new file (the file the run
// makes without a name or under a new one), renames, syncs of a directory
// opened for reading, and syncs of the whole file system through a copy of
// the new file's descriptor. Only calls that succeeded count, and a step
// repeated at once counts once.
std::vector<std::string> durable_steps(const std::string& log) {
    std::map<int, std::string> roles;  // by descriptor
    std::vector<std::string> steps;
    const auto step = [&](const std::string& what) {
        if (steps.empty() || steps.back() != what)
            steps.push_back(what);
    };
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.find('('), equals = line.rfind(" = ");
        if (open == std::string::npos || equals == std::string::npos || line[equals + 3] == '-')
            continue;
        const std::string call = line.substr(0, open);
        const int result = std::atoi(line.c_str() + equals + 3);
        const int fd = std::atoi(line.c_str() + open + 1);
        const auto role = roles.find(fd);
        const bool on_new_file = role != roles.end() && role->second == "file";
        if (call == "openat" && (line.find("O_TMPFILE") != std::string::npos ||
                                 line.find("O_CREAT|O_EXCL") != std::string::npos))
            roles[result] = "file";
        else if (call == "openat" && line.find("O_DIRECTORY") != std::string::npos &&
                 line.find("O_PATH") == std::string::npos)
            roles[result] = "directory";
        else if (call == "write" && on_new_file)
            step("write");
        else if ((call == "fcntl" || call == "fcntl64") && on_new_file &&
                 line.find("F_DUPFD") != std::string::npos)
            roles[result] = "file system";
        else if ((call == "fsync" || call == "syncfs") && role != roles.end())
            step("sync " + role->second);
        else if (call == "linkat" && on_new_file)
            step("name");
        else if (call == "close" && role != roles.end()) {
            if (on_new_file)
                step("close");
            roles.erase(role);
        } else if (call.starts_with("renameat"))
            step("rename");
    }
    return steps;
}

// A replace of out.ox or of no file, by a new file with a name from the
// start or without one, and the steps it takes.
struct StepsCase {
    const char* name;
    bool destination_exists;
    bool without_unnamed_files;
    std::vector<std::string> steps;
};

void PrintTo(const StepsCase& steps_case, std::ostream* os) { *os << steps_case.name; }

class TracedRun : public StraceTest, public ::testing::WithParamInterface<StepsCase> {};

// The system calls of whole runs: the data is on the disk before the file
// has the destination's name, and the directory is synced after the last
// rename.
TEST_P(TracedRun, SyncsTheDataBeforeTheNameAndTheDirectoryAfterTheRename) {
    if (!OPTSWAP_HAVE_O_TMPFILE && !GetParam().without_unnamed_files)
        GTEST_SKIP() << "this build makes no unnamed files: the cases without them are its steps";
    DirectoryListing before{{"settings.txt", file(kText)}};
    if (GetParam().destination_exists)
        before["out.ox"] = file("old\n");
    make(before);
    const auto [result, trace] = run_traced("openat,write,fsync,linkat,close,renameat,renameat2",
                                            {"settings.txt", "out.ox"},
                                            {.without_unnamed_files = GetParam().without_unnamed_files});
    if (testing::strace_refused(result))
        GTEST_SKIP() << "strace cannot trace here: " << result.err;
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(durable_steps(trace), GetParam().steps) << trace;
    before["out.ox"] = file(option_text_as_binary());
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, TracedRun,
    ::testing::Values(
        StepsCase{"new_destination", false, false,
                  {"write", "sync file", "name", "close", "sync directory"}},
        StepsCase{"replaced_destination", true, false,
                  {"write", "sync file", "name", "close", "rename", "sync directory"}},
        StepsCase{"new_destination_without_unnamed_files", false, true,
                  {"write", "sync file", "close", "rename", "sync directory"}},
        StepsCase{"replaced_destination_without_unnamed_files", true, true,
                  {"write", "sync file", "close", "rename", "sync directory"}}),
    case_name);

// A directory the user may write and search but not read (0333) cannot be
// opened to be synced: after the rename its whole file system is synced
// instead, through the new file, and the run succeeds. As the unprivileged
// user, as root may read it. A build that cannot hold such a directory
// refuses the destination (DestinationDirectory shows it).
class UnreadableDirectory : public StraceTest {};

TEST_F(UnreadableDirectory, IsSyncedThroughItsFileSystemAfterTheRename) {
    const bool as_root = geteuid() == 0;
    if (!as_root && !permissions_are_enforced())
        GTEST_SKIP() << "permission bits do not stop this user";
    if (!OPTSWAP_HAVE_O_PATH)
        GTEST_SKIP() << "this build cannot hold a directory it may not read";
    DirectoryListing before{
        {"settings.txt", file(kText)}, {"hidden", directory(0333)}, {"hidden/out.ox", file("old\n")}};
    make(before);
    const auto [result, trace] = run_traced("openat,write,fsync,syncfs,fcntl,?fcntl64,linkat,close,renameat,renameat2",
                                            {"settings.txt", "hidden/out.ox"},
                                            as_root ? as_unprivileged_user() : testing::ChildSetup{});
    if (testing::strace_refused(result))
        GTEST_SKIP() << "strace cannot trace here: " << result.err;
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(durable_steps(trace),
              (std::vector<std::string>{"write", "sync file", "name", "close", "rename", "sync file system"}))
        << trace;
    ASSERT_EQ(chmod(path("hidden").c_str(), 0700), 0) << std::strerror(errno);  // to list it
    before["hidden"] = directory(0700);
    before["hidden/out.ox"] = file(option_text_as_binary());
    EXPECT_EQ(files(), before);
}

// Runs of the option text into out.ox under strace, whose fault injection
// makes the syncs fail as a disk or a file system would: the first sync is
// the new file's, the second the directory's. A failed sync is a write error.
struct SyncFault {
    const char* name;
    std::string injected;             // strace's inject expression
    bool destination_exists = false;  // out.ox holds old contents before
    bool fails = true;
    bool result_stands = false;  // out.ox holds the result afterwards
    bool without_unnamed_files = false;
};

void PrintTo(const SyncFault& fault, std::ostream* os) { *os << fault.name; }

class FailedSync : public StraceTest, public ::testing::WithParamInterface<SyncFault> {};

TEST_P(FailedSync, PrintsExitsAndLeavesExactlyTheseFiles) {
    const SyncFault& fault = GetParam();
    const StraceRun traced = injecting(fault.injected, {"settings.txt", "out.ox"},
                                       {.without_unnamed_files = fault.without_unnamed_files});
    RunCase run_case{.name = fault.name,
                     .before = {{"settings.txt", file(kText)}},
                     .arguments = traced.arguments,
                     .out = fault.fails ? std::string(kWriteError) : "",
                     .status = fault.fails ? 255 : 0,
                     .setup = traced.setup};
    if (fault.destination_exists)
        run_case.before["out.ox"] = file("old\n");
    if (fault.result_stands)
        run_case.changes["out.ox"] = file(option_text_as_binary());
    check(run_case);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, FailedSync,
    ::testing::Values(
        SyncFault{.name = "file_sync_fails_for_a_new_destination", .injected = "fsync:error=EIO:when=1"},
        SyncFault{.name = "file_sync_fails_before_replacing",
                  .injected = "fsync:error=EIO:when=1",
                  .destination_exists = true},
        // The new contents stand under the name already.
        SyncFault{.name = "directory_sync_fails_after_naming_a_new_destination",
                  .injected = "fsync:error=EIO:when=2",
                  .result_stands = true},
        SyncFault{.name = "directory_sync_fails_after_the_rename",
                  .injected = "fsync:error=EIO:when=2",
                  .destination_exists = true,
                  .result_stands = true},
        SyncFault{.name = "directory_sync_fails_after_renaming_a_named_file",
                  .injected = "fsync:error=EIO:when=2",
                  .destination_exists = true,
                  .result_stands = true,
                  .without_unnamed_files = true},
        // As on a file system that cannot sync.
        SyncFault{.name = "syncs_refused_with_einval",
                  .injected = "fsync:error=EINVAL",
                  .destination_exists = true,
                  .fails = false,
                  .result_stands = true}),
    case_name);

class FullFileSystem : public testing::ProgramTest,
                       public ::testing::WithParamInterface<SourceCase> {};

TEST_P(FullFileSystem, KeepsTheDestinationAsItWas) {
    make({{"source", file(GetParam().source)}, {"full", directory(0755)}});
    const SmallFileSystem file_system(path("full"));
    if (!file_system.mounted())
        GTEST_SKIP() << "cannot mount a file system here: "
                     << std::strerror(file_system.error());
    make({{"full/settings", file("old settings fill the only page\n")}});
    const DirectoryListing before = files();

    const ProgramResult result = run({"source", "full/settings"});
    EXPECT_EQ(result.out, std::string(kBanner) + std::string(kWriteError));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FullFileSystem,
                         ::testing::ValuesIn(option_text_and_binary_source()), case_name);

class SharedMemory : public testing::ProgramTest {};

// A regular file is replaced wherever it lives, /dev/shm included.
TEST_F(SharedMemory, RegularFileUnderDevShmIsReplaced) {
    std::string shared = "/dev/shm/optswap-test.XXXXXX";
    if (mkdtemp(shared.data()) == nullptr)
        GTEST_SKIP() << "no /dev/shm here: " << std::strerror(errno);
    const std::string destination = shared + "/out.ox";
    make({{"settings.txt", file(kText)}});
    {
        std::ofstream(destination) << "old and longer than nothing\n";
    }
    const ProgramResult result = run({"settings.txt", destination});
    std::ifstream in(destination, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto left = std::distance(std::filesystem::directory_iterator(shared),
                                    std::filesystem::directory_iterator());
    std::filesystem::remove_all(shared);
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(written, option_text_as_binary());
    EXPECT_EQ(left, 1);
}

int no_unnamed_file(int) {
    errno = EOPNOTSUPP;
    return -1;
}

int failing_rename(int, const char*, int, const char*) {
    errno = EIO;
    return -1;
}

int failing_link(int, const char*, int, const char*, int) {
    errno = EIO;
    return -1;
}

int failing_sync(int) {
    errno = EIO;
    return -1;
}

// As on a file system that has nothing to sync.
int refused_sync(int) {
    errno = EINVAL;
    return -1;
}

int failing_directory_sync(const DirectorySync&) { return failing_sync(-1); }
int refused_directory_sync(const DirectorySync&) { return refused_sync(-1); }

// The descriptor is closed, as a close that reports an error still does.
int failing_close(int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
}

void write_bytes(ReplacementFile& replacement, std::string_view bytes) {
    ASSERT_TRUE(replacement.write_all(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool blocked_now(int signal) {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// The new file's contents, as large as a binary configuration file.
const std::string kNewContents(1386, 'x');

// Calls that fail or are refused as the new file is made and put in place,
// whether out.ox exists before, and whether the commit then succeeds.
struct CallsCase {
    const char* name;
    ReplaceCalls calls;
    bool destination_exists;
    bool commits = false;
};

void PrintTo(const CallsCase& calls_case, std::ostream* os) { *os << calls_case.name; }

// The new file made directly in the test's directory, held open as the
// destination holds it, to replace out.ox if it exists.
// A commit keeps the termination signals blocked until the process ends;
// the tests' process goes on, so each test puts its signal mask back.
class ReplacementFileTest : public testing::ProgramTest {
protected:
    ReplacementFileTest() : directory_(open(root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
        pthread_sigmask(SIG_SETMASK, nullptr, &mask_before_);
    }
    ~ReplacementFileTest() override { pthread_sigmask(SIG_SETMASK, &mask_before_, nullptr); }

    // Makes another file and, where there is to be one, out.ox of old
    // contents with bits mode; returns what the directory then holds.
    DirectoryListing make_beside_other(bool destination_exists, mode_t mode = new_file_mode()) const {
        DirectoryListing before{{"other", file("-ml\r\n")}};
        if (destination_exists)
            before["out.ox"] = file("old\n", mode);
        make(before);
        return before;
    }

    // The new file, made to take the place of out.ox, whose owner and bits
    // it takes if there is one.
    void make_replacement(ReplacementFile& replacement) const {
        ASSERT_TRUE(directory_) << std::strerror(errno);
        struct stat existing {};
        const bool exists = stat(path("out.ox").c_str(), &existing) == 0;
        const Result made = replacement.make(directory_.get(), "out.ox", exists ? &existing : nullptr);
        ASSERT_TRUE(made) << std::strerror(made.error());
    }

    // A replace of out.ox (bits 0640) or of no file, through the case's
    // calls: the commit succeeds or fails as the case says, and the
    // directory is afterwards as it was or holds the new file in out.ox's
    // place, as replaced says.
    void expect_replace(const CallsCase& calls_case, bool replaced) const {
        DirectoryListing expected = make_beside_other(calls_case.destination_exists, 0640);
        ReplacementFile replacement(calls_case.calls);
        make_replacement(replacement);
        write_bytes(replacement, kNewContents);
        EXPECT_EQ(static_cast<bool>(replacement.commit()), calls_case.commits);
        // Once the new file has taken the name, signals wait until the process ends.
        EXPECT_EQ(blocked_now(SIGTERM), replaced);
        EXPECT_EQ(blocked_now(SIGHUP), replaced);
        if (replaced)
            expected["out.ox"] =
                calls_case.destination_exists ? file(kNewContents, 0640) : file(kNewContents);
        EXPECT_EQ(files(), expected);
    }

private:
    FileDescriptor directory_;
    sigset_t mask_before_;
};

// Written in many steps, while earlier ones are on their way to the disk,
// the result replaces the old file exactly, and only once it is committed.
TEST_F(ReplacementFileTest, LargeResultReplacesTheOldFileByteForByte) {
    make({{"out.ox", file("old\n")}});
    std::string bytes(20 * 1024 * 1024 + 123, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + i / 65536);

    ReplacementFile replacement;
    make_replacement(replacement);
    constexpr std::size_t kStep = 65536;
    for (std::size_t done = 0; done < bytes.size(); done += kStep)
        write_bytes(replacement, std::string_view(bytes).substr(done, kStep));
    EXPECT_EQ(files().at("out.ox").data, "old\n");
    ASSERT_TRUE(replacement.commit());
    const DirectoryListing after = files();
    EXPECT_EQ(after.size(), 1u);
    EXPECT_TRUE(after.at("out.ox").data == bytes);
}

// When the calls that make the new file and finish a replace fail, the
// commit fails and leaves the directory as it was.
class FailingCall : public ReplacementFileTest, public ::testing::WithParamInterface<CallsCase> {};

TEST_P(FailingCall, LeavesTheDirectoryAsItWas) {
    if (!OPTSWAP_HAVE_O_TMPFILE && GetParam().calls.link_at == failing_link)
        GTEST_SKIP() << "this build makes no unnamed files, so names none by its descriptor";
    expect_replace(GetParam(), false);
}

INSTANTIATE_TEST_SUITE_P(
    Replace, FailingCall,
    ::testing::Values(
        CallsCase{"sync_of_a_new_file", {.sync_file = failing_sync}, false},
        CallsCase{"sync_before_replacing_a_file", {.sync_file = failing_sync}, true},
        CallsCase{"naming_of_a_new_file", {.link_at = failing_link}, false},
        CallsCase{"naming_before_replacing_a_file", {.link_at = failing_link}, true},
        CallsCase{"rename_over_a_file", {.rename_at = failing_rename}, true},
        CallsCase{"close_before_replacing_a_file", {.close_file = failing_close}, true},
        CallsCase{"close_of_a_new_file", {.close_file = failing_close}, false},
        CallsCase{"named_file_rename_over_a_file",
                  {.make_unnamed_file = no_unnamed_file, .rename_at = failing_rename}, true},
        CallsCase{"named_file_close", {.make_unnamed_file = no_unnamed_file, .close_file = failing_close},
                  false},
        CallsCase{"named_file_sync", {.make_unnamed_file = no_unnamed_file, .sync_file = failing_sync},
                  true}),
    case_name);

// Where the file system makes no file without a name, a named one takes its
// place and is renamed over the destination, leaving nothing else.
TEST_F(FailingCall, NamedFileWhereNoUnnamedOneCanBeMade) {
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists);
        for (const char* name : {"other", "out.ox"})
            std::filesystem::remove(path(name));
        expect_replace({"no_unnamed_file", {.make_unnamed_file = no_unnamed_file}, exists, true}, true);
    }
}

// Once the new file has taken the destination's place, only the sync of
// the directory is left: refused by a file system that cannot sync, it lets
// the commit succeed; failed, it fails the commit, and the new file stands.
class FinishedReplace : public ReplacementFileTest, public ::testing::WithParamInterface<CallsCase> {};

TEST_P(FinishedReplace, LeavesTheNewFileInPlace) { expect_replace(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(
    Replace, FinishedReplace,
    ::testing::Values(
        CallsCase{"file_sync_refused_for_a_new_file", {.sync_file = refused_sync}, false, true},
        CallsCase{"file_sync_refused_before_replacing", {.sync_file = refused_sync}, true, true},
        CallsCase{"directory_sync_refused", {.sync_directory = refused_directory_sync}, true, true},
        CallsCase{"directory_sync_fails_after_naming_a_new_file", {.sync_directory = failing_directory_sync},
                   false, false},
        CallsCase{"directory_sync_fails_after_the_rename", {.sync_directory = failing_directory_sync}, true, false},
        CallsCase{"named_file_directory_sync_fails",
                   {.make_unnamed_file = no_unnamed_file, .sync_directory = failing_directory_sync}, true, false}),
    case_name);

// What syncs a directory the user may not read: the whole file system,
// through the new file, on a system that can sync one; elsewhere nothing,
// and the sync fails with EACCES. Seen in a child process, as the
// unprivileged user when the suite runs as root (root may read it).
class DirectorySyncTest : public testing::ProgramTest {};

TEST_F(DirectorySyncTest, OfADirectoryThatMayNotBeReadIsThatOfItsFileSystem) {
    if (geteuid() != 0 && !permissions_are_enforced())
        GTEST_SKIP() << "permission bits do not stop this user";
    make({{"hidden", directory(0333)}});
    const bool as_root = geteuid() == 0;
    if (as_root)
        as_unprivileged_user();  // makes the directory the user's
    const std::string hidden = path("hidden");
    const auto sync_as_the_user = [&] {
        const uid_t user = testing::kUnprivilegedUser;
        if (as_root && (setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0))
            _exit(10);
        const int directory = open(hidden.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int file = openat(directory, "new", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (directory < 0 || file < 0)
            _exit(11);
        const DirectorySync sync = open_directory_sync(directory, file);
        if (!sync.whole_file_system)
            _exit(12);
        _exit(sync_directory(sync) == 0 ? 0 : errno);
    };
    EXPECT_EXIT(sync_as_the_user(), ::testing::ExitedWithCode(OPTSWAP_HAVE_SYNCFS ? 0 : EACCES), "");
}

// The steps of a replace as the calls see them, with the size of the file
// each sync of a file puts on the disk.
std::vector<std::string> g_steps;

int logged_sync(int fd) {
    struct stat status {};
    fstat(fd, &status);
    g_steps.push_back("sync file of " + std::to_string(status.st_size) + " bytes");
    return ::fsync(fd);
}

int logged_link(int old_directory, const char* old_name, int new_directory, const char* new_name, int flags) {
    g_steps.push_back("name");
    return ::linkat(old_directory, old_name, new_directory, new_name, flags);
}

int logged_close(int fd) {
    g_steps.push_back("close");
    return ::close(fd);
}

int logged_rename(int old_directory, const char* old_name, int new_directory, const char* new_name) {
    g_steps.push_back("rename");
    return ::renameat(old_directory, old_name, new_directory, new_name);
}

int logged_sync_directory(const DirectorySync& sync) {
    g_steps.push_back("sync directory");
    return sync_directory(sync);
}

class DurableReplace : public ReplacementFileTest, public ::testing::WithParamInterface<StepsCase> {};

// The whole result is on the disk before the file gets the destination's
// name, and the directory is synced once the name is in place.
TEST_P(DurableReplace, SyncsTheFileBeforeNamingItAndTheDirectoryLast) {
    if (!OPTSWAP_HAVE_O_TMPFILE && !GetParam().without_unnamed_files)
        GTEST_SKIP() << "this build makes no unnamed files";
    DirectoryListing before = make_beside_other(GetParam().destination_exists);
    ReplaceCalls calls{.sync_file = logged_sync,
                       .link_at = logged_link,
                       .close_file = logged_close,
                       .rename_at = logged_rename,
                       .sync_directory = logged_sync_directory};
    if (GetParam().without_unnamed_files)
        calls.make_unnamed_file = no_unnamed_file;
    g_steps.clear();

    ReplacementFile replacement(calls);
    make_replacement(replacement);
    write_bytes(replacement, kNewContents);
    ASSERT_TRUE(replacement.commit());
    EXPECT_EQ(g_steps, GetParam().steps);
    before["out.ox"] = file(kNewContents);
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Replace, DurableReplace,
    ::testing::Values(
        StepsCase{"unnamed_new_file", false, false,
                  {"sync file of 1386 bytes", "name", "close", "sync directory"}},
        StepsCase{"unnamed_file_replacing", true, false,
                  {"sync file of 1386 bytes", "name", "close", "rename", "sync directory"}},
        StepsCase{"named_new_file", false, true,
                  {"sync file of 1386 bytes", "close", "rename", "sync directory"}},
        StepsCase{"named_file_replacing", true, true,
                  {"sync file of 1386 bytes", "close", "rename", "sync directory"}}),
    case_name);

// The path through which the file was named, when naming it by its
// descriptor is refused.
std::string g_named_through;

// As for a user without the privilege to name a file by its descriptor.
int link_only_by_path(int old_directory, const char* old_name, int new_directory, const char* new_name,
                      int flags) {
    if ((flags & AT_EMPTY_PATH) != 0) {
        errno = ENOENT;
        return -1;
    }
    g_named_through = old_name;
    return ::linkat(old_directory, old_name, new_directory, new_name, flags);
}

TEST_F(ReplacementFileTest, UnnamedFileIsNamedThroughProcWhereItsDescriptorCannotName) {
    if (!OPTSWAP_HAVE_O_TMPFILE)
        GTEST_SKIP() << "this build makes no unnamed files";
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists);
        std::filesystem::remove(path("out.ox"));
        if (exists)
            make({{"out.ox", file("old\n")}});
        g_named_through.clear();
        ReplacementFile replacement({.link_at = link_only_by_path});
        make_replacement(replacement);
        write_bytes(replacement, "new bytes\n");
        ASSERT_TRUE(replacement.commit());
        EXPECT_TRUE(g_named_through.starts_with("/proc/self/fd/")) << g_named_through;
        EXPECT_EQ(files(), (DirectoryListing{{"out.ox", file("new bytes\n")}}));
    }
}

// Many named files at once in one directory: each has a name of its own,
// ".optswap-" and eight letters or digits, and is gone once discarded.
TEST_F(ReplacementFileTest, NamedFilesTakeDistinctRandomNames) {
    constexpr std::size_t kFiles = 64;
    const FileDescriptor directory(open(root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(directory);
    std::vector<std::unique_ptr<ReplacementFile>> replacements;
    for (std::size_t i = 0; i < kFiles; ++i) {
        replacements.push_back(
            std::make_unique<ReplacementFile>(ReplaceCalls{.make_unnamed_file = no_unnamed_file}));
        ASSERT_TRUE(replacements.back()->make(directory.get(), "out.ox", nullptr));
    }
    const DirectoryListing named = files();
    EXPECT_EQ(named.size(), kFiles);
    for (const auto& [name, entry] : named)
        EXPECT_TRUE(testing::is_named_file_name(name)) << name;
    replacements.clear();
    EXPECT_EQ(files(), DirectoryListing{});
}

}  // namespace
}  // namespace optswap
