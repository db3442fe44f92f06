// What the README and the manual promise about files, statuses and messages,
// each promise run end to end where the other tests of the program do not
// already: checking with /dev/null, what a failed run leaves on a stream,
// the same-file refusal under a redirection, owners and root, the
// separators, the numbers refused, what a round trip keeps, the memory a
// run needs, and the README's examples.
#include "program_fixtures.hpp"
#include "support/config_bytes.hpp"
#include "support/program_run.hpp"
#include "support/run_samples.hpp"
#include "support/transcript.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace optswap {
namespace {

using namespace std::string_literals;

using namespace testing;

class Documented : public RunCaseTest {};

TEST_P(Documented, PrintsExitsAndLeavesExactlyTheseFiles) { check(GetParam().made()); }

// "convert it to /dev/null": 0 or 255 for a binary file, 3 for a source that
// cannot be opened, and 0 for anything read as an option file, which draws
// warnings at most, unless it cannot be read. run_test.cpp has the binary
// files and an option file with a warning.
INSTANTIATE_TEST_SUITE_P(
    CheckingWithDevNull, Documented,
    ::testing::Values(
        refused("missing_source_gives_3", {}, {"missing.cfg", "/dev/null"}, ENOENT),
        RunCase{.name = "a_picture_gives_0",
                .before = {{"logo.png", file("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10"s)}},
                .arguments = {"logo.png", "/dev/null"}},
        RunCase{.name = "invalid_options_give_0",
                .before = {{"typos.cfg", file("-Q -mz -wxyz -X\r\n")}},
                .arguments = {"typos.cfg", "/dev/null"},
                .out = "-Q is an invalid option\n-X is an invalid option\n"},
        failed("a_directory_gives_255", {{"folder", directory()}}, {"folder", "/dev/null"}, kReadError)),
    case_name);

// "examples/OXCONFIG.OX the binary file optswap makes of" examples/DAZOVI.CFG.
INSTANTIATE_TEST_SUITE_P(
    ShippedExamples, Documented,
    ::testing::Values(RunCase{.name = "option_file_makes_the_shipped_binary_file",
                              .before = {{"DAZOVI.CFG", file(testing::read_example("DAZOVI.CFG"))}},
                              .arguments = {"DAZOVI.CFG"},
                              .changes = {{"OXCONFIG.OX", file(testing::read_example("OXCONFIG.OX"))}}}),
    case_name);

// "Options are separated by blanks, tabs, vertical tabs, form feeds, line
// ends or zero bytes": each ends the option before it, so the next is read.
INSTANTIATE_TEST_SUITE_P(
    Separators, Documented,
    ::testing::Values(RunCase{
        .name = "every_separator_ends_an_option",
        .before = {{"all.cfg", file("-ml -A\t-K\v-C\f-N\r-a\n-c\0-v"s)}},
        .arguments = {"all.cfg"},
        .changes = {{"OXCONFIG.OX",
                     file(written_file_with({number_change(8, 4), number_change(203, 1),
                                             number_change(204, 1), number_change(205, 1),
                                             number_change(213, 1), number_change(201, 1),
                                             number_change(211, 1), number_change(214, 1)}))}}}),
    case_name);

RunCase number_case(std::string name, std::uint16_t item, std::uint16_t value, std::string line) {
    const bool invalid = line.empty();
    return {.name = std::move(name),
            .before = {{"in.ox", file(binary_file(number_record(item, value)))}},
            .arguments = {"in.ox", "out.txt"},
            .out = invalid ? std::string(kInvalidItem) : "",
            .status = invalid ? 255 : 0,
            .changes = invalid ? DirectoryListing{} : DirectoryListing{{"out.txt", file(line)}}};
}

// "Invalid configuration item": only a number's low byte counts, and item 8
// has no option form above 5, items 200 and 202 none above 2, 0x80 to 0xFF
// included.
INSTANTIATE_TEST_SUITE_P(
    NumbersWithoutAnOptionForm, Documented,
    ::testing::Values(number_case("item_8_low_byte_5", 8, 0x0005, "-mh\r\n"),
                      number_case("item_8_low_byte_6", 8, 0x0006, ""),
                      number_case("item_8_low_byte_7F", 8, 0x007F, ""),
                      number_case("item_8_low_byte_80", 8, 0x0080, ""),
                      number_case("item_8_low_byte_FF", 8, 0x00FF, ""),
                      number_case("item_8_high_byte_ignored", 8, 0x0104, "-ml\r\n"),
                      number_case("item_8_high_byte_does_not_save_6", 8, 0x0106, ""),
                      number_case("item_200_low_byte_2", 200, 0x0002, "-2\r\n"),
                      number_case("item_200_low_byte_3", 200, 0x0003, ""),
                      number_case("item_200_low_byte_FF", 200, 0x00FF, ""),
                      number_case("item_202_high_byte_ignored", 202, 0x0102, "-f87\r\n"),
                      number_case("item_202_low_byte_3", 202, 0x0003, ""),
                      number_case("item_202_low_byte_80", 202, 0x0080, "")),
    case_name);

// A replaced file keeps its set-ID bits whoever replaces it, though the
// system clears them as a user without privileges writes a file.
INSTANTIATE_TEST_SUITE_P(
    SetIdBits, Documented,
    ::testing::Values(RunCase{.name = "kept_by_a_user_without_privileges",
                              .before = {{"settings.txt", file(kText)}, {"tool.ox", file("old\n", 06750)}},
                              .arguments = {"settings.txt", "tool.ox"},
                              .changes = {{"tool.ox", file(option_text_as_binary(), 06750)}},
                              .needs_enforced_permissions = true}),
    case_name);

// As root, permission bits stop nothing: a read-only file is replaced and
// stays read-only, and a file is made in an unwritable directory. A replaced
// file keeps its set-ID bits too.
class AsRoot : public RunCaseTest {};

TEST_P(AsRoot, PrintsExitsAndLeavesExactlyTheseFiles) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root is not stopped by permission bits";
    check(GetParam().made());
}

