// The scripting form end to end: which command lines are in it and which
// stay classic, each option, each exit status, the usage errors, standard
// input and output through pipes, a destination that --strict leaves as it
// was, a FIFO that it gives nothing, lines on standard error that are JSON
// objects, and the bytes of a line written as \xHH; each checked by its
// output, exit status and exactly the files left behind.
#include "program_fixtures.hpp"
#include "support/program_run.hpp"
#include "support/run_samples.hpp"
#include "support/transcript.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace optswap {
namespace {

using namespace testing;

// An option file with one warning, which the classic form prints as
// "-E is an invalid option", and what it converts to.
const std::string kWarnedText = "-E -ml\r\n";
// One change from the initial file is expected, although kWarnedText holds two options: -E is told
// as invalid and adds nothing, and the run goes on to -ml. FifoSourceIsReadOnce expects the same
// change again, next to the one that its longer text adds.
std::string warned_text_as_binary() { return written_file_with({number_change(8, 4)}); }

// The line of that warning for a source of that name.
std::string invalid_e_line(std::string_view file) {
    // The place is fixed at 1:1, so this fits only a source whose first bytes are -E, as in
    // kWarnedText. The name is put in as given: a name with bytes that the program escapes must be
    // passed already escaped, as the case the_name_of_the_file does with "a\\x01\\xFF.cfg".
    return std::string(file) + ":1:1: warning: -E is an invalid option\n";
}

// The error is an errno value such as ENOENT. Its text is taken from strerror rather than written
// out, so the expectation follows the wording of the system the tests run on.
std::string cannot_open_line(std::string_view file, int error) {
    return std::string(file) + ": error: cannot open: " + std::strerror(error) + "\n";
}

// The second line of a usage error in the plain format. The JSON case a_usage_error expects the
// same text from "usage:" on, but as the message of an object whose severity is "note".
const std::string kUsageNote =
    "optswap: note: usage: optswap [OPTION]... [--] SrcFile [DstFile]\n";

// Gives both lines that a usage error prints: for "no SrcFile" they are "optswap: error: no
// SrcFile" and then the usage note. Since the cases compare the whole of standard error, a reason
// that is followed by a second complaint would fail.
std::string usage_error_lines(std::string_view reason) {
    return "optswap: error: " + std::string(reason) + "\n" + kUsageNote;
}

// run_case in the scripting form: no banner before its output.
RunCase scripting(RunCase run_case) {
    // The case came in by value, so only this copy changes, and it can be built in place from
    // designated initializers. A case in the tables that is not wrapped in this function keeps the
    // default banner, and that is what marks it as classic.
    run_case.banner = false;
    return run_case;
}

// Adds nothing to RunCaseTest but a suite name of its own. The tables below are all instantiated
// on that name, so each row runs through the single test body that follows, and a new row needs no
// new code.
class ScriptingForm : public RunCaseTest {};

// A row states what differs from a quiet, successful run: what it leaves out, such as .err or
// .status, is expected at its default. A row without .changes therefore expects the directory to
// be just as .before made it, which is how the refusals are tested.
TEST_P(ScriptingForm, PrintsExitsAndLeavesExactlyTheseFiles) { check(GetParam().made()); }

// The form is seen in the banner: only the classic form shows it.
INSTANTIATE_TEST_SUITE_P(
    Forms, ScriptingForm,
    ::testing::Values(
        RunCase{.name = "a_file_named_dash_is_reached_as_dot_slash_dash",
                .before = {{"-", file(kText)}},
                .arguments = {"./-"},
                .changes = {{"OXCONFIG.OX", file(option_text_as_binary())}}},
        RunCase{.name = "a_file_named_check_is_reached_as_dot_slash_check",
                .before = {{"--check", file(kText)}},
                .arguments = {"./--check"},
                .changes = {{"OXCONFIG.OX", file(option_text_as_binary())}}},
        RunCase{.name = "check_after_a_file_names_the_destination",
                .before = {{"settings.txt", file(kText)}},
                .arguments = {"settings.txt", "--check"},
                .changes = {{"--check", file(option_text_as_binary())}}},
        RunCase{.name = "the_classic_form_keeps_its_messages",
                .before = {{"warned.cfg", file(kWarnedText)}},
                .arguments = {"warned.cfg", "out.ox"},
                .out = "-E is an invalid option\n",
                .changes = {{"out.ox", file(warned_text_as_binary())}}},
        scripting({.name = "after_the_end_of_options_a_file_named_check",
                   .before = {{"--check", file(kWarnedText)}},
                   .arguments = {"--", "--check"},
                   .err = invalid_e_line("--check"),
                   .changes = {{"OXCONFIG.OX", file(warned_text_as_binary())}}}),
        scripting({.name = "after_the_end_of_options_dash_is_still_a_stream",
                   .arguments = {"--", "-"},
                   .stdin_bytes = kText,
                   .out = option_text_as_binary()}),
        scripting({.name = "dash_as_the_source",
                   .arguments = {"-", "out.ox"},
                   .stdin_bytes = kWarnedText,
                   .err = invalid_e_line("-"),
                   .changes = {{"out.ox", file(warned_text_as_binary())}}}),
        scripting({.name = "dash_as_the_destination",
                   .before = {{"config.ox", file(binary_source())}},
                   .arguments = {"config.ox", "-"},
                   .out = std::string(kBinaryAsText)}),
        scripting({.name = "dash_alone_writes_standard_output",
                   .arguments = {"-"},
                   .stdin_bytes = binary_source(),
                   .out = std::string(kBinaryAsText)}),
        scripting({.name = "a_long_option_first",
                   .before = {{"settings.txt", file(kText)}},
                   .arguments = {"--strict", "settings.txt"},
                   .changes = {{"OXCONFIG.OX", file(option_text_as_binary())}}}),
        scripting({.name = "help_with_dash_is_an_unknown_option",
                   .arguments = {"--help", "-"},
                   .err = usage_error_lines("unknown option \"--help\""),
                   .status = 255})),
    case_name);

// No row here lists changes, so --check has to leave the directory alone in both directions of
// conversion. The status is 0 without a warning and 1 with one. The last row puts a file at
// OXCONFIG.OX, where a plain run on that source would write, and expects its bytes and its mode
// 0640 to stay.
INSTANTIATE_TEST_SUITE_P(
    Check, ScriptingForm,
    ::testing::Values(
        scripting({.name = "an_option_file_without_a_warning",
                   .before = {{"settings.txt", file(kText)}},
                   .arguments = {"--check", "settings.txt"}}),
        scripting({.name = "an_option_file_with_a_warning",
                   .before = {{"warned.cfg", file(kWarnedText)}},
                   .arguments = {"--check", "warned.cfg"},
                   .err = invalid_e_line("warned.cfg"),
                   .status = 1}),
        scripting({.name = "a_binary_file_without_a_warning",
                   .before = {{"config.ox", file(binary_source())}},
                   .arguments = {"--check", "config.ox"}}),
        scripting({.name = "a_binary_file_with_a_warning",
                   .before = {{"odd.ox", file(odd_version_file())}},
                   .arguments = {"--check", "odd.ox"},
                   .err = "odd.ox: warning: offset 0: Suspicious version\n",
                   .status = 1}),
        scripting({.name = "standard_input",
                   .arguments = {"--check", "-"},
                   .stdin_bytes = kWarnedText,
                   .err = invalid_e_line("-"),
                   .status = 1}),
        scripting({.name = "keeps_an_existing_default_name_as_it_was",
                   .before = {{"warned.cfg", file(kWarnedText)}, {"OXCONFIG.OX", file("old\n", 0640)}},
                   .arguments = {"--check", "warned.cfg"},
                   .err = invalid_e_line("warned.cfg"),
                   .status = 1})),
    case_name);

// With a warning the status is 1 and neither a named destination, a default one nor standard
// output gets a byte; without one the result is written, and an existing out.ox keeps its mode
// 0640. The rows also cover both default names: OXCONFIG.OX for an option file and DAZOVI.CFG for
// a binary one. The row with 5000 lines checks that a large result still arrives whole on standard
// output.
INSTANTIATE_TEST_SUITE_P(
    Strict, ScriptingForm,
    ::testing::Values(
        scripting({.name = "without_a_warning_converts",
                   .before = {{"settings.txt", file(kText)}, {"out.ox", file("old\n", 0640)}},
                   .arguments = {"--strict", "settings.txt", "out.ox"},
                   .changes = {{"out.ox", file(option_text_as_binary(), 0640)}}}),
        scripting({.name = "with_a_warning_leaves_the_destination_as_it_was",
                   .before = {{"warned.cfg", file(kWarnedText)}, {"out.ox", file("precious\n", 0640)}},
                   .arguments = {"--strict", "warned.cfg", "out.ox"},
                   .err = invalid_e_line("warned.cfg"),
                   .status = 1}),
        scripting({.name = "with_a_warning_makes_no_default_file",
                   .before = {{"warned.cfg", file(kWarnedText)}},
                   .arguments = {"--strict", "warned.cfg"},
                   .err = invalid_e_line("warned.cfg"),
                   .status = 1}),
        scripting({.name = "with_a_warning_in_a_binary_file",
                   .before = {{"odd.ox", file(odd_version_file())}, {"DAZOVI.CFG", file("old\r\n", 0600)}},
                   .arguments = {"--strict", "odd.ox"},
                   .err = "odd.ox: warning: offset 0: Suspicious version\n",
                   .status = 1}),
        scripting({.name = "with_a_warning_writes_nothing_on_standard_output",
                   .arguments = {"--strict", "-"},
                   .stdin_bytes = kWarnedText,
                   .err = invalid_e_line("-"),
                   .status = 1}),
        scripting({.name = "without_a_warning_writes_standard_output",
                   .arguments = {"--strict", "-"},
                   .stdin_bytes = kText,
                   .out = option_text_as_binary()}),
        scripting({.name = "of_more_than_is_held_in_memory",
                   .before = {{"many.ox", file(many_lines(5000).binary)}},
                   .arguments = {"--strict", "many.ox", "-"},
                   .out = many_lines(5000).text}),
        scripting({.name = "and_check_write_nothing",
                   .before = {{"settings.txt", file(kText)}},
                   .arguments = {"--strict", "--check", "settings.txt"}})),
    case_name);

// Without --check or --strict a warning changes no status.
INSTANTIATE_TEST_SUITE_P(
    Warnings, ScriptingForm,
    ::testing::Values(
        scripting({.name = "are_told_and_the_result_is_kept",
                   .before = {{"warned.cfg", file(kWarnedText)}},
                   .arguments = {"--", "warned.cfg", "out.ox"},
                   .err = invalid_e_line("warned.cfg"),
                   .changes = {{"out.ox", file(warned_text_as_binary())}}}),
        scripting({.name = "of_a_binary_file",
                   .before = {{"odd.ox", file(odd_version_file())}},
                   .arguments = {"--", "odd.ox", "out.cfg"},
                   .err = "odd.ox: warning: offset 0: Suspicious version\n",
                   .changes = {{"out.cfg", file("")}}})),
    case_name);

// --to does not choose a format: the content of the source decides which way it converts, and the
// option only states which way is expected. A mismatch gives status 1 and leaves an existing
// out.ox with its old bytes. For odd.ox the warning at offset 0 is printed before the refusal, so
// findings made up to then are not lost.
INSTANTIATE_TEST_SUITE_P(
    To, ScriptingForm,
    ::testing::Values(
        scripting({.name = "binary_from_an_option_file",
                   .before = {{"settings.txt", file(kText)}},
                   .arguments = {"--to=binary", "settings.txt", "out.ox"},
                   .changes = {{"out.ox", file(option_text_as_binary())}}}),
        scripting({.name = "binary_refuses_a_binary_file",
                   .before = {{"config.ox", file(binary_source())}, {"out.ox", file("old\n")}},
                   .arguments = {"--to=binary", "config.ox", "out.ox"},
                   .err = "config.ox: error: the source converts to options, not to binary\n",
                   .status = 1}),
        scripting({.name = "options_from_a_binary_file",
                   .before = {{"config.ox", file(binary_source())}},
                   .arguments = {"--to=options", "config.ox"},
                   .changes = {{"DAZOVI.CFG", file(std::string(kBinaryAsText))}}}),
        scripting({.name = "options_refuses_an_option_file",
                   .before = {{"settings.txt", file(kText)}},
                   .arguments = {"--to=options", "settings.txt"},
                   .err = "settings.txt: error: the source converts to binary, not to options\n",
                   .status = 1}),
        scripting({.name = "options_refuses_an_option_file_after_its_findings_so_far",
                   .before = {{"odd.ox", file(odd_version_file())}},
                   .arguments = {"--to=binary", "odd.ox"},
                   .err = "odd.ox: warning: offset 0: Suspicious version\n"
                          "odd.ox: error: the source converts to options, not to binary\n",
                   .status = 1}),
        scripting({.name = "with_check",
                   .before = {{"config.ox", file(binary_source())}},
                   .arguments = {"--check", "--to=binary", "config.ox"},
                   .err = "config.ox: error: the source converts to options, not to binary\n",
                   .status = 1})),
    case_name);

// What git's textconv runs: the destination first, the source appended.
INSTANTIATE_TEST_SUITE_P(
    Output, ScriptingForm,
    ::testing::Values(
        scripting({.name = "standard_output",
                   .before = {{"config.ox", file(binary_source())}},
                   .arguments = {"--output=-", "config.ox"},
                   .out = std::string(kBinaryAsText)}),
        scripting({.name = "a_file",
                   .before = {{"config.ox", file(binary_source())}},
                   .arguments = {"--output=lines.cfg", "config.ox"},
                   .changes = {{"lines.cfg", file(std::string(kBinaryAsText))}}}),
        scripting({.name = "a_file_from_standard_input",
                   .arguments = {"--output=out.ox", "-"},
                   .stdin_bytes = kText,
                   .changes = {{"out.ox", file(option_text_as_binary())}}}),
        scripting({.name = "a_file_named_dash_through_dot_slash",
                   .before = {{"config.ox", file(binary_source())}},
                   .arguments = {"--output=./-", "config.ox"},
                   .changes = {{"-", file(std::string(kBinaryAsText))}}})),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Json, ScriptingForm,
    ::testing::Values(
        scripting({.name = "a_warning",
                   .before = {{"warned.cfg", file(kWarnedText)}},
                   .arguments = {"--diagnostics=json", "--check", "warned.cfg"},
                   .err = R"({"file":"warned.cfg","line":1,"column":1,"offset":0,"severity":"warning",)"
                          R"("code":"invalid-option","message":"-E is an invalid option"})"
                          "\n",
                   .status = 1}),
        scripting({.name = "a_file_that_cannot_be_opened",
                   .arguments = {"--diagnostics=json", "--check", "missing.cfg"},
                   .err = R"({"file":"missing.cfg","line":0,"column":0,"offset":0,"severity":"error",)"
                          R"("code":"open-failed","message":"cannot open: )" +
                          std::string(std::strerror(ENOENT)) + "\"}\n",
                   .status = 3}),
        scripting({.name = "a_usage_error",
                   .arguments = {"--diagnostics=json", "--chek", "a.cfg"},
                   .err = R"({"file":"","line":0,"column":0,"offset":0,"severity":"error",)"
                          R"("code":"usage","message":"unknown option \"--chek\""})"
                          "\n"
                          R"({"file":"","line":0,"column":0,"offset":0,"severity":"note",)"
                          R"("code":"usage","message":"usage: optswap [OPTION]... [--] SrcFile [DstFile]"})"
                          "\n",
                   .status = 255})),
    case_name);

