// The program end to end on the command line: banner, usage, default names,
// failed conversions, the refusal to write over the source, sources that are
// FIFOs, the order of what is said, of the header test and the destination's
// open, and of what is written on standard output, closed standard streams,
// the choice of converting in pieces, and a direct destination whose close
// fails, each checked by its output, exit status and exactly the files left
// behind.
#include "program/destination.hpp"
#include "program/run.hpp"

#include "program_fixtures.hpp"
#include "support/program_run.hpp"
#include "support/transcript.hpp"
#include "support/run_samples.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace optswap {
namespace {

using namespace testing;

// Runs the program as a child process in a directory of prepared files, then compares what it
// printed, how it ended and the files left behind. Runs that need only data are rows: a RunCase
// gives the files before, the arguments, the input, the expected output and status, and just the
// files that change, and EndToEnd hands the row to check(). FIFO sources, closed streams and
// memory limits need steps around the run, so they have their own fixtures, which call make()
// first, start the program, feed it if it reads a FIFO, and look at the files after it has ended.
class EndToEnd : public RunCaseTest {};

// The case is taken from the parameter inside the test body, because a row may hold a function
// that builds its RunCase, as the large file's row does.
TEST_P(EndToEnd, PrintsExitsAndLeavesExactlyTheseFiles) { check(GetParam().made()); }

// Both files exist before the run although the command line is wrong, so a run that took one of
// them as source or destination would show up as a changed or an extra file.
RunCase usage_case(std::string name, std::vector<std::string> arguments) {
    return failed(std::move(name), {{"settings.txt", file(kText)}, {"other.txt", file("other\n")}},
                  std::move(arguments), kUsage);
}

// One or two arguments make a valid command line, so none and three get the usage text. A source
// that cannot be found is a different refusal, with ENOENT, and it must come before the
// destination is touched: out.ox still has to hold its "precious" line afterwards.
INSTANTIATE_TEST_SUITE_P(
    Arguments, EndToEnd,
    ::testing::Values(
        usage_case("none", {}),
        usage_case("three", {"settings.txt", "other.txt", "third.txt"}),
        refused("missing_source", {}, {"missing.txt"}, ENOENT),
        refused("missing_source_before_an_existing_destination", {{"out.ox", file("precious\n")}},
                {"missing.txt", "out.ox"}, ENOENT)),
    case_name);

const std::string kHelp =
    "Usage: OPTSWAP SrcFile [DstFile]\n"
    "Converts one set of configuration settings between a binary configuration\n"
    "file and an option file, in the direction the source's first bytes call for.\n"
    "Without DstFile the result goes to DAZOVI.CFG (from a binary configuration\n"
    "file) or OXCONFIG.OX (from an option file) in the current directory.\n"
    "optswap SrcFile /dev/null checks SrcFile without writing anything.\n"
    "\n"
    "For scripts and editors: optswap [OPTION]... [--] SrcFile [DstFile]\n"
    "  --check             judge SrcFile and write nothing: status 1 for a warning\n"
    "  --strict            convert, but a warning fails the run: status 1, nothing\n"
    "                      written, an existing DstFile left as it was\n"
    "  --to=binary         refuse a source that converts to an option file: status 1\n"
    "  --to=options        refuse a source that converts to a binary file: status 1\n"
    "  --output=NAME       the destination, named before SrcFile\n"
    "  --diagnostics=json  every line on standard error a JSON object\n"
    "  -                   standard input as SrcFile, standard output as DstFile;\n"
    "                      SrcFile - without DstFile writes standard output\n"
    "A command line is in this form when its first argument is -- or a long\n"
    "option other than --help and --version, or when SrcFile or DstFile is -.\n"
    "Then no banner is shown, only the result goes to the destination, and every\n"
    "message goes to standard error, one a line: FILE:LINE:COLUMN: SEVERITY: TEXT.\n"
    "Any other command line is classic: optswap FILE --check writes a file named\n"
    "--check. Files named - or --name are reached as ./- and ./--name.\n"
    "\n"
    "Exit status: 0 converted; 255 a wrong command line or a failed conversion;\n"
    "3 a file cannot be opened, or source and destination are the same file.\n"
    "For scripts also 1: a warning under --check or --strict, or a refused --to.\n"
    "Manual: man optswap\n";

// --help and --version only as the one argument; any other command line names files.
INSTANTIATE_TEST_SUITE_P(
    Options, EndToEnd,
    ::testing::Values(
        RunCase{.name = "help", .arguments = {"--help"}, .out = kHelp},
        RunCase{.name = "version", .arguments = {"--version"}, .out = "optswap 1.0.0\nLicense: MIT\n"},
        RunCase{.name = "a_file_named_help",
                .before = {{"--help", file(kText)}},
                .arguments = {"./--help"},
                .changes = {{"OXCONFIG.OX", file(option_text_as_binary())}}},
        refused("help_as_a_source_with_a_destination", {}, {"--help", "out.ox"}, ENOENT),
        RunCase{.name = "version_as_a_destination",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "--version"},
                .changes = {{"--version", file(option_text_as_binary())}}},
        usage_case("help_with_two_more", {"--help", "a", "b"})),
    case_name);

