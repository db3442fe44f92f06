// The scratch file in TMPDIR where the file system has no unnamed files: a
// named file whose name is removed at once, and none at all when the name
// cannot be removed, since the file would keep the bytes it is given.
#include "program/temporary_file.hpp"

#include "program_fixtures.hpp"
#include "scratch_file_faults.hpp"
#include "support/program_run.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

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
                      RemovalCase{"refused_while_open_fails_and_removes_it", testing::removal_refused_while_open,
                                  EBUSY, false}),
    testing::case_name);

}  // namespace
}  // namespace optswap
