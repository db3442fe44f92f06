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
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

namespace optswap {
namespace {

using testing::binary_header;
using testing::binary_source;
using testing::ChildSetup;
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

const std::string kLongName(250, 'n');

// A binary file of about four megabytes and its text.
const testing::ManyLines& many_lines_of_megabytes() {
    static const testing::ManyLines lines = testing::many_lines(60000);
    return lines;
}  // the longest names leave no room for a longer one

// The binary file of many_lines(5000), whose text outgrows every buffer,
// followed by an invalid record.
std::string invalid_after_many_lines() {
    std::string binary = testing::many_lines(5000).binary;
    binary.insert(binary.size() - testing::end_record().size(), testing::number_record(133, 1));
    return binary;
}

// Whatever the machine: long names, limits, odd names and standard streams.
INSTANTIATE_TEST_SUITE_P(
    HostileMachine, Destination,
    ::testing::Values(
        RunCase{.name = "longest_name_is_replaced",
                .before = {{"settings.txt", file(kText)}, {kLongName, file("old\n")}},
                .arguments = {"settings.txt", kLongName},
                .changes = {{kLongName, file(option_text_as_binary())}}},
        RunCase{.name = "longest_name_kept_when_a_run_fails_after_64_KiB",
                .before = {{"bad.bin", file(invalid_after_many_lines())}, {kLongName, file("old\n")}},
                .arguments = {"bad.bin", kLongName},
                .out = std::string(testing::kInvalidItem),
                .status = 255},
        RunCase{.name = "new_file_under_umask_002",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "out.ox"},
                .changes = {{"out.ox", file(option_text_as_binary(), 0664)}},
                .setup = {.umask = 002}},
        RunCase{.name = "new_file_under_umask_077",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "out.ox"},
                .changes = {{"out.ox", file(option_text_as_binary(), 0600)}},
                .setup = {.umask = 077}},
        RunCase{.name = "file_size_limit_is_a_write_error",
                .before = {{"settings.txt", file(kText)}, {"out.ox", file("old\n")}},
                .arguments = {"settings.txt", "out.ox"},
                .out = std::string(kWriteError),
                .status = 255,
                .setup = {.file_size_limit = 1000}},
        RunCase{.name = "file_size_limit_on_a_long_text",
                .before = {{"many.bin", file(testing::many_lines(5000).binary)}},
                .arguments = {"many.bin", "out.cfg"},
                .out = std::string(kWriteError),
                .status = 255,
                .setup = {.file_size_limit = 50000}},
        // In place the old contents are written back when the new ones do not all land.
        RunCase{.name = "file_size_limit_in_place_keeps_the_old_file",
                .before = {{"settings.txt", file(kText)},
                           {"locked", directory(0555)},
                           {"locked/out.ox", file("old\n", 0640)}},
                .arguments = {"settings.txt", "locked/out.ox"},
                .out = std::string(kWriteError),
                .status = 255,
                .needs_enforced_permissions = true,
                .setup = {.file_size_limit = 1000}},
        RunCase{.name = "in_place_after_64_KiB_of_text",
                .before = {{"many.bin", file(testing::many_lines(5000).binary)},
                           {"locked", directory(0555)},
                           {"locked/out.cfg", file("old\n", 0640)}},
                .arguments = {"many.bin", "locked/out.cfg"},
                .changes = {{"locked/out.cfg", file(testing::many_lines(5000).text, 0640)}},
                .needs_enforced_permissions = true},
        RunCase{.name = "in_place_failure_after_64_KiB_keeps_the_old_file",
                .before = {{"bad.bin", file(invalid_after_many_lines())},
                           {"locked", directory(0555)},
                           {"locked/out.cfg", file("old\n", 0640)}},
                .arguments = {"bad.bin", "locked/out.cfg"},
                .out = std::string(testing::kInvalidItem),
                .status = 255,
                .needs_enforced_permissions = true},
        RunCase{.name = "regular_file_reached_through_proc_is_replaced",
                .before = {{"settings.txt", file(kText)}, {"out.ox", file("old and longer\n")}},
                .arguments = {"settings.txt", "/proc/self/cwd/out.ox"},
                .changes = {{"out.ox", file(option_text_as_binary())}}},
        RunCase{.name = "regular_file_reached_through_proc_kept_on_failure",
                .before = {{"cut.bin", file(cut_binary_source())}, {"out.cfg", file("old\n")}},
                .arguments = {"cut.bin", "/proc/self/cwd/out.cfg"},
                .out = std::string(kEndOfSource),
                .status = 255},
        RunCase{.name = "proc_self_fd_1_is_standard_output",
                .before = {{"config.bin", file(binary_source())}},
                .arguments = {"config.bin", "/proc/self/fd/1"},
                .out = std::string(kBinaryAsText)},
        RunCase{.name = "warnings_come_before_the_binary_file",
                .before = {{"settings.txt", file("-E -ml\r\n")}},
                .arguments = {"settings.txt", "/dev/stdout"},
                .out = "-E is an invalid option\n" +
                       testing::written_file_with({testing::number_change(8, 4)})},
        RunCase{.name = "more_than_64_KiB_of_text_after_the_version_warning",
                .before = {{"odd.bin", file(testing::many_lines(5000, binary_header(0x05, 0x01)).binary)}},
                .arguments = {"odd.bin", "/dev/stdout"},
                .out = "Suspicious version\n" + testing::many_lines(5000).text},
        // Standard output is a pipe of another user: written through, not reopened.
        RunCase{.name = "standard_output_of_another_user",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "/dev/stdout"},
                .out = option_text_as_binary(),
                .needs_enforced_permissions = true}),
    case_name);