// optswap FILE /dev/null checks FILE and writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Check, EndToEnd,
    ::testing::Values(
        RunCase{.name = "a_good_file",
                .before = {{"config.bin", file(binary_source())}},
                .arguments = {"config.bin", "/dev/null"}},
        failed("a_bad_file", {{"cut.bin", file(cut_binary_source())}}, {"cut.bin", "/dev/null"},
               kEndOfSource),
        RunCase{.name = "an_option_file_with_a_warning",
                .before = {{"settings.txt", file("-E\r\n")}},
                .arguments = {"settings.txt", "/dev/null"},
                .out = "-E is an invalid option\n"}),
    case_name);

// The direction comes from the content of the source, and so does the default name: a binary
// source goes to DAZOVI.CFG and option text to OXCONFIG.OX. A destination's extension decides
// nothing, which is why settings.ox receives text and result.cfg a binary file. An empty source
// has no binary header, so it counts as option text without options and gives the plain
// initial_file().
INSTANTIATE_TEST_SUITE_P(
    DestinationNames, EndToEnd,
    ::testing::Values(
        RunCase{.name = "binary_source_makes_DAZOVI_CFG",
                .before = {{"config.bin", file(binary_source())}},
                .arguments = {"config.bin"},
                .changes = {{"DAZOVI.CFG", file(std::string(kBinaryAsText))}}},
        RunCase{.name = "binary_source_replaces_DAZOVI_CFG",
                .before = {{"config.bin", file(binary_source())},
                           {"DAZOVI.CFG", file("old lines\r\n")}},
                .arguments = {"config.bin"},
                .changes = {{"DAZOVI.CFG", file(std::string(kBinaryAsText))}}},
        RunCase{.name = "option_source_makes_OXCONFIG_OX",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt"},
                .changes = {{"OXCONFIG.OX", file(option_text_as_binary())}}},
        RunCase{.name = "option_source_replaces_OXCONFIG_OX",
                .before = {{"settings.txt", file(kText)}, {"OXCONFIG.OX", file(initial_file())}},
                .arguments = {"settings.txt"},
                .changes = {{"OXCONFIG.OX", file(option_text_as_binary())}}},
        RunCase{.name = "option_source_to_a_name_of_any_extension",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "result.cfg"},
                .changes = {{"result.cfg", file(option_text_as_binary())}}},
        RunCase{.name = "binary_source_to_a_name_of_any_extension",
                .before = {{"config.bin", file(binary_source())}},
                .arguments = {"config.bin", "settings.ox"},
                .changes = {{"settings.ox", file(std::string(kBinaryAsText))}}},
        RunCase{.name = "destination_in_a_subdirectory",
                .before = {{"settings.txt", file(kText)}, {"sub", directory()}},
                .arguments = {"settings.txt", "sub/out.ox"},
                .changes = {{"sub/out.ox", file(option_text_as_binary())}}},
        RunCase{.name = "empty_source_is_an_option_file",
                .before = {{"empty.txt", file("")}},
                .arguments = {"empty.txt"},
                .changes = {{"OXCONFIG.OX", file(initial_file())}}}),
    case_name);

