// Telling the two forms of the command line apart, and reading the
// scripting form's options and names.
#include "program/command_line.hpp"

#include <vector>

namespace optswap {

namespace {

// The length test leaves out a bare "--", which ends the options and is not one itself.
bool is_long_option(std::string_view argument) { return argument.size() > 2 && argument.starts_with("--"); }

// The options the classic form knows, only ever as the one argument.
bool is_classic_option(std::string_view argument) { return argument == "--help" || argument == "--version"; }

constexpr std::string_view kJsonOption = "--diagnostics=json";

// Calls read(option) for each option, up to "--" or the first name;
// returns the index of the first name.
template <class Read>
int read_options(int argc, const char* const* argv, Read read) {
    for (int next = 1; next < argc; ++next) {
        const std::string_view argument = argv[next];
        if (argument == "--")
            return next + 1;
        // A lone "-" or an argument such as "-x" lacks the two dashes, so it counts as the first
        // name and ends the options.
        if (!argument.starts_with("--"))
            return next;
        read(argument);
    }
    // Options alone leave no name: the index is then argc, which gives the caller an empty range
    // of names.
    return argc;
}

// The direction --to=NAME asks for, where option is one.
std::optional<Direction> direction_of_to_option(std::string_view option) {
    // The whole option is compared, so "--to=binary" gives text_to_binary, while "--to=bin"
    // matches neither direction and ends up as an unknown option.
    for (const Direction direction : {Direction::text_to_binary, Direction::binary_to_text})
        if (option == "--to=" + std::string(result_form_name(direction)))
            return direction;
    return std::nullopt;
}

// Reads the options one by one; the first wrong one is the usage error.
class OptionReader {
public:
    explicit OptionReader(ScriptingCommandLine& line) : line_(line) {}

    void read(std::string_view option) {
        if (option == "--check")
            set_once(options().check, option);
        else if (option == "--strict")
            set_once(options().strict, option);
        else if (option == kJsonOption)
            set_once(json_seen_, option);
        else if (const std::optional<Direction> direction = direction_of_to_option(option))
            set_direction(*direction, option);
        else if (option.starts_with("--output="))
            set_output(option.substr(std::string_view("--output=").size()), option);
        else
            fail("unknown option \"" + std::string(option) + "\"");
    }

    // Later errors are dropped but reading goes on, so an option's error also wins over one that
    // read_names finds afterwards.
    void fail(std::string reason) {
        if (!line_.usage_error)
            line_.usage_error = std::move(reason);
    }

    bool output_given() const { return output_given_; }

private:
    ScriptingOptions& options() { return line_.options; }

    void given_twice(std::string_view option) {
        // Cuts the value off: "--to=binary" is reported as "--to". Without a "=", find gives npos
        // and substr keeps the whole option.
        const std::string_view name = option.substr(0, option.find('='));
        fail(std::string(name) + " given twice");
    }

    void set_once(bool& flag, std::string_view option) {
        if (flag)
            given_twice(option);
        flag = true;
    }

    void set_direction(Direction direction, std::string_view option) {
        if (options().to)
            given_twice(option);
        options().to = direction;
    }

    void set_output(std::string_view name, std::string_view option) {
        if (output_given_)
            given_twice(option);
        options().destination = std::string(name);
        output_given_ = true;
    }

    ScriptingCommandLine& line_;
    bool output_given_ = false;
    // Kept apart from options.json, which is already set before the reader runs: testing that one
    // would report a single --diagnostics=json as given twice.
    bool json_seen_ = false;
};

// The names after the options: SrcFile and, unless --output gave it,
// DstFile; and the combinations that cannot be.
void read_names(const std::vector<std::string_view>& names, OptionReader& reader, ScriptingOptions& options) {
    if (names.empty())
        return reader.fail("no SrcFile");
    if (names.size() > 2)
        return reader.fail("more names than SrcFile and DstFile");
    if (names.size() == 2 && reader.output_given())
        return reader.fail("both --output and DstFile name the destination");
    options.source = std::string(names[0]);
    if (names.size() == 2)
        options.destination = std::string(names[1]);
    // Tested once the destination may have come from either --output or DstFile, so one test
    // covers both.
    if (options.check && options.destination)
        return reader.fail("--check writes nothing: no DstFile or --output with it");
    // With "-" as the only name the result goes to standard output. For a named source the
    // destination stays empty, which stands for the default name.
    if (!options.check && !options.destination && options.source == kStreamName)
        options.destination = std::string(kStreamName);
}

}  // namespace

std::string_view result_form_name(Direction direction) {
    return direction == Direction::binary_to_text ? "options" : "binary";
}

const char* default_destination_name(Direction direction) {
    return direction == Direction::binary_to_text ? "DAZOVI.CFG" : "OXCONFIG.OX";
}

bool is_scripting_form(int argc, const char* const* argv) {
    if (argc < 2)
        return false;
    const std::string_view first = argv[1];
    // Only the first two arguments decide the form: "a --check" stays classic, while "--help -" is
    // scripting because of its second argument, and --help is then an unknown option.
    if (first == "--" || (is_long_option(first) && !is_classic_option(first)))
        return true;
    return first == kStreamName || (argc > 2 && argv[2] == kStreamName);
}

ScriptingCommandLine read_scripting_command_line(int argc, const char* const* argv) {
    ScriptingCommandLine line;
    // The only place that sets json; the reader merely notes that the option was seen.
    line.options.json = asks_for_json_lines(argc, argv);
    OptionReader reader(line);
    const int first_name = read_options(argc, argv, [&](std::string_view option) { reader.read(option); });
    // read_options returns at most argc, even when "--" comes last, so the range is valid and may
    // be empty.
    const std::vector<std::string_view> names(argv + first_name, argv + argc);
    read_names(names, reader, line.options);
    return line;
}

bool asks_for_json_lines(int argc, const char* const* argv) {
    bool json = false;
    // Uses the same scan as the full reading, so a "--diagnostics=json" after "--" or after a name
    // does not count.
    read_options(argc, argv, [&](std::string_view option) { json = json || option == kJsonOption; });
    return json;
}

}  // namespace optswap
