// Source files of more than 2 GiB, which a build with a 32-bit off_t could
// not even open: sparse files whose holes read as zero bytes, behind a
// binary file's end record or, in an option file, separators between its
// options.
#include "program_fixtures.hpp"
#include "support/program_run.hpp"
#include "support/run_samples.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>

namespace optswap {
namespace {

using testing::FileDescriptor;
using testing::kBanner;

// Past the largest offset a signed 32-bit number holds.
constexpr std::int64_t kSourceSize = (std::int64_t{1} << 31) + (std::int64_t{1} << 20);

class SourceBeyond2GiB : public testing::ProgramTest {
protected:
    // first at the start, last at the very end, and nothing stored between.
    void make_sparse_source(const std::string& name, std::string_view first, std::string_view last) const {
        const FileDescriptor fd(open(path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd) << "cannot create " << name;
        const auto last_offset = static_cast<off_t>(kSourceSize - static_cast<std::int64_t>(last.size()));
        ASSERT_GT(last_offset, 0) << "off_t is too narrow for the source";
        ASSERT_EQ(pwrite(fd.get(), first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
        ASSERT_EQ(ftruncate(fd.get(), last_offset), 0);
        ASSERT_EQ(pwrite(fd.get(), last.data(), last.size(), last_offset), static_cast<ssize_t>(last.size()));
    }

    // Runs the program on the source and checks that it wrote expected alone.
    void expect_converted(const std::string& source, const std::string& expected) const {
        const testing::ProgramResult result = run({source, "out"});
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, kBanner);
        EXPECT_EQ(result.exit_status, 0);
        // Read alone: listing the directory would read the whole source too.
        std::ifstream written(path("out"), std::ios::binary);
        ASSERT_TRUE(written) << "the destination was not written";
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), expected);
    }
};

TEST_F(SourceBeyond2GiB, BinaryFileConvertsUpToItsEndRecord) {
    ASSERT_NO_FATAL_FAILURE(make_sparse_source("large.ox", testing::binary_source(), ""));
    expect_converted("large.ox", std::string(testing::kBinaryAsText));
}

TEST_F(SourceBeyond2GiB, OptionFileConvertsTheOptionsOnBothSidesOfTheHole) {
    if (testing::kSanitized)
        GTEST_SKIP() << "the sanitized program reads 2 GiB slower than a run may take";
    ASSERT_NO_FATAL_FAILURE(make_sparse_source("large.cfg", "-ml", " -wamp+\r\n"));
    expect_converted("large.cfg", testing::option_text_as_binary());
}

}  // namespace
}  // namespace optswap
