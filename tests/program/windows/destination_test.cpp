// The destination on Windows when the calls that make its new file and put
// it in place fail: the commit fails, the file it was to replace stays as it
// was, and no ".optswap-" file is left in its folder. A destination in use
// is tried again until its time is up, on a clock the tests run. A device,
// written directly, reports a failed close.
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

DWORD WINAPI failing_final_name(HANDLE, LPWSTR, DWORD, DWORD) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
}

// The clock of the wait for a file in use: it stands still but for the
// pauses, each of which moves it on by its length.
ULONGLONG g_now_ms = 0;
ULONGLONG WINAPI test_clock() { return g_now_ms; }
VOID WINAPI test_pause(DWORD milliseconds) { g_now_ms += milliseconds; }

// The file stays in use until this time on the test's clock (forever by
// default), failing each replace and move with this error; the time of each
// try is recorded.
ULONGLONG g_in_use_until_ms = ~0ULL;
DWORD g_in_use_error = ERROR_SHARING_VIOLATION;
std::vector<ULONGLONG> g_tries_at_ms;

bool in_use() {
    g_tries_at_ms.push_back(g_now_ms);
    if (g_now_ms < g_in_use_until_ms) {
        SetLastError(g_in_use_error);
        return true;
    }
    return false;
}

BOOL WINAPI replace_of_a_file_in_use(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                                     LPVOID exclude, LPVOID reserved) {
    return !in_use() && ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
}

BOOL WINAPI move_onto_a_file_in_use(LPCWSTR from, LPCWSTR to, DWORD flags) {
    return !in_use() && MoveFileExW(from, to, flags);
}

// The names the replace was given, and whether it succeeded.
std::wstring g_replaced_name, g_replacement_name;
BOOL g_replaced = FALSE;

BOOL WINAPI recording_replace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                              LPVOID reserved) {
    g_replaced_name = replaced;
    g_replacement_name = replacement;
    g_replaced = ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
    return g_replaced;
}

// Whether name is one the destination gives its new file: ".optswap-" and
// eight letters or digits.
bool is_new_file_name(const std::string& name) {
    static const std::regex kNewFile(R"(\.optswap-[A-Za-z0-9]{8})");
    return std::regex_match(name, kNewFile);
}

// Whether name is full, as the system sees it: its full form is itself.
bool is_full_name(const std::wstring& name) {
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr);
    return length > 0 && length < MAX_PATH && name == full;
}

// Every file of a folder by name, with its bytes.
using FolderListing = std::map<std::string, std::string>;