// Names that can never be written are refused before the source is read.
INSTANTIATE_TEST_SUITE_P(
    UnusableNames, Destination,
    ::testing::Values(
        RunCase{.name = "empty",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", ""},
                .err = fopen_report(ENOENT),
                .status = 3},
        RunCase{.name = "slash_after_a_file",
                .before = {{"settings.txt", file(kText)}, {"out.ox", file("old\n")}},
                .arguments = {"settings.txt", "out.ox/"},
                .err = fopen_report(ENOTDIR),
                .status = 3},
        RunCase{.name = "slash_after_a_new_name",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "new/"},
                .err = fopen_report(EISDIR),
                .status = 3},
        RunCase{.name = "name_too_long",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", std::string(256, 'n')},
                .err = fopen_report(ENAMETOOLONG),
                .status = 3},
        // Refused before the header test, which would warn.
        RunCase{.name = "refused_before_the_source_is_read",
                .before = {{"odd.bin", file(binary_header(0x05, 0x01) + testing::end_record())}},
                .arguments = {"odd.bin", ""},
                .err = fopen_report(ENOENT),
                .status = 3}),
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

    bool holds_named_file() const {
        return std::ranges::any_of(files(), [](const auto& entry) { return entry.first.starts_with(".optswap-"); });
    }

    // Stopped while it waits for more of its source, after its new file was
    // made: the run ends as the signal ends a program, and leaves nothing.
    void expect_interrupted_run_leaves_no_trace(const ChildSetup& setup) {
        const DirectoryListing before{{"pipe", fifo()}, {"out.ox", file("precious\n")}};
        make(before);
        RunningProgram program(root(), {"pipe", "out.ox"}, {}, setup);
        const FileDescriptor writer = writer_once_read("pipe");
        ASSERT_TRUE(writer) << std::strerror(errno);
        write_all(writer, kLongOptionText);  // enough for the header test, kept open
        ASSERT_TRUE(testing::eventually([&] { return holds_new_file(program.pid()); }));
        if (setup.without_unnamed_files) {
            ASSERT_TRUE(holds_named_file()) << "the new file should have a name";
        }

        kill(program.pid(), GetParam().signal);
        const ProgramResult result = program.wait();
        EXPECT_EQ(result.signal, GetParam().signal);
        EXPECT_EQ(result.out, kBanner);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(files(), before);
    }

    // Started with a termination signal ignored, as by nohup, the run leaves
    // it ignored: the signal changes nothing, and the run finishes.
    void expect_ignored_signal_changes_nothing(ChildSetup setup) {
        make({{"pipe", fifo()}, {"out.ox", file("precious\n")}});
        setup.ignored_signal = SIGHUP;
        RunningProgram program(root(), {"pipe", "out.ox"}, {}, setup);
        {
            const FileDescriptor writer = writer_once_read("pipe");
            ASSERT_TRUE(writer) << std::strerror(errno);
            write_all(writer, kLongOptionText);
            ASSERT_TRUE(testing::eventually([&] { return holds_new_file(program.pid()); }));
            kill(program.pid(), SIGHUP);
        }
        const ProgramResult result = program.wait();
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, kBanner);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(files(), (DirectoryListing{{"pipe", fifo()}, {"out.ox", file(option_text_as_binary())}}));
    }

    static ChildSetup without_unnamed_files() {
        ChildSetup setup;
        setup.without_unnamed_files = true;
        return setup;
    }
};

