// The run's scratch file on Windows: made in the folder for temporary
// files, read and written in binary mode, open to no other program, and
// gone once closed; a name taken already is tried again with another, any
// other failure reported. Held bytes beyond what memory keeps go through it
// and come back as they were.
#include "program/temporary_file.hpp"

#include "io/byte_sink.hpp"
#include "program/held_bytes.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <io.h>
#include <string>
#include <vector>

namespace optswap {
namespace {

namespace fs = std::filesystem;

// The full name of the file fd is open on.
fs::path name_of(int fd) {
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), name, MAX_PATH + 1,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return length > 0 && length <= MAX_PATH ? fs::path(std::wstring(name, length)) : fs::path();
}

// The folder for temporary files, as the system names it in full.
fs::path temporary_folder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    wchar_t full[MAX_PATH + 1];
    const HANDLE handle = CreateFileW(std::wstring(folder, length).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const DWORD full_length =
        GetFinalPathNameByHandleW(handle, full, MAX_PATH + 1, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    return fs::path(std::wstring(full, full_length));
}

TEST(ScratchFile, IsMadeInTheTemporaryFolderAndGoneOnceClosed) {
    const int fd = make_scratch_file();
    ASSERT_GE(fd, 0);
    const fs::path name = name_of(fd);
    EXPECT_EQ(name.parent_path(), temporary_folder());
    EXPECT_TRUE(name.filename().string().starts_with(".optswap-")) << name;
    EXPECT_TRUE(fs::exists(name));

    const std::string bytes = "-ml\r\n\x1A\n";
    ASSERT_EQ(_write(fd, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    ASSERT_EQ(_lseek(fd, 0, SEEK_SET), 0);
    std::string read(16, '\0');
    EXPECT_EQ(_read(fd, read.data(), static_cast<unsigned>(read.size())), static_cast<int>(bytes.size()));
    read.resize(bytes.size());
    EXPECT_EQ(read, bytes) << "in binary mode";

    // Open to no other program, not even for reading.
    const HANDLE other = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (other != INVALID_HANDLE_VALUE)
        CloseHandle(other);

    _close(fd);
    EXPECT_FALSE(fs::exists(name));
}

// A create that finds the name taken the first times, then makes the file
// as the system does; or one that always fails with the given error.
int g_taken_names = 0;
DWORD g_error = ERROR_SUCCESS;
HANDLE WINAPI create_after_taken_names(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                       DWORD disposition, DWORD flags, HANDLE model) {
    if (g_taken_names > 0) {
        --g_taken_names;
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(name, access, share, security, disposition, flags, model);
}

HANDLE WINAPI failing_create(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    SetLastError(g_error);
    return INVALID_HANDLE_VALUE;
}

TEST(ScratchFile, TakesAnotherNameWhereOneIsTaken) {
    g_taken_names = 3;
    const int fd = make_scratch_file({.create_file = create_after_taken_names});
    EXPECT_GE(fd, 0);
    EXPECT_EQ(g_taken_names, 0);
    if (fd >= 0)
        _close(fd);
}

TEST(ScratchFile, ReportsAFailedCreate) {
    struct Failure {
        DWORD windows_error;
        int error;
    };
    for (const Failure failure : {Failure{ERROR_ACCESS_DENIED, EACCES}, Failure{ERROR_DISK_FULL, ENOSPC},
                                  Failure{ERROR_PATH_NOT_FOUND, ENOENT}}) {
        SCOPED_TRACE(failure.windows_error);
        g_error = failure.windows_error;
        errno = 0;
        EXPECT_EQ(make_scratch_file({.create_file = failing_create}), -1);
        EXPECT_EQ(errno, failure.error);
    }
}

// Collects what is written to it.
class CollectingWriter final : public ByteWriter {
public:
    bool write_all(const std::uint8_t* data, std::size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    std::vector<std::uint8_t> bytes;
};

TEST(ScratchFile, HoldsBytesBeyondWhatMemoryKeeps) {
    std::vector<std::uint8_t> bytes(3 * HeldBytes::kMostInMemory + 17);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    HeldBytes held;
    for (std::size_t done = 0; done < bytes.size(); done += 1000)
        ASSERT_TRUE(held.append(bytes.data() + done, std::min<std::size_t>(1000, bytes.size() - done)));
    EXPECT_EQ(held.size(), bytes.size());
    CollectingWriter writer;
    ASSERT_TRUE(held.write_to(writer));
    EXPECT_EQ(writer.bytes, bytes);
}

}  // namespace
}  // namespace optswap
