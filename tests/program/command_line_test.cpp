// The scripting form's command line read: each option, the names after the
// options or "--", "-" for the streams, and every combination that is a
// usage error with the reason given.
#include "program/command_line.hpp"

#include "support/case_name.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace optswap {
namespace {

using testing::case_name;

// One command line and what reading it must give: either the options or a usage error. Both have
// defaults, so a case that reads well stops after its options, while a failing one passes {} for
// them to reach the error text in fourth place.
struct ReadCase {
    std::string name;
    std::vector<std::string> arguments;  // after the program's name
    ScriptingOptions options{};
    // Empty means the line must be read without an error. When set, the reason must match to the
    // letter, and options is not looked at.
    std::optional<std::string> usage_error{};
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the case's name and not a
// dump of its bytes; it has to stay in the same namespace as the type.
void PrintTo(const ReadCase& read_case, std::ostream* os) { *os << read_case.name; }

// Builds an argv as main would get it, the program's name first, and has it read: {"--check",
// "a.cfg"} is passed with a count of 3. No null pointer follows the last argument, so the count
// alone marks the end.
ScriptingCommandLine read(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"optswap"};
    // By reference, since argv keeps the pointers: a copy made for each turn of the loop would be
    // gone before the command line is read.
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    return read_scripting_command_line(static_cast<int>(argv.size()), argv.data());
}

class ScriptingCommandLineRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ScriptingCommandLineRead, GivesTheseOptionsOrThisUsageError) {
    const ReadCase& read_case = GetParam();
    const ScriptingCommandLine line = read(read_case.arguments);
    // Compares the optionals whole, so an error where none is expected fails just as a missing or
    // differently worded one does.
    EXPECT_EQ(line.usage_error, read_case.usage_error);
    if (read_case.usage_error)
        return;
    // Compared field by field, so that a failure names the option that differs. A field added to
    // ScriptingOptions goes unchecked until it gets a line here.
    const ScriptingOptions& expected = read_case.options;
    EXPECT_EQ(line.options.check, expected.check);
    EXPECT_EQ(line.options.strict, expected.strict);
    EXPECT_EQ(line.options.json, expected.json);
    EXPECT_EQ(line.options.to, expected.to);
    EXPECT_EQ(line.options.source, expected.source);
    EXPECT_EQ(line.options.destination, expected.destination);
}

// A field that a case does not name keeps its default and is compared too, so each case also shows
// that its options switch on nothing else. The designators have to follow the order in which
// ScriptingOptions declares its fields. An --output value runs from the first equals sign to the
// end: "--output=x=y" names "x=y".
INSTANTIATE_TEST_SUITE_P(
    Options, ScriptingCommandLineRead,
    ::testing::Values(
        ReadCase{"check", {"--check", "a.cfg"}, {.check = true, .source = "a.cfg"}},
        ReadCase{"strict", {"--strict", "a.cfg", "b.ox"}, {.strict = true, .source = "a.cfg", .destination = "b.ox"}},
        ReadCase{"strict_to_the_default_name", {"--strict", "a.cfg"}, {.strict = true, .source = "a.cfg"}},
        ReadCase{"json", {"--diagnostics=json", "a.cfg"}, {.json = true, .source = "a.cfg"}},
        ReadCase{"to_binary", {"--to=binary", "a.cfg"}, {.to = Direction::text_to_binary, .source = "a.cfg"}},
        ReadCase{"to_options", {"--to=options", "a.ox"}, {.to = Direction::binary_to_text, .source = "a.ox"}},
        ReadCase{"output", {"--output=out.cfg", "a.ox"}, {.source = "a.ox", .destination = "out.cfg"}},
        ReadCase{"output_standard_output", {"--output=-", "a.ox"}, {.source = "a.ox", .destination = "-"}},
        ReadCase{"output_with_an_equals_sign", {"--output=x=y", "a.ox"}, {.source = "a.ox", .destination = "x=y"}},
        ReadCase{"check_and_strict", {"--strict", "--check", "a.cfg"},
                 {.check = true, .strict = true, .source = "a.cfg"}},
        ReadCase{"all_that_go_together", {"--diagnostics=json", "--to=options", "--strict", "--output=-", "a.ox"},
                 {.strict = true, .json = true, .to = Direction::binary_to_text, .source = "a.ox", .destination = "-"}}),
    case_name);

