// The destination end to end by its kind of file: devices and FIFOs written
// directly, names that cannot be opened or written, files other users put in
// a shared directory, a path near the length limit, and a name in the root
// directory; and, through its calls, a FIFO or a link put in place of an
// existing file as it is opened. Whatever happens, nothing of the user's is
// lost.
#include "program/destination.hpp"

#include "program_fixtures.hpp"
#include "support/program_run.hpp"
#include "support/run_samples.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace optswap {
namespace {

using namespace testing;

class Destination : public RunCaseTest {};

TEST_P(Destination, PrintsExitsAndLeavesExactlyTheseFiles) { check(GetParam().made()); }

// A file or directory the user may not write is refused before anything is
// converted, with nothing created.
INSTANTIATE_TEST_SUITE_P(
    Permissions, Destination,
    ::testing::Values(
        with_enforced_permissions(refused("read_only_file_is_refused",
                                          {{"settings.txt", file(kText)}, {"locked.ox", file("old\n", 0444)}},
                                          {"settings.txt", "locked.ox"}, EACCES)),
        with_enforced_permissions(refused("unwritable_directory_is_refused",
                                          {{"settings.txt", file(kText)}, {"locked", directory(0555)}},
                                          {"settings.txt", "locked/out.ox"}, EACCES))),
    case_name);

// A directory the user may write and search but not read. Held with O_PATH,
// which needs no more, it takes the result; where holding it means opening
// it for reading, the destination is refused as one that cannot be opened,
// and stays as it was.
class DestinationDirectory : public testing::ProgramTest {};

TEST_F(DestinationDirectory, ThatMayNotBeReadIsHeldOnlyWithOPath) {
    const bool as_root = geteuid() == 0;
    if (!as_root && !permissions_are_enforced())
        GTEST_SKIP() << "permission bits do not stop this user";
    DirectoryListing before{
        {"settings.txt", file(kText)}, {"hidden", directory(0300)}, {"hidden/out.ox", file("old\n")}};
    make(before);
    const ProgramResult result =
        run({"settings.txt", "hidden/out.ox"}, {}, as_root ? as_unprivileged_user() : testing::ChildSetup{});
    ASSERT_EQ(chmod(path("hidden").c_str(), 0700), 0) << std::strerror(errno);  // to list it
    before["hidden"] = directory(0700);
    EXPECT_EQ(result.out, kBanner);
    if (OPTSWAP_HAVE_O_PATH) {
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, 0);
        before["hidden/out.ox"] = file(option_text_as_binary());
    } else {
        EXPECT_EQ(result.err, fopen_report(EACCES));
        EXPECT_EQ(result.exit_status, 3);
    }
    EXPECT_EQ(files(), before);
}

// Refused before anything is converted, with nothing created.
INSTANTIATE_TEST_SUITE_P(
    OpenFailures, Destination,
    ::testing::Values(
        refused("directory", {{"settings.txt", file(kText)}, {"folder", directory()}},
                {"settings.txt", "folder"}, EISDIR),
        refused("missing_directory", {{"settings.txt", file(kText)}}, {"settings.txt", "nowhere/out.ox"},
                ENOENT),
        refused("dangling_link_into_a_missing_directory",
                {{"settings.txt", file(kText)}, {"link.ox", symbolic_link("nowhere/out.ox")}},
                {"settings.txt", "link.ox"}, ENOENT),
        RunCase{.name = "after_the_header_warning",
                .before = {{"odd.bin", file(odd_version_file())}},
                .arguments = {"odd.bin", "nowhere/out.txt"},
                .out = "Suspicious version\n",
                .err = fopen_report(ENOENT),
                .status = 3}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Devices, Destination,
    ::testing::Values(
        RunCase{.name = "option_text_to_standard_output",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "/dev/stdout"},
                .out = option_text_as_binary()},
        RunCase{.name = "binary_source_to_standard_output",
                .before = {{"config.bin", file(binary_source())}},
                .arguments = {"config.bin", "/dev/stdout"},
                .out = std::string(kBinaryAsText)},
        failed("failed_conversion_shows_only_its_message", {{"cut.bin", file(cut_binary_source())}},
               {"cut.bin", "/dev/stdout"}, kEndOfSource),
        RunCase{.name = "to_dev_null",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "/dev/null"}},
        RunCase{.name = "from_dev_null",
                .arguments = {"/dev/null"},
                .changes = {{"OXCONFIG.OX", file(initial_file())}}},
        failed("option_text_to_dev_full", {{"settings.txt", file(kText)}}, {"settings.txt", "/dev/full"},
               kWriteError),
        failed("binary_source_to_dev_full", {{"config.bin", file(binary_source())}},
               {"config.bin", "/dev/full"}, kWriteError)),
    case_name);

