// The destination's name: symbolic links followed, however deep, but not
// another user's in a sticky directory open to all; names of inherited
// descriptors written through, refused when they cannot be written or
// refused as the source; and names that can never be written refused
// without waiting for a source that is a FIFO or a terminal.
#include "program/destination_name.hpp"

#include "program_fixtures.hpp"
#include "support/program_run.hpp"
#include "support/run_samples.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace optswap {
namespace {

using namespace testing;

// Each name a descriptor the program inherited goes by, and names that only
// look like one.
struct InheritedCase {
    const char* name;
    std::optional<int> fd;
};

TEST(InheritedDescriptor, IsReadFromItsNameAlone) {
    const InheritedCase cases[] = {
        {"/dev/stdin", 0},
        {"/dev/stdout", 1},
        {"/dev/stderr", 2},
        {"/dev/fd/0", 0},
        {"/dev/fd/17", 17},
        {"/proc/self/fd/1", 1},
        {"/proc/self/fd/250", 250},
        {"/dev/fd/", std::nullopt},
        {"/dev/fd/1x", std::nullopt},
        {"/dev/fd/-1", std::nullopt},
        {"/dev/fd/+1", std::nullopt},
        {"/dev/fd/01", std::nullopt},
        {"/proc/self/fd/1.ox", std::nullopt},
        {"/proc/self/fd/ 1", std::nullopt},
        {"/dev/fd/99999999999", std::nullopt},
        {"/dev/stdout/", std::nullopt},
        {"dev/stdout", std::nullopt},
        {"/proc/self/cwd/out", std::nullopt},
    };
    for (const InheritedCase& inherited : cases)
        EXPECT_EQ(inherited_descriptor(inherited.name), inherited.fd) << inherited.name;
}

class DestinationName : public RunCaseTest {};

TEST_P(DestinationName, PrintsExitsAndLeavesExactlyTheseFiles) { check(GetParam().made()); }

INSTANTIATE_TEST_SUITE_P(
    Links, DestinationName,
    ::testing::Values(
        RunCase{.name = "link_keeps_pointing_at_its_replaced_target",
                .before = {{"settings.txt", file(kText)},
                           {"target.ox", file("old\n")},
                           {"link.ox", symbolic_link("target.ox")}},
                .arguments = {"settings.txt", "link.ox"},
                .changes = {{"target.ox", file(option_text_as_binary())}}},
        RunCase{.name = "relative_link_in_a_subdirectory",
                .before = {{"settings.txt", file(kText)},
                           {"target.ox", file("old\n")},
                           {"sub", directory()},
                           {"sub/link.ox", symbolic_link("../target.ox")}},
                .arguments = {"settings.txt", "sub/link.ox"},
                .changes = {{"target.ox", file(option_text_as_binary())}}},
        RunCase{.name = "chain_of_links",
                .before = {{"config.bin", file(binary_source())},
                           {"first", symbolic_link("second")},
                           {"second", symbolic_link("target.txt")},
                           {"target.txt", file("old\n")}},
                .arguments = {"config.bin", "first"},
                .changes = {{"target.txt", file(std::string(kBinaryAsText))}}},
        RunCase{.name = "dangling_link_creates_its_target",
                .before = {{"settings.txt", file(kText)}, {"link.ox", symbolic_link("new.ox")}},
                .arguments = {"settings.txt", "link.ox"},
                .changes = {{"new.ox", file(option_text_as_binary())}}},
        failed("cut_source_keeps_the_target",
               {{"cut.bin", file(cut_binary_source())},
                {"target.txt", file("old\n")},
                {"link.txt", symbolic_link("target.txt")}},
               {"cut.bin", "link.txt"}, kEndOfSource),
        failed("cut_source_creates_no_target_for_a_dangling_link",
               {{"cut.bin", file(cut_binary_source())}, {"link.txt", symbolic_link("new.txt")}},
               {"cut.bin", "link.txt"}, kEndOfSource)),
    case_name);

// A directory shared/ of these permission bits, owned by kDirectoryOwner and
// holding link.ox to ../target.ox, with settings.txt and target (if any)
// beside it: the run, as root, converts settings.txt into shared/link.ox,
// which owner owns.
RunCase through_shared_link(std::string name, mode_t directory_bits, uid_t owner,
                            DirectoryListing target = {{"target.ox", file("old\n")}}) {
    return {.name = std::move(name),
            .before = DirectoryListing{{"settings.txt", file(kText)},
                                       {"shared", directory(directory_bits)},
                                       {"shared/link.ox", symbolic_link("../target.ox")}} +
                      target,
            .arguments = {"settings.txt", "shared/link.ox"},
            .owners = {{"shared", kDirectoryOwner}, {"shared/link.ox", owner}}};
}

RunCase followed(RunCase run_case) {
    run_case.changes = {{"target.ox", file(option_text_as_binary())}};
    return run_case;
}

// A link in a sticky directory that everyone may write is followed only
// when it is the user's or the directory owner's, even by root, whatever the
// system's own setting for links there: nothing is made or changed through
// another user's link, however it is reached.
INSTANTIATE_TEST_SUITE_P(
    LinksInASharedDirectory, DestinationName,
    ::testing::Values(
        denied(through_shared_link("another_users_link", 01777, kOtherUser)),
        denied(through_shared_link("another_users_dangling_link", 01777, kOtherUser, {})),
        denied(reached_through(through_shared_link("another_users_link_at_the_end_of_a_chain", 01777, kOtherUser),
                               "first.ox", "shared/link.ox")),
        denied(reached_through(through_shared_link("another_users_link_led_to_by_ones_own", 01777, kOtherUser),
                               "shared/own.ox", "link.ox")),
        followed(through_shared_link("own_link", 01777, 0)),
        followed(through_shared_link("directory_owners_link", 01777, kDirectoryOwner)),
        followed(through_shared_link("another_users_link_where_not_everyone_may_write", 01775, kOtherUser)),
        followed(through_shared_link("another_users_link_in_a_directory_not_sticky", 0777, kOtherUser))),
    case_name);

// Names that can never be written.
INSTANTIATE_TEST_SUITE_P(
    UnusableNames, DestinationName,
    ::testing::Values(
        refused("empty", {{"settings.txt", file(kText)}}, {"settings.txt", ""}, ENOENT),
        refused("slash_after_a_file", {{"settings.txt", file(kText)}, {"out.ox", file("old\n")}},
                {"settings.txt", "out.ox/"}, ENOTDIR),
        refused("slash_after_a_new_name", {{"settings.txt", file(kText)}}, {"settings.txt", "new/"}, EISDIR),
        refused("name_too_long", {{"settings.txt", file(kText)}}, {"settings.txt", std::string(256, 'n')},
                ENAMETOOLONG)),
    case_name);

// Written through the descriptor itself, never opened again by its name.
INSTANTIATE_TEST_SUITE_P(
    InheritedDescriptors, DestinationName,
    ::testing::Values(
        RunCase{.name = "proc_self_fd_1_is_standard_output",
                .before = {{"config.bin", file(binary_source())}},
                .arguments = {"config.bin", "/proc/self/fd/1"},
                .out = std::string(kBinaryAsText)},
        RunCase{.name = "link_to_dev_stdout",
                .before = {{"settings.txt", file(kText)}, {"link.ox", symbolic_link("/dev/stdout")}},
                .arguments = {"settings.txt", "link.ox"},
                .out = option_text_as_binary()}),
    case_name);

// A source converted to destination, with in.txt beside it to open for
// reading, refused as an open failure before anything is converted.
RunCase refused_case(std::string name, std::string source, std::string destination, int error,
                     ChildSetup setup = {}, DirectoryListing more = {}) {
    const std::string bytes = source == "config.bin" ? binary_source() : kText;
    DirectoryListing before = DirectoryListing{{source, file(bytes)}, {"in.txt", file("input\n")}} + more;
    return refused(std::move(name), std::move(before), {std::move(source), std::move(destination)}, error,
                   std::move(setup));
}

const ChildSetup kInOnStandardInput{.files_open_for_reading = {{0, "in.txt"}}};
const ChildSetup kInOnDescriptor5{.files_open_for_reading = {{5, "in.txt"}}};
const ChildSetup kDescriptor9Closed{.closed_descriptors = {9}};

// A descriptor open only for reading (as by 5<in.txt) cannot be written, one
// that is not open is no file at all, and a name that only looks like a
// descriptor's is a plain name, here of no file that can be made.
INSTANTIATE_TEST_SUITE_P(
    UnwritableDescriptors, DestinationName,
    ::testing::Values(
        refused_case("standard_input_from_a_file", "settings.txt", "/dev/stdin", EBADF, kInOnStandardInput),
        refused_case("binary_source_to_standard_input_from_a_file", "config.bin", "/dev/stdin", EBADF,
                     kInOnStandardInput),
        refused_case("dev_fd_5_open_for_reading", "settings.txt", "/dev/fd/5", EBADF, kInOnDescriptor5),
        refused_case("proc_self_fd_5_open_for_reading", "config.bin", "/proc/self/fd/5", EBADF,
                     kInOnDescriptor5),
        refused_case("link_to_a_descriptor_open_for_reading", "settings.txt", "link.ox", EBADF,
                     kInOnDescriptor5, {{"link.ox", symbolic_link("/dev/fd/5")}}),
        refused_case("dev_fd_9_not_open", "settings.txt", "/dev/fd/9", ENOENT, kDescriptor9Closed),
        refused_case("proc_self_fd_9_not_open", "settings.txt", "/proc/self/fd/9", ENOENT,
                     kDescriptor9Closed),
        refused_case("link_to_a_descriptor_not_open", "settings.txt", "link.ox", ENOENT,
                     kDescriptor9Closed, {{"link.ox", symbolic_link("/dev/fd/9")}}),
        refused_case("dev_fd_minus_1_is_a_plain_name", "settings.txt", "/dev/fd/-1", ENOENT),
        refused_case("dev_fd_1x_is_a_plain_name", "settings.txt", "/dev/fd/1x", ENOENT),
        refused_case("dev_fd_01_is_a_plain_name", "settings.txt", "/dev/fd/01", ENOENT),
        refused_case("proc_self_fd_1_ox_is_a_plain_name", "config.bin", "/proc/self/fd/1.ox", ENOENT)),
    case_name);

// The source's own descriptor (the first the program opens, when 3 is
// free), or another open only for reading on the source's file, names the
// source: it is refused as the source, not as a descriptor that cannot be
// written.
RunCase source_named_by_descriptor(std::string name, std::string source, std::string destination,
                                   ChildSetup setup, DirectoryListing more = {}) {
    const std::string bytes = source == "config.bin" ? binary_source() : kText;
    DirectoryListing before = DirectoryListing{{source, file(bytes)}} + more;
    return refused(std::move(name), std::move(before), {std::move(source), std::move(destination)},
                   kSameFileReport, std::move(setup));
}

const ChildSetup kDescriptor3Free{.closed_descriptors = {3}};
const ChildSetup kSettingsOnDescriptor3{.files_open_for_reading = {{3, "settings.txt"}}};
const ChildSetup kConfigOnStandardInput{.files_open_for_reading = {{0, "config.bin"}}};

INSTANTIATE_TEST_SUITE_P(
    SourceDescriptors, DestinationName,
    ::testing::Values(
        source_named_by_descriptor("dev_fd_3_as_the_source_was_opened", "settings.txt", "/dev/fd/3",
                                   kDescriptor3Free),
        source_named_by_descriptor("proc_self_fd_3_as_the_source_was_opened", "config.bin", "/proc/self/fd/3",
                                   kDescriptor3Free),
        source_named_by_descriptor("link_to_the_sources_own_descriptor", "settings.txt", "link.ox",
                                   kDescriptor3Free, {{"link.ox", symbolic_link("/dev/fd/3")}}),
        source_named_by_descriptor("dev_fd_3_open_on_the_source", "settings.txt", "/dev/fd/3",
                                   kSettingsOnDescriptor3),
        source_named_by_descriptor("standard_input_from_the_source", "config.bin", "/dev/stdin",
                                   kConfigOnStandardInput)),
    case_name);

class FifoSourceUnread : public FifoTest, public ::testing::WithParamInterface<RunCase> {};

// The source is a FIFO whose writer never writes: a name that can never be
// written is refused without waiting for the source, whatever the reason.
TEST_P(FifoSourceUnread, NameIsRefusedWithoutWaiting) {
    const RunCase& run_case = GetParam();
    if (!can_run(run_case))
        GTEST_SKIP() << "permission bits do not stop this user";
    RunningProgram program(root(), run_case.arguments, {}, prepare(run_case));
    const FileDescriptor writer = writer_once_read("pipe");
    ASSERT_TRUE(writer) << std::strerror(errno);
    const ProgramResult result = program.wait();
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.err, run_case.err);
    EXPECT_EQ(result.exit_status, run_case.status);
    EXPECT_EQ(files(), as_listed(run_case.before));
}

