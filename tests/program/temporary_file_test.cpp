// The scratch file in TMPDIR where the file system has no unnamed files: a
// named file whose name is removed at once, and none at all when the name
// cannot be removed, since the file would keep the bytes it is given: the
// run that needs it then fails.
#include "program/temporary_file.hpp"

#include "program_fixtures.hpp"
#include "scratch_file_faults.hpp"
#include "support/program_run.hpp"
#include "support/run_samples.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace optswap {
namespace {

using testing::DirectoryListing;
using testing::FileDescriptor;
using testing::file;
using testing::removals_asked;

struct RemovalCase {
    const char* name;
    int (*unlink_at)(int directory, const char* name, int flags);
    int error;        // of the call, 0 when it gives a file
    bool name_stays;  // an empty file is left under the name tried
};

void PrintTo(const RemovalCase& removal_case, std::ostream* os) { *os << removal_case.name; }

class NamedScratchFile : public testing::ProgramTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(NamedScratchFile, IsUsedOnlyOnceItsNameIsGone) {
    const RemovalCase& removal_case = GetParam();
    const testing::ScratchDirectory scratch(root());
    removals_asked.clear();
    const int open_before = testing::open_descriptors();

    errno = 0;
    FileDescriptor fd(make_scratch_file({.make_unnamed_file = testing::no_unnamed_files,
                                         .unlink_at = removal_case.unlink_at}));
    const int error = errno;

    ASSERT_FALSE(removals_asked.empty());
    EXPECT_TRUE(testing::is_named_file_name(removals_asked.front())) << removals_asked.front();
    if (removal_case.error == 0) {
        ASSERT_TRUE(fd) << std::strerror(error);
        EXPECT_EQ(write(fd.get(), "held", 4), 4);
        char back[4] = {};
        EXPECT_EQ(pread(fd.get(), back, sizeof back, 0), 4);
        EXPECT_EQ(std::string(back, sizeof back), "held");
    } else {
        EXPECT_FALSE(fd);
        EXPECT_EQ(error, removal_case.error);
        EXPECT_EQ(testing::open_descriptors(), open_before);
    }
    DirectoryListing left;
    if (removal_case.name_stays)
        left[removals_asked.front()] = file("", 0600);
    EXPECT_EQ(files(), left);
}

INSTANTIATE_TEST_SUITE_P(
    Removal, NamedScratchFile,
    ::testing::Values(RemovalCase{"removed_at_once", testing::removal_done, 0, false},
                      RemovalCase{"refused_fails_and_leaves_it_empty", testing::removal_refused, EIO, true},
                      // Closed, it can go after all; the run still fails.
                      RemovalCase{"refused_while_open_fails_and_removes_it",
                                  testing::removal_refused_while_open, EBUSY, false}),
    testing::case_name);

class ScratchFileOfARun : public testing::ProgramTest {};

// A result rewritten in place waits in TMPDIR beyond 64 KiB; where the
// file there cannot lose its name, the run fails and leaves it empty.
TEST_F(ScratchFileOfARun, WhoseNameStaysFailsTheRunAndHoldsNoByte) {
    const testing::ManyLines& lines = testing::many_lines(5000);
    const testing::RunCase run_case{
        .before = {{"many.bin", file(lines.binary)},
                   {"tmp", testing::directory(0700)},
                   {"locked", testing::directory(0555)},
                   {"locked/out.cfg", file("old\n", 0640)}},
        .arguments = {"many.bin", "locked/out.cfg"},
        .needs_enforced_permissions = true,
        .setup = {.without_unnamed_files = true, .without_removal = true, .temporary_directory = "tmp"}};
    if (!can_run(run_case))
        GTEST_SKIP() << "permission bits do not stop this user";
    if (testing::kUnderEmulator)
        GTEST_SKIP() << testing::kNoFilterUnderEmulator;
    const testing::ChildSetup setup = prepare(run_case);
    const DirectoryListing before = files();

    const testing::ProgramResult result = run(run_case.arguments, {}, setup);

    EXPECT_EQ(result.out, std::string(testing::kBanner) + std::string(testing::kWriteError));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 255);
    DirectoryListing after = files();
    std::vector<std::string> left_in_tmp;
    for (auto entry = after.begin(); entry != after.end();) {
        if (entry->first.starts_with("tmp/") && !before.contains(entry->first)) {
            left_in_tmp.push_back(entry->first.substr(4));
            EXPECT_EQ(entry->second, file("", 0600)) << entry->first;
            entry = after.erase(entry);
        } else {
            ++entry;
        }
    }
    EXPECT_EQ(after, before);
    ASSERT_EQ(left_in_tmp.size(), 1u);
    EXPECT_TRUE(testing::is_named_file_name(left_in_tmp.front())) << left_in_tmp.front();
}

}  // namespace
}  // namespace optswap