INSTANTIATE_TEST_SUITE_P(
    PermissionBits, AsRoot,
    ::testing::Values(
        RunCase{.name = "read_only_file_is_replaced",
                .before = {{"settings.txt", file(kText)}, {"locked.ox", file("old\n", 0444)}},
                .arguments = {"settings.txt", "locked.ox"},
                .changes = {{"locked.ox", file(option_text_as_binary(), 0444)}}},
        RunCase{.name = "new_file_in_an_unwritable_directory",
                .before = {{"settings.txt", file(kText)}, {"locked", directory(0555)}},
                .arguments = {"settings.txt", "locked/out.ox"},
                .changes = {{"locked/out.ox", file(option_text_as_binary())}}},
        RunCase{.name = "replaced_file_keeps_its_set_id_bits",
                .before = {{"settings.txt", file(kText)}, {"tool.ox", file("old\n", 06750)}},
                .arguments = {"settings.txt", "tool.ox"},
                .changes = {{"tool.ox", file(option_text_as_binary(), 06750)}}}),
    case_name);

class Owner : public testing::ProgramTest {
protected:
    struct stat status_of(const char* name) const {
        struct stat status {};
        EXPECT_EQ(lstat(path(name).c_str(), &status), 0) << name;
        return status;
    }
};

// Root may give the new file the old one's owner and group, whoever they are.
TEST_F(Owner, RootKeepsTheOwnerAndGroup) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    make({{"settings.txt", file(kText)}, {"theirs.ox", file("old\n", 0640)}});
    ASSERT_EQ(lchown(path("theirs.ox").c_str(), 1234, 5678), 0);
    const ProgramResult result = run({"settings.txt", "theirs.ox"});
    EXPECT_EQ(result.exit_status, 0);
    const struct stat status = status_of("theirs.ox");
    EXPECT_EQ(status.st_uid, 1234u);
    EXPECT_EQ(status.st_gid, 5678u);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(files().at("theirs.ox").data, option_text_as_binary());
}

// An ordinary user cannot give a file away: root's file, writable by all,
// becomes the user's, in the user's group, and keeps its permission bits.
TEST_F(Owner, AnotherUsersFileBecomesTheUsers) {
    if (geteuid() != 0)
        GTEST_SKIP() << "making another user's file needs root";
    make({{"settings.txt", file(kText)}, {"shared.ox", file("old\n", 0666)}});
    const testing::ChildSetup setup = as_unprivileged_user();
    ASSERT_EQ(lchown(path("shared.ox").c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(path("shared.ox").c_str(), 0666), 0);
    const ProgramResult result = run({"settings.txt", "shared.ox"}, {}, setup);
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.exit_status, 0);
    const struct stat status = status_of("shared.ox");
    EXPECT_EQ(status.st_uid, testing::kUnprivilegedUser);
    EXPECT_EQ(status.st_gid, testing::kUnprivilegedUser);
    EXPECT_EQ(status.st_mode & 07777, 0666u);
    EXPECT_EQ(files().at("shared.ox").data, option_text_as_binary());
}

