// The destination on Windows when the calls that make its new file and put
// it in place fail: the commit fails, the file it was to replace stays as it
// was, and no ".optswap-" file is left in its folder. A device, written
// directly, reports a failed close.
#include "program/destination.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace optswap {
namespace {

namespace fs = std::filesystem;

// Each fails as the system's call fails, with the error it leaves; a close
// that fails closes the handle all the same.
HANDLE WINAPI failing_create(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI failing_flush(HANDLE) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL WINAPI failing_close(HANDLE file) {
    CloseHandle(file);
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL WINAPI failing_replace(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
    SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
    return FALSE;
}

BOOL WINAPI failing_move(LPCWSTR, LPCWSTR, DWORD) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

BOOL WINAPI failing_delete(LPCWSTR) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// Whether name is one the destination gives its new file: ".optswap-" and
// eight letters or digits.
bool is_new_file_name(const std::string& name) {
    static const std::regex kNewFile(R"(\.optswap-[A-Za-z0-9]{8})");
    return std::regex_match(name, kNewFile);
}

// Every file of a folder by name, with its bytes.
using FolderListing = std::map<std::string, std::string>;

// A folder of its own for each test, removed after it.
class WindowsDestination : public ::testing::Test {
protected:
    WindowsDestination() {
        static std::atomic<int> folders{0};
        folder_ = fs::temp_directory_path() /
                  ("optswap-destination-" + std::to_string(GetCurrentProcessId()) + "-" +
                   std::to_string(folders++));
        fs::create_directories(folder_);
    }
    ~WindowsDestination() override { fs::remove_all(folder_); }

    std::string path(std::string_view name) const { return (folder_ / name).string(); }

    void make(const FolderListing& files) const {
        for (const auto& [name, bytes] : files)
            std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }

    FolderListing files() const {
        FolderListing listing;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
            std::ifstream in(entry.path(), std::ios::binary);
            listing[entry.path().filename().string()] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return listing;
    }

    // Opens name as the destination of the run that reads source.txt,
    // writes bytes there and commits them: true only if all of it worked.
    bool write_through(Destination& destination, const std::string& name, std::string_view bytes) const {
        SourceFile source;
        if (!source.open(path("source.txt").c_str()) || !destination.open(name.c_str(), source))
            return false;
        return destination.write_all(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) &&
               destination.commit();
    }

private:
    fs::path folder_;
};

constexpr std::string_view kSource = "-ml\r\n";
constexpr std::string_view kOld = "old\r\n";
constexpr std::string_view kNew = "new bytes\r\n";

// Calls that fail as the new file is made and put in place, whether out.cfg
// exists before, and whether the commit then succeeds all the same.
struct CallsCase {
    const char* name;
    DestinationCalls calls;
    bool destination_exists;
    bool commits = false;
};

void PrintTo(const CallsCase& calls_case, std::ostream* os) { *os << calls_case.name; }

class FailingCall : public WindowsDestination, public ::testing::WithParamInterface<CallsCase> {};

TEST_P(FailingCall, LeavesTheFolderAsItWasOrTheNewFileInPlace) {
    const CallsCase& calls_case = GetParam();
    FolderListing expected{{"source.txt", std::string(kSource)}};
    if (calls_case.destination_exists)
        expected["out.cfg"] = kOld;
    make(expected);
    {
        Destination destination(calls_case.calls);
        EXPECT_EQ(write_through(destination, path("out.cfg"), kNew), calls_case.commits);
    }
    if (calls_case.commits)
        expected["out.cfg"] = kNew;
    EXPECT_EQ(files(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Replace, FailingCall,
    ::testing::Values(
        CallsCase{"create_of_a_new_file", {.create_file = failing_create}, false},
        CallsCase{"create_before_replacing_a_file", {.create_file = failing_create}, true},
        CallsCase{"flush_of_a_new_file", {.flush_file = failing_flush}, false},
        CallsCase{"flush_before_replacing_a_file", {.flush_file = failing_flush}, true},
        CallsCase{"close_of_a_new_file", {.close_file = failing_close}, false},
        CallsCase{"close_before_replacing_a_file", {.close_file = failing_close}, true},
        CallsCase{"move_of_a_new_file", {.move_file = failing_move}, false},
        CallsCase{"replace_and_move_over_a_file",
                  {.replace_file = failing_replace, .move_file = failing_move}, true},
        // Where the replace cannot be made, the move puts the new file in place.
        CallsCase{"replace_over_a_file", {.replace_file = failing_replace}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// When the new file cannot be removed either, it is what is left: the file
// it was to replace stays as it was.
TEST_F(WindowsDestination, FailedRemovalLeavesTheReplacedFileAsItWas) {
    make({{"source.txt", std::string(kSource)}, {"out.cfg", std::string(kOld)}});
    {
        Destination destination({.flush_file = failing_flush, .delete_file = failing_delete});
        EXPECT_FALSE(write_through(destination, path("out.cfg"), kNew));
    }
    FolderListing left = files();
    EXPECT_EQ(left["source.txt"], kSource);
    EXPECT_EQ(left["out.cfg"], kOld);
    left.erase("source.txt");
    left.erase("out.cfg");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(is_new_file_name(left.begin()->first)) << left.begin()->first;
    EXPECT_EQ(left.begin()->second, kNew);
}

// Many new files at once in one folder: each has a name of its own,
// ".optswap-" and eight letters or digits, and is gone once discarded.
TEST_F(WindowsDestination, NewFilesTakeDistinctRandomNames) {
    constexpr std::size_t kFiles = 32;
    make({{"source.txt", std::string(kSource)}});
    SourceFile source;
    ASSERT_TRUE(source.open(path("source.txt").c_str()));
    std::vector<std::unique_ptr<Destination>> destinations;
    for (std::size_t i = 0; i < kFiles; ++i) {
        destinations.push_back(std::make_unique<Destination>());
        ASSERT_TRUE(destinations.back()->open(path("out.cfg").c_str(), source));
    }
    FolderListing made = files();
    EXPECT_EQ(made.size(), kFiles + 1);
    made.erase("source.txt");
    for (const auto& [name, bytes] : made) {
        EXPECT_TRUE(is_new_file_name(name)) << name;
        EXPECT_EQ(bytes, "");
    }
    destinations.clear();
    EXPECT_EQ(files(), (FolderListing{{"source.txt", std::string(kSource)}}));
}

// A device is written directly: its close is the commit's last step, and
// fails it.
TEST_F(WindowsDestination, FailedCloseOfADeviceFailsTheCommit) {
    make({{"source.txt", std::string(kSource)}});
    for (const bool close_fails : {false, true}) {
        SCOPED_TRACE(close_fails);
        Destination destination(close_fails ? DestinationCalls{.close_file = failing_close} : DestinationCalls{});
        EXPECT_EQ(write_through(destination, "NUL", kNew), !close_fails);
    }
    EXPECT_EQ(files(), (FolderListing{{"source.txt", std::string(kSource)}}));
}

}  // namespace
}  // namespace optswap
