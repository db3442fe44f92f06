// What the scripting form must guarantee on any source, run in this process
// as the program runs it, on POSIX systems: `--check`, `--strict` and
// `--diagnostics=json --check` on the source in a directory of its own.
// Their statuses agree with each other and with the library's conversion;
// --strict makes its destination, with the library's result, exactly where
// it succeeds, and leaves nothing else; nothing goes to standard output,
// and every line on standard error is a finding on the source, in its place,
// in the text form that editors read and, with --diagnostics=json, as the
// JSON object of the same finding.
#pragma once

#include "program/destination.hpp"
#include "program/scripting_run.hpp"
#include "program/signals.hpp"
#include "properties.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <signal.h>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

// The sanitizers' call that sends their reports to another descriptor;
// null where the program runs without one.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace optswap::fuzz {

namespace scripting {

[[noreturn]] inline void fail_with_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A file of the directory, made and unlinked at once: it has no name, so
// it never shows among the files a run leaves.
inline int unnamed_file_in(const std::string& directory) {
    const std::string name = directory + "/unnamed";
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || unlink(name.c_str()) != 0)
        fail_with_errno("open " + name);
    return fd;
}

inline std::string contents_of(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    while ((count = pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0)
        bytes.append(buffer, static_cast<std::size_t>(count));
    return bytes;
}

// The private directory the runs work in, made once for the process and
// removed at its end, and the files that take standard output and standard
// error while a run writes them.
class RunDirectory {
public:
    RunDirectory() {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string name = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                           "/optswap-fuzz.XXXXXX";
        if (mkdtemp(name.data()) == nullptr)
            fail_with_errno("mkdtemp " + name);
        path_ = name;
        source = path_ + "/source.cfg";
        destination = path_ + "/result";
        out = unnamed_file_in(path_);
        err = unnamed_file_in(path_);
        // A fault found while a run writes standard error into err is
        // reported where standard error was.
        if (__sanitizer_set_report_fd != nullptr)
            __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(dup(STDERR_FILENO))));
    }
    ~RunDirectory() {
        close(out);
        close(err);
        remove_destination();
        unlink(source.c_str());
        rmdir(path_.c_str());
    }
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;

    void write_source(std::string_view input) const {
        const int fd = open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            fail_with_errno("open " + source);
        for (std::string_view rest = input; !rest.empty();) {
            const ssize_t written = write(fd, rest.data(), rest.size());
            if (written < 0)
                fail_with_errno("write " + source);
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        close(fd);
    }

    void remove_destination() const { unlink(destination.c_str()); }

    // The full names of what the directory holds.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        DIR* listing = opendir(path_.c_str());
        if (listing == nullptr)
            fail_with_errno("opendir " + path_);
        while (const dirent* entry = readdir(listing))
            if (const std::string_view name = entry->d_name; name != "." && name != "..")
                names.insert(path_ + "/" + std::string(name));
        closedir(listing);
        return names;
    }

    std::string source;
    std::string destination;
    int out = -1;
    int err = -1;

private:
    std::string path_;
};

inline RunDirectory& run_directory() {
    static RunDirectory directory;
    return directory;
}

// A standard stream written into file while this lives; file is emptied
// first, and written at its end (O_APPEND).
class StreamInto {
public:
    StreamInto(int stream, int file) : stream_(stream), saved_(dup(stream)) {
        if (saved_ < 0 || ftruncate(file, 0) != 0 || dup2(file, stream) < 0)
            fail_with_errno("capturing descriptor " + std::to_string(stream));
    }
    ~StreamInto() {
        dup2(saved_, stream_);
        close(saved_);
    }
    StreamInto(const StreamInto&) = delete;
    StreamInto& operator=(const StreamInto&) = delete;

private:
    int stream_;
    int saved_;
};

// The program blocks the termination signals for good once a file has
// taken its destination's name, and catches them while it makes a named
// file where the file system makes none without a name: both are right for
// a process that ends with its run. This one goes on, with the actions and
// the mask it had, which the fuzzer's timer and interruption need. A signal
// sent to the process while the run holds them blocked goes to another of
// the fuzzer's threads (the one that watches its memory), or, where there
// is none, interrupts the run as it would interrupt the program.
class SignalsKept {
public:
    SignalsKept() {
        pthread_sigmask(SIG_SETMASK, nullptr, &mask_);
        const sigset_t caught = termination_signals();
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction action {};
            if (sigismember(&caught, signal) == 1 && sigaction(signal, nullptr, &action) == 0)
                actions_.emplace_back(signal, action);
        }
    }
    // The actions first: a signal that waited meets the handler it had.
    ~SignalsKept() {
        for (const auto& [signal, action] : actions_)
            sigaction(signal, &action, nullptr);
        pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    }
    SignalsKept(const SignalsKept&) = delete;
    SignalsKept& operator=(const SignalsKept&) = delete;