// A binary source that fails after more than a buffer of lines.
std::string binary_source_cut_after_many_lines() {
    std::string binary = testing::many_lines(5000).binary;
    binary.resize(binary.size() - 100);
    return binary;
}

// What a stream received of a failed run: lines the whole run would have
// written, from the first, and at least one.
void expect_first_lines_of_the_text(const std::string& received) {
    EXPECT_GT(received.size(), 0u);
    EXPECT_TRUE(received.ends_with("\r\n"))
        << received.substr(received.size() - std::min<std::size_t>(received.size(), 20));
    EXPECT_TRUE(testing::many_lines(5000).text.starts_with(received));
}

// "A stream cannot be taken back": the lines converted before the failure
// are on it, and the message comes after them on standard output.
class StandardOutput : public testing::ProgramTest {};

TEST_F(StandardOutput, FailedRunLeavesItsFirstLinesThere) {
    make({{"cut.bin", file(binary_source_cut_after_many_lines())}});
    const ProgramResult result = run({"cut.bin", "/dev/stdout"});
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.err, "");
    ASSERT_TRUE(result.out.starts_with(kBanner));
    ASSERT_TRUE(result.out.ends_with(kEndOfSource));
    expect_first_lines_of_the_text(
        result.out.substr(kBanner.size(), result.out.size() - kBanner.size() - kEndOfSource.size()));
}

class StreamDestination : public testing::FifoTest {};