// 0 converted (above), 1 refused (above), 255 failed, 3 a file that cannot
// be opened or a destination that is the source.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ScriptingForm,
    ::testing::Values(
        scripting({.name = "missing_source",
                   .before = {{"out.ox", file("precious\n")}},
                   .arguments = {"--", "missing.cfg", "out.ox"},
                   .err = cannot_open_line("missing.cfg", ENOENT),
                   .status = 3}),
        scripting({.name = "destination_in_a_missing_folder",
                   .before = {{"settings.txt", file(kText)}},
                   .arguments = {"--strict", "settings.txt", "out/x.ox"},
                   .err = cannot_open_line("out/x.ox", ENOENT),
                   .status = 3}),
        scripting({.name = "destination_is_a_folder",
                   .before = {{"settings.txt", file(kText)}, {"folder", directory()}},
                   .arguments = {"--output=folder", "settings.txt"},
                   .err = cannot_open_line("folder", EISDIR),
                   .status = 3}),
        scripting({.name = "findings_come_before_the_destination_that_cannot_be_opened",
                   .before = {{"odd.ox", file(odd_version_file())}, {"folder", directory()}},
                   .arguments = {"--", "odd.ox", "folder"},
                   .err = "odd.ox: warning: offset 0: Suspicious version\n" + cannot_open_line("folder", EISDIR),
                   .status = 3}),
        scripting({.name = "source_and_destination_the_same",
                   .before = {{"settings.txt", file(kText)}},
                   .arguments = {"--", "settings.txt", "./settings.txt"},
                   .err = "./settings.txt: error: source and destination are the same file\n",
                   .status = 3}),
        scripting({.name = "an_option_file_named_as_its_default_destination",
                   .before = {{"OXCONFIG.OX", file(kText)}},
                   .arguments = {"--", "OXCONFIG.OX"},
                   .err = "OXCONFIG.OX: error: source and destination are the same file\n",
                   .status = 3}),
        // A failed write is told of the destination, with or without --strict.
        scripting({.name = "a_device_that_takes_no_bytes",
                   .before = {{"config.ox", file(binary_source())}},
                   .arguments = {"--output=/dev/full", "config.ox"},
                   .err = "/dev/full: error: Error writing on destination file\n",
                   .status = 255}),
        scripting({.name = "a_device_that_takes_no_bytes_under_strict",
                   .before = {{"settings.txt", file(kText)}},
                   .arguments = {"--strict", "settings.txt", "/dev/full"},
                   .err = "/dev/full: error: Error writing on destination file\n",
                   .status = 255}),
        scripting({.name = "a_folder_as_the_source",
                   .before = {{"folder", directory()}},
                   .arguments = {"--check", "folder"},
                   .err = "folder: error: cannot read: " + std::string(std::strerror(EISDIR)) + "\n",
                   .status = 255}),
        with_enforced_permissions(scripting({.name = "a_source_that_may_not_be_read",
                   .before = {{"secret.cfg", file(kText, 0200)}},
                   .arguments = {"--check", "secret.cfg"},
                   .err = cannot_open_line("secret.cfg", EACCES),
                   .status = 3}))),
    case_name);

