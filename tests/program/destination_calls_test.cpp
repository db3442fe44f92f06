// The destination driven directly: a large result replaces a file byte for
// byte, and when the calls that make its new file and finish a replace fail,
// the run fails and leaves the directory as it was, or, without a file that
// has no name, takes a named one.
#include "program/destination.hpp"

#include "support/program_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <sys/stat.h>

namespace optswap {
namespace {

using testing::DirectoryListing;
using testing::file;

int no_unnamed_file(int) {
    errno = EOPNOTSUPP;
    return -1;
}

int unnamed_file(int directory) { return system_replace_calls().make_unnamed_file(directory); }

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

// Written in many steps, while earlier ones are on their way to the disk,
// the result replaces the old file exactly, and only once it is committed.
using DestinationTest = testing::ProgramTest;

TEST_F(DestinationTest, LargeResultReplacesTheOldFileByteForByte) {
    make({{"source", file("-ml\r\n")}, {"out.ox", file("old\n")}});
    struct stat source {};
    ASSERT_EQ(stat(path("source").c_str(), &source), 0);
    std::string bytes(20 * 1024 * 1024 + 123, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + i / 65536);

    Destination destination;
    int error = 0;
    ASSERT_EQ(destination.open(path("out.ox").c_str(), source, error), OpenOutcome::opened)
        << std::strerror(error);
    constexpr std::size_t kStep = 65536;
    for (std::size_t done = 0; done < bytes.size(); done += kStep) {
        const std::size_t size = std::min(kStep, bytes.size() - done);
        ASSERT_TRUE(destination.write_all(reinterpret_cast<const std::uint8_t*>(bytes.data()) + done, size));
    }
    EXPECT_EQ(files().at("out.ox").data, "old\n");
    ASSERT_TRUE(destination.commit());
    const DirectoryListing after = files();
    EXPECT_EQ(after.size(), 2u);
    EXPECT_TRUE(after.at("out.ox").data == bytes);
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
    ::testing::Values(
        CallsCase{"rename_over_a_file", {unnamed_file, failing_rename, ::close}, true},
        CallsCase{"close_before_replacing_a_file", {unnamed_file, ::renameat, failing_close}, true},
        CallsCase{"close_of_a_new_file", {unnamed_file, ::renameat, failing_close}, false},
        CallsCase{"named_file_rename_over_a_file", {no_unnamed_file, failing_rename, ::close}, true},
        CallsCase{"named_file_close", {no_unnamed_file, ::renameat, failing_close}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the file system makes no file without a name, a named one takes its
// place and is renamed over the destination, leaving nothing else.
TEST_F(FailingCall, NamedFileWhereNoUnnamedOneCanBeMade) {
    make({{"source", file("-ml\r\n")}});
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists);
        DirectoryListing before{{"source", file("-ml\r\n")}};
        std::filesystem::remove(path("out.ox"));
        if (exists) {
            before["out.ox"] = file("old\n", 0640);
            make({{"out.ox", before["out.ox"]}});
        }
        struct stat source {};
        ASSERT_EQ(stat(path("source").c_str(), &source), 0);
        Destination destination({no_unnamed_file, ::renameat, ::close});
        int error = 0;
        ASSERT_EQ(destination.open(path("out.ox").c_str(), source, error), OpenOutcome::opened);
        const std::string bytes = "new bytes\n";
        ASSERT_TRUE(destination.write_all(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_TRUE(destination.commit());
        before["out.ox"] = exists ? file(bytes, 0640) : file(bytes);
        EXPECT_EQ(files(), before);
    }
}

}  // namespace
}  // namespace optswap