// A run that fails part way leaves an existing destination as it was and
// creates none.
INSTANTIATE_TEST_SUITE_P(
    FailedConversions, EndToEnd,
    ::testing::Values(
        failed("cut_binary_source_keeps_the_destination",
               {{"cut.bin", file(cut_binary_source())}, {"notes.txt", file("precious\n")}},
               {"cut.bin", "notes.txt"}, kEndOfSource),
        failed("cut_binary_source_creates_no_DAZOVI_CFG", {{"cut.bin", file(cut_binary_source())}},
               {"cut.bin"}, kEndOfSource),
        failed("overlong_record_keeps_DAZOVI_CFG",
               {{"bad.bin", file(binary_file(record(8, std::string(129, 'x'))))},
                {"DAZOVI.CFG", file("old lines\r\n")}},
               {"bad.bin"}, kInvalidItem),
        failed("source_directory_creates_nothing", {{"folder", directory()}}, {"folder", "out.ox"},
               kReadError),
        failed("source_directory_keeps_OXCONFIG_OX",
               {{"folder", directory()}, {"OXCONFIG.OX", file(initial_file())}}, {"folder"}, kReadError)),
    case_name);

// Refused before anything is written: the source stays as it was.
RunCase same_file_case(std::string name, DirectoryListing before, std::vector<std::string> arguments) {
    // The expected report is the fixed same-file message here, where other refused cases pass an
    // errno value.
    return refused(std::move(name), std::move(before), std::move(arguments), kSameFileReport);
}

// Comparing the two names would catch just the first row: "./settings.txt", a hard link and a
// symbolic link in either position all reach the same file by another name. The last two rows give
// no destination; there the default name chosen for the source's kind turns out to be the source
// itself, such as option text that is already called OXCONFIG.OX.
INSTANTIATE_TEST_SUITE_P(
    SameFile, EndToEnd,
    ::testing::Values(
        same_file_case("one_name_twice", {{"settings.txt", file(kText)}},
                       {"settings.txt", "settings.txt"}),
        same_file_case("two_spellings", {{"settings.txt", file(kText)}},
                       {"settings.txt", "./settings.txt"}),
        same_file_case("hard_link",
                       {{"settings.txt", file(kText)}, {"alias.txt", hard_link("settings.txt")}},
                       {"settings.txt", "alias.txt"}),
        same_file_case("symbolic_link_as_destination",
                       {{"settings.txt", file(kText)}, {"link.txt", symbolic_link("settings.txt")}},
                       {"settings.txt", "link.txt"}),
        same_file_case("symbolic_link_as_source",
                       {{"settings.txt", file(kText)}, {"link.txt", symbolic_link("settings.txt")}},
                       {"link.txt", "settings.txt"}),
        same_file_case("option_file_named_OXCONFIG_OX", {{"OXCONFIG.OX", file(kText)}},
                       {"OXCONFIG.OX"}),
        same_file_case("binary_file_named_DAZOVI_CFG", {{"DAZOVI.CFG", file(binary_source())}},
                       {"DAZOVI.CFG"})),
    case_name);

// What the header test read of a pipe is read again as option text.
std::string almost_binary() { return binary_header(0x00, 0x02) + "-ml"; }

// A pipe cannot be rewound, so the bytes taken by the header test have to be kept for the
// conversion. In header_of_another_version the header is not accepted as binary and "-ml" follows
// it; the expected number_change(8, 4) appears only if the text after the header still reaches the
// option reader. The cut source must end with status 255 and leave the old DAZOVI.CFG alone, so
// that row lists no changes.
INSTANTIATE_TEST_SUITE_P(
    StandardInput, EndToEnd,
    ::testing::Values(
        RunCase{.name = "binary_source",
                .arguments = {"/dev/stdin"},
                .stdin_bytes = binary_source(),
                .changes = {{"DAZOVI.CFG", file(std::string(kBinaryAsText))}}},
        RunCase{.name = "short_option_text",
                .arguments = {"/dev/stdin"},
                .stdin_bytes = kText,
                .changes = {{"OXCONFIG.OX", file(option_text_as_binary())}}},
        RunCase{.name = "long_option_text",
                .arguments = {"/dev/stdin", "out.ox"},
                .stdin_bytes = std::string(testing::kLongOptionText),
                .changes = {{"out.ox", file(option_text_as_binary())}}},
        RunCase{.name = "header_of_another_version",
                .arguments = {"/dev/stdin"},
                .stdin_bytes = almost_binary(),
                .changes = {{"OXCONFIG.OX", file(written_file_with({number_change(8, 4)}))}}},
        RunCase{.name = "cut_binary_source",
                .before = {{"DAZOVI.CFG", file("old lines\r\n")}},
                .arguments = {"/dev/stdin"},
                .stdin_bytes = cut_binary_source(),
                .out = std::string(kEndOfSource),
                .status = 255},
        RunCase{.name = "option_text_to_standard_output",
                .arguments = {"/dev/stdin", "/dev/stdout"},
                .stdin_bytes = kText,
                .out = option_text_as_binary()},
        RunCase{.name = "binary_source_to_standard_output",
                .arguments = {"/dev/stdin", "/dev/stdout"},
                .stdin_bytes = binary_source(),
                .out = std::string(kBinaryAsText)}),
    case_name);