// Each row ends with 255, prints one reason and the usage note, and leaves no new file, so neither
// a.ox nor b.ox may appear. Options must be spelled in full: --out=x is not taken for --output,
// and the message quotes the whole argument with its value. Giving --to twice is an error even
// when both values agree.
INSTANTIATE_TEST_SUITE_P(
    UsageErrors, ScriptingForm,
    ::testing::Values(
        scripting({.name = "unknown_option",
                   .before = {{"settings.txt", file(kText)}},
                   .arguments = {"--chek", "settings.txt"},
                   .err = usage_error_lines("unknown option \"--chek\""),
                   .status = 255}),
        scripting({.name = "abbreviated_option",
                   .before = {{"settings.txt", file(kText)}},
                   .arguments = {"--out=x", "settings.txt"},
                   .err = usage_error_lines("unknown option \"--out=x\""),
                   .status = 255}),
        scripting({.name = "no_source",
                   .arguments = {"--strict"},
                   .err = usage_error_lines("no SrcFile"),
                   .status = 255}),
        scripting({.name = "three_names",
                   .before = {{"settings.txt", file(kText)}},
                   .arguments = {"-", "a", "b"},
                   .err = usage_error_lines("more names than SrcFile and DstFile"),
                   .status = 255}),
        scripting({.name = "check_with_a_destination",
                   .before = {{"settings.txt", file(kText)}},
                   .arguments = {"--check", "settings.txt", "out.ox"},
                   .err = usage_error_lines("--check writes nothing: no DstFile or --output with it"),
                   .status = 255}),
        scripting({.name = "output_with_a_destination",
                   .before = {{"settings.txt", file(kText)}},
                   .arguments = {"--output=a.ox", "settings.txt", "b.ox"},
                   .err = usage_error_lines("both --output and DstFile name the destination"),
                   .status = 255}),
        scripting({.name = "an_option_twice",
                   .before = {{"settings.txt", file(kText)}},
                   .arguments = {"--to=binary", "--to=binary", "settings.txt"},
                   .err = usage_error_lines("--to given twice"),
                   .status = 255})),
    case_name);

