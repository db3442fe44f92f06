// Bytes held in memory or in a scratch file: every byte comes back in
// order, written over a file or handed to a writer, whether it came from
// memory or from a file, below, at and past the 64 KiB kept in memory; a
// scratch file that would keep its name is not given them.
#include "program/held_bytes.hpp"

#include "io/byte_sink.hpp"
#include "program/temporary_file.hpp"
#include "program_fixtures.hpp"
#include "scratch_file_faults.hpp"
#include "support/program_run.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace optswap {
namespace {

using testing::FileDescriptor;

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

// A scratch file, its position at the end of bytes.
FileDescriptor file_holding(std::string_view bytes) {
    FileDescriptor fd(make_scratch_file());
    EXPECT_TRUE(fd) << std::strerror(errno);
    EXPECT_EQ(write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return fd;
}

std::string contents_of(const FileDescriptor& fd) {
    std::string bytes(static_cast<std::size_t>(lseek(fd.get(), 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd.get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

class HeldBytesTest : public ::testing::TestWithParam<std::size_t> {};

// Added in steps of 1000 bytes, then written over a longer file's start.
TEST_P(HeldBytesTest, WritesBackWhatWasAppended) {
    const std::string bytes = pattern(GetParam());
    HeldBytes held;
    for (std::size_t done = 0; done < bytes.size(); done += 1000) {
        const std::string_view step = std::string_view(bytes).substr(done, 1000);
        ASSERT_TRUE(held.append(reinterpret_cast<const std::uint8_t*>(step.data()), step.size()));
    }
    EXPECT_EQ(held.size(), bytes.size());
    const FileDescriptor target = file_holding(std::string(bytes.size() + 10, '#'));
    ASSERT_TRUE(held.write_over(target.get()));
    EXPECT_TRUE(contents_of(target) == bytes + std::string(10, '#'));
}

// Some bytes appended first, then the start of a file behind them.
TEST_P(HeldBytesTest, WritesBackTheStartOfAFile) {
    const std::string source_bytes = pattern(GetParam() + 500);
    const FileDescriptor source = file_holding(source_bytes);
    HeldBytes held;
    ASSERT_TRUE(held.append(reinterpret_cast<const std::uint8_t*>("head"), 4));
    ASSERT_TRUE(held.append_start_of(source.get(), GetParam()));
    EXPECT_EQ(held.size(), GetParam() + 4);
    const FileDescriptor target = file_holding("");
    ASSERT_TRUE(held.write_over(target.get()));
    EXPECT_TRUE(contents_of(target) == "head" + source_bytes.substr(0, GetParam()));
}

// Handed to a writer, from memory or from the scratch file.
TEST_P(HeldBytesTest, HandsAWriterWhatWasAppended) {
    const std::string bytes = pattern(GetParam());
    HeldBytes held;
    ASSERT_TRUE(held.append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    StringWriter writer;
    ASSERT_TRUE(held.write_to(writer));
    EXPECT_TRUE(writer.text() == bytes);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HeldBytesTest,
                         ::testing::Values(0, 1, 64 * 1024 - 4, 64 * 1024, 64 * 1024 + 1, 300000),
                         [](const auto& info) { return "bytes_" + std::to_string(info.param); });

// A file that has become shorter than the count asked for is not read as
// if it held them.
TEST(HeldBytes, FailsOnAFileShorterThanAsked) {
    for (const std::size_t size : {std::size_t{100}, std::size_t{100000}}) {
        SCOPED_TRACE(size);
        const FileDescriptor source = file_holding(pattern(size));
        HeldBytes held;
        EXPECT_FALSE(held.append_start_of(source.get(), size + 1));
    }
}

class HeldBytesScratchFile : public testing::ProgramTest {};

// Where the scratch file's name cannot be removed, the bytes beyond 64 KiB
// are refused rather than left under that name after the run.
TEST_F(HeldBytesScratchFile, WhoseNameStaysTakesNoByte) {
    const testing::ScratchDirectory scratch(root());
    testing::removals_asked.clear();
    const std::string bytes = pattern(HeldBytes::kMostInMemory + 1);
    HeldBytes held({.make_unnamed_file = testing::no_unnamed_files, .unlink_at = testing::removal_refused});
    ASSERT_TRUE(held.append(reinterpret_cast<const std::uint8_t*>(bytes.data()), 1000));

    const Result appended =
        held.append(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 1000, bytes.size() - 1000);
    EXPECT_FALSE(appended);
    EXPECT_EQ(appended.error(), EIO);
    EXPECT_EQ(held.size(), 1000u);
    ASSERT_EQ(testing::removals_asked.size(), 2u);
    const testing::DirectoryListing left{{testing::removals_asked.front(), testing::file("", 0600)}};
    EXPECT_EQ(files(), left);
}

}  // namespace
}  // namespace optswap
