// The manual page against the program: every message the code can print is
// explained under DIAGNOSTICS, every exit status under EXIT STATUS, every
// example prints what the page shows, and the page renders without a
// warning.
#include "support/program_run.hpp"
#include "support/transcript.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace optswap {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = OPTSWAP_SOURCE_DIR;
const fs::path kManualPage = kSourceDir / "optswap.1";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string collapse_white_space(std::string_view text) {
    std::string out;
    bool in_blank = true;  // drops leading blanks
    for (const char c : text) {
        const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (blank && !in_blank)
            out += ' ';
        else if (!blank)
            out += c;
        in_blank = blank;
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Reads the quoted literal opening at code[open], decoding the escapes that
// messages use; returns the position of its closing quote.
std::size_t read_quoted(std::string_view code, std::size_t open, std::string& text) {
    const char quote = code[open];
    std::size_t i = open + 1;
    for (; i < code.size() && code[i] != quote; ++i) {
        if (code[i] != '\\' || i + 1 == code.size()) {
            text += code[i];
            continue;
        }
        switch (const char escaped = code[++i]) {
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        default: text += escaped; break;
        }
    }
    return i;
}

// The string literals of C++ code, grouped by statement (split at ";", "{"
// and "}"); comments and character literals are passed over.
std::vector<std::vector<std::string>> literals_by_statement(std::string_view code) {
    std::vector<std::vector<std::string>> statements(1);
    for (std::size_t i = 0; i < code.size(); ++i) {
        const std::string_view rest = code.substr(i);
        std::string literal;
        if (rest.starts_with("//")) {
            i = code.find('\n', i);
        } else if (rest.starts_with("/*")) {
            i = code.find("*/", i + 2);
            i = i == std::string_view::npos ? i : i + 1;
        } else if (code[i] == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(code[i - 1])))) {
            i = read_quoted(code, i, literal);  // a character literal, or a digit separator
        } else if (code[i] == '"') {
            i = read_quoted(code, i, literal);
            statements.back().push_back(literal);
        } else if (code[i] == ';' || code[i] == '{' || code[i] == '}') {
            statements.emplace_back();
        }
        if (i == std::string_view::npos)
            break;
    }
    return statements;
}

// The fixed text of the messages in C++ code. A statement whose last string
// literal ends with a newline prints a message; each of its literals is a
// piece of it, around what is filled in at run time (an option character,
// the system's description of an error). Pieces are trimmed; blank ones,
// such as a bare line end, are dropped.
std::set<std::string> message_pieces(std::string_view code) {
    std::set<std::string> pieces;
    for (const auto& literals : literals_by_statement(code)) {
        if (literals.empty() || !literals.back().ends_with('\n'))
            continue;
        for (const std::string& literal : literals) {
            if (std::string piece = collapse_white_space(literal); !piece.empty())
                pieces.insert(piece);
        }
    }
    return pieces;
}

std::set<std::string> program_message_pieces() {
    std::set<std::string> pieces;
    for (const auto& entry : fs::recursive_directory_iterator(kSourceDir / "src")) {
        const fs::path& path = entry.path();
        // The help text is no diagnostic; the manual's OPTIONS cover it.
        if (path.filename() == "help.hpp")
            continue;
        if (path.extension() == ".cpp" || path.extension() == ".hpp")
            pieces.merge(message_pieces(read_file(path)));
    }
    return pieces;
}

// Resolves the escapes a manual page uses to the characters shown.
std::string resolve_escapes(std::string_view line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            out += line[i];
            continue;
        }
        switch (const char escape = line[++i]) {
        case 'f': i += line.substr(i + 1, 1) == "(" ? 3 : 1; break;  // font change
        case '(': {
            const std::string_view name = line.substr(i + 1, 2);
            out += name == "aq" ? "'" : name == "em" ? "-" : "\"";
            i += 2;
            break;
        }
        case 'e': out += '\\'; break;
        case '&': case '%': case 'c': break;
        case '~': out += ' '; break;
        default: out += escape; break;  // \- and the like
        }
    }
    return out;
}

// Manual page source as the words a reader sees, close enough to search in:
// comments dropped, macro names and quotes removed, escapes resolved and
// white space collapsed.
std::string plain_text(std::string_view roff) {
    std::istringstream lines{std::string(roff)};
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(".\\\""))
            continue;
        if (line.starts_with('.'))
            line.erase(0, line.find(' ') == std::string::npos ? line.size() : line.find(' '));
        std::erase(line, '"');
        text += resolve_escapes(line) + ' ';
    }
    return collapse_white_space(text);
}