private:
    sigset_t mask_;
    std::vector<std::pair<int, struct sigaction>> actions_;
};

struct Run {
    int status = 0;
    std::string out;
    std::string err;
};

// optswap with these arguments, run here as the program runs it.
inline Run run_program(const std::vector<std::string>& arguments) {
    const RunDirectory& directory = run_directory();
    std::vector<const char*> argv{"optswap"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    Run run;
    {
        const SignalsKept signals;
        const StreamInto out(STDOUT_FILENO, directory.out);
        const StreamInto err(STDERR_FILENO, directory.err);
        run.status = run_scripting_form(static_cast<int>(arguments.size()) + 1, argv.data(), DestinationCalls{});
    }
    run.out = contents_of(directory.out);
    run.err = contents_of(directory.err);
    return run;
}

// ----- Reading the lines ---------------------------------------------------

inline bool take(std::string_view& rest, std::string_view expected) {
    if (!rest.starts_with(expected))
        return false;
    rest.remove_prefix(expected.size());
    return true;
}

// A decimal number as the lines write it: digits, no leading zero.
inline std::optional<std::uint64_t> take_number(std::string_view& rest) {
    const std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
    std::uint64_t value = 0;
    if (digits == 0 || (digits > 1 && rest[0] == '0') ||
        std::from_chars(rest.data(), rest.data() + digits, value).ptr != rest.data() + digits)
        return std::nullopt;
    rest.remove_prefix(digits);
    return value;
}

// The length of the UTF-8 sequence that lead begins, by its high bits; 0
// where it begins none.
inline std::size_t utf8_length(std::uint8_t lead) {
    if (lead < 0x80)
        return 1;
    if (lead >> 5 == 0b110)
        return 2;
    if (lead >> 4 == 0b1110)
        return 3;
    return lead >> 3 == 0b11110 ? 4 : 0;
}

// Whether text is valid UTF-8: each sequence as long as its first byte
// says, the shortest for its code point, no surrogate, nothing beyond
// U+10FFFF.
inline bool is_utf8(std::string_view text) {
    constexpr std::array<std::uint32_t, 5> kLeast = {0, 0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        const std::size_t length = utf8_length(lead);
        if (length == 0 || text.size() - i < length)
            return false;
        std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if (next >> 6 != 0b10)
                return false;
            code = code << 6 | (next & 0x3Fu);
        }
        if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

// No byte below 0x20, no 0x7F.
inline bool is_printable(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F; });
}

inline std::optional<Severity> severity_named(std::string_view name) {
    constexpr std::array<std::pair<std::string_view, Severity>, 3> kNames = {
        {{"error", Severity::error}, {"warning", Severity::warning}, {"note", Severity::note}}};
    for (const auto& [known, severity] : kNames)
        if (name == known)
            return severity;
    return std::nullopt;
}

// A text line on the source: FILE:LINE:COLUMN: SEVERITY: TEXT for an option
// file, FILE: SEVERITY: offset N: TEXT for a binary one.
struct TextLine {
    std::uint64_t line = 0, column = 0, offset = 0;
    std::string_view severity;
    std::string_view text;
};

// Takes expected and the number behind it, into value.
inline bool take_number_after(std::string_view& rest, std::string_view expected, std::uint64_t& value) {
    if (!take(rest, expected))
        return false;
    const std::optional<std::uint64_t> number = take_number(rest);
    value = number.value_or(0);
    return number.has_value();
}

inline std::optional<TextLine> read_text_line(std::string_view rest, std::string_view file, bool binary) {
    TextLine read;
    if (!take(rest, file))
        return std::nullopt;
    const bool at_line =
        binary || (take_number_after(rest, ":", read.line) && take_number_after(rest, ":", read.column));
    if (!at_line || !take(rest, ": "))
        return std::nullopt;
    read.severity = rest.substr(0, rest.find(": "));
    rest.remove_prefix(read.severity.size());
    const bool at_offset = !binary || take_number_after(rest, ": offset ", read.offset);
    if (!at_offset || !take(rest, ": "))
        return std::nullopt;
    read.text = rest;
    return read;
}

// A string or a non-negative integer.
struct JsonValue {
    std::optional<std::uint64_t> number;
    std::string text;
};
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

// Reads one JSON object of strings and non-negative integers, each key
// once; nothing may follow it but white space.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : rest_(text) {}

    std::optional<JsonObject> object() {
        JsonObject object;
        if (!take_token('{'))
            return std::nullopt;
        do {
            const std::optional<std::string> key = string();
            std::optional<JsonValue> read;
            if (!key || !take_token(':') || !(read = value()) || !object.emplace(*key, *read).second)
                return std::nullopt;
        } while (take_token(','));
        if (!take_token('}'))
            return std::nullopt;
        skip_blanks();
        return rest_.empty() ? std::optional(object) : std::nullopt;
    }

