// The program end to end on every kind of destination and failure around it:
// links, permissions, devices, FIFOs, a full file system and termination
// signals. Whatever happens, nothing of the user's is lost and no temporary
// file is left.
#include "support/program_run.hpp"
#include "support/run_samples.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace optswap {
namespace {

using testing::binary_header;
using testing::binary_source;
using testing::option_text_as_binary;
using testing::cut_binary_source;
using testing::directory;
using testing::DirectoryListing;
using testing::fifo;
using testing::file;
using testing::FileDescriptor;
using testing::fopen_report;
using testing::initial_file;
using testing::kBanner;
using testing::kBinaryAsText;
using testing::kEndOfSource;
using testing::kLongOptionText;
using testing::kOptionText;
using testing::kSameFileReport;
using testing::kWriteError;
using testing::ProgramResult;
using testing::RunCase;
using testing::RunningProgram;
using testing::symbolic_link;

const std::string kText(kOptionText);

class Destination : public testing::ProgramTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(Destination, PrintsExitsAndLeavesExactlyTheseFiles) { check(GetParam()); }

std::string case_name(const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Links, Destination,
    ::testing::Values(
        RunCase{.name = "link_keeps_pointing_at_its_replaced_target",
                .before = {{"settings.txt", file(kText)},
                           {"target.ox", file("old\n")},
                           {"link.ox", symbolic_link("target.ox")}},
                .arguments = {"settings.txt", "link.ox"},
                .changes = {{"target.ox", file(option_text_as_binary())}}},
        RunCase{.name = "relative_link_in_a_subdirectory",
                .before = {{"settings.txt", file(kText)},
                           {"target.ox", file("old\n")},
                           {"sub", directory()},
                           {"sub/link.ox", symbolic_link("../target.ox")}},
                .arguments = {"settings.txt", "sub/link.ox"},
                .changes = {{"target.ox", file(option_text_as_binary())}}},
        RunCase{.name = "chain_of_links",
                .before = {{"config.bin", file(binary_source())},
                           {"first", symbolic_link("second")},
                           {"second", symbolic_link("target.txt")},
                           {"target.txt", file("old\n")}},
                .arguments = {"config.bin", "first"},
                .changes = {{"target.txt", file(std::string(kBinaryAsText))}}},
        RunCase{.name = "dangling_link_creates_its_target",
                .before = {{"settings.txt", file(kText)}, {"link.ox", symbolic_link("new.ox")}},
                .arguments = {"settings.txt", "link.ox"},
                .changes = {{"new.ox", file(option_text_as_binary())}}},
        RunCase{.name = "cut_source_keeps_the_target",
                .before = {{"cut.bin", file(cut_binary_source())},
                           {"target.txt", file("old\n")},
                           {"link.txt", symbolic_link("target.txt")}},
                .arguments = {"cut.bin", "link.txt"},
                .out = std::string(kEndOfSource),
                .status = 255},
        RunCase{.name = "cut_source_creates_no_target_for_a_dangling_link",
                .before = {{"cut.bin", file(cut_binary_source())},
                           {"link.txt", symbolic_link("new.txt")}},
                .arguments = {"cut.bin", "link.txt"},
                .out = std::string(kEndOfSource),
                .status = 255}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Permissions, Destination,
    ::testing::Values(
        RunCase{.name = "replaced_file_keeps_its_permission_bits",
                .before = {{"settings.txt", file(kText)}, {"tool.ox", file("old\n", 0750)}},
                .arguments = {"settings.txt", "tool.ox"},
                .changes = {{"tool.ox", file(option_text_as_binary(), 0750)}}},
        RunCase{.name = "read_only_file_is_refused",
                .before = {{"settings.txt", file(kText)}, {"locked.ox", file("old\n", 0444)}},
                .arguments = {"settings.txt", "locked.ox"},
                .err = fopen_report(EACCES),
                .status = 3,
                .needs_enforced_permissions = true},
        RunCase{.name = "unwritable_directory_is_refused",
                .before = {{"settings.txt", file(kText)}, {"locked", directory(0555)}},
                .arguments = {"settings.txt", "locked/out.ox"},
                .err = fopen_report(EACCES),
                .status = 3,
                .needs_enforced_permissions = true},
        // No temporary file can be made there, so the file is written in place.
        RunCase{.name = "writable_file_in_an_unwritable_directory",
                .before = {{"settings.txt", file(kText)},
                           {"locked", directory(0555)},
                           {"locked/out.ox", file("old\n", 0640)}},
                .arguments = {"settings.txt", "locked/out.ox"},
                .changes = {{"locked/out.ox", file(option_text_as_binary(), 0640)}},
                .needs_enforced_permissions = true},
        RunCase{.name = "in_place_leaves_no_tail_of_a_longer_old_file",
                .before = {{"settings.txt", file(kText)},
                           {"locked", directory(0555)},
                           {"locked/out.ox", file(std::string(5000, 'x'), 0640)}},
                .arguments = {"settings.txt", "locked/out.ox"},
                .changes = {{"locked/out.ox", file(option_text_as_binary(), 0640)}},
                .needs_enforced_permissions = true},
        // The output is still in the buffer when the conversion fails.
        RunCase{.name = "in_place_failure_leaves_the_file_unchanged",
                .before = {{"cut.bin", file(cut_binary_source())},
                           {"locked", directory(0555)},
                           {"locked/out.txt", file("old\n", 0640)}},
                .arguments = {"cut.bin", "locked/out.txt"},
                .out = std::string(kEndOfSource),
                .status = 255,
                .needs_enforced_permissions = true}),
    case_name);

// Refused before anything is converted, with nothing created.
INSTANTIATE_TEST_SUITE_P(
    OpenFailures, Destination,
    ::testing::Values(
        RunCase{.name = "directory",
                .before = {{"settings.txt", file(kText)}, {"folder", directory()}},
                .arguments = {"settings.txt", "folder"},
                .err = fopen_report(EISDIR),
                .status = 3},
        RunCase{.name = "missing_directory",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "nowhere/out.ox"},
                .err = fopen_report(ENOENT),
                .status = 3},
        RunCase{.name = "dangling_link_into_a_missing_directory",
                .before = {{"settings.txt", file(kText)},
                           {"link.ox", symbolic_link("nowhere/out.ox")}},
                .arguments = {"settings.txt", "link.ox"},
                .err = fopen_report(ENOENT),
                .status = 3},
        RunCase{.name = "after_the_header_warning",
                .before = {{"odd.bin", file(binary_header(0x05, 0x01) + testing::end_record())}},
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
        RunCase{.name = "failed_conversion_shows_only_its_message",
                .before = {{"cut.bin", file(cut_binary_source())}},
                .arguments = {"cut.bin", "/dev/stdout"},
                .out = std::string(kEndOfSource),
                .status = 255},
        RunCase{.name = "to_dev_null",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "/dev/null"}},
        RunCase{.name = "from_dev_null",
                .arguments = {"/dev/null"},
                .changes = {{"OXCONFIG.OX", file(initial_file())}}},
        RunCase{.name = "option_text_to_dev_full",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "/dev/full"},
                .out = std::string(kWriteError),
                .status = 255},
        RunCase{.name = "binary_source_to_dev_full",
                .before = {{"config.bin", file(binary_source())}},
                .arguments = {"config.bin", "/dev/full"},
                .out = std::string(kWriteError),
                .status = 255}),
    case_name);