// A directory shared/ of these permission bits, owned by kDirectoryOwner and
// holding out.ox, which owner owns and everyone may write, with settings.txt
// beside it: the run, as root, converts settings.txt into shared/out.ox.
RunCase into_shared_file(std::string name, mode_t directory_bits, uid_t owner) {
    return {.name = std::move(name),
            .before = {{"settings.txt", file(kText)},
                       {"shared", directory(directory_bits)},
                       {"shared/out.ox", file("old\n", 0666)}},
            .arguments = {"settings.txt", "shared/out.ox"},
            .owners = {{"shared", kDirectoryOwner}, {"shared/out.ox", owner}}};
}

RunCase written(RunCase run_case) {
    run_case.changes = {{"shared/out.ox", file(option_text_as_binary(), 0666)}};
    return run_case;
}

// Another user's file in a sticky directory that everyone may write is not
// opened for writing unless it is the directory owner's, even by root,
// whatever the system's own setting for such files: it may have been put
// there for the user to write into.
INSTANTIATE_TEST_SUITE_P(
    SharedDirectory, Destination,
    ::testing::Values(
        denied(into_shared_file("another_users_file", 01777, kOtherUser)),
        denied(reached_through(into_shared_file("another_users_file_through_a_link", 01777, kOtherUser),
                               "link.ox", "shared/out.ox")),
        [] {
            RunCase run_case = denied(into_shared_file("another_users_file_for_an_ordinary_user", 01777, kOtherUser));
            run_case.needs_enforced_permissions = true;
            run_case.owners["shared"] = 0;  // root's, as /tmp
            return run_case;
        }(),
        written(into_shared_file("own_file", 01777, 0)),
        written(into_shared_file("directory_owners_file", 01777, kDirectoryOwner)),
        written(into_shared_file("another_users_file_where_not_everyone_may_write", 01775, kOtherUser)),
        written(into_shared_file("another_users_file_in_a_directory_not_sticky", 0777, kOtherUser)),
        RunCase{.name = "new_file",
                .before = {{"settings.txt", file(kText)}, {"shared", directory(01777)}},
                .arguments = {"settings.txt", "shared/new.ox"},
                .changes = {{"shared/new.ox", file(option_text_as_binary())}},
                .owners = {{"shared", kDirectoryOwner}}}),
    case_name);