private:
    void skip_blanks() { rest_.remove_prefix(std::min(rest_.find_first_not_of(" \t\r\n"), rest_.size())); }

    bool take_token(char token) {
        skip_blanks();
        return take(rest_, std::string_view(&token, 1));
    }

    std::optional<JsonValue> value() {
        skip_blanks();
        if (!rest_.starts_with('"')) {
            const std::optional<std::uint64_t> number = take_number(rest_);
            return number ? std::optional(JsonValue{number, {}}) : std::nullopt;
        }
        const std::optional<std::string> text = string();
        return text ? std::optional(JsonValue{std::nullopt, *text}) : std::nullopt;
    }

    // A string's text, its escapes undone.
    std::optional<std::string> string() {
        if (!take_token('"'))
            return std::nullopt;
        std::string text;
        while (!rest_.empty()) {
            const char c = next();
            if (c == '"')
                return text;
            if (static_cast<std::uint8_t>(c) < 0x20 || (c == '\\' && !unescape(text)))
                return std::nullopt;
            if (c != '\\')
                text.push_back(c);
        }
        return std::nullopt;
    }

    bool unescape(std::string& text) {
        constexpr std::string_view kEscaped = "\"\\/bfnrt";
        constexpr std::string_view kMeant = "\"\\/\b\f\n\r\t";
        if (rest_.empty())
            return false;
        const char c = next();
        if (const std::size_t index = kEscaped.find(c); index != std::string_view::npos) {
            text.push_back(kMeant[index]);
            return true;
        }
        std::uint32_t code = 0;
        if (c != 'u' || rest_.size() < 4 ||
            std::from_chars(rest_.data(), rest_.data() + 4, code, 16).ptr != rest_.data() + 4)
            return false;
        rest_.remove_prefix(4);
        append_utf8(text, code);
        return true;
    }

    // A \u escape's code unit in UTF-8; a surrogate, which only a pair
    // makes a character of, comes out as no valid UTF-8.
    static void append_utf8(std::string& text, std::uint32_t code) {
        if (code < 0x80) {
            text.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            text.push_back(static_cast<char>(0xC0 | code >> 6));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xE0 | code >> 12));
            text.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    char next() {
        const char c = rest_[0];
        rest_.remove_prefix(1);
        return c;
    }

    std::string_view rest_;
};

inline constexpr std::array<std::string_view, 3> kJsonNumbers = {"line", "column", "offset"};
inline constexpr std::array<std::string_view, 4> kJsonStrings = {"file", "severity", "code", "message"};

// The object of a JSON line with the seven keys, each of its kind.
inline std::optional<JsonObject> read_json_line(std::string_view line) {
    std::optional<JsonObject> object = JsonReader(line).object();
    if (!object || object->size() != 7)
        return std::nullopt;
    for (std::string_view key : kJsonNumbers)
        if (!object->contains(key) || !object->find(key)->second.number)
            return std::nullopt;
    for (std::string_view key : kJsonStrings)
        if (!object->contains(key) || object->find(key)->second.number)
            return std::nullopt;
    return object;
}

// ----- The properties ------------------------------------------------------

// The finding a text line and the JSON line of the same place show, or what
// is wrong with them.
struct Finding {
    Diagnostic diagnostic;
    Verdict broken;
};

inline Verdict check_text_line(const std::optional<TextLine>& text, std::string_view line) {
    if (!text)
        return "a line not in the form of a finding on the source: " + std::string(line);
    if (!severity_named(text->severity))
        return "a line of severity \"" + std::string(text->severity) + "\"";
    if (!is_printable(text->text) || !is_utf8(text->text))
        return "a line whose text holds a control byte or is not UTF-8: " + std::string(line);
    return {};
}

inline Verdict check_json_line(const std::optional<JsonObject>& json, const TextLine& text, std::string_view file,
                               bool binary) {
    if (!json)
        return "a JSON line not an object of the seven keys";
    const auto value = [&](std::string_view key) -> const JsonValue& { return json->find(key)->second; };
    if (value("file").text != file || value("severity").text != text.severity || value("message").text != text.text ||
        value("code").text.empty())
        return "a JSON line that is not its text line's finding";
    const bool same_place = binary ? *value("offset").number == text.offset
                                   : *value("line").number == text.line && *value("column").number == text.column;
    if (!same_place)
        return "a JSON line at another place than its text line";
    return {};
}