// A lone "-" as the source also makes the destination "-", except with --check, which leaves it
// unset. Reading of options stops at "--" or at the first name, so in "--strict a.cfg --check" the
// last word is the destination. "--" does not take the meaning of "-" away.
INSTANTIATE_TEST_SUITE_P(
    Names, ScriptingCommandLineRead,
    ::testing::Values(
        ReadCase{"standard_input_to_standard_output", {"-"}, {.source = "-", .destination = "-"}},
        ReadCase{"standard_input_to_a_file", {"-", "out.ox"}, {.source = "-", .destination = "out.ox"}},
        ReadCase{"a_file_to_standard_output", {"a.cfg", "-"}, {.source = "a.cfg", .destination = "-"}},
        ReadCase{"check_of_standard_input", {"--check", "-"}, {.check = true, .source = "-"}},
        ReadCase{"after_the_end_of_options", {"--", "--check", "--strict"},
                 {.source = "--check", .destination = "--strict"}},
        ReadCase{"a_stream_after_the_end_of_options", {"--", "-"}, {.source = "-", .destination = "-"}},
        ReadCase{"options_end_at_the_first_name", {"--strict", "a.cfg", "--check"},
                 {.strict = true, .source = "a.cfg", .destination = "--check"}},
        ReadCase{"one_dash_names_a_file", {"--check", "-x"}, {.check = true, .source = "-x"}}),
    case_name);

// Options match only in full, value included, and the message quotes the whole argument: "--to"
// without a value is as unknown as "--to=text". Repeats count by option, not by value, so
// "--to=binary --to=options" is --to given twice.
INSTANTIATE_TEST_SUITE_P(
    UsageErrors, ScriptingCommandLineRead,
    ::testing::Values(
        ReadCase{"unknown_option", {"--chek", "a.cfg"}, {}, "unknown option \"--chek\""},
        ReadCase{"abbreviation", {"--str", "a.cfg"}, {}, "unknown option \"--str\""},
        ReadCase{"option_without_its_value", {"--to", "a.cfg"}, {}, "unknown option \"--to\""},
        ReadCase{"unknown_value", {"--to=text", "a.cfg"}, {}, "unknown option \"--to=text\""},
        ReadCase{"value_of_an_option_without_one", {"--check=yes", "a.cfg"}, {}, "unknown option \"--check=yes\""},
        ReadCase{"other_diagnostics", {"--diagnostics=text", "a.cfg"}, {}, "unknown option \"--diagnostics=text\""},
        ReadCase{"help_is_no_scripting_option", {"--help", "-"}, {}, "unknown option \"--help\""},
        ReadCase{"first_wrong_option_is_told", {"--x", "--y", "a.cfg"}, {}, "unknown option \"--x\""},
        ReadCase{"check_twice", {"--check", "--check", "a.cfg"}, {}, "--check given twice"},
        ReadCase{"to_twice", {"--to=binary", "--to=options", "a.cfg"}, {}, "--to given twice"},
        ReadCase{"output_twice", {"--output=a", "--output=b", "a.cfg"}, {}, "--output given twice"},
        ReadCase{"no_name", {"--check"}, {}, "no SrcFile"},
        ReadCase{"nothing_after_the_end_of_options", {"--"}, {}, "no SrcFile"},
        ReadCase{"three_names", {"-", "b", "c"}, {}, "more names than SrcFile and DstFile"},
        ReadCase{"output_and_destination", {"--output=x", "a.cfg", "b.ox"}, {},
                 "both --output and DstFile name the destination"},
        ReadCase{"check_with_a_destination", {"--check", "a.cfg", "b.ox"}, {},
                 "--check writes nothing: no DstFile or --output with it"},
        ReadCase{"check_with_output", {"--check", "--output=-", "a.cfg"}, {},
                 "--check writes nothing: no DstFile or --output with it"}),
    case_name);