// Bytes below 0x20, 0x7F and what is not UTF-8 are written \xHH, in the
// messages and in the names of files; other characters stay.
INSTANTIATE_TEST_SUITE_P(
    Escapes, ScriptingForm,
    ::testing::Values(
        scripting({.name = "a_dash_before_a_blank",
                   .before = {{"a.cfg", file("- \r\n")}},
                   .arguments = {"--check", "a.cfg"},
                   .err = "a.cfg:1:1: warning: -\\x00 is an invalid option\n",
                   .status = 1}),
        scripting({.name = "a_byte_that_is_no_utf8",
                   .before = {{"a.cfg", file("-\x9B\r\n")}},
                   .arguments = {"--check", "a.cfg"},
                   .err = "a.cfg:1:1: warning: -\\x9B is an invalid option\n",
                   .status = 1}),
        scripting({.name = "a_control_byte",
                   .before = {{"a.cfg", file("-\x7F\r\n")}},
                   .arguments = {"--check", "a.cfg"},
                   .err = "a.cfg:1:1: warning: -\\x7F is an invalid option\n"
                          "a.cfg:1:2: warning: byte 0x7F is not text\n",
                   .status = 1}),
        scripting({.name = "the_name_of_the_file",
                   .before = {{"a\x01\xFF.cfg", file(kWarnedText)}},
                   .arguments = {"--check", "a\x01\xFF.cfg"},
                   .err = invalid_e_line("a\\x01\\xFF.cfg"),
                   .status = 1}),
        scripting({.name = "a_name_in_utf8_stays",
                   .before = {{"caf\xC3\xA9.cfg", file(kWarnedText)}},
                   .arguments = {"--check", "caf\xC3\xA9.cfg"},
                   .err = invalid_e_line("caf\xC3\xA9.cfg"),
                   .status = 1})),
    case_name);

