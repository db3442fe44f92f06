// Replacing the destination through a new file beside it: the file keeps
// the destination's permission bits, fits beside the longest name, is made
// whole or not at all on a full file system, leaves the old destination or
// the new one when killed, and, when the calls that finish a replace fail,
// leaves the directory as it was.
#include "program/replacement_file.hpp"

#include "program_fixtures.hpp"
#include "support/program_run.hpp"
#include "support/run_samples.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace optswap {
namespace {

using testing::binary_source;
using testing::case_name;
using testing::directory;
using testing::DirectoryListing;
using testing::file;
using testing::FileDescriptor;
using testing::invalid_after_many_lines;
using testing::kBanner;
using testing::kLongName;
using testing::kOptionText;
using testing::kText;
using testing::kWriteError;
using testing::option_text_as_binary;
using testing::ProgramResult;
using testing::RunCase;
using testing::RunCaseTest;
using testing::RunningProgram;
using testing::SmallFileSystem;

class Replacement : public RunCaseTest {};

TEST_P(Replacement, PrintsExitsAndLeavesExactlyTheseFiles) { check(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Permissions, Replacement,
    ::testing::Values(
        RunCase{.name = "replaced_file_keeps_its_permission_bits",
                .before = {{"settings.txt", file(kText)}, {"tool.ox", file("old\n", 0750)}},
                .arguments = {"settings.txt", "tool.ox"},
                .changes = {{"tool.ox", file(option_text_as_binary(), 0750)}}}),
    case_name);

// Whatever the machine: long names and the umask.
INSTANTIATE_TEST_SUITE_P(
    HostileMachine, Replacement,
    ::testing::Values(
        RunCase{.name = "longest_name_is_replaced",
                .before = {{"settings.txt", file(kText)}, {kLongName, file("old\n")}},
                .arguments = {"settings.txt", kLongName},
                .changes = {{kLongName, file(option_text_as_binary())}}},
        RunCase{.name = "longest_name_kept_when_a_run_fails_after_64_KiB",
                .before = {{"bad.bin", file(invalid_after_many_lines())}, {kLongName, file("old\n")}},
                .arguments = {"bad.bin", kLongName},
                .out = std::string(testing::kInvalidItem),
                .status = 255},
        RunCase{.name = "new_file_under_umask_002",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "out.ox"},
                .changes = {{"out.ox", file(option_text_as_binary(), 0664)}},
                .setup = {.umask = 002}},
        RunCase{.name = "new_file_under_umask_077",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "out.ox"},
                .changes = {{"out.ox", file(option_text_as_binary(), 0600)}},
                .setup = {.umask = 077}}),
    case_name);

// A binary file of about four megabytes and its text.
const testing::ManyLines& many_lines_of_megabytes() {
    static const testing::ManyLines lines = testing::many_lines(60000);
    return lines;
}

// Killed at any moment, a run leaves the old destination or the new one and
// nothing else, but for the moment between naming the finished file and
// renaming it over the destination, which leaves the finished file.
struct KilledCase {
    const char* name;
    std::string source;
    std::string converted;
};

void PrintTo(const KilledCase& killed_case, std::ostream* os) { *os << killed_case.name; }

class KilledRun : public testing::ProgramTest, public ::testing::WithParamInterface<KilledCase> {};