// The FIFO converted to destination, with more beside it, refused.
RunCase unread_case(std::string name, std::string destination, int error, DirectoryListing more = {}) {
    return refused(std::move(name), DirectoryListing{{"pipe", fifo()}} + more, {"pipe", std::move(destination)},
                   error);
}

// Names that can never be written.
std::vector<RunCase> unusable_name_cases() {
    return {
        unread_case("empty", "", ENOENT),
        unread_case("too_long", std::string(256, 'n'), ENAMETOOLONG),
        unread_case("child_of_a_file", "file.txt/child", ENOTDIR, {{"file.txt", file("old\n")}}),
        with_enforced_permissions(unread_case("in_an_unsearchable_directory", "locked/out.ox", EACCES,
                                              {{"locked", directory(0600)}})),
        unread_case("in_a_missing_directory", "nowhere/out.ox", ENOENT),
        unread_case("directory", "folder", EISDIR, {{"folder", directory()}}),
        unread_case("slash_after_a_new_name", "new/", EISDIR),
        unread_case("loop_of_links", "loop", ELOOP, {{"loop", symbolic_link("loop")}}),
        unread_case("standard_input_open_for_reading", "/dev/stdin", EBADF),
        [] {
            RunCase run_case = unread_case("descriptor_not_open", "/dev/fd/9", ENOENT);
            run_case.setup.closed_descriptors = {9};
            return run_case;
        }(),
    };
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FifoSourceUnread, ::testing::ValuesIn(unusable_name_cases()), case_name);