// The source of one ".SH" section of the manual page, without its heading.
std::string section(std::string_view roff, const std::string& name) {
    for (const std::string& heading : {".SH " + name + "\n", ".SH \"" + name + "\"\n"}) {
        const std::size_t start = roff.find(heading);
        if (start == std::string_view::npos)
            continue;
        const std::size_t body = start + heading.size();
        const std::size_t end = roff.find("\n.SH ", body);
        return std::string(roff.substr(body, end == std::string_view::npos ? end : end + 1 - body));
    }
    return "";
}

// Whether text holds piece as whole words, not inside a longer word.
bool contains_words(std::string_view text, std::string_view piece) {
    const auto is_word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) {
        const std::size_t end = at + piece.size();
        if ((at == 0 || !is_word_char(text[at - 1])) && (end == text.size() || !is_word_char(text[end])))
            return true;
    }
    return false;
}

TEST(MessageScan, FindsThePiecesOfPrintedMessages) {
    struct Case {
        const char* code;
        std::set<std::string> pieces;
    };
    const Case cases[] = {
        {R"(f("one\n"); g("not a message");)", {"one"}},
        {R"(report(std::string("fopen: ") + std::strerror(error) + "\n");)", {"fopen:"}},
        {"put('-'); put(c);\nwrite(\" is an invalid option\\n\");", {"is an invalid option"}},
        {R"(// write("in a comment\n");
            put('"'); write("quoted \"text\"\n");)",
         {"quoted \"text\""}},
        {R"(/* "in a comment\n" */ constexpr auto kLineEnd = "\r\n";)", {}},
        {R"(constexpr auto kBanner =
                "Config  Utility\n";)",
         {"Config Utility"}},
        {R"(if (bad) { abort_with("two\n"); } else { abort_with("three\n"); })", {"two", "three"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(message_pieces(c.code), c.pieces) << c.code;
}

// Guards the scan itself: these are messages the program is known to print.
TEST(MessageScan, FindsTheProgramsMessages) {
    const std::set<std::string> found = program_message_pieces();
    for (const char* known : {"Usage: OPTSWAP SrcFile [DstFile]", "fopen:",
                              "Source and destination are the same file", "Suspicious version",
                              "Unexpected end of file on source file", "Invalid configuration item",
                              "Error reading source file", "Error writing on destination file",
                              "is an invalid option", "option text too long, truncated", "Not enough memory"})
        EXPECT_EQ(found.count(known), 1u) << known;
}

TEST(ManualPage, ExplainsEveryMessageTheProgramPrints) {
    const std::string diagnostics = plain_text(section(read_file(kManualPage), "DIAGNOSTICS"));
    ASSERT_FALSE(diagnostics.empty()) << "no DIAGNOSTICS section";
    for (const std::string& piece : program_message_pieces())
        EXPECT_TRUE(contains_words(diagnostics, piece)) << "not in DIAGNOSTICS: " << piece;
}

TEST(ManualPage, ListsEveryExitStatus) {
    const std::string exit_status = section(read_file(kManualPage), "EXIT STATUS");
    for (const int status : {0, 255, 3, 1})
        EXPECT_NE(exit_status.find(".TP\n.B " + std::to_string(status) + "\n"), std::string::npos)
            << "no entry for exit status " << status;
}

// The example blocks (.EX to .EE) of a section, as the reader sees them.
std::vector<std::string> example_blocks(std::string_view roff) {
    std::vector<std::string> blocks;
    std::istringstream lines{std::string(roff)};
    bool in_block = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == ".EX")
            blocks.emplace_back();
        else if (in_block && line != ".EE")
            blocks.back() += resolve_escapes(line) + "\n";
        in_block = (in_block || line == ".EX") && line != ".EE";
    }
    return blocks;
}

// The words of code that follow each start, up to the next quote: the
// names given as `start "name"...`.
std::set<std::string> quoted_after(std::string_view code, std::string_view start) {
    std::set<std::string> names;
    for (std::size_t at = code.find(start); at != std::string_view::npos; at = code.find(start, at + 1)) {
        const std::size_t name = at + start.size();
        names.insert(std::string(code.substr(name, code.find('"', name) - name)));
    }
    return names;
}

// Every code a diagnostic may carry, as the code spells it, with its
// severity where the code gives it: the findings' rows, and the program's
// own codes, which are errors.
std::map<std::string, std::string> diagnostic_codes() {
    std::map<std::string, std::string> codes;
    const std::string rows = read_file(kSourceDir / "src/findings/finding.hpp");
    for (const char* severity : {"error", "warning", "note"})
        for (const std::string& row : quoted_after(rows, ", \""))
            if (rows.find("\"" + row + "\", Severity::" + severity + "}") != std::string::npos)
                codes[row] = severity;
    for (const auto& entry : fs::directory_iterator(kSourceDir / "src/program"))
        if (entry.path().extension() == ".cpp")
            for (const std::string& code : quoted_after(read_file(entry.path()), "Code = \""))
                codes.emplace(code, "error");
    return codes;
}