TEST_P(KilledRun, LeavesTheOldDestinationOrTheNewOne) {
    const std::string& source = GetParam().source;
    const std::string& converted = GetParam().converted;
    make({{"source", file(source)}, {"out", file("old\n")}});
    // How long a whole run takes here, to kill the others anywhere in it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run({"source", "out"}).exit_status, 0);
    const auto whole = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(files().at("out").data == converted);
    std::mt19937 random(20261222);
    for (int round = 0; round < 20; ++round) {
        std::filesystem::remove(path("out"));
        make({{"out", file("old\n")}});
        RunningProgram program(root(), {"source", "out"});
        std::this_thread::sleep_for(whole * std::uniform_real_distribution<>(0.0, 1.2)(random));
        kill(program.pid(), SIGKILL);
        program.wait();
        DirectoryListing left = files();
        SCOPED_TRACE(round);
        for (auto entry = left.begin(); entry != left.end();) {
            if (entry->first.starts_with(".optswap-")) {  // killed inside the window
                EXPECT_TRUE(entry->second.data == converted) << entry->first;
                entry = left.erase(entry);
            } else {
                ++entry;
            }
        }
        ASSERT_EQ(left.size(), 2u);
        EXPECT_TRUE(left.at("source").data == source);
        const std::string& out = left.at("out").data;
        EXPECT_TRUE(out == "old\n" || out == converted) << out.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, KilledRun,
    ::testing::Values(KilledCase{"option_text", testing::large_option_text(),
                                 testing::large_option_text_as_binary()},
                      KilledCase{"binary_source", many_lines_of_megabytes().binary,
                                 many_lines_of_megabytes().text}),
    [](const auto& info) { return std::string(info.param.name); });

class FullFileSystem : public testing::ProgramTest,
                       public ::testing::WithParamInterface<std::string> {};

TEST_P(FullFileSystem, KeepsTheDestinationAsItWas) {
    make({{"source", file(GetParam())}, {"full", directory(0755)}});
    const SmallFileSystem file_system(path("full"));
    if (!file_system.mounted())
        GTEST_SKIP() << "cannot mount a file system here: "
                     << std::strerror(file_system.error());
    make({{"full/settings", file("old settings fill the only page\n")}});
    const DirectoryListing before = files();

    const ProgramResult result = run({"source", "full/settings"});
    EXPECT_EQ(result.out, std::string(kBanner) + std::string(kWriteError));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FullFileSystem,
                         ::testing::Values(std::string(kOptionText), binary_source()),
                         [](const auto& info) {
                             return info.index == 0 ? "option_text" : "binary_source";
                         });

class SharedMemory : public testing::ProgramTest {};

// A regular file is replaced wherever it lives, /dev/shm included.
TEST_F(SharedMemory, RegularFileUnderDevShmIsReplaced) {
    std::string shared = "/dev/shm/optswap-test.XXXXXX";
    if (mkdtemp(shared.data()) == nullptr)
        GTEST_SKIP() << "no /dev/shm here: " << std::strerror(errno);
    const std::string destination = shared + "/out.ox";
    make({{"settings.txt", file(kText)}});
    {
        std::ofstream(destination) << "old and longer than nothing\n";
    }
    const ProgramResult result = run({"settings.txt", destination});
    std::ifstream in(destination, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto left = std::distance(std::filesystem::directory_iterator(shared),
                                    std::filesystem::directory_iterator());
    std::filesystem::remove_all(shared);
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(written, option_text_as_binary());
    EXPECT_EQ(left, 1);
}

int no_unnamed_file(int) {
    errno = EOPNOTSUPP;
    return -1;
}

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

// The new file made directly in the test's directory, held open as the
// destination holds it, to replace out.ox if it exists.
class ReplacementFileTest : public testing::ProgramTest {
protected:
    ReplacementFileTest() : directory_(open(root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

    // The new file, made; existing is filled with out.ox's status if there is one.
    void make_replacement(ReplacementFile& replacement, struct stat& existing) const {
        ASSERT_TRUE(directory_) << std::strerror(errno);
        const bool exists = stat(path("out.ox").c_str(), &existing) == 0;
        const Result made = replacement.make(directory_.get(), "out.ox", exists ? &existing : nullptr);
        ASSERT_TRUE(made) << std::strerror(made.error());
    }

private:
    FileDescriptor directory_;
};

void write_bytes(ReplacementFile& replacement, std::string_view bytes) {
    ASSERT_TRUE(replacement.write_all(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Written in many steps, while earlier ones are on their way to the disk,
// the result replaces the old file exactly, and only once it is committed.
TEST_F(ReplacementFileTest, LargeResultReplacesTheOldFileByteForByte) {
    make({{"out.ox", file("old\n")}});
    std::string bytes(20 * 1024 * 1024 + 123, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + i / 65536);

    ReplacementFile replacement;
    struct stat existing {};
    make_replacement(replacement, existing);
    constexpr std::size_t kStep = 65536;
    for (std::size_t done = 0; done < bytes.size(); done += kStep)
        write_bytes(replacement, std::string_view(bytes).substr(done, kStep));
    EXPECT_EQ(files().at("out.ox").data, "old\n");
    ASSERT_TRUE(replacement.commit());
    const DirectoryListing after = files();
    EXPECT_EQ(after.size(), 1u);
    EXPECT_TRUE(after.at("out.ox").data == bytes);
}

struct CallsCase {
    const char* name;
    ReplaceCalls calls;
    bool destination_exists;
};

void PrintTo(const CallsCase& calls_case, std::ostream* os) { *os << calls_case.name; }

// When the calls that make the new file and finish a replace fail, the
// commit fails and leaves the directory as it was.
class FailingCall : public ReplacementFileTest, public ::testing::WithParamInterface<CallsCase> {};

TEST_P(FailingCall, LeavesTheDirectoryAsItWas) {
    DirectoryListing before{{"other", file("-ml\r\n")}};
    if (GetParam().destination_exists)
        before["out.ox"] = file("old\n");
    make(before);

    ReplacementFile replacement(GetParam().calls);
    struct stat existing {};
    make_replacement(replacement, existing);
    write_bytes(replacement, std::string(1386, 'x'));
    EXPECT_FALSE(replacement.commit());
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Replace, FailingCall,
    ::testing::Values(
        CallsCase{"rename_over_a_file", {.rename_at = failing_rename}, true},
        CallsCase{"close_before_replacing_a_file", {.close_file = failing_close}, true},
        CallsCase{"close_of_a_new_file", {.close_file = failing_close}, false},
        CallsCase{"named_file_rename_over_a_file",
                  {.make_unnamed_file = no_unnamed_file, .rename_at = failing_rename}, true},
        CallsCase{"named_file_close", {.make_unnamed_file = no_unnamed_file, .close_file = failing_close},
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the file system makes no file without a name, a named one takes its
// place and is renamed over the destination, leaving nothing else.
TEST_F(FailingCall, NamedFileWhereNoUnnamedOneCanBeMade) {
    make({{"other", file("-ml\r\n")}});
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists);
        DirectoryListing before{{"other", file("-ml\r\n")}};
        std::filesystem::remove(path("out.ox"));
        if (exists) {
            before["out.ox"] = file("old\n", 0640);
            make({{"out.ox", before["out.ox"]}});
        }
        ReplacementFile replacement({.make_unnamed_file = no_unnamed_file});
        struct stat existing {};
        make_replacement(replacement, existing);
        const std::string bytes = "new bytes\n";
        write_bytes(replacement, bytes);
        EXPECT_TRUE(replacement.commit());
        before["out.ox"] = exists ? file(bytes, 0640) : file(bytes);
        EXPECT_EQ(files(), before);
    }
}

}  // namespace
}  // namespace optswap
