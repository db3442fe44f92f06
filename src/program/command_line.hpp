// The two forms of the command line. The classic form is
// `optswap SrcFile [DstFile]`, and --help or --version as the one argument.
// The scripting form starts with "--" or a long option other than those
// two, or has "-" as SrcFile or DstFile: its options come first, then "--"
// or the names, and "-" stands for standard input or output.
#pragma once

#include <optswap/convert.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace optswap {

// The name that stands for standard input as SrcFile and for standard
// output as DstFile or with --output.
inline constexpr std::string_view kStreamName = "-";

// Whether the command line (argv[0] the program) is in the scripting form.
bool is_scripting_form(int argc, const char* const* argv);

// What the options and names of the scripting form ask for.
struct ScriptingOptions {
    bool check = false;   // judge the source, write nothing
    bool strict = false;  // a warning fails the run, and nothing is written
    bool json = false;    // every line on standard error is a JSON object
    std::optional<Direction> to{};  // the direction the source must call for
    std::string source{};
    std::optional<std::string> destination{};  // none: the default name, or standard output
};

// The scripting form's command line read, or why it is wrong. Where it is
// wrong, json still says whether its options asked for JSON lines.
struct ScriptingCommandLine {
    ScriptingOptions options;
    std::optional<std::string> usage_error;
};

ScriptingCommandLine read_scripting_command_line(int argc, const char* const* argv);

// Whether the options of the scripting form's command line ask for JSON
// lines: told without taking memory, for a run that has none.
bool asks_for_json_lines(int argc, const char* const* argv);

// The name of the form a conversion in direction gives, as --to= spells
// it: "binary" or "options".
std::string_view result_form_name(Direction direction);

// The name the result takes when no destination is given.
const char* default_destination_name(Direction direction);

}  // namespace optswap