// The other side of a terminal the test holds open and never writes.
class Terminal {
public:
    Terminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        char name[64];
        if (master_ && grantpt(master_.get()) == 0 && unlockpt(master_.get()) == 0 &&
            ptsname_r(master_.get(), name, sizeof name) == 0)
            name_ = name;
    }

    bool opened() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

private:
    FileDescriptor master_;
    std::string name_;
};

class TerminalSourceUnread : public ProgramTest, public ::testing::WithParamInterface<RunCase> {};

// The same names, with a terminal as the source: reading it would wait for
// ever, so they are refused before it is read.
TEST_P(TerminalSourceUnread, NameIsRefusedWithoutWaiting) {
    RunCase run_case = GetParam();
    if (!can_run(run_case))
        GTEST_SKIP() << "permission bits do not stop this user";
    const Terminal terminal;
    if (!terminal.opened())
        GTEST_SKIP() << "no terminal can be opened here: " << std::strerror(errno);
    run_case.arguments.front() = terminal.name();
    const ChildSetup setup = prepare(run_case);
    if (setup.user) {
        ASSERT_EQ(chown(terminal.name().c_str(), *setup.user, static_cast<gid_t>(-1)), 0) << std::strerror(errno);
    }
    const ProgramResult result = run(run_case.arguments, {}, setup);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.err, run_case.err);
    EXPECT_EQ(result.exit_status, run_case.status);
    EXPECT_EQ(files(), as_listed(run_case.before));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, TerminalSourceUnread, ::testing::ValuesIn(unusable_name_cases()), case_name);

