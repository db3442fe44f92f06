// A source file of more than 2 GiB, which a build with a 32-bit off_t could
// not even open: a sparse option file whose options lie on both sides of
// a hole of zero bytes, which the option reader takes as separators.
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
using testing::option_text_as_binary;

// Past the largest offset a signed 32-bit number holds.
constexpr std::int64_t kSourceSize = (std::int64_t{1} << 31) + (std::int64_t{1} << 20);
constexpr std::string_view kFirstOption = "-ml";
constexpr std::string_view kLastOption = " -wamp+\r\n";

class SourceBeyond2GiB : public testing::ProgramTest {
protected:
    // The options at the start and at the end, and nothing stored between.
    void make_sparse_source(const std::string& name) const {
        const FileDescriptor fd(open(path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd) << "cannot create " << name;
        const off_t last_offset = static_cast<off_t>(kSourceSize - static_cast<std::int64_t>(kLastOption.size()));
        ASSERT_GT(last_offset, 0) << "off_t is too narrow for the source";
        ASSERT_EQ(pwrite(fd.get(), kFirstOption.data(), kFirstOption.size(), 0),
                  static_cast<ssize_t>(kFirstOption.size()));
        ASSERT_EQ(pwrite(fd.get(), kLastOption.data(), kLastOption.size(), last_offset),
                  static_cast<ssize_t>(kLastOption.size()));
    }
};

TEST_F(SourceBeyond2GiB, ConvertsTheOptionsOnBothSidesOfTheHole) {
    ASSERT_NO_FATAL_FAILURE(make_sparse_source("large.cfg"));
    const testing::ProgramResult result = run({"large.cfg", "out.ox"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.exit_status, 0);
    // Read alone: listing the directory would read the whole source too.
    std::ifstream written(path("out.ox"), std::ios::binary);
    ASSERT_TRUE(written) << "out.ox was not written";
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), option_text_as_binary());
}

}  // namespace
}  // namespace optswap