// The new file has no name: even SIGKILL leaves nothing.
TEST_P(InterruptedRun, EndsByTheSignalAndLeavesNoTrace) { expect_interrupted_run_leaves_no_trace({}); }

TEST_F(InterruptedRun, LeavesASignalIgnoredAtStartIgnored) { expect_ignored_signal_changes_nothing({}); }

// The signals that end a run, all caught by the program but SIGKILL.
const std::vector<SignalCase> kCaughtSignals{
    {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"},  {SIGHUP, "SIGHUP"},     {SIGPIPE, "SIGPIPE"},
    {SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"},  {SIGUSR2, "SIGUSR2"},   {SIGALRM, "SIGALRM"},
    {SIGXCPU, "SIGXCPU"}, {SIGVTALRM, "SIGVTALRM"}, {SIGRTMIN, "SIGRTMIN"}, {SIGRTMAX, "SIGRTMAX"},
};

std::vector<SignalCase> with_sigkill(std::vector<SignalCase> cases) {
    cases.push_back({SIGKILL, "SIGKILL"});
    return cases;
}

std::string signal_name(const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRun, ::testing::ValuesIn(with_sigkill(kCaughtSignals)), signal_name);

// Where the file system makes no file without a name, the named one is
// removed by the program on every signal it can catch.
class InterruptedNamedRun : public InterruptedRun {};

TEST_P(InterruptedNamedRun, EndsByTheSignalAndRemovesItsFile) {
    expect_interrupted_run_leaves_no_trace(without_unnamed_files());
}

TEST_F(InterruptedNamedRun, LeavesASignalIgnoredAtStartIgnored) {
    expect_ignored_signal_changes_nothing(without_unnamed_files());
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedNamedRun, ::testing::ValuesIn(kCaughtSignals), signal_name);

// The banner is out before the run waits for a writer of its FIFO source.
TEST_F(FifoTest, BannerComesBeforeTheWaitForTheSource) {
    make({{"pipe", fifo()}});
    RunningProgram program(root(), {"pipe", "out.ox"});
    EXPECT_EQ(program.output_of_size(kBanner.size()), kBanner);
    FileDescriptor writer = writer_once_read("pipe");
    ASSERT_TRUE(writer) << std::strerror(errno);
    write_all(writer, kOptionText);
    writer.reset();  // the end of the source
    const ProgramResult result = program.wait();
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(files().at("out.ox").data, option_text_as_binary());
}

// Killed at any moment, a run leaves the old destination or the new one and
// nothing else, but for the moment between naming the finished file and
// renaming it over the destination, which leaves the finished file.
struct KilledCase {
    const char* name;
    std::string source;
    std::string converted;
};

void PrintTo(const KilledCase& killed_case, std::ostream* os) { *os << killed_case.name; }

class KilledRun : public testing::ProgramTest, public ::testing::WithParamInterface<KilledCase> {};

TEST_P(KilledRun, LeavesTheOldDestinationOrTheNewOne) {
    const std::string& source = GetParam().source;
    const std::string& converted = GetParam().converted;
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
                EXPECT_TRUE(entry->second.data == converted) << entry->first;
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
    ::testing::Values(KilledCase{"option_text", testing::large_option_text(),
                                 testing::large_option_text_as_binary()},
                      KilledCase{"binary_source", many_lines_of_megabytes().binary,
                                 many_lines_of_megabytes().text}),
    [](const auto& info) { return std::string(info.param.name); });

// A file system of one page, mounted for the test and gone after it.
class SmallFileSystem {
public:
    explicit SmallFileSystem(std::string mount_point, const char* options = "size=4k,mode=0755")
        : mount_point_(std::move(mount_point)) {
        mounted_ = mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, options) == 0;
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

// Where no inode is free no new file can be made: the file is rewritten in
// place, whole or not at all.
TEST_P(FullFileSystem, WithoutAFreeInodeRewritesInPlace) {
    make({{"source", file(GetParam())}, {"full", directory(0755)}});
    const SmallFileSystem file_system(path("full"), "size=1m,nr_inodes=2,mode=0755");
    if (!file_system.mounted())
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(file_system.error());
    make({{"full/settings", file("old settings\n")}});
    ASSERT_LT(creat(path("full/another").c_str(), 0644), 0) << "an inode is still free";

    const ProgramResult result = run({"source", "full/settings"});
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.exit_status, 0);
    const std::string expected =
        GetParam() == std::string(kOptionText) ? option_text_as_binary() : std::string(kBinaryAsText);
    EXPECT_EQ(files().at("full/settings").data, expected);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FullFileSystem,
                         ::testing::Values(std::string(kOptionText), binary_source()),
                         [](const auto& info) {
                             return info.index == 0 ? "option_text" : "binary_source";
                         });

}  // namespace
}  // namespace optswap