TEST_F(StreamDestination, FailedRunLeavesItsFirstLinesInAFifo) {
    const DirectoryListing before{{"cut.bin", file(binary_source_cut_after_many_lines())},
                                  {"pipe", fifo()}};
    make(before);
    const FileDescriptor reader(open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
    // Room for all the program writes, so that it never waits for the reader.
    if (fcntl(reader.get(), F_SETPIPE_SZ, 1 << 20) < 0)
        GTEST_SKIP() << "cannot make the FIFO large enough: " << std::strerror(errno);
    const ProgramResult result = run({"cut.bin", "pipe"});
    EXPECT_EQ(result.out, std::string(kBanner) + std::string(kEndOfSource));
    EXPECT_EQ(result.exit_status, 255);
    std::string received(1 << 20, '\0');
    const ssize_t count = read(reader.get(), received.data(), received.size());
    ASSERT_GT(count, 0) << std::strerror(errno);
    received.resize(static_cast<std::size_t>(count));
    expect_first_lines_of_the_text(received);
    EXPECT_EQ(files(), before);
}

class Redirection : public testing::ProgramTest {
protected:
    // The exit status of the program run by the shell with this redirection
    // of standard output; standard error goes to err.txt.
    int run_redirected(const std::string& arguments_and_redirection) const {
        const std::string command = "cd '" + root() + "' && " + shell_command_starting(OPTSWAP_PROGRAM) + " " +
                                    arguments_and_redirection + " 2>err.txt";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// "the program writes nothing to the source", but the shell opened it for
// standard output before the program started: the banner lands there.
TEST_F(Redirection, SameFileRefusalAfterTheShellOpenedTheSource) {
    make({{"appended.cfg", file(kText)}, {"emptied.cfg", file(kText)}});
    EXPECT_EQ(run_redirected("appended.cfg /dev/stdout >> appended.cfg"), 3);
    EXPECT_EQ(files().at("err.txt").data, kSameFileReport);
    EXPECT_EQ(run_redirected("emptied.cfg /dev/stdout > emptied.cfg"), 3);
    EXPECT_EQ(files(), (DirectoryListing{{"appended.cfg", file(kText + std::string(kBanner))},
                                         {"emptied.cfg", file(std::string(kBanner))},
                                         {"err.txt", file(std::string(kSameFileReport))}}));
}

// A binary file through an option file back to a binary file, by two runs.
struct RoundTripCase {
    std::string name;
    std::string records;       // of the binary file
    std::string text;          // the option file made of it
    std::string warnings;      // reading the option file back
    std::vector<testing::ItemChange> kept;  // the binary file made of that
};

void PrintTo(const RoundTripCase& round_trip, std::ostream* os) { *os << round_trip.name; }

class RoundTrip : public testing::ProgramTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, KeepsWhatTheDocumentsSay) {
    const RoundTripCase& round_trip = GetParam();
    make({{"in.ox", file(binary_file(round_trip.records))}});
    const ProgramResult to_text = run({"in.ox", "text.cfg"});
    EXPECT_EQ(to_text.out, kBanner);
    EXPECT_EQ(to_text.exit_status, 0);
    const ProgramResult back = run({"text.cfg", "back.ox"});
    EXPECT_EQ(back.out, std::string(kBanner) + round_trip.warnings);
    EXPECT_EQ(back.exit_status, 0);
    const DirectoryListing left = files();
    EXPECT_EQ(left.at("text.cfg").data, round_trip.text);
    EXPECT_EQ(left.at("back.ox").data, written_file_with(round_trip.kept));
}

// Each exception of "What a round trip keeps" and NOTES, in their order.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, RoundTrip,
    ::testing::Values(
        RoundTripCase{"e_name_cut_at_its_first_dot", string_record(303, "orbit.exe", 80),
                      "-eorbit\r\n", "", {text_change(303, "orbit")}},
        RoundTripCase{"blanks_in_a_D_name_and_after_its_equals_sign",
                      string_record(307, "A B= 1;", 127), "-DAB=1\r\n\r\n", "",
                      {text_change(307, "AB=1;")}},
        RoundTripCase{"escaped_semicolon_in_a_D_value", string_record(307, "P=a\\;b;", 127),
                      "-DP=a;b\r\n\r\n", "", {text_change(307, "P=a;b;")}},
        RoundTripCase{"both_mlt_switches", number_record(130, 1) + number_record(131, 1),
                      "-wmlt-\r\n-wmlt-\r\n", "", {}},
        RoundTripCase{"second_pro_switch", number_record(129, 1), "-wpro+\r\n", "",
                      {number_change(126, 1)}},
        RoundTripCase{"string_with_a_blank", string_record(301, "a -ml", 68), "-Ia -ml\r\n", "",
                      {text_change(301, "a"), number_change(8, 4)}},
        RoundTripCase{"string_with_a_vertical_tab", string_record(301, "a\vb", 68), "-Ia\vb\r\n", "",
                      {text_change(301, "a")}},
        RoundTripCase{"string_with_a_semicolon", string_record(301, "a;b", 68), "-Ia;b\r\n", "",
                      {text_change(301, "a")}},
        RoundTripCase{"string_filling_its_field", string_record(301, std::string(68, 'x'), 68),
                      "-I" + std::string(68, 'x') + "\r\n", "-I option text too long, truncated\n",
                      {text_change(301, std::string(67, 'x'))}},
        RoundTripCase{"item_200_holding_2", number_record(200, 2), "-2\r\n",
                      "-2 is an invalid option\n", {}},
        RoundTripCase{"p_turns_item_226_off", number_record(219, 1), "-p\r\n", "",
                      {number_change(219, 1), number_change(226, 0)}},
        RoundTripCase{"item_4_holding_1", number_record(4, 1), "-M\r\n", "", {number_change(4, 2)}},
        RoundTripCase{"item_207_holding_2", number_record(207, 2), "-w\r\n", "",
                      {number_change(207, 1)}},
        RoundTripCase{"switches_holding_5", number_record(100, 5) + number_record(115, 5),
                      "-wstr-\r\n-wsig+\r\n", "", {number_change(100, 0), number_change(115, 1)}},
        RoundTripCase{"high_byte_of_a_number", number_record(101, 0x0101) + number_record(203, 0x0100),
                      "-wamp+\r\n", "", {number_change(101, 1)}},
        RoundTripCase{"items_without_an_option_form", number_record(1, 5) + number_record(210, 7),
                      "", "", {}},
        RoundTripCase{"items_208_and_209_follow_j_and_g",
                      string_record(305, "30", 10) + number_record(208, 7) + number_record(209, 3),
                      "-j30\r\n", "", {text_change(305, "30"), number_change(208, 30)}},
        RoundTripCase{"bytes_behind_a_strings_zero", string_record(301, "ab\0cd"s, 68),
                      "-Iab\r\n", "", {text_change(301, "ab")}}),
    case_name);

// Whether the program was linked statically: it has no program interpreter.
bool linked_statically(const char* program) {
    std::ifstream in(program, std::ios::binary);
    Elf64_Ehdr header{};
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    for (int i = 0; in && i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        in.seekg(static_cast<std::streamoff>(header.e_phoff + static_cast<std::uint64_t>(i) * header.e_phentsize));
        in.read(reinterpret_cast<char*>(&segment), sizeof segment);
        if (in && segment.p_type == PT_INTERP)
            return false;
    }
    return static_cast<bool>(in);
}

// "about 2 MiB of address space": the program as linked statically for
// release, not a sanitizer build, which links dynamically and reserves far
// more, and run by the system itself.
template <class Fixture>
class OfTheStaticProgram : public Fixture {
protected:
    void SetUp() override {
        if (!linked_statically(OPTSWAP_PROGRAM))
            GTEST_SKIP() << "the figure is that of the program linked statically";
        if (kUnderEmulator)
            GTEST_SKIP() << kNoAddressSpaceLimitUnderEmulator;
    }
};

constexpr rlim_t kKiB = 1024;

class AddressSpace : public OfTheStaticProgram<RunCaseTest> {};

TEST_P(AddressSpace, EnoughForARun) { check(GetParam().made()); }

INSTANTIATE_TEST_SUITE_P(
    At2100KiB, AddressSpace,
    ::testing::Values(
        RunCase{.name = "option_file",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt"},
                .changes = {{"OXCONFIG.OX", file(option_text_as_binary())}},
                .setup = {.address_space_limit = 2100 * kKiB}},
        RunCase{.name = "binary_file_of_many_lines",
                .before = {{"lines.ox", file(testing::many_lines(5000).binary)}},
                .arguments = {"lines.ox"},
                .changes = {{"DAZOVI.CFG", file(testing::many_lines(5000).text)}},
                .setup = {.address_space_limit = 2100 * kKiB}},
        TableCase{"option_file_of_five_megabytes", [] {
            return RunCase{.before = {{"large.cfg", file(testing::large_option_text())}},
                           .arguments = {"large.cfg", "out.ox"},
                           .out = testing::large_option_text_messages(),
                           .changes = {{"out.ox", file(testing::large_option_text_as_binary())}},
                           .setup = {.address_space_limit = 2100 * kKiB}};
        }}),
    case_name);

// Below what it needs to start, the system ends the program before its
// banner, and it has opened nothing: an old destination stays as it was,
// and a new one is not made. Which part of the start fails first, and so
// how it ends, depends on the limit: most often the first touch of memory
// (SIGSEGV), sometimes the C library, which says so and exits with 127.
class TooLittleAddressSpace : public OfTheStaticProgram<testing::ProgramTest> {
protected:
    static bool ended_by_the_system(const ProgramResult& result) {
        return (result.signal == SIGSEGV && result.err.empty()) ||
               (result.exit_status == 127 && result.err.starts_with("Fatal glibc error: "));
    }
};

TEST_F(TooLittleAddressSpace, LeavesEverythingAsItWas) {
    const DirectoryListing before{{"settings.txt", file(kText)}, {"OXCONFIG.OX", file("old\n")}};
    make(before);
    for (const rlim_t limit : {1024 * kKiB, 1400 * kKiB}) {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"settings.txt"}, {"settings.txt", "new.ox"}}) {
            SCOPED_TRACE(::testing::Message() << limit / kKiB << " KiB, " << arguments.size() << " arguments");
            const ProgramResult result = run(arguments, {}, {.address_space_limit = limit});
            EXPECT_TRUE(ended_by_the_system(result))
                << "status " << result.exit_status << ", signal " << result.signal << ": " << result.err;
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(files(), before);
        }
    }
}

