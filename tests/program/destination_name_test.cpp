// The destination's name: symbolic links followed, names of inherited
// descriptors written through, and names that can never be written refused
// before the source is read.
#include "program/destination_name.hpp"

#include "program_fixtures.hpp"
#include "support/program_run.hpp"
#include "support/run_samples.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>

namespace optswap {
namespace {

using testing::binary_header;
using testing::binary_source;
using testing::case_name;
using testing::cut_binary_source;
using testing::directory;
using testing::DirectoryListing;
using testing::file;
using testing::FileDescriptor;
using testing::fopen_report;
using testing::kBanner;
using testing::kBinaryAsText;
using testing::kEndOfSource;
using testing::kText;
using testing::many_lines;
using testing::option_text_as_binary;
using testing::ProgramResult;
using testing::RunCase;
using testing::RunCaseTest;
using testing::symbolic_link;

// Each name a descriptor the program inherited goes by, and names that only
// look like one.
struct InheritedCase {
    const char* name;
    std::optional<int> fd;
};

TEST(InheritedDescriptor, IsReadFromItsNameAlone) {
    const InheritedCase cases[] = {
        {"/dev/stdin", 0},
        {"/dev/stdout", 1},
        {"/dev/stderr", 2},
        {"/dev/fd/0", 0},
        {"/dev/fd/17", 17},
        {"/proc/self/fd/1", 1},
        {"/proc/self/fd/250", 250},
        {"/dev/fd/", std::nullopt},
        {"/dev/fd/1x", std::nullopt},
        {"/proc/self/fd/ 1", std::nullopt},
        {"/dev/fd/99999999999", std::nullopt},
        {"/dev/stdout/", std::nullopt},
        {"dev/stdout", std::nullopt},
        {"/proc/self/cwd/out", std::nullopt},
    };
    for (const InheritedCase& inherited : cases)
        EXPECT_EQ(inherited_descriptor(inherited.name), inherited.fd) << inherited.name;
}

class DestinationName : public RunCaseTest {};

TEST_P(DestinationName, PrintsExitsAndLeavesExactlyTheseFiles) { check(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Links, DestinationName,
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

// Names that can never be written are refused before the source is read.
INSTANTIATE_TEST_SUITE_P(
    UnusableNames, DestinationName,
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

// Written through the descriptor itself, never opened again by its name.
INSTANTIATE_TEST_SUITE_P(
    InheritedDescriptors, DestinationName,
    ::testing::Values(
        RunCase{.name = "proc_self_fd_1_is_standard_output",
                .before = {{"config.bin", file(binary_source())}},
                .arguments = {"config.bin", "/proc/self/fd/1"},
                .out = std::string(kBinaryAsText)},
        // Standard output is a pipe of another user: written through, not reopened.
        RunCase{.name = "standard_output_of_another_user",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "/dev/stdout"},
                .out = option_text_as_binary(),
                .needs_enforced_permissions = true}),
    case_name);

// A regular file reached through a link of /proc is the file itself.
INSTANTIATE_TEST_SUITE_P(
    ThroughProc, DestinationName,
    ::testing::Values(
        RunCase{.name = "regular_file_reached_through_proc_is_replaced",
                .before = {{"settings.txt", file(kText)}, {"out.ox", file("old and longer\n")}},
                .arguments = {"settings.txt", "/proc/self/cwd/out.ox"},
                .changes = {{"out.ox", file(option_text_as_binary())}}},
        RunCase{.name = "regular_file_reached_through_proc_kept_on_failure",
                .before = {{"cut.bin", file(cut_binary_source())}, {"out.cfg", file("old\n")}},
                .arguments = {"cut.bin", "/proc/self/cwd/out.cfg"},
                .out = std::string(kEndOfSource),
                .status = 255}),
    case_name);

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

// Written through the descriptor it was given, the failure message follows
// the converted bytes that were written out before it.
TEST_F(RedirectedOutput, KeepsItsOrderOnFailure) {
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

}  // namespace
}  // namespace optswap