// A name as a manual page writes it, each "-" escaped.
std::string as_roff(std::string_view name) {
    std::string roff;
    for (const char c : name)
        roff += c == '-' ? std::string("\\-") : std::string(1, c);
    return roff;
}

// Guards the scan: codes the program is known to have, and their severities.
TEST(CodeScan, FindsTheCodesOfFindingsAndOfTheProgram) {
    const std::map<std::string, std::string> codes = diagnostic_codes();
    for (const auto& [code, severity] : std::map<std::string, std::string>{
             {"unexpected-end", "error"}, {"invalid-option", "warning"}, {"empty-file", "note"},
             {"round-trip-loss", "warning"}, {"usage", "error"}, {"open-failed", "error"}}) {
        ASSERT_EQ(codes.count(code), 1u) << code;
        EXPECT_EQ(codes.at(code), severity) << code;
    }
}

TEST(ManualPage, GivesEveryCodeAnEntryWithItsSeverity) {
    const std::string findings = section(read_file(kManualPage), "FINDINGS");
    ASSERT_FALSE(findings.empty()) << "no FINDINGS section";
    for (const auto& [code, severity] : diagnostic_codes())
        EXPECT_NE(findings.find(".TP\n.BR " + as_roff(code) + " \" (" + severity + ")\"\n"), std::string::npos)
            << "no entry for " << code << " (" << severity << ")";
}

class ManualExamples : public testing::ProgramTest {};

// Run in order in one directory, as a reader would type them.
TEST_F(ManualExamples, PrintWhatThePageShows) {
    const std::vector<std::string> blocks = example_blocks(section(read_file(kManualPage), "EXAMPLES"));
    ASSERT_EQ(blocks.size(), 9u);
    for (const std::string& block : blocks)
        for (const testing::TranscriptStep& step : testing::transcript_steps(block))
            EXPECT_EQ(testing::shell_output(root(), step.command), step.output) << step.command;
    // The first example makes DAZOVI.CFG; the last keeps what the second made of it.
    EXPECT_EQ(files().at("DAZOVI.CFG").data, "-ml\r\n-wamp+\r\n");
}

// One example for each code, run in order in one directory: an input and
// the exact lines it gives.
TEST_F(ManualExamples, OfEachFindingPrintItsLines) {
    for (const std::string& block : example_blocks(section(read_file(kManualPage), "FINDINGS"))) {
        const std::vector<testing::TranscriptStep> steps = testing::transcript_steps(block);
        EXPECT_FALSE(steps.empty()) << block;
        for (const testing::TranscriptStep& step : steps)
            EXPECT_EQ(testing::shell_output(root(), step.command), step.output) << step.command;
    }
}

// The line of a run that cannot get memory, which no transcript can show:
// the page's line, or a run that converts, wherever the memory runs out.
TEST_F(ManualExamples, OfLackOfMemoryPrintItsLine) {
    const std::string findings = section(read_file(kManualPage), "FINDINGS");
    const std::string start = ".RS\n.PP\n.B ";
    const std::size_t at = findings.find(start, findings.find(".BR out\\-of\\-memory"));
    ASSERT_NE(at, std::string::npos) << "no line for out-of-memory";
    const std::size_t text = at + start.size();
    const std::string line = findings.substr(text, findings.find('\n', text) - text) + "\n";
    make({{"typo.cfg", testing::file("-ml -Q\r\n")}});
    const std::string converted = "typo.cfg:1:5: warning: -Q is an invalid option\n";
    constexpr int kMostAllocations = 1000;
    for (int granted = 0; granted < kMostAllocations; ++granted) {
        setenv("OPTSWAP_ALLOCATIONS_BEFORE_FAILURE", std::to_string(granted).c_str(), 1);
        const testing::ProgramResult result =
            run({"--check", "typo.cfg"}, {}, {.program = OPTSWAP_FAILING_ALLOCATIONS_PROGRAM});
        unsetenv("OPTSWAP_ALLOCATIONS_BEFORE_FAILURE");
        EXPECT_EQ(result.out, "");
        if (result.err == converted && result.exit_status == 1)
            return;
        ASSERT_EQ(result.err, line) << "after " << granted << " allocations";
        ASSERT_EQ(result.exit_status, 255) << "after " << granted << " allocations";
    }
    FAIL() << "the run never got to its end";
}

TEST(ManualPage, RendersWithoutWarnings) {
    if (!testing::tool_on_path("groff"))
        return testing::skip_without_tool("groff");
    const std::string command = "groff -man -ww -z '" + kManualPage.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string warnings;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        warnings += buffer;
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(warnings, "");
}

}  // namespace
}  // namespace optswap