namespace optswap {
namespace {

using testing::kUnprivilegedUser;
using testing::many_lines;

class HostileMachine : public testing::ProgramTest {};

// A regular file is replaced wherever it lives, /dev/shm included.
TEST_F(HostileMachine, RegularFileUnderDevShmIsReplaced) {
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

// A closed standard output is /dev/null for the run: no file of it lands there.
TEST_F(HostileMachine, ClosedStandardOutputTakesNoFile) {
    make({{"settings.txt", file(kText)}});
    const ProgramResult result =
        run({"settings.txt", "/dev/stdout"}, {}, {.close_standard_output = true});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(files(), DirectoryListing({{"settings.txt", file(kText)}}));
}

// Written through the descriptor it was given, the failure message follows
// the converted bytes that were written out before it.
TEST_F(HostileMachine, RedirectedOutputKeepsItsOrderOnFailure) {
    std::string binary = many_lines(5000).binary;
    binary.resize(binary.size() - 100);
    make({{"cut.bin", file(binary)}, {"log.txt", file("")}});
    const FileDescriptor log(open(path("log.txt").c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(log);
    const ProgramResult result =
        run({"cut.bin", "/dev/stdout"}, {}, {.standard_output_fd = log.get()});
    EXPECT_EQ(result.exit_status, 255);
    const std::string written = files().at("log.txt").data;
    ASSERT_TRUE(written.starts_with(kBanner)) << written.substr(0, 100);
    ASSERT_TRUE(written.ends_with(kEndOfSource));
    const std::string converted = written.substr(
        kBanner.size(), written.size() - kBanner.size() - kEndOfSource.size());
    EXPECT_GT(converted.size(), 0u);
    EXPECT_TRUE(many_lines(5000).text.starts_with(converted));
}

// A file that is writable but whose directory forbids replacing it (another
// user's sticky directory) is rewritten in place, keeping its owner.
TEST_F(HostileMachine, WritableFileInAnotherUsersStickyDirectory) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs a second user: runs as root";
    make({{"settings.txt", file(kText, 0644)}, {"shared", directory(01777)},
          {"shared/out.ox", file("old\n", 0666)}});
    chmod(root().c_str(), 0755);
    testing::ChildSetup setup;
    setup.user = kUnprivilegedUser;
    const testing::ChildSetup program = as_unprivileged_user();  // only for the program's copy
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root()))
        lchown(entry.path().c_str(), 0, 0);
    lchown(root().c_str(), 0, 0);
    setup.program = program.program;
    const ProgramResult result = run({"settings.txt", "shared/out.ox"}, {}, setup);
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    struct stat status {};
    ASSERT_EQ(stat(path("shared/out.ox").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(files(), (DirectoryListing{{"settings.txt", file(kText, 0644)},
                                         {"shared", directory(01777)},
                                         {"shared/out.ox", file(option_text_as_binary(), 0666)}}));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Under a memory limit the pieces give way to one pass: the same file.
TEST_F(HostileMachine, LargeOptionFileUnderAMemoryLimit) {
    if (kSanitized)
        GTEST_SKIP() << "a sanitizer reserves more address space than any limit leaves";
    make({{"large.cfg", file(testing::large_option_text())}});
    for (const rlim_t megabytes : {16, 24, 48}) {
        SCOPED_TRACE(megabytes);
        const ProgramResult result =
            run({"large.cfg", "out.ox"}, {}, {.address_space_limit = megabytes << 20});
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, std::string(kBanner) + testing::large_option_text_messages());
        EXPECT_EQ(files().at("out.ox").data, testing::large_option_text_as_binary());
    }
}

}  // namespace
}  // namespace optswap