// The places that the library's findings of options give.
INSTANTIATE_TEST_SUITE_P(
    Positions, ScriptingForm,
    ::testing::Values(
        scripting({.name = "an_unknown_switch_on_line_two",
                   .before = {{"p.cfg", file("-ml\n-wamp -wxyz\n")}},
                   .arguments = {"--check", "p.cfg"},
                   .err = "p.cfg:2:7: warning: unknown -w switch \"xyz\"\n",
                   .status = 1}),
        scripting({.name = "lines_end_at_lf_cr_lf_and_a_lone_cr",
                   .before = {{"p.cfg", file("-ml\r\n\r-ml\n -E\r\n")}},
                   .arguments = {"--check", "p.cfg"},
                   .err = "p.cfg:4:2: warning: -E is an invalid option\n",
                   .status = 1}),
        scripting({.name = "the_offset_of_a_cut_record",
                   .before = {{"cut.ox", file(cut_binary_source())}},
                   .arguments = {"--check", "cut.ox"},
                   .err = "cut.ox: error: offset 44: Unexpected end of file on source file\n",
                   .status = 255})),
    case_name);

// For tests that do not fit a row of the tables above: those that match standard error against a
// pattern, feed a FIFO while the program runs, use redirections of a shell, or compare several
// runs with each other.
class ScriptingStreams : public FifoTest {};

// A conversion that fails writes no destination, in whatever place the
// library finds the end of the records.
TEST_F(ScriptingStreams, CutBinaryFileFailsAndLeavesTheDestination) {
    // The destination exists beforehand with known bytes and a mode of its own, so the last
    // comparison notices a file that was emptied, rewritten or made anew with another mode.
    const DirectoryListing before{{"cut.ox", file(cut_binary_source())}, {"out.cfg", file("precious\n", 0640)}};
    make(before);
    // The "--" selects the scripting form without adding --strict. The destination must therefore
    // survive a failed conversion in an ordinary run as well, not only when warnings refuse one.
    const ProgramResult result = run({"--", "cut.ox", "out.cfg"});
    EXPECT_EQ(result.out, "");
    // Any offset is accepted here; the case the_offset_of_a_cut_record pins it to 44. regex_match
    // has to match the whole text, so a further line on standard error would fail.
    EXPECT_TRUE(std::regex_match(result.err,
                                 std::regex("cut\\.ox: error: offset [0-9]+: Unexpected end of file on source file\n")))
        << result.err;
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(files(), before);
}