// A usage error still tells whether the lines are to be JSON objects,
// wherever --diagnostics=json stands among the options.
TEST(ScriptingCommandLineJson, IsToldWithAUsageError) {
    // The error comes after the JSON option, before it, and, in the last list, only once the
    // options have ended without a name. The second list shows that reading may not stop at the
    // first wrong option. The second argument differs in each list, so it serves as the label of a
    // failure.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--diagnostics=json", "--chek", "a"},
          std::vector<std::string>{"--chek", "--diagnostics=json", "a"},
          std::vector<std::string>{"--diagnostics=json", "--check"}}) {
        const ScriptingCommandLine line = read(arguments);
        EXPECT_TRUE(line.usage_error) << arguments[1];
        EXPECT_TRUE(line.options.json) << arguments[1];
    }
}

// A command line and whether it is to be taken as the scripting form, whatever reading it would
// then give.
struct FormCase {
    std::string name;
    std::vector<std::string> arguments;
    bool scripting;
};

void PrintTo(const FormCase& form_case, std::ostream* os) { *os << form_case.name; }

class CommandLineForm : public ::testing::TestWithParam<FormCase> {};

// Only the choice of form is tested here: "- b c" counts as scripting although reading it ends in
// a usage error for too many names.
TEST_P(CommandLineForm, IsClassicOrScripting) {
    std::vector<const char*> argv{"optswap"};
    for (const std::string& argument : GetParam().arguments)
        argv.push_back(argument.c_str());
    // The case without arguments passes a count of 1, so nothing after the program's name may be
    // looked at.
    EXPECT_EQ(is_scripting_form(static_cast<int>(argv.size()), argv.data()), GetParam().scripting);
}

// The cases fit one rule: a line is scripting if its first argument starts with two dashes and is
// not exactly --help or --version, or if its first or second argument is "-". So "--help x" is
// classic but "--help -" is scripting, and "a b -" stays classic because the dash comes third. An
// option after a file name changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLineForm,
    ::testing::Values(
        FormCase{"nothing", {}, false},
        FormCase{"one_file", {"a.cfg"}, false},
        FormCase{"two_files", {"a.cfg", "b.ox"}, false},
        FormCase{"three_files", {"a", "b", "c"}, false},
        FormCase{"help", {"--help"}, false},
        FormCase{"version", {"--version"}, false},
        FormCase{"help_and_a_file", {"--help", "x"}, false},
        FormCase{"version_and_two_files", {"--version", "a", "b"}, false},
        FormCase{"file_then_check", {"a.cfg", "--check"}, false},
        FormCase{"file_then_end_of_options", {"a.cfg", "--"}, false},
        FormCase{"dot_slash_dash", {"./-"}, false},
        FormCase{"dot_slash_check", {"./--check"}, false},
        FormCase{"one_dash_word", {"-x", "b"}, false},
        FormCase{"dash_third", {"a", "b", "-"}, false},
        FormCase{"end_of_options", {"--", "a.cfg"}, true},
        FormCase{"end_of_options_alone", {"--"}, true},
        FormCase{"check", {"--check", "a.cfg"}, true},
        FormCase{"unknown_long_option", {"--helpme"}, true},
        FormCase{"help_with_a_value", {"--help=x"}, true},
        FormCase{"three_dashes", {"---"}, true},
        FormCase{"standard_input", {"-"}, true},
        FormCase{"standard_input_to_a_file", {"-", "b.ox"}, true},
        FormCase{"standard_output", {"a.cfg", "-"}, true},
        FormCase{"help_to_standard_output", {"--help", "-"}, true},
        FormCase{"standard_input_and_two_more", {"-", "b", "c"}, true}),
    case_name);

}  // namespace
}  // namespace optswap
