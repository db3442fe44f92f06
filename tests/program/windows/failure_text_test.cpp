// The words of a failure on Windows: a file that another program holds
// open without sharing it is reported by the system's own text for a
// sharing violation, as a source and as a destination; every other failure
// keeps the C library's words for its errno value.
#include "program/failure_text.hpp"

#include "program/destination.hpp"
#include "program/source_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace optswap {
namespace {

namespace fs = std::filesystem;

// The system's message for a Windows error as it gives it, in UTF-8.
std::string system_message(DWORD error) {
    wchar_t wide[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                        0, wide, 512, nullptr);
    char text[2048] = {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text, sizeof text, nullptr,
                                         nullptr);
    return std::string(text, static_cast<std::size_t>(size));
}

// A file of its own for each test, held open without sharing by a handle
// the test keeps, as another program would hold it.
class HeldFile : public ::testing::Test {
protected:
    HeldFile() {
        const fs::path folder = fs::temp_directory_path();
        name_ = (folder / ("optswap-held-" + std::to_string(GetCurrentProcessId()) + ".cfg")).string();
        source_name_ = (folder / ("optswap-source-" + std::to_string(GetCurrentProcessId()) + ".cfg")).string();
        std::ofstream(name_, std::ios::binary) << "-ml\r\n";
        std::ofstream(source_name_, std::ios::binary) << "-ml\r\n";
        held_ = CreateFileA(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~HeldFile() override {
        CloseHandle(held_);
        fs::remove(name_);
        fs::remove(source_name_);
    }

    // The failure is a sharing violation, which the C library would call
    // "Permission denied", told in the system's words: its message without
    // the final period and line end.
    static void expect_sharing_violation(const Result& failure) {
        ASSERT_FALSE(failure);
        EXPECT_EQ(failure.error(), EACCES);
        EXPECT_EQ(failure.system_error(), 32u);  // ERROR_SHARING_VIOLATION
        const std::string text = failure_text(failure);
        const std::string message = system_message(32);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text, "Permission denied");
        ASSERT_TRUE(message.starts_with(text)) << message << " / " << text;
        EXPECT_EQ(std::string_view(message).substr(text.size()).find_first_not_of(".\r\n"), std::string_view::npos)
            << "only the final period and line end are left out of " << message;
        EXPECT_NE(text.back(), '.');
    }

    std::string name_, source_name_;
    HANDLE held_ = INVALID_HANDLE_VALUE;
};

TEST_F(HeldFile, AsTheSourceIsASharingViolation) {
    ASSERT_NE(held_, INVALID_HANDLE_VALUE);
    SourceFile source;
    expect_sharing_violation(source.open(name_.c_str()));
}

TEST_F(HeldFile, AsTheDestinationIsASharingViolation) {
    ASSERT_NE(held_, INVALID_HANDLE_VALUE);
    SourceFile source;
    ASSERT_TRUE(source.open(source_name_.c_str()));
    Destination destination;
    expect_sharing_violation(destination.open(name_.c_str(), source));
}

TEST_F(HeldFile, ReleasedIsOpenedAgain) {
    CloseHandle(held_);
    held_ = INVALID_HANDLE_VALUE;
    SourceFile source;
    EXPECT_TRUE(source.open(name_.c_str()));
}

// Failures whose errno value says what happened, with the Windows error
// behind them or none.
struct PlainFailure {
    const char* name;
    Result failure;
    const char* text;
};

void PrintTo(const PlainFailure& plain, std::ostream* os) { *os << plain.name; }

class PlainFailureText : public ::testing::TestWithParam<PlainFailure> {};

TEST_P(PlainFailureText, IsTheCLibrarysText) { EXPECT_EQ(failure_text(GetParam().failure), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Failures, PlainFailureText,
    ::testing::Values(PlainFailure{"missing_file", Result::failed(ENOENT, ERROR_FILE_NOT_FOUND),
                                   "No such file or directory"},
                      PlainFailure{"access_denied", Result::failed(EACCES, ERROR_ACCESS_DENIED), "Permission denied"},
                      PlainFailure{"read_only_file", Result::failed(EACCES), "Permission denied"},
                      PlainFailure{"folder", Result::failed(EISDIR), "Is a directory"},
                      PlainFailure{"disk_full", Result::failed(ENOSPC, ERROR_DISK_FULL), "No space left on device"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FailureText, OfAMissingSourceIsTheCLibrarys) {
    SourceFile source;
    const Result failure = source.open("no such folder\\missing.cfg");
    ASSERT_FALSE(failure);
    EXPECT_EQ(failure.error(), ENOENT);
    EXPECT_EQ(failure_text(failure), "No such file or directory");
}

}  // namespace
}  // namespace optswap