inline Finding read_finding(std::string_view text_line, std::string_view json_line, std::string_view file,
                            bool binary) {
    const std::optional<TextLine> text = read_text_line(text_line, file, binary);
    if (Verdict broken = check_text_line(text, text_line); !broken.empty())
        return {{}, broken};
    const std::optional<JsonObject> json = read_json_line(json_line);
    if (Verdict broken = check_json_line(json, *text, file, binary); !broken.empty())
        return {{}, broken + ": " + std::string(json_line)};
    const auto number = [&](std::string_view key) { return *json->find(key)->second.number; };
    return {{*severity_named(text->severity), json->find("code")->second.text, number("offset"), number("line"),
             number("column"), std::string(text->text)},
            {}};
}

// The status the severities of the findings call for: 255 after an error,
// 1 after a warning, else 0.
inline int status_of(const std::vector<Diagnostic>& findings) {
    const auto has = [&](Severity severity) {
        return std::any_of(findings.begin(), findings.end(),
                           [severity](const Diagnostic& d) { return d.severity == severity; });
    };
    return has(Severity::error) ? 255 : has(Severity::warning) ? 1 : 0;
}

// The lines of --check, the same as those of --strict, each a finding on
// the source and paired with the JSON line of the same finding; together
// in their places, in order, and with the status of the run.
inline Verdict check_findings(std::string_view input, const Run& check, const Run& strict, const Run& json) {
    if (strict.err != check.err)
        return "--check and --strict wrote other lines";
    const auto text_lines = detail::split_lines(check.err, "\n");
    const auto json_lines = detail::split_lines(json.err, "\n");
    if (!text_lines || !json_lines || text_lines->size() != json_lines->size())
        return "the JSON lines are not one for each text line";
    const bool binary = detail::starts_with_header(input);
    std::vector<Diagnostic> findings;
    for (std::size_t i = 0; i < text_lines->size(); ++i) {
        Finding finding = read_finding((*text_lines)[i], (*json_lines)[i], run_directory().source, binary);
        if (!finding.broken.empty())
            return finding.broken;
        findings.push_back(std::move(finding.diagnostic));
    }
    if (status_of(findings) != check.status)
        return "status " + std::to_string(check.status) + " after findings that call for " +
               std::to_string(status_of(findings));
    return detail::check_places(input, findings, binary);
}

inline bool is_status(int status) { return status == 0 || status == 1 || status == 255; }

// --check judges as --strict does, in JSON lines too; no run writes on
// standard output.
inline Verdict check_statuses(const Run& check, const Run& strict, const Run& json) {
    if (!is_status(check.status) || !is_status(strict.status) || !is_status(json.status))
        return "statuses " + std::to_string(check.status) + ", " + std::to_string(strict.status) + ", " +
               std::to_string(json.status);
    if (strict.status != check.status || json.status != check.status)
        return "--check gave " + std::to_string(check.status) + ", --strict " + std::to_string(strict.status) +
               ", JSON lines " + std::to_string(json.status);
    if (!check.out.empty() || !strict.out.empty() || !json.out.empty())
        return "a run wrote on standard output";
    return {};
}

// What --strict leaves: the destination, holding what the library makes of
// the input, where it succeeds, which it does where the library does and
// the source has no warning; beside the source nothing else.
inline Verdict check_strict_files(std::string_view input, int status) {
    const RunDirectory& directory = run_directory();
    const Conversion library = convert(input);
    if ((status == 255) != (library.status != 0))
        return "--strict gave " + std::to_string(status) + " where the library's conversion gave " +
               std::to_string(library.status);
    std::set<std::string> expected{directory.source};
    if (status == 0)
        expected.insert(directory.destination);
    if (directory.entries() != expected)
        return status == 0 ? "--strict converted, but left other files than source and destination"
                           : "--strict wrote nothing, but left another file than the source";
    if (status != 0)
        return {};
    const int fd = open(directory.destination.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string written = fd < 0 ? std::string() : contents_of(fd);
    if (fd >= 0)
        close(fd);
    return written == library.output ? Verdict() : "--strict wrote another result than the library's";
}

}  // namespace scripting

// The scripting form on any bytes as its source, a file of its own.
inline Verdict check_scripting(std::string_view input) {
    using namespace scripting;
    const RunDirectory& directory = run_directory();
    directory.remove_destination();
    directory.write_source(input);
    const Run check = run_program({"--check", "--", directory.source});
    const Run strict = run_program({"--strict", "--output=" + directory.destination, "--", directory.source});
    const Verdict files = check_strict_files(input, strict.status);
    directory.remove_destination();
    const Run json = run_program({"--diagnostics=json", "--check", "--", directory.source});
    for (const Verdict& verdict : {check_statuses(check, strict, json), files})
        if (!verdict.empty())
            return verdict;
    return check_findings(input, check, strict, json);
}

}  // namespace optswap::fuzz