// The row pairs its name with a function, so the five megabytes of text need not exist until the
// function is called.
INSTANTIATE_TEST_SUITE_P(
    LargeFile, EndToEnd,
    ::testing::Values(TableCase{"option_file_of_five_megabytes", [] {
        // No name is set in this RunCase, as it stands beside the function in the row.
        return RunCase{.before = {{"large.cfg", file(large_option_text())}},
                       .arguments = {"large.cfg", "out.ox"},
                       .out = large_option_text_messages(),
                       .changes = {{"out.ox", file(large_option_text_as_binary())}}};
    }}),
    case_name);

// What the run says comes before a result written to standard output, and
// the warning of the header test before the report of a destination that
// cannot be opened.
INSTANTIATE_TEST_SUITE_P(
    Order, EndToEnd,
    ::testing::Values(
        RunCase{.name = "warnings_come_before_the_binary_file",
                .before = {{"settings.txt", file("-E -ml\r\n")}},
                .arguments = {"settings.txt", "/dev/stdout"},
                .out = "-E is an invalid option\n" +
                       testing::written_file_with({testing::number_change(8, 4)})},
        RunCase{.name = "more_than_64_KiB_of_text_after_the_version_warning",
                .before = {{"odd.bin", file(testing::many_lines(5000, binary_header(0x05, 0x01)).binary)}},
                .arguments = {"odd.bin", "/dev/stdout"},
                .out = "Suspicious version\n" + testing::many_lines(5000).text},
        // The header test comes before the destination is opened.
        RunCase{.name = "version_warning_before_a_directory_is_refused",
                .before = {{"odd.bin", file(odd_version_file())}, {"folder", directory()}},
                .arguments = {"odd.bin", "folder"},
                .out = "Suspicious version\n",
                .err = fopen_report(EISDIR),
                .status = 3},
        RunCase{.name = "version_warning_before_an_empty_name_is_refused",
                .before = {{"odd.bin", file(odd_version_file())}},
                .arguments = {"odd.bin", ""},
                .out = "Suspicious version\n",
                .err = fopen_report(ENOENT),
                .status = 3},
        // A pipe is not read for a name that can never be written: its
        // writer may never write.
        RunCase{.name = "pipe_source_unread_for_a_directory",
                .before = {{"folder", directory()}},
                .arguments = {"/dev/stdin", "folder"},
                .stdin_bytes = odd_version_file(),
                .err = fopen_report(EISDIR),
                .status = 3}),
    case_name);

// Takes the FIFO helpers from FifoTest and a SourceCase as parameter: the bytes to send, and the
// output, status and converted file they should lead to.
class FifoSource : public FifoTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(FifoSource, IsReadToItsEnd) {
    const SourceCase& source_case = GetParam();
    const DirectoryListing before{{"pipe", fifo()}, {"out", file("old\n")}};
    make(before);
    // The program has to be running before the writer is opened, since each end of a FIFO normally
    // waits for the other to be opened.
    RunningProgram program(root(), {"pipe", "out"});
    {
        // The writer lives only in this block. Its close at the closing brace is what the program
        // sees as the end of the source; if it were still open at wait(), the program would go on
        // waiting for more bytes and neither side would finish.
        const FileDescriptor writer = writer_once_read("pipe");
        ASSERT_TRUE(writer) << std::strerror(errno);
        write_all(writer, source_case.source);
    }
    const ProgramResult result = program.wait();
    EXPECT_EQ(result.out, std::string(kBanner) + source_case.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, source_case.status);
    // Only a run with status 0 may replace "out"; after a failure the list of changes is empty and
    // the file must still read "old".
    const DirectoryListing changes =
        source_case.status == 0 ? DirectoryListing{{"out", file(source_case.converted)}}
                              : DirectoryListing{};
    // The changes take the place of entries with the same name: a good run gives the untouched
    // pipe plus "out" with the converted bytes, and a file beyond these two fails the comparison.
    EXPECT_EQ(files(), before + changes);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FifoSource, ::testing::ValuesIn(fifo_cases()), case_name);