// A fresh directory of its own for one run of a series in one test.
class Scratch final : public testing::ProgramTest {
public:
    using ProgramTest::can_run;
    using ProgramTest::files;
    using ProgramTest::prepare;
    using ProgramTest::run;

private:
    void TestBody() override {}
};

// Sets an environment variable for the programs started while it lives,
// and then gives it back the value it had, or none.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_value_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_value_)
            setenv(name_, old_value_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_value_;
};

// A run, as the program with all the memory it asks for makes it, and the
// counts of allocations after which it is also tried, beyond those that
// end it for want of memory.
struct MemoryCase {
    TableCase run;
    std::vector<int> also_after{};
};

void PrintTo(const MemoryCase& memory_case, std::ostream* os) { *os << memory_case.run.name; }

// The run with the allocations after the first granted refused: what it
// makes with all its memory, or just "Not enough memory" and status 255
// with every file as it was. Returns whether it made the former.
bool run_with_allocations(const RunCase& run_case, int granted) {
    SCOPED_TRACE(::testing::Message() << run_case.name << " after " << granted << " allocations");
    const ScopedVariable allocations("OPTSWAP_ALLOCATIONS_BEFORE_FAILURE", std::to_string(granted));
    RunCase failing = run_case;
    failing.setup.program = OPTSWAP_FAILING_ALLOCATIONS_PROGRAM;
    Scratch directory;
    if (!directory.can_run(run_case))
        return true;
    // Tried first as the run that fails, then as the one that works.
    const RunCase out_of_memory = failed(failing.name, failing.before, failing.arguments, kOutOfMemory);
    const ChildSetup setup = directory.prepare(failing);
    if (setup.program != failing.setup.program)  // a copy the user can reach
        std::filesystem::copy_file(OPTSWAP_FAILING_ALLOCATIONS_PROGRAM, setup.program,
                                   std::filesystem::copy_options::overwrite_existing);
    const ProgramResult result = directory.run(failing.arguments, failing.stdin_bytes, setup);
    const DirectoryListing left = directory.files();
    const auto matches = [&](const RunCase& expected) {
        return result.out == std::string(kBanner) + expected.out && result.err == expected.err &&
               result.exit_status == expected.status && result.signal == 0 &&
               left == testing::as_listed(expected.before) + expected.changes;
    };
    const bool made_it = matches(failing);
    EXPECT_TRUE(made_it || matches(out_of_memory))
        << "out: " << result.out.substr(0, 200) << "\nerr: " << result.err
        << "\nstatus: " << result.exit_status << ", signal " << result.signal;
    return made_it;
}