// Links whose targets are relative to the directory of each link, so deep
// that the texts of the link's directory and its target put together are
// longer than any path: the file they lead to is not.
std::string deep_directories(char letter) {
    std::string directories;
    for (int level = 0; level < 11; ++level)
        directories += std::string(200, letter) + "/";
    return directories;
}

DirectoryListing deep_link_chain() {
    DirectoryListing listing{{"settings.txt", file(kText)}};
    for (const char letter : {'a', 'b'}) {
        const std::string directories = deep_directories(letter);
        for (std::size_t end = directories.find('/'); end != std::string::npos;
             end = directories.find('/', end + 1))
            listing[directories.substr(0, end)] = directory();
    }
    std::string up;
    for (int level = 0; level < 11; ++level)
        up += "../";
    listing["link.ox"] = symbolic_link(deep_directories('a') + "hop");
    listing[deep_directories('a') + "hop"] = symbolic_link(up + deep_directories('b') + "target.ox");
    return listing;
}

INSTANTIATE_TEST_SUITE_P(
    DeepLinks, DestinationName,
    ::testing::Values(
        RunCase{.name = "existing_target_is_replaced",
                .before = deep_link_chain() + DirectoryListing{{deep_directories('b') + "target.ox",
                                                                file("old\n")}},
                .arguments = {"settings.txt", "link.ox"},
                .changes = {{deep_directories('b') + "target.ox", file(option_text_as_binary())}}},
        RunCase{.name = "missing_target_is_created",
                .before = deep_link_chain(),
                .arguments = {"settings.txt", "link.ox"},
                .changes = {{deep_directories('b') + "target.ox", file(option_text_as_binary())}}}),
    case_name);