// Reads all a descriptor gives until its end, or until a descriptor that
// does not wait has no more for now.
std::string read_to_end(const FileDescriptor& fd) {
    std::string bytes;
    char buffer[4096];
    // A count of 0 ends the loop: on a FIFO it means that no writer has it open and that nothing
    // is left in it. Negative counts enter the body and are told apart there.
    for (ssize_t count; (count = read(fd.get(), buffer, sizeof buffer)) != 0;) {
        // A signal interrupted the read before it gave any bytes, so nothing was lost and the same
        // read is tried again.
        if (count < 0 && errno == EINTR)
            continue;
        // Other errors end the reading and keep what has come so far. On a descriptor opened with
        // O_NONBLOCK this is also the way out when the FIFO is empty but a writer still has it
        // open.
        if (count < 0)
            break;
        // The count is above 0 here, so the cast to an unsigned size cannot turn an error into a
        // huge length.
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

// A FIFO as the destination is given nothing at all when --strict refuses,
// and the whole result when it does not.
class StrictFifo : public FifoTest, public ::testing::WithParamInterface<bool> {};

// The parameter says whether the source holds a warning, and so whether --strict refuses. Both
// runs go through the same steps, and each expectation picks its value by that parameter.
TEST_P(StrictFifo, IsWrittenOnlyWhenTheRunSucceeds) {
    const bool warned = GetParam();
    const DirectoryListing before{{"in.cfg", file(warned ? kWarnedText : kText)}, {"pipe", fifo()}};
    make(before);
    // Open already, so the program finds a reader and can write and finish.
    const FileDescriptor reader(open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // Opening a FIFO for reading with O_NONBLOCK returns at once though no writer exists yet;
    // without that flag the test would wait here for a program it has not started. O_CLOEXEC keeps
    // the descriptor out of the program, which thus does not become a reader of its own output.
    ASSERT_TRUE(reader) << std::strerror(errno);
    const ProgramResult result = run({"--strict", "in.cfg", "pipe"});
    // Reading starts only after the program has ended, so the result has to fit in the buffer of
    // the FIFO, or the program would block in its write. With its end closed, the read gives the
    // buffered bytes and then 0, or 0 at once when nothing was written.
    EXPECT_EQ(read_to_end(reader), warned ? "" : option_text_as_binary());
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, warned ? invalid_e_line("in.cfg") : "");
    EXPECT_EQ(result.exit_status, warned ? 1 : 0);
    // The listing holds "pipe" as a FIFO, so this also fails if the program put a regular file in
    // its place instead of writing into it.
    EXPECT_EQ(files(), before);
}

// Bool gives false and then true; the lambda turns them into readable test names in place of
// numbers.
INSTANTIATE_TEST_SUITE_P(EndToEnd, StrictFifo, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "with_a_warning" : "without_a_warning"; });

// A FIFO as the source is read whole before it is converted: the findings
// are placed in it all the same.
TEST_F(ScriptingStreams, FifoSourceIsReadOnce) {
    const DirectoryListing before{{"pipe", fifo()}};
    make(before);
    // Started without waiting for its end: the program cannot finish before this test has written
    // to the pipe and closed it, so a plain run() here would never return.
    RunningProgram program(root(), {"--", "pipe", "-"});
    {
        // The writer lives only in this block. Closing it at the brace gives the program its end
        // of input; if it were still open at program.wait(), the program would go on waiting for
        // more bytes and the test would hang.
        const FileDescriptor writer = writer_once_read("pipe");
        ASSERT_TRUE(writer) << std::strerror(errno);
        // Two texts are sent as one source, so the result must hold the changes of both: (8, 4)
        // from the first and (101, 1) from the second. The warning still has to be placed at 1:1
        // although the source cannot be read a second time.
        write_all(writer, kWarnedText + std::string(kLongOptionText));
    }
    const ProgramResult result = program.wait();
    EXPECT_EQ(result.out, written_file_with({number_change(8, 4), number_change(101, 1)}));
    EXPECT_EQ(result.err, invalid_e_line("pipe"));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(files(), before);
}

// Standard input on a regular file, read from the position the shell left
// it at, and standard output on a regular file.
TEST_F(ScriptingStreams, StandardStreamsOnFilesAreReadAndWrittenFromWhereTheyStand) {
    make({{"in.cfg", file("-Qxx\r\n" + kWarnedText)}, {"warned.cfg", file(kWarnedText)}});
    // Both commands in the braces inherit one open file and share its position, so after dd has
    // read 6 bytes optswap starts at byte 6. The 0 comes from echo: a warning alone changes no
    // status.
    EXPECT_EQ(shell_output(root(),
                           "{ dd bs=6 count=1 of=/dev/null status=none; optswap - out.ox; } <in.cfg; echo $?"),
              invalid_e_line("-") + "0\n");
    EXPECT_EQ(files().at("out.ox").data, warned_text_as_binary());
    // Here the shell opens out2.ox as standard output, and the warning must not end up in it. The
    // redirection covers only optswap, so the status printed by echo still reaches the test.
    EXPECT_EQ(shell_output(root(), "optswap --to=binary - - <warned.cfg >out2.ox; echo $?"),
              invalid_e_line("-") + "0\n");
    EXPECT_EQ(files().at("out2.ox").data, warned_text_as_binary());
}

// Standard output appended to the source is the source itself: refused
// before anything is written.
TEST_F(ScriptingStreams, StandardOutputOnTheSourceIsRefused) {
    // The source must still have its content when the program compares the two files. That is why
    // the command appends with >>: a single > would make the shell empty in.cfg before the program
    // starts.
    make({{"in.cfg", file(kText)}});
    EXPECT_EQ(shell_output(root(), "optswap -- in.cfg - >>in.cfg; echo $?"),
              "-: error: source and destination are the same file\n3\n");
    EXPECT_EQ(files(), (DirectoryListing{{"in.cfg", file(kText)}}));
}

// A note changes no status, not even under --strict: an empty file gives
// the default configuration.
TEST_F(ScriptingStreams, NoteChangesNoStatus) {
    make({{"empty.cfg", file("")}});
    const ProgramResult result = run({"--strict", "empty.cfg", "out.ox"});
    // The wording of the note is left open, but [^\n]+ keeps it to one line and the match covers
    // the whole text, so a warning or an error beside it would fail.
    EXPECT_TRUE(std::regex_match(result.err, std::regex("empty\\.cfg:1:1: note: [^\n]+\n"))) << result.err;
    EXPECT_EQ(result.exit_status, 0);
    // No option was read, so the destination has to equal the initial file without a single
    // change.
    EXPECT_EQ(files(), (DirectoryListing{{"empty.cfg", file("")}, {"out.ox", file(initial_file())}}));
}

// --check gives 1 exactly where --strict refuses, and 0 exactly where
// --strict writes its destination.
TEST_F(ScriptingStreams, CheckFailsExactlyWhereStrictRefuses) {
    // The sources cover both directions of conversion and the different outcomes: text.cfg and
    // config.ox have no warning, warned.cfg and odd.ox have one, and cut.ox fails with 255. A new
    // kind of finding can be covered by adding a file here, since no expected status is written
    // down.
    const DirectoryListing sources{{"text.cfg", file(kText)},           {"warned.cfg", file(kWarnedText)},
                                   {"config.ox", file(binary_source())}, {"odd.ox", file(odd_version_file())},
                                   {"cut.ox", file(cut_binary_source())}, {"dash.cfg", file("- x\r\n")}};
    make(sources);
    for (const auto& [name, entry] : sources) {
        SCOPED_TRACE(name);
        // No destination is passed, because --check with one is a usage error and would give 255
        // for any source.
        const int checked = run({"--check", name}).exit_status;
        const int strict = run({"--strict", name, "out"}).exit_status;
        EXPECT_EQ(checked, strict);
        // The status alone does not show that a refusal wrote nothing, so the file is looked for
        // as well: it must exist after status 0 and be missing after any other.
        EXPECT_EQ(files().contains("out"), strict == 0);
        // Without this, the output of one source would still be there for the next and look like
        // its own. Where the run was refused there is no file, and remove then just returns false.
        std::filesystem::remove(path("out"));
    }
}

// The output of a pipeline: what a script sees.
TEST_F(ScriptingStreams, PipeThroughBothWays) {
    make({{"config.ox", file(binary_source())}, {"lines.cfg", file(std::string(kBinaryAsText))}});
    // Three conversions in a row turn binary into text, back into binary and into text again, so
    // the end can be compared with lines.cfg. Each step has to tell the format from the bytes in
    // the pipe, as there is no file name to go by. cmp prints nothing when both agree, and only
    // then does echo run.
    EXPECT_EQ(shell_output(root(),
                           "cat config.ox | optswap - - | optswap - - | optswap - - | cmp - lines.cfg && echo same"),
              "same\n");
}

// Wherever memory runs out, the run says so in its last line, ends with 255
// and leaves every file as it was, or it gets to its end.
TEST_F(ScriptingStreams, LackOfMemoryIsTheLastLineAndChangesNoFile) {
    const DirectoryListing before{{"settings.txt", file(kText)}, {"warned.cfg", file(kWarnedText)},
                                  {"out.ox", file("precious\n", 0640)}};
    make(before);
    // One command line with the outcome it has when memory suffices. The changes are added to the
    // listing in before, so an empty set means that the files stay as they were. The trace below
    // reads arguments[1], so a run needs at least two arguments.
    struct Run {
        std::vector<std::string> arguments;
        std::string made_err;  // when it gets to its end
        int made_status;
        DirectoryListing made_changes;
    };
    const Run runs[] = {
        {{"--strict", "settings.txt", "out.ox"}, "", 0, {{"out.ox", file(option_text_as_binary(), 0640)}}},
        {{"--strict", "warned.cfg", "out.ox"}, invalid_e_line("warned.cfg"), 1, {}},
        {{"--check", "-"}, invalid_e_line("-"), 1, {}},
    };
    // The warning is optional because memory can run out before or after it is printed, but the
    // error has to be the last line. Its place is the bare program name or a line and column in
    // the source, depending on where the run stood.
    const std::regex out_of_memory(
        "(warned\\.cfg:1:1: warning: -E is an invalid option\n)?"
        "(optswap|settings\\.txt:[0-9]+:[0-9]+|warned\\.cfg:[0-9]+:[0-9]+|-:[0-9]+:[0-9]+): error: Not enough memory\n");
    for (const Run& run_case : runs) {
        // Counts how many allocations succeed before one fails. It starts at 0, where the very
        // first fails, and grows by one each round, so the failure moves through the run step by
        // step until the run gets to its end.
        int granted = 0;
        for (;; ++granted) {
            SCOPED_TRACE(::testing::Message() << run_case.arguments[1] << " after " << granted << " allocations");
            // Ends the test if no round ever matches the expected outcome, which would otherwise
            // keep this loop going for good.
            ASSERT_LT(granted, 1000) << "the run never got to its end";
            // The program takes over this limit from the environment of the test. It is unset
            // right after the run, so that programs started later do not get it.
            setenv("OPTSWAP_ALLOCATIONS_BEFORE_FAILURE", std::to_string(granted).c_str(), 1);
            const ProgramResult result =
                run(run_case.arguments, kWarnedText, {.program = OPTSWAP_FAILING_ALLOCATIONS_PROGRAM});
            unsetenv("OPTSWAP_ALLOCATIONS_BEFORE_FAILURE");
            EXPECT_EQ(result.out, "");
            // Status and messages have to match together: a run that ended for lack of memory can
            // differ in only one of them. The first round that matches closes the loop, after the
            // files were compared with the full result.
            if (result.exit_status == run_case.made_status && result.err == run_case.made_err) {
                EXPECT_EQ(files(), before + run_case.made_changes);
                break;
            }
            EXPECT_TRUE(std::regex_match(result.err, out_of_memory)) << result.err;
            EXPECT_EQ(result.exit_status, 255);
            // An assertion that stops the test, because the next round starts from these same
            // files: once they have changed, the later comparisons would say nothing about their
            // own run.
            ASSERT_EQ(files(), before);
        }
        // The round that got to its end may have replaced out.ox. It is made anew with its old
        // bytes and mode, so the next command line again starts from the listing in before.
        std::filesystem::remove(path("out.ox"));
        make({{"out.ox", file("precious\n", 0640)}});
    }
}

// A flat JSON object of string and integer values, as the lines are.
using JsonObject = std::map<std::string, std::string>;

// Parses one line; nothing where it is no such object. Strings are decoded
// (\" and \\ only: the lines hold no other escape); integers kept as digits.
std::optional<JsonObject> parse_json_line(std::string_view line) {
    JsonObject object;
    std::size_t at = 0;
    // Moves on by one character even when it is the wrong one. That does no harm, since each
    // caller gives up the whole line on a mismatch and does not try something else at the same
    // place.
    const auto expect = [&](char c) { return at < line.size() && line[at++] == c; };
    const auto string = [&]() -> std::optional<std::string> {
        if (!expect('"'))
            return std::nullopt;
        std::string text;
        while (at < line.size() && line[at] != '"') {
            if (line[at] == '\\' && ++at < line.size() && line[at] != '"' && line[at] != '\\')
                return std::nullopt;
            if (static_cast<unsigned char>(line[at]) < 0x20)
                return std::nullopt;
            text += line[at++];
        }
        if (!expect('"'))
            return std::nullopt;
        return text;
    };
    if (!expect('{'))
        return std::nullopt;
    // The body runs before any test for a comma, so at least one pair is required and "{}" is
    // refused. After a comma the loop expects a full pair again, which also refuses a comma just
    // before the closing brace.
    do {
        const std::optional<std::string> key = string();
        if (!key || !expect(':'))
            return std::nullopt;
        std::optional<std::string> value;
        if (at < line.size() && line[at] == '"') {
            value = string();
        } else {
            // Remembers where the digits begin, to tell an empty run of digits from a number. Only
            // digits count, so the minus of -1 leaves no value and the line is refused.
            const std::size_t digits = at;
            while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])))
                ++at;
            // The "#" keeps integers apart from strings in a map that holds only strings: 12
            // becomes "#12", while "12" in quotes stays "12". A string that itself began with #
            // would be taken for an integer by the checks below.
            if (at > digits)
                value = "#" + std::string(line.substr(digits, at - digits));
        }
        // emplace reports false for a key that is already there, so {"a":1,"a":2} is refused
        // instead of quietly keeping the first value.
        if (!value || !object.emplace(*key, *value).second)
            return std::nullopt;
    } while (at < line.size() && line[at] == ',' && ++at);
    // The brace has to be the last character: a blank behind it or a second object on the same
    // line is refused.
    if (!expect('}') || at != line.size())
        return std::nullopt;
    return object;
}