class OutOfMemory : public ::testing::TestWithParam<MemoryCase> {};

// "Not enough memory" on standard output, status 255 and every file as it
// was, wherever the memory runs out, in the conversion or around it; where
// the pieces cannot get memory, one pass does the work.
TEST_P(OutOfMemory, SaysSoAndLeavesEveryFileAsItWas) {
    const MemoryCase& memory_case = GetParam();
    const RunCase run_case = memory_case.run.made();
    constexpr int kMostAllocations = 1000;
    int granted = 0;
    while (!run_with_allocations(run_case, granted) && !HasFailure()) {
        ASSERT_LT(++granted, kMostAllocations) << "the run never got to its end";
    }
    for (const int more : memory_case.also_after)
        run_with_allocations(run_case, granted + more);
}

std::string many_lines_text() { return testing::many_lines(20000).text; }

INSTANTIATE_TEST_SUITE_P(
    FailingAllocations, OutOfMemory,
    ::testing::Values(
        // The report of a file that cannot be opened is made in memory.
        MemoryCase{refused("missing_source", {{"out.ox", file("old\n")}}, {"missing.cfg", "out.ox"}, ENOENT)},
        MemoryCase{RunCase{.name = "option_file_over_an_old_one",
                           .before = {{"settings.txt", file(kText)}, {"out.ox", file("old\n")}},
                           .arguments = {"settings.txt", "out.ox"},
                           .changes = {{"out.ox", file(option_text_as_binary())}}}},
        // Rewritten in place, the result is kept in memory until it is whole.
        MemoryCase{TableCase{"binary_file_rewritten_in_place", [] {
            return RunCase{.before = {{"lines.ox", file(testing::many_lines(20000).binary)},
                                      {"locked", directory(0555)},
                                      {"locked/out.txt", file("old\n", 0666)}},
                           .arguments = {"lines.ox", "locked/out.txt"},
                           .changes = {{"locked/out.txt", file(many_lines_text(), 0666)}},
                           .needs_enforced_permissions = true};
        }}},
        MemoryCase{TableCase{"option_file_of_five_megabytes_in_pieces", [] {
                       return RunCase{.before = {{"large.cfg", file(testing::large_option_text())}},
                                      .arguments = {"large.cfg", "out.ox"},
                                      .out = testing::large_option_text_messages(),
                                      .changes = {{"out.ox", file(testing::large_option_text_as_binary())}}};
                   }},
                   {1, 2, 5, 10, 20, 40}}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return info.param.run.name; });