void write_all(const FileDescriptor& fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = write(fd.get(), bytes.data(), bytes.size());
        ASSERT_GT(count, 0) << "write: " << std::strerror(errno);
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// Reads what a non-blocking descriptor holds now.
std::string read_available(const FileDescriptor& fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    while ((count = read(fd.get(), buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(count));
    return bytes;
}

class RedirectedOutput : public testing::ProgramTest {
protected:
    // Runs the program through the shell with standard output redirected.
    int run_redirected(const std::string& arguments_and_redirection) const {
        const std::string command = "cd '" + root() + "' && '" OPTSWAP_PROGRAM "' " +
                                    arguments_and_redirection + " 2>/dev/null";
        return std::system(command.c_str());
    }
};

// /dev/stdout redirected to a file is the stream itself: what the program
// says and the converted lines follow what the file already held.
TEST_F(RedirectedOutput, DevStdoutIsWrittenWhereItStands) {
    make({{"config.bin", file(binary_source())}, {"log.txt", file("earlier\n")}});
    ASSERT_EQ(run_redirected("config.bin /dev/stdout > out.txt"), 0);
    ASSERT_EQ(run_redirected("config.bin /dev/stdout >> log.txt"), 0);
    const DirectoryListing left = files();
    const std::string expected = std::string(kBanner) + std::string(kBinaryAsText);
    EXPECT_EQ(left.at("out.txt").data, expected);
    EXPECT_EQ(left.at("log.txt").data, "earlier\n" + expected);
    EXPECT_EQ(left.size(), 3u);
}

class FifoTest : public testing::ProgramTest {
protected:
    // Opens the FIFO for writing once the program has opened it for reading,
    // so the program cannot be left waiting for a writer that never comes.
    FileDescriptor writer_once_read(std::string_view name) const {
        FileDescriptor fd;
        testing::eventually([&] {
            fd = FileDescriptor(open(path(name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            return fd || errno != ENXIO;
        });
        if (fd)
            fcntl(fd.get(), F_SETFL, 0);
        return fd;
    }
};

struct FifoCase {
    std::string name;
    std::string source;
    std::string converted;  // what reaches the other end
    std::string out;        // after the banner
    int status = 0;
};

void PrintTo(const FifoCase& fifo_case, std::ostream* os) { *os << fifo_case.name; }

std::string fifo_case_name(const ::testing::TestParamInfo<FifoCase>& info) {
    return info.param.name;
}

std::vector<FifoCase> fifo_cases() {
    return {
        {"option_text", std::string(kLongOptionText), option_text_as_binary(), ""},
        {"binary_source", binary_source(), std::string(kBinaryAsText), ""},
        {"cut_binary_source", cut_binary_source(), "", std::string(kEndOfSource), 255},
    };
}

class FifoDestination : public FifoTest, public ::testing::WithParamInterface<FifoCase> {};

// Written directly, and there afterwards whatever happened.
TEST_P(FifoDestination, ReceivesTheResultAndStays) {
    const FifoCase& fifo_case = GetParam();
    const DirectoryListing before{{"source", file(fifo_case.source)}, {"pipe", fifo()}};
    make(before);
    // Open already, so the program finds a reader and can write and finish.
    const FileDescriptor reader(open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);

    const ProgramResult result = run({"source", "pipe"});
    EXPECT_EQ(result.out, std::string(kBanner) + fifo_case.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, fifo_case.status);
    EXPECT_EQ(read_available(reader), fifo_case.converted);
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FifoDestination, ::testing::ValuesIn(fifo_cases()),
                         fifo_case_name);

class FifoSource : public FifoTest, public ::testing::WithParamInterface<FifoCase> {};

TEST_P(FifoSource, IsReadToItsEnd) {
    const FifoCase& fifo_case = GetParam();
    const DirectoryListing before{{"pipe", fifo()}, {"out", file("old\n")}};
    make(before);
    RunningProgram program(root(), {"pipe", "out"});
    {
        const FileDescriptor writer = writer_once_read("pipe");
        ASSERT_TRUE(writer) << std::strerror(errno);
        write_all(writer, fifo_case.source);
    }
    const ProgramResult result = program.wait();
    EXPECT_EQ(result.out, std::string(kBanner) + fifo_case.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, fifo_case.status);
    const DirectoryListing changes =
        fifo_case.status == 0 ? DirectoryListing{{"out", file(fifo_case.converted)}}
                              : DirectoryListing{};
    EXPECT_EQ(files(), before + changes);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FifoSource, ::testing::ValuesIn(fifo_cases()), fifo_case_name);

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

struct SignalCase {
    int signal;
    const char* name;
};

void PrintTo(const SignalCase& signal_case, std::ostream* os) { *os << signal_case.name; }

class InterruptedRun : public FifoTest, public ::testing::WithParamInterface<SignalCase> {
protected:
    // Whether the program holds a file in the test directory open, other
    // than the FIFO it reads: its new destination file, named or not.
    bool holds_new_file(pid_t pid) const {
        const std::string prefix = root() + "/";
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            if (!error && target.starts_with(prefix) && target != prefix + "pipe")
                return true;
        }
        return false;
    }
};

// Stopped while it waits for more of its source, after its new file was
// made: the run ends as the signal ends a program, and leaves nothing.
TEST_P(InterruptedRun, EndsByTheSignalAndLeavesNoTrace) {
    const DirectoryListing before{{"pipe", fifo()}, {"out.ox", file("precious\n")}};
    make(before);
    RunningProgram program(root(), {"pipe", "out.ox"});
    const FileDescriptor writer = writer_once_read("pipe");
    ASSERT_TRUE(writer) << std::strerror(errno);
    write_all(writer, kLongOptionText);  // enough for the header test, kept open
    ASSERT_TRUE(testing::eventually([&] { return holds_new_file(program.pid()); }));

    kill(program.pid(), GetParam().signal);
    const ProgramResult result = program.wait();
    EXPECT_EQ(result.signal, GetParam().signal);
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRun,
                         ::testing::Values(SignalCase{SIGINT, "SIGINT"},
                                           SignalCase{SIGTERM, "SIGTERM"},
                                           SignalCase{SIGHUP, "SIGHUP"},
                                           SignalCase{SIGPIPE, "SIGPIPE"},
                                           SignalCase{SIGQUIT, "SIGQUIT"},
                                           SignalCase{SIGUSR1, "SIGUSR1"},
                                           SignalCase{SIGALRM, "SIGALRM"},
                                           SignalCase{SIGXCPU, "SIGXCPU"},
                                           SignalCase{SIGKILL, "SIGKILL"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file system of one page, mounted for the test and gone after it.
class SmallFileSystem {
public:
    explicit SmallFileSystem(std::string mount_point) : mount_point_(std::move(mount_point)) {
        mounted_ = mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, "size=4k,mode=0755") == 0;
        error_ = errno;
    }
    ~SmallFileSystem() {
        if (mounted_)
            umount2(mount_point_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    int error() const { return error_; }

private:
    std::string mount_point_;
    bool mounted_ = false;
    int error_ = 0;
};

class FullFileSystem : public testing::ProgramTest,
                       public ::testing::WithParamInterface<std::string> {};

TEST_P(FullFileSystem, KeepsTheDestinationAsItWas) {
    make({{"source", file(GetParam())}, {"full", directory(0755)}});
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
                         ::testing::Values(std::string(kOptionText), binary_source()),
                         [](const auto& info) {
                             return info.index == 0 ? "option_text" : "binary_source";
                         });

}  // namespace
}  // namespace optswap