class AnotherUser : public testing::ProgramTest {};

// Standard output is a pipe of another user, which the run could not open
// again by its name: it is written through, not reopened.
TEST_F(AnotherUser, StandardOutputIsWrittenThrough) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run the program as another user than the one whose "
                        "standard output it is given";
    check(RunCase{.before = {{"settings.txt", file(kText)}},
                  .arguments = {"settings.txt", "/dev/stdout"},
                  .out = option_text_as_binary(),
                  .needs_enforced_permissions = true});
}

// A regular file reached through a link of /proc is the file itself.
INSTANTIATE_TEST_SUITE_P(
    ThroughProc, DestinationName,
    ::testing::Values(
        RunCase{.name = "regular_file_reached_through_proc_is_replaced",
                .before = {{"settings.txt", file(kText)}, {"out.ox", file("old and longer\n")}},
                .arguments = {"settings.txt", "/proc/self/cwd/out.ox"},
                .changes = {{"out.ox", file(option_text_as_binary())}}},
        failed("regular_file_reached_through_proc_kept_on_failure",
               {{"cut.bin", file(cut_binary_source())}, {"out.cfg", file("old\n")}},
               {"cut.bin", "/proc/self/cwd/out.cfg"}, kEndOfSource)),
    case_name);

class RedirectedOutput : public testing::ProgramTest {
protected:
    // Runs the program through the shell with standard output redirected.
    int run_redirected(const std::string& arguments_and_redirection) const {
        const std::string command = "cd '" + root() + "' && " + shell_command_starting(OPTSWAP_PROGRAM) + " " +
                                    arguments_and_redirection + " 2>/dev/null";
        return std::system(command.c_str());
    }
};

// /dev/stdout redirected to a file is the stream itself: what the program
// says and the converted lines follow what the file already held.
TEST_F(RedirectedOutput, DevStdoutIsWrittenWhereItStands) {
    make({{"config.bin", file(binary_source())}, {"log.txt", file("earlier\n")}});
    ASSERT_EQ(run_redirected("config.bin /dev/stdout > out.txt"), 0);
    ASSERT_EQ(run_redirected("config.bin /dev/stdout >> log.txt"), 0);
    const DirectoryListing left = files();
    const std::string expected = std::string(kBanner) + std::string(kBinaryAsText);
    EXPECT_EQ(left.at("out.txt").data, expected);
    EXPECT_EQ(left.at("log.txt").data, "earlier\n" + expected);
    EXPECT_EQ(left.size(), 3u);
}

// Written through the descriptor it was given, the failure message follows
// the converted bytes that were written out before it.
TEST_F(RedirectedOutput, KeepsItsOrderOnFailure) {
    std::string binary = many_lines(5000).binary;
    binary.resize(binary.size() - 100);
    make({{"cut.bin", file(binary)}, {"log.txt", file("")}});
    const FileDescriptor log(open(path("log.txt").c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(log);
    const ProgramResult result =
        run({"cut.bin", "/dev/stdout"}, {}, {.standard_output_fd = log.get()});
    EXPECT_EQ(result.exit_status, 255);
    const std::string written = files().at("log.txt").data;
    ASSERT_TRUE(written.starts_with(kBanner)) << written.substr(0, 100);
    ASSERT_TRUE(written.ends_with(kEndOfSource));
    const std::string converted = written.substr(
        kBanner.size(), written.size() - kBanner.size() - kEndOfSource.size());
    EXPECT_GT(converted.size(), 0u);
    EXPECT_TRUE(many_lines(5000).text.starts_with(converted));
}

}  // namespace
}  // namespace optswap