// A folder of its own for each test, removed after it, and the test clock
// at 0 with no file in use.
class WindowsDestination : public ::testing::Test {
protected:
    WindowsDestination() {
        g_now_ms = 0;
        g_in_use_until_ms = ~0ULL;
        g_in_use_error = ERROR_SHARING_VIOLATION;
        g_tries_at_ms.clear();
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
        // On the test's clock: a move refused as in use is tried again in no time.
        DestinationCalls calls = calls_case.calls;
        calls.tick_count = test_clock;
        calls.sleep = test_pause;
        Destination destination(calls);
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
        CallsCase{"replace_over_a_file", {.replace_file = failing_replace}, true, true},
        // Where the system cannot tell the name of the file replaced, its
        // name as given serves.
        CallsCase{"final_name_of_a_replaced_file", {.final_name = failing_final_name}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A destination that another process has open, or is replacing at the same
// moment, until a time on the test's clock: with the error it leaves, an
// existing or a new file, and that time. Tried again up to 2 seconds, the
// commit then succeeds; past them it fails, having waited 2 seconds in all.
struct InUseCase {
    const char* name;
    DWORD error;
    bool destination_exists;
    ULONGLONG in_use_until_ms;
};

void PrintTo(const InUseCase& in_use_case, std::ostream* os) { *os << in_use_case.name; }

class DestinationInUse : public WindowsDestination, public ::testing::WithParamInterface<InUseCase> {};

TEST_P(DestinationInUse, IsTriedAgainForTwoSeconds) {
    const InUseCase& in_use_case = GetParam();
    g_in_use_error = in_use_case.error;
    g_in_use_until_ms = in_use_case.in_use_until_ms;
    const bool freed_in_time = in_use_case.in_use_until_ms <= 2000;
    FolderListing expected{{"source.txt", std::string(kSource)}};
    if (in_use_case.destination_exists)
        expected["out.cfg"] = kOld;
    make(expected);
    {
        Destination destination({.replace_file = replace_of_a_file_in_use,
                                 .move_file = move_onto_a_file_in_use,
                                 .tick_count = test_clock,
                                 .sleep = test_pause});
        EXPECT_EQ(write_through(destination, path("out.cfg"), kNew), freed_in_time);
    }
    if (freed_in_time)
        expected["out.cfg"] = kNew;
    EXPECT_EQ(files(), expected);
    ASSERT_GT(g_tries_at_ms.size(), 2u);
    EXPECT_EQ(g_tries_at_ms.front(), 0u);
    EXPECT_GE(g_tries_at_ms.back(), std::min<ULONGLONG>(in_use_case.in_use_until_ms, 2000));
    EXPECT_LE(g_tries_at_ms.back(), 2000u);
    EXPECT_EQ(g_now_ms, g_tries_at_ms.back()) << "paused after the last try";
}

INSTANTIATE_TEST_SUITE_P(
    Replace, DestinationInUse,
    ::testing::Values(InUseCase{"shared_file_freed", ERROR_SHARING_VIOLATION, true, 300},
                      InUseCase{"file_refused_then_freed", ERROR_ACCESS_DENIED, true, 300},
                      InUseCase{"new_file_refused_then_freed", ERROR_ACCESS_DENIED, false, 300},
                      InUseCase{"shared_file_freed_at_the_last_try", ERROR_SHARING_VIOLATION, true, 2000},
                      InUseCase{"shared_file_never_freed", ERROR_SHARING_VIOLATION, true, ~0ULL},
                      InUseCase{"file_never_freed", ERROR_ACCESS_DENIED, true, ~0ULL},
                      InUseCase{"new_file_never_freed", ERROR_ACCESS_DENIED, false, ~0ULL},
                      InUseCase{"file_freed_just_too_late", ERROR_ACCESS_DENIED, true, 2001}),
    [](const auto& info) { return std::string(info.param.name); });

// Any other error from the replace and the move is reported at once: each
// is tried once, and no time passes.
TEST_F(WindowsDestination, OtherErrorsAreNotTriedAgain) {
    for (const DWORD error : {ERROR_DISK_FULL, ERROR_UNABLE_TO_MOVE_REPLACEMENT, ERROR_NOT_SAME_DEVICE}) {
        SCOPED_TRACE(error);
        g_in_use_error = error;
        g_tries_at_ms.clear();
        make({{"source.txt", std::string(kSource)}, {"out.cfg", std::string(kOld)}});
        {
            Destination destination({.replace_file = replace_of_a_file_in_use,
                                     .move_file = move_onto_a_file_in_use,
                                     .tick_count = test_clock,
                                     .sleep = test_pause});
            EXPECT_FALSE(write_through(destination, path("out.cfg"), kNew));
        }
        EXPECT_EQ(files(), (FolderListing{{"source.txt", std::string(kSource)}, {"out.cfg", std::string(kOld)}}));
        EXPECT_EQ(g_tries_at_ms, (std::vector<ULONGLONG>{0, 0}));
        EXPECT_EQ(g_now_ms, 0u);
    }
}

// The replace is given the full names of both files, even for a destination
// named relative to the current folder (a relative one makes it fail on
// some systems, leaving the plain rename to do the work).
TEST_F(WindowsDestination, ReplaceIsGivenFullNames) {
    make({{"source.txt", std::string(kSource)}, {"out.cfg", std::string(kOld)}});
    const fs::path was_current = fs::current_path();
    fs::current_path(path(""));
    {
        Destination destination({.replace_file = recording_replace});
        EXPECT_TRUE(write_through(destination, "out.cfg", kNew));
    }
    fs::current_path(was_current);
    EXPECT_TRUE(g_replaced);
    const fs::path replaced(g_replaced_name), replacement(g_replacement_name);
    EXPECT_TRUE(is_full_name(g_replaced_name)) << replaced;
    EXPECT_TRUE(is_full_name(g_replacement_name)) << replacement;
    EXPECT_EQ(replaced.filename(), "out.cfg");
    EXPECT_TRUE(is_new_file_name(replacement.filename().string())) << replacement;
    EXPECT_EQ(replaced.parent_path(), replacement.parent_path());
    EXPECT_EQ(replaced.parent_path().filename(), fs::path(path("")).parent_path().filename());
    EXPECT_EQ(files(), (FolderListing{{"source.txt", std::string(kSource)}, {"out.cfg", std::string(kNew)}}));
}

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