// The banner is out before the run waits for a writer of its FIFO source.
TEST_F(FifoTest, BannerComesBeforeTheWaitForTheSource) {
    make({{"pipe", fifo()}});
    RunningProgram program(root(), {"pipe", "out.ox"});
    // Nobody has opened the FIFO for writing yet, so the program cannot have got past its source.
    // Opening the writer before this check would prove nothing about the order, because the banner
    // could then come at any time.
    EXPECT_EQ(program.output_of_size(kBanner.size()), kBanner);
    FileDescriptor writer = writer_once_read("pipe");
    ASSERT_TRUE(writer) << std::strerror(errno);
    write_all(writer, kOptionText);
    writer.reset();  // the end of the source
    const ProgramResult result = program.wait();
    // The output is the banner alone: the part already read above counts in the result too, and
    // the conversion adds no message.
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(files().at("out.ox").data, option_text_as_binary());
}

// One standard stream that is closed for the run and also named as its destination.
struct ClosedStream {
    int fd;
    const char* name;  // its name as a destination
};

// GoogleTest finds this function through the type's namespace and uses it to show the parameter in
// its messages, so it has to stay in the namespace of ClosedStream.
void PrintTo(const ClosedStream& stream, std::ostream* os) { *os << stream.name; }

class StandardStreams : public testing::ProgramTest,
                        public ::testing::WithParamInterface<ClosedStream> {};

// A closed standard stream is /dev/null for the run: the source does not take
// its descriptor, so its name is no other file, and writing there converts
// into nothing.
TEST_P(StandardStreams, ClosedOneTakesNoFile) {
    const ClosedStream& stream = GetParam();
    make({{"settings.txt", file(kText)}});
    // The stream closed is the very one named as destination. If its number stayed free, open
    // would hand out the lowest one: with 0 closed, settings.txt could become descriptor 0, and
    // /dev/stdin would then mean the source itself.
    const ProgramResult result =
        run({"settings.txt", stream.name}, {}, {.closed_descriptors = {stream.fd}});
    // With standard output closed the banner is lost as well, so nothing arrives; in the other two
    // cases it comes through as usual.
    EXPECT_EQ(result.out, stream.fd == STDOUT_FILENO ? "" : std::string(kBanner));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    // The conversion succeeds, yet the directory holds just the unchanged source: no file appears
    // under a default name either.
    EXPECT_EQ(files(), DirectoryListing({{"settings.txt", file(kText)}}));
}

// Adding 5 skips "/dev/", so "/dev/stdin" gives the test name "stdin"; GoogleTest does not accept
// slashes in a test name.
INSTANTIATE_TEST_SUITE_P(EndToEnd, StandardStreams,
                         ::testing::Values(ClosedStream{STDIN_FILENO, "/dev/stdin"},
                                           ClosedStream{STDOUT_FILENO, "/dev/stdout"},
                                           ClosedStream{STDERR_FILENO, "/dev/stderr"}),
                         [](const auto& info) { return std::string(info.param.name + 5); });

// A large option file that is a regular file is converted in pieces by
// worker threads; a small one in the run's own thread. The threads show as
// the calls that start them.
class InPieces : public StraceTest {
protected:
    static int usable_processors() {
        cpu_set_t processors;
        return sched_getaffinity(0, sizeof processors, &processors) == 0 ? CPU_COUNT(&processors) : 1;
    }
};

TEST_F(InPieces, OnlyAFileOfSeveralMegabytesStartsWorkers) {
    if (usable_processors() < 2)
        GTEST_SKIP() << "one usable processor: every file is converted in one pass";
    make({{"large.cfg", file(large_option_text())}, {"small.cfg", file(kText)}});
    const auto [large, large_trace] = run_traced("clone,clone3", {"large.cfg", "large.ox"});
    if (strace_refused(large))
        GTEST_SKIP() << "strace cannot trace here: " << large.err;
    EXPECT_EQ(large.exit_status, 0) << large.err;
    EXPECT_EQ(large.out, std::string(kBanner) + large_option_text_messages());
    EXPECT_EQ(files().at("large.ox").data, large_option_text_as_binary());
    EXPECT_THAT(large_trace, ::testing::HasSubstr("clone")) << "no worker was started";

    const auto [small, small_trace] = run_traced("clone,clone3", {"small.cfg", "small.ox"});
    EXPECT_EQ(small.exit_status, 0) << small.err;
    EXPECT_EQ(files().at("small.ox").data, option_text_as_binary());
    EXPECT_THAT(small_trace, ::testing::Not(::testing::HasSubstr("clone"))) << small_trace;
}