// The README's examples, run in order in one directory that starts with the
// shipped binary file, each printing what the README shows. optswap is on
// the PATH too, for git, which runs the textconv command itself; and git
// reads no configuration but the directory's own.
class Readme : public testing::ProgramTest {
protected:
    void SetUp() override {
        const std::filesystem::path bin = path(".bin");
        std::filesystem::create_directory(bin);
        std::ofstream(bin / "optswap") << "#!/bin/sh\nexec " << shell_command_starting(OPTSWAP_PROGRAM)
                                       << " \"$@\"\n";
        std::filesystem::permissions(bin / "optswap", std::filesystem::perms::owner_all);
        const char* search_path = std::getenv("PATH");
        variables_.emplace_back("PATH", bin.string() + ":" + (search_path != nullptr ? search_path : ""));
        variables_.emplace_back("HOME", bin.string());
        variables_.emplace_back("XDG_CONFIG_HOME", bin.string());
        variables_.emplace_back("GIT_CONFIG_NOSYSTEM", "1");
    }

private:
    std::list<ScopedVariable> variables_;
};

TEST_F(Readme, ExamplesPrintWhatTheReadmeShows) {
    for (const char* tool : {"xxd", "git"})
        if (!testing::tool_on_path(tool))
            return testing::skip_without_tool(tool);
    const std::filesystem::path sources = OPTSWAP_SOURCE_DIR;
    std::filesystem::copy_file(sources / "examples/OXCONFIG.OX", path("OXCONFIG.OX"));
    std::ifstream in(sources / "README.md");
    std::string block;
    int transcripts = 0;
    bool in_block = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("```")) {
            if (in_block && block.starts_with("$ ")) {
                ++transcripts;
                for (const testing::TranscriptStep& step : testing::transcript_steps(block))
                    EXPECT_EQ(testing::shell_output(root(), step.command), step.output) << step.command;
            }
            in_block = !in_block;
            block.clear();
        } else if (in_block) {
            block += line + "\n";
        }
    }
    EXPECT_EQ(transcripts, 7);
}

// The text of the README between the first `before` and the `after` behind it.
std::string readme_text_between(std::string_view before, std::string_view after) {
    const std::string readme = testing::read_source_file("README.md");
    const std::size_t start = readme.find(before);
    if (start == std::string::npos)
        return {};
    const std::size_t from = start + before.size();
    return readme.substr(from, readme.find(after, from) - from);
}

// The editor settings the README gives, on the lines of a check: Vim's
// quickfix list and a VS Code problem matcher's pattern take each finding's
// file, line and column.
TEST_F(Readme, EditorSettingsTakeEachFindingsPlace) {
    std::ofstream(path("typo.cfg"), std::ios::binary) << "-ml -Q\r\n-wamp -wxyz\r\n";
    const std::regex matcher(readme_text_between("the pattern\n`", "`"));
    const std::vector<std::vector<std::string>> expected = {
        {"typo.cfg", "1", "5", "warning", "-Q is an invalid option"},
        {"typo.cfg", "2", "7", "warning", "unknown -w switch \"xyz\""},
    };
    std::istringstream lines(testing::shell_output(root(), "optswap --check typo.cfg"));
    std::vector<std::vector<std::string>> matched;
    for (std::string line; std::getline(lines, line);) {
        std::smatch groups;
        EXPECT_TRUE(std::regex_match(line, groups, matcher)) << line;
        matched.emplace_back(groups.begin() + 1, groups.end());
    }
    EXPECT_EQ(matched, expected);

    if (!testing::tool_on_path("vim"))
        return testing::skip_without_tool("vim");
    const std::string vim_setting = readme_text_between("In Vim, `:", "`");
    ASSERT_FALSE(vim_setting.empty());
    testing::shell_output(root(), "timeout 60 vim -Es -N -u NONE -i NONE -c '" + vim_setting +
                                      "' -c 'silent make' -c 'call writefile(map(getqflist(), {_, e -> "
                                      "bufname(e.bufnr) . \":\" . e.lnum . \":\" . e.col . \":\" . e.valid . "
                                      "\":\" . e.text}), \"quickfix\")' -c 'qa!' typo.cfg </dev/null >/dev/null");
    std::ifstream quickfix(path("quickfix"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(quickfix), std::istreambuf_iterator<char>()),
              "typo.cfg:1:5:1: warning: -Q is an invalid option\n"
              "typo.cfg:2:7:1: warning: unknown -w switch \"xyz\"\n");
}

}  // namespace
}  // namespace optswap