// Reads what a non-blocking descriptor holds now.
std::string read_available(const FileDescriptor& fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    while ((count = read(fd.get(), buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(count));
    return bytes;
}

class FifoDestination : public FifoTest, public ::testing::WithParamInterface<SourceCase> {};

// Written directly, and there afterwards whatever happened.
TEST_P(FifoDestination, ReceivesTheResultAndStays) {
    const SourceCase& source_case = GetParam();
    const DirectoryListing before{{"source", file(source_case.source)}, {"pipe", fifo()}};
    make(before);
    // Open already, so the program finds a reader and can write and finish.
    const FileDescriptor reader(open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);

    const ProgramResult result = run({"source", "pipe"});
    EXPECT_EQ(result.out, std::string(kBanner) + source_case.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, source_case.status);
    EXPECT_EQ(read_available(reader), source_case.converted);
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FifoDestination, ::testing::ValuesIn(fifo_cases()),
                         case_name);

// A FIFO in a sticky directory that everyone may write, with a reader
// waiting on it: the run, as root, writes into it only if it is the
// directory owner's (or root's own).
struct SharedFifoCase {
    const char* name;
    uid_t owner;
    bool written;
};

void PrintTo(const SharedFifoCase& fifo_case, std::ostream* os) { *os << fifo_case.name; }

class FifoInASharedDirectory : public FifoTest, public ::testing::WithParamInterface<SharedFifoCase> {};

TEST_P(FifoInASharedDirectory, IsWrittenOnlyWhenTrusted) {
    const SharedFifoCase& fifo_case = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give files to other users";
    const DirectoryListing before{
        {"settings.txt", file(kText)}, {"shared", directory(01777)}, {"shared/pipe", fifo()}};
    make(before);
    ASSERT_EQ(lchown(path("shared").c_str(), kDirectoryOwner, kDirectoryOwner), 0) << std::strerror(errno);
    ASSERT_EQ(lchown(path("shared/pipe").c_str(), fifo_case.owner, fifo_case.owner), 0) << std::strerror(errno);
    const FileDescriptor reader(open(path("shared/pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader) << std::strerror(errno);

    const ProgramResult result = run({"settings.txt", "shared/pipe"});
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.err, fifo_case.written ? "" : fopen_report(EACCES));
    EXPECT_EQ(result.exit_status, fifo_case.written ? 0 : 3);
    EXPECT_EQ(read_available(reader), fifo_case.written ? option_text_as_binary() : "");
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FifoInASharedDirectory,
                         ::testing::Values(SharedFifoCase{"another_users", kOtherUser, false},
                                           SharedFifoCase{"the_directory_owners", kDirectoryOwner, true},
                                           SharedFifoCase{"own", 0, true}),
                         case_name);

// Writing into the FIFO it reads, the program would wait for itself for ever.
TEST_F(FifoTest, SameFifoOnBothSidesIsRefused) {
    make({{"pipe", fifo()}});
    RunningProgram program(root(), {"pipe", "pipe"});
    {
        const FileDescriptor writer = writer_once_read("pipe");
        ASSERT_TRUE(writer) << std::strerror(errno);
        write_all(writer, kLongOptionText);
    }
    const ProgramResult result = program.wait();
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.err, kSameFileReport);
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(files(), (DirectoryListing{{"pipe", fifo()}}));
}

// What the probe of out.ox, made to find a FIFO there, saw and left.
struct FifoSwap {
    bool reader_first = false;  // a reader opens the FIFO before the probe, else just after it
    int probe_flags = 0;
    int reader = -1;
};

FifoSwap g_swap;

// The probe, the first open of out.ox, finds a FIFO in place of the regular
// file, as another process could put there between the look at the file and
// the probe, with a reader opened on it before the probe or after it. The
// probe never waits, whatever its flags, so the test cannot hang; a later
// open finds the reader there.
int open_fifo_swapped_in(int directory, const char* name, int flags) {
    struct stat status;
    if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return openat(directory, name, flags);
    g_swap.probe_flags = flags;
    if (unlinkat(directory, name, 0) != 0 || mkfifoat(directory, name, 0666) != 0)
        return -1;
    const auto open_reader = [&] { g_swap.reader = openat(directory, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC); };
    if (g_swap.reader_first)
        open_reader();
    const int fd = openat(directory, name, flags | O_NONBLOCK);
    const int error = errno;
    if (!g_swap.reader_first)
        open_reader();
    errno = error;
    return fd;
}

class FifoSwappedIn : public testing::ProgramTest, public ::testing::WithParamInterface<bool> {};

// The probe does not wait for a reader, and the FIFO it finds is written as
// a FIFO, not replaced by a regular file: when it had no reader at the
// probe, it is opened as a FIFO named as the destination is.
TEST_P(FifoSwappedIn, IsWrittenAsAFifo) {
    make({{"settings.txt", file(kText)}, {"out.ox", file("old\n")}});
    g_swap = {.reader_first = GetParam()};
    SourceFile source;
    ASSERT_TRUE(source.open(path("settings.txt").c_str()));
    {
        optswap::Destination destination(DestinationCalls{.open_existing = open_fifo_swapped_in});
        const Result opened = destination.open(path("out.ox").c_str(), source);
        ASSERT_TRUE(opened) << std::strerror(opened.error());
        const std::string bytes = "-ml\r\n";
        EXPECT_TRUE(destination.write_all(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_TRUE(destination.commit());
    }
    const FileDescriptor reader(g_swap.reader);
    ASSERT_TRUE(reader) << std::strerror(errno);
    EXPECT_NE(g_swap.probe_flags & O_NONBLOCK, 0);
    EXPECT_EQ(read_available(reader), "-ml\r\n");
    EXPECT_EQ(files(), (DirectoryListing{{"settings.txt", file(kText)}, {"out.ox", fifo()}}));
}

INSTANTIATE_TEST_SUITE_P(Calls, FifoSwappedIn, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "reader_waiting" : "reader_coming"; });

// The first open of the existing file finds a link to victim.ox in its
// place, as another process could put there since the links were followed.
int open_link_swapped_in(int directory, const char* name, int flags) {
    struct stat status;
    if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(status.st_mode) &&
        (unlinkat(directory, name, 0) != 0 || symlinkat("victim.ox", directory, name) != 0))
        return -1;
    return openat(directory, name, flags);
}

class LinkSwappedIn : public testing::ProgramTest, public ::testing::WithParamInterface<const char*> {};

// Neither the probe of a regular file nor the open of a FIFO follows it:
// the destination is refused, and the file the link leads to is untouched.
TEST_P(LinkSwappedIn, IsNotFollowed) {
    const std::string name = GetParam();
    DirectoryListing before{{"settings.txt", file(kText)},
                            {"victim.ox", file("precious\n")},
                            {"out.ox", file("old\n")},
                            {"pipe", fifo()}};
    make(before);
    SourceFile source;
    ASSERT_TRUE(source.open(path("settings.txt").c_str()));
    optswap::Destination destination(DestinationCalls{.open_existing = open_link_swapped_in});
    const Result opened = destination.open(path(name).c_str(), source);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.error(), ELOOP);
    before[name] = symbolic_link("victim.ox");
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(Calls, LinkSwappedIn, ::testing::Values("out.ox", "pipe"),
                         [](const auto& info) { return std::string(info.param) == "pipe" ? "fifo" : "regular_file"; });

class HostileMachine : public testing::ProgramTest {};

// A path near the longest the system takes, and the longest name in it.
TEST_F(HostileMachine, PathNearTheLengthLimit) {
    std::string directories;
    while (root().size() + directories.size() + 201 + 1 + kLongName.size() < PATH_MAX - 1)
        directories += std::string(200, 'd') + "/";
    make({{"settings.txt", file(kText)}});
    std::filesystem::create_directories(path(directories));
    const std::string destination = directories + kLongName;
    ASSERT_LT(path(destination).size(), static_cast<std::size_t>(PATH_MAX));
    {
        std::ofstream(path(destination)) << "old\n";
    }
    const DirectoryListing before = files();

    ProgramResult result = run({"settings.txt", destination});
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.exit_status, 0);
    DirectoryListing expected = before;
    expected[destination] = file(option_text_as_binary());
    EXPECT_EQ(files(), expected);

    make({{"cut.bin", file(cut_binary_source())}});
    result = run({"cut.bin", destination});
    EXPECT_EQ(result.out, std::string(kBanner) + std::string(kEndOfSource));
    EXPECT_EQ(result.exit_status, 255);
    expected["cut.bin"] = file(cut_binary_source());
    EXPECT_EQ(files(), expected);
}

// A destination named in the root directory, "/name": the run has the
// test's directory as its root, and starts in here/ within it.
class DestinationInTheRoot : public RunCaseTest {};

TEST_P(DestinationInTheRoot, PrintsExitsAndLeavesExactlyTheseFiles) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a run a root directory of its own";
    if (kUnderEmulator)
        GTEST_SKIP() << "the emulator would have to be found in that root too";
    RunCase run_case = GetParam().made();
    run_case.before = run_case.before + system_directories() + DirectoryListing{{"here", directory()}};
    make(run_case.before);
    const ProgramResult result =
        RunningProgram(path("here"), run_case.arguments, {}, {.root_directory = root()}).wait();
    if (result.exit_status == 127 && result.err == kNoRootDirectory)
        GTEST_SKIP() << "no mount namespace of its own can be had here";
    EXPECT_EQ(result.out, std::string(kBanner) + run_case.out);
    EXPECT_EQ(result.err, run_case.err);
    EXPECT_EQ(result.exit_status, run_case.status);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(files(), run_case.before + run_case.changes);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, DestinationInTheRoot,
    ::testing::Values(
        RunCase{.name = "new_file",
                .before = {{"here/settings.txt", file(kText)}},
                .arguments = {"settings.txt", "/out.ox"},
                .changes = {{"out.ox", file(option_text_as_binary())}}},
        RunCase{.name = "replaced_file",
                .before = {{"here/settings.txt", file(kText)}, {"out.ox", file("old\n", 0640)}},
                .arguments = {"settings.txt", "/out.ox"},
                .changes = {{"out.ox", file(option_text_as_binary(), 0640)}}},
        failed("kept_on_failure", {{"here/cut.bin", file(cut_binary_source())}, {"out.txt", file("old\n")}},
               {"cut.bin", "/out.txt"}, kEndOfSource)),
    case_name);

}  // namespace
}  // namespace optswap