// Checks the parser by itself, since the test after it can only be as strict as the parser is. The
// refused lines cover an empty line, an object without pairs, a missing brace, an escape other
// than the two allowed, a negative number, a repeated key, a trailing blank and a raw control
// byte.
TEST(JsonLineParser, ReadsOnlyFlatObjects) {
    EXPECT_EQ(parse_json_line(R"({"a":"x\"y","b":12})"), (JsonObject{{"a", "x\"y"}, {"b", "#12"}}));
    for (const char* wrong : {"", "{}", R"({"a":1)", R"({"a":"\n"})", R"({"a":-1})", R"({"a":1,"a":2})",
                              R"({"a":1} )", "{\"a\":\"\x01\"}"})
        EXPECT_FALSE(parse_json_line(wrong)) << wrong;
}

// Every line on standard error is one object with the seven keys: integers
// for the place, strings for the rest.
TEST_F(ScriptingStreams, EveryJsonLineIsAnObjectWithTheSevenKeys) {
    // The second name holds a control byte, a byte that is not UTF-8 and a quote, and its content
    // a backslash. Both the file and the message strings thus need escaping, and the parser
    // accepts no escapes but \" and \\.
    make({{"warned.cfg", file(kWarnedText)},
          {"a\x01\xFF\".cfg", file("- \x9B\\\r\n")},
          {"odd.ox", file(odd_version_file())}});
    // These bring out warnings in text and in binary sources, an error for a destination that
    // cannot be opened, and a usage error. In the last one the unknown option stands before
    // --diagnostics=json, and its lines must be JSON all the same.
    const std::vector<std::vector<std::string>> command_lines = {
        {"--diagnostics=json", "--check", "warned.cfg"},
        {"--diagnostics=json", "--check", "a\x01\xFF\".cfg"},
        {"--diagnostics=json", "--", "odd.ox", "missing/out.cfg"},
        {"--chek", "--diagnostics=json"},
    };
    for (const std::vector<std::string>& arguments : command_lines) {
        const ProgramResult result = run(arguments);
        std::string_view err = result.err;
        // Refuses an empty standard error, which would let the loop below pass without checking
        // anything, and a last line without its newline, which the loop would skip.
        ASSERT_TRUE(err.ends_with('\n')) << result.err;
        // Takes one line per round off the front of the view, together with its newline, until no
        // newline is left. The view points into result, which outlives the loop.
        for (std::size_t end; (end = err.find('\n')) != std::string_view::npos; err.remove_prefix(end + 1)) {
            const std::string_view line = err.substr(0, end);
            const std::optional<JsonObject> object = parse_json_line(line);
            // Stops the test here, as the checks below read through the optional and need a value
            // in it.
            ASSERT_TRUE(object) << line;
            for (const char* key : {"line", "column", "offset"})
                EXPECT_TRUE(object->contains(key) && object->at(key).starts_with('#')) << key << " in " << line;
            for (const char* key : {"file", "severity", "code", "message"})
                EXPECT_TRUE(object->contains(key) && !object->at(key).starts_with('#')) << key << " in " << line;
            // Three integer keys and four string keys were found above, so a size of 7 means that
            // there is no key beyond them.
            EXPECT_EQ(object->size(), 7u) << line;
        }
    }
}

}  // namespace
}  // namespace optswap