// 5.5 MB of options that draw nothing, but for a finding on the first line,
// two on a line in a later piece and one on the last line.
std::string sparsely_warned_text() {
    std::string text = "-wxyz\r\n";
    for (int line = 0; line < 500000; ++line) {
        text += "-ml -wamp\r\n";
        if (line == 120000)
            text += "-mx ml\r\n";
    }
    return text + "-f88\n";
}

// What the check of large.cfg read from a pipe, in one pass, writes on
// standard error, and its status, with each line naming the file large.cfg
// (a line names the file as given: "-" for standard input).
std::string checked_in_one_pass_in(const std::string& directory) {
    std::istringstream lines(testing::shell_output(directory, "cat large.cfg | optswap --check -; echo $?"));
    std::string named;
    for (std::string line; std::getline(lines, line);)
        named += (line.starts_with("-:") ? "large.cfg" + line.substr(1) : line) + "\n";
    return named;
}

// Where two texts of many lines first differ, as that line of each (a
// report of the whole texts would be too large to read); empty where they
// are the same.
std::string first_differing_line(const std::string& a, const std::string& b) {
    std::istringstream in_a(a), in_b(b);
    std::string line_a, line_b;
    for (std::size_t number = 1;; ++number) {
        const bool more_a = static_cast<bool>(std::getline(in_a, line_a));
        const bool more_b = static_cast<bool>(std::getline(in_b, line_b));
        if (!more_a && !more_b)
            return a == b ? "" : "the same lines, but for the end of the last";
        if (more_a != more_b || line_a != line_b)
            return "line " + std::to_string(number) + ": \"" + (more_a ? line_a : "") + "\" against \"" +
                   (more_b ? line_b : "") + "\"";
    }
}

// The scripting form judges a large file in pieces too, with the findings
// of one pass: those of the same bytes read from a pipe, in one pass.
TEST_F(InPieces, ChecksALargeFileWithTheFindingsOfOnePass) {
    if (usable_processors() < 2)
        GTEST_SKIP() << "one usable processor: every file is converted in one pass";
    make({{"large.cfg", file(sparsely_warned_text())}});
    const auto [in_pieces, trace] = run_traced("clone,clone3", {"--check", "large.cfg"});
    if (strace_refused(in_pieces))
        GTEST_SKIP() << "strace cannot trace here: " << in_pieces.err;
    EXPECT_THAT(trace, ::testing::HasSubstr("clone")) << "no worker was started";
    EXPECT_EQ(in_pieces.exit_status, 1);
    EXPECT_EQ(in_pieces.err,
              "large.cfg:1:1: warning: unknown -w switch \"xyz\"\n"
              "large.cfg:120003:1: warning: -mx changes nothing: no value of -m is \"x\"\n"
              "large.cfg:120003:5: warning: \"ml\" is not an option: options start with \"-\"\n"
              "large.cfg:500003:1: warning: \"8\" is ignored after -f8\n");
    EXPECT_EQ(checked_in_one_pass_in(root()), in_pieces.err + "1\n");
}

// Findings in every range of a file that is converted in pieces, two on
// each line of its first half and one on every tenth line of the rest: the
// ranges of the second half are walked sooner, and their lines still come
// in their turn.
TEST_F(InPieces, ChecksAFileWithFindingsInEveryRangeInTheirOrder) {
    if (usable_processors() < 2)
        GTEST_SKIP() << "one usable processor: every file is converted in one pass";
    std::string text;
    for (int line = 0; line < 200000; ++line)
        text += "-mx -f88\r\n";
    for (int line = 0; line < 250000; ++line)
        text += line % 10 == 9 ? "-mx\r\n" : "-ml -wamp\r\n";
    make({{"large.cfg", file(text)}});
    const ProgramResult in_pieces = run({"--check", "large.cfg"});
    EXPECT_EQ(in_pieces.exit_status, 1);
    EXPECT_EQ(std::count(in_pieces.err.begin(), in_pieces.err.end(), '\n'), 425000);
    EXPECT_TRUE(in_pieces.err.starts_with("large.cfg:1:1: warning: -mx changes nothing: no value of -m is \"x\"\n"
                                          "large.cfg:1:5: warning: \"8\" is ignored after -f8\n"));
    EXPECT_TRUE(in_pieces.err.ends_with("large.cfg:450000:1: warning: -mx changes nothing: no value of -m is \"x\"\n"));
    EXPECT_EQ(first_differing_line(checked_in_one_pass_in(root()), in_pieces.err + "1\n"), "");
}

