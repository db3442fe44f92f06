// Reads and writes at an offset: bytes land where they are sent, over the
// old ones or past the end, are read back from where they are asked for,
// and a descriptor that cannot take them says so.
#include "io/fd_io.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace optswap {
namespace {

#if defined(_WIN32)
constexpr int kBinary = O_BINARY;
#else
constexpr int kBinary = 0;
#endif

// A file of its own for each test, removed after it.
class FdIo : public ::testing::Test {
protected:
    FdIo() {
        static std::atomic<int> files{0};
        path_ = (std::filesystem::temp_directory_path() /
                 ("optswap-fd-io-" + std::to_string(::getpid()) + "-" + std::to_string(files++)))
                    .string();
    }
    ~FdIo() override {
        if (fd_ >= 0)
            ::close(fd_);
        std::filesystem::remove(path_);
    }

    // Opens the file with flags, as the only descriptor of this test.
    int open_file(int flags) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = ::open(path_.c_str(), flags | kBinary, 0600);
        return fd_;
    }

    bool write_at(int fd, std::string_view bytes, std::uint64_t offset) const {
        return write_all_at(fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), offset);
    }

    // Up to size bytes read at offset, or nothing for a failed read.
    static std::string read_from(int fd, std::size_t size, std::uint64_t offset) {
        std::string bytes(size, '\0');
        const std::ptrdiff_t count = read_at(fd, reinterpret_cast<std::uint8_t*>(bytes.data()), size, offset);
        bytes.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
        return bytes;
    }

private:
    std::string path_;
    int fd_ = -1;
};

TEST_F(FdIo, WritesLandAtTheirOffsetOverTheOldBytesAndPastTheEnd) {
    const int fd = open_file(O_RDWR | O_CREAT | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(write_at(fd, "0123456789", 0));
    ASSERT_TRUE(write_at(fd, "ab", 2));
    ASSERT_TRUE(write_at(fd, "XYZ", 9));
    EXPECT_EQ(read_from(fd, 64, 0), "01ab45678XYZ");
    EXPECT_EQ(read_from(fd, 3, 4), "456");
    EXPECT_EQ(read_from(fd, 64, 10), "YZ");
    EXPECT_EQ(read_from(fd, 64, 12), "");  // the end of the file
}

TEST_F(FdIo, LargeWriteIsReadBackWhole) {
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    const int fd = open_file(O_RDWR | O_CREAT | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(write_at(fd, "head", 0));
    ASSERT_TRUE(write_at(fd, bytes, 4));
    std::string read;
    while (read.size() < bytes.size() + 4) {
        const std::string piece = read_from(fd, 1024 * 1024, read.size());
        ASSERT_FALSE(piece.empty()) << "at " << read.size();
        read += piece;
    }
    EXPECT_TRUE(read == "head" + bytes);
}

TEST_F(FdIo, WriteToADescriptorOpenOnlyForReadingFails) {
    ASSERT_GE(open_file(O_WRONLY | O_CREAT | O_TRUNC), 0);
    const int fd = open_file(O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(write_at(fd, "new", 0));
    EXPECT_EQ(read_from(fd, 64, 0), "");
}

}  // namespace
}  // namespace optswap
