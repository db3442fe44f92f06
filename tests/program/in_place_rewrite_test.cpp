// Rewriting in place, end to end, where no new file can be made beside the
// destination: the file is rewritten whole, or left as it was.
#include "program_fixtures.hpp"
#include "support/program_run.hpp"
#include "support/run_samples.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace optswap {
namespace {

using testing::binary_source;
using testing::case_name;
using testing::cut_binary_source;
using testing::directory;
using testing::DirectoryListing;
using testing::file;
using testing::invalid_after_many_lines;
using testing::kBanner;
using testing::kBinaryAsText;
using testing::kEndOfSource;
using testing::kOptionText;
using testing::kText;
using testing::kUnprivilegedUser;
using testing::kWriteError;
using testing::option_text_as_binary;
using testing::ProgramResult;
using testing::RunCase;
using testing::RunCaseTest;
using testing::SmallFileSystem;

class InPlace : public RunCaseTest {};

TEST_P(InPlace, PrintsExitsAndLeavesExactlyTheseFiles) { check(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Permissions, InPlace,
    ::testing::Values(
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

// Past the first buffer, and under a file-size limit.
INSTANTIATE_TEST_SUITE_P(
    HostileMachine, InPlace,
    ::testing::Values(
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
                .needs_enforced_permissions = true}),
    case_name);

class FileSystemWithoutAFreeInode : public testing::ProgramTest,
                                    public ::testing::WithParamInterface<std::string> {};

// Where no inode is free no new file can be made: the file is rewritten in
// place, whole or not at all.
TEST_P(FileSystemWithoutAFreeInode, RewritesInPlace) {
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

INSTANTIATE_TEST_SUITE_P(EndToEnd, FileSystemWithoutAFreeInode,
                         ::testing::Values(std::string(kOptionText), binary_source()),
                         [](const auto& info) {
                             return info.index == 0 ? "option_text" : "binary_source";
                         });

class StickyDirectory : public testing::ProgramTest {};

// A file that is writable but whose directory forbids replacing it (another
// user's sticky directory) is rewritten in place, keeping its owner.
TEST_F(StickyDirectory, WritableFileOfAnotherUserIsRewrittenInPlace) {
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

}  // namespace
}  // namespace optswap