class MemoryLimit : public MemoryLimitTest {};

// Under a memory limit the pieces give way to one pass: the same file.
TEST_F(MemoryLimit, LargeOptionFileUnderAMemoryLimit) {
    // Made once for all the limits. From the second round on, out.ox is already there and the run
    // replaces it.
    make({{"large.cfg", file(testing::large_option_text())}});
    // The shift by 20 turns mebibytes into bytes: 16 becomes 16777216. The source alone takes
    // about five of them, so the smallest limit leaves little room for holding several copies at
    // once.
    for (const rlim_t megabytes : {16, 24, 48}) {
        SCOPED_TRACE(megabytes);
        const ProgramResult result =
            run({"large.cfg", "out.ox"}, {}, {.address_space_limit = megabytes << 20});
        // Zero means that no signal ended the run. It is checked before the exit status, which
        // says something only about a program that ended by itself.
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_status, 0);
        // The messages must also be complete and in the usual order, whatever way of converting
        // the limit leads to.
        EXPECT_EQ(result.out, std::string(kBanner) + testing::large_option_text_messages());
        EXPECT_EQ(files().at("out.ox").data, testing::large_option_text_as_binary());
    }
}

// The close of a destination written directly, failing as a close does
// that reports a write the system could not finish: the descriptor is
// closed all the same.
int failing_close(int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
}

// What was written on the descriptor, from its start.
std::string contents_of(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    lseek(fd, 0, SEEK_SET);
    while ((count = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(count));
    return bytes;
}

// Standard output and standard error of this process in files of their
// own while it lives.
class CapturedStandardStreams {
public:
    CapturedStandardStreams() {
        std::fflush(nullptr);
        for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
            saved_[stream - 1] = dup(stream);
            captured_[stream - 1] = std::tmpfile();
            dup2(fileno(captured_[stream - 1]), stream);
        }
    }
    ~CapturedStandardStreams() {
        for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
            dup2(saved_[stream - 1], stream);
            ::close(saved_[stream - 1]);
            std::fclose(captured_[stream - 1]);
        }
    }
    CapturedStandardStreams(const CapturedStandardStreams&) = delete;
    CapturedStandardStreams& operator=(const CapturedStandardStreams&) = delete;

    std::string out() const { return contents_of(fileno(captured_[0])); }
    std::string err() const { return contents_of(fileno(captured_[1])); }

private:
    int saved_[2];
    std::FILE* captured_[2];
};

class FailedClose : public testing::ProgramTest {
protected:
    // Runs optswap settings.txt destination in this process, with the close
    // of a destination written directly failing.
    ProgramResult run_with_failing_close(const std::string& destination) const {
        const std::string source = path("settings.txt");
        const char* const arguments[] = {"optswap", source.c_str(), destination.c_str(), nullptr};
        ProgramResult result;
        const CapturedStandardStreams captured;
        result.exit_status = run_optswap(3, arguments, DestinationCalls{.close_direct = failing_close});
        result.out = captured.out();
        result.err = captured.err();
        return result;
    }
};

// A device and an inherited descriptor are written directly, so the close is
// the last step of the commit: when it fails, nothing says the bytes
// arrived, and the run fails as a write does.
TEST_F(FailedClose, OfADestinationWrittenDirectlyIsAFailedWrite) {
    make({{"settings.txt", file(kText)}, {"inherited.ox", file("")}});
    const FileDescriptor inherited(open(path("inherited.ox").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(inherited) << std::strerror(errno);
    for (const std::string& destination :
         {std::string("/dev/null"), "/dev/fd/" + std::to_string(inherited.get())}) {
        SCOPED_TRACE(destination);
        const ProgramResult result = run_with_failing_close(destination);
        EXPECT_EQ(result.out, std::string(kBanner) + std::string(kWriteError));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, 255);
    }
    // Written directly, the bytes are there before the close.
    EXPECT_EQ(files(), (DirectoryListing{{"settings.txt", file(kText)},
                                         {"inherited.ox", file(option_text_as_binary())}}));
}

}  // namespace
}  // namespace optswap
