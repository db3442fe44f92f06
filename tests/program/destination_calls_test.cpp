// The destination when the two calls that finish a replace fail: the run
// fails and leaves the directory as it was.
#include "program/destination.hpp"

#include "support/program_run.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <string>
#include <sys/stat.h>

namespace optswap {
namespace {

using testing::DirectoryListing;
using testing::file;

int failing_rename(int, const char*, int, const char*) {
    errno = EIO;
    return -1;
}

// The descriptor is closed, as a close that reports an error still does.
int failing_close(int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
}

struct CallsCase {
    const char* name;
    ReplaceCalls calls;
    bool destination_exists;
};

void PrintTo(const CallsCase& calls_case, std::ostream* os) { *os << calls_case.name; }

class FailingCall : public testing::ProgramTest, public ::testing::WithParamInterface<CallsCase> {};

TEST_P(FailingCall, LeavesTheDirectoryAsItWas) {
    DirectoryListing before{{"source", file("-ml\r\n")}};
    if (GetParam().destination_exists)
        before["out.ox"] = file("old\n");
    make(before);
    struct stat source {};
    ASSERT_EQ(stat(path("source").c_str(), &source), 0);

    Destination destination(GetParam().calls);
    int error = 0;
    ASSERT_EQ(destination.open(path("out.ox").c_str(), source, error), OpenOutcome::opened)
        << std::strerror(error);
    const std::string bytes(1386, 'x');
    ASSERT_TRUE(destination.write_all(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_FALSE(destination.commit());
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Replace, FailingCall,
    ::testing::Values(CallsCase{"rename_over_a_file", {failing_rename, ::close}, true},
                      CallsCase{"close_before_replacing_a_file", {::renameat, failing_close}, true},
                      CallsCase{"close_of_a_new_file", {::renameat, failing_close}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace optswap
