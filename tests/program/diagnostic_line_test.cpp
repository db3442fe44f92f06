// The lines of the scripting form's standard error, from diagnostics made
// by hand: each place of a finding as text and as JSON, and the bytes of
// a text that are written as \xHH.
#include "program/diagnostic_line.hpp"

#include "support/case_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace optswap {
namespace {

using testing::case_name;

struct PrintableCase {
    std::string name;
    // A std::string, not a C string, so that a case can hold a NUL byte or bytes that are not
    // UTF-8. A literal with a NUL inside needs its length given, as in the case "nul", whose 23
    // bytes would otherwise end after the "-".
    std::string raw;
    // A backslash already in the raw text is expected back as it is, so the printed form cannot be
    // turned back into the bytes: a NUL and the four characters \x00 print alike.
    std::string printed;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PrintableCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const PrintableCase& printable_case, std::ostream* os) { *os << printable_case.name; }

class PrintableText : public ::testing::TestWithParam<PrintableCase> {};

// Well-formed UTF-8 passes through whole, while a sequence that is not well-formed is escaped byte
// by byte, each as \x and two upper-case digits. What follows a broken sequence is judged afresh:
// in C3 20 78 the lead byte is escaped, and the blank and the x stay.
TEST_P(PrintableText, EscapesControlBytesAndInvalidUtf8) {
    EXPECT_EQ(printable_text(GetParam().raw), GetParam().printed);
}

// The cases sit on both sides of each limit. F4 8F BF BF is U+10FFFF, the last character, and
// stays; F4 90 80 80 would be 0x110000 and becomes four escapes. C0 AF spells "/" in two bytes
// where one is enough, and ED A0 80 is the surrogate U+D800, so both are escaped. The last cases
// place a byte by its offset in eight-byte words: the DEL follows 16 plain bytes, the tab is at
// offset 10 of 13, and C3 A9 lies at offsets 7 and 8, across the first boundary.
INSTANTIATE_TEST_SUITE_P(
    Bytes, PrintableText,
    ::testing::Values(
        PrintableCase{"plain", "-wxyz is unknown", "-wxyz is unknown"},
        PrintableCase{"nul", std::string("-\0 is an invalid option", 23), "-\\x00 is an invalid option"},
        PrintableCase{"line_ends_and_tab", "a\r\nb\tc", "a\\x0D\\x0Ab\\x09c"},
        PrintableCase{"below_blank_and_delete", "\x1F \x7F", "\\x1F \\x7F"},
        PrintableCase{"blank_and_tilde_stay", " ~", " ~"},
        PrintableCase{"backslash_stays", "C:\\cfg\\x.ox", "C:\\cfg\\x.ox"},
        PrintableCase{"two_byte_character", "caf\xC3\xA9", "caf\xC3\xA9"},
        PrintableCase{"three_byte_character", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        PrintableCase{"four_byte_character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        PrintableCase{"highest_character", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        PrintableCase{"c1_control_as_utf8_stays", "\xC2\x9B", "\xC2\x9B"},
        PrintableCase{"lone_continuation", "-\x9B", "-\\x9B"},
        PrintableCase{"lead_without_continuation", "\xC3 x", "\\xC3 x"},
        PrintableCase{"cut_at_the_end", "ab\xE2\x82", "ab\\xE2\\x82"},
        PrintableCase{"overlong_two_bytes", "\xC0\xAF", "\\xC0\\xAF"},
        PrintableCase{"overlong_three_bytes", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        PrintableCase{"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        PrintableCase{"beyond_the_last_character", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        PrintableCase{"no_lead_byte", "\xF8\x88\x80\x80\x80", "\\xF8\\x88\\x80\\x80\\x80"},
        PrintableCase{"jpeg_start", "\xFF\xD8\xFF\xE0", "\\xFF\\xD8\\xFF\\xE0"},
        PrintableCase{"delete_behind_two_words", "-wxyz is unknown\x7F", "-wxyz is unknown\\x7F"},
        PrintableCase{"tab_among_the_last_bytes", "0123456789\tab", "0123456789\\x09ab"},
        PrintableCase{"character_across_two_words", "abcdefg\xC3\xA9xyz", "abcdefg\xC3\xA9xyz"},
        PrintableCase{"cut_character_in_the_second_word", "abcdefghij\xE2\x82", "abcdefghij\\xE2\\x82"}),
    case_name);

// A text that ends inside a character is not read beyond its end, even
// where the bytes behind it in memory would complete the character.
TEST(PrintableTextOfAView, EndsAtTheEndOfTheView) {
    // Nine bytes: C3 A9 at offsets 3 and 4, a blank at 5, and E2 82 AC at 6 to 8. The first view
    // stops after C3 and the second after 82, so in both the very next byte in memory would
    // complete the character.
    const std::string_view whole = "caf\xC3\xA9 \xE2\x82\xAC";
    EXPECT_EQ(printable_text(whole.substr(0, 4)), "caf\\xC3");
    EXPECT_EQ(printable_text(whole.substr(6, 2)), "\\xE2\\x82");
}

// One diagnostic with the line expected of it in either format. The same case is run through
// diagnostic_line and through both ways of using DiagnosticLines, which ties the three to the same
// bytes.
struct LineCase {
    std::string name;
    // Decides which position the line shows: line and column for option_file, the offset for
    // binary_source, and none for file and program. JSON keeps all three keys whatever the
    // location, with 0 for those that do not apply.
    Location location;
    // Not used for Location::program: the text then starts with "optswap" and the JSON has an
    // empty file name.
    std::string file;
    Diagnostic diagnostic;
    // Both expected lines are held without their line end, which the tests add.
    std::string text;
    std::string json;
};

void PrintTo(const LineCase& line_case, std::ostream* os) { *os << line_case.name; }

class DiagnosticLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(DiagnosticLine, AsText) {
    const LineCase& line_case = GetParam();
    EXPECT_EQ(diagnostic_line(LineFormat::text, line_case.location, line_case.file, line_case.diagnostic),
              line_case.text + "\n");
}

TEST_P(DiagnosticLine, AsJson) {
    const LineCase& line_case = GetParam();
    EXPECT_EQ(diagnostic_line(LineFormat::json, line_case.location, line_case.file, line_case.diagnostic),
              line_case.json + "\n");
}

// The numbers in a Diagnostic are offset, line and column, in that order: 12, 2, 7 prints as 2:7
// in text. JSON escapes twice, first as printable text and then as a JSON string, so a NUL is \x00
// in text and \\x00 in JSON, and a plain backslash is doubled in JSON alone. GoogleTest pairs
// cases with tests when it starts, so these also reach the TEST_Ps further down.
INSTANTIATE_TEST_SUITE_P(
    Places, DiagnosticLine,
    ::testing::Values(
        LineCase{"option_file", Location::option_file, "settings.cfg",
                 Diagnostic{Severity::warning, "unknown-w-switch", 12, 2, 7, "unknown -w switch \"xyz\""},
                 "settings.cfg:2:7: warning: unknown -w switch \"xyz\"",
                 R"({"file":"settings.cfg","line":2,"column":7,"offset":12,"severity":"warning",)"
                 R"("code":"unknown-w-switch","message":"unknown -w switch \"xyz\""})"},
        LineCase{"standard_input", Location::option_file, "-",
                 Diagnostic{Severity::note, "empty-file", 0, 1, 1, "the file is empty"},
                 "-:1:1: note: the file is empty",
                 R"({"file":"-","line":1,"column":1,"offset":0,"severity":"note",)"
                 R"("code":"empty-file","message":"the file is empty"})"},
        LineCase{"binary_source", Location::binary_source, "config.ox",
                 Diagnostic{Severity::error, "invalid-item", 1420, 0, 0, "Invalid configuration item"},
                 "config.ox: error: offset 1420: Invalid configuration item",
                 R"({"file":"config.ox","line":0,"column":0,"offset":1420,"severity":"error",)"
                 R"("code":"invalid-item","message":"Invalid configuration item"})"},
        LineCase{"no_place_in_the_file", Location::file, "out/x.cfg",
                 Diagnostic{Severity::error, "open-failed", 0, 0, 0, "cannot open: No such file or directory"},
                 "out/x.cfg: error: cannot open: No such file or directory",
                 R"({"file":"out/x.cfg","line":0,"column":0,"offset":0,"severity":"error",)"
                 R"("code":"open-failed","message":"cannot open: No such file or directory"})"},
        // A position the diagnostic carries is not shown where the line has no place.
        LineCase{"no_place_whatever_the_diagnostic_holds", Location::file, "in.cfg",
                 Diagnostic{Severity::error, "wrong-direction", 5, 3, 4, "refused"},
                 "in.cfg: error: refused",
                 R"({"file":"in.cfg","line":0,"column":0,"offset":0,"severity":"error",)"
                 R"("code":"wrong-direction","message":"refused"})"},
        LineCase{"the_program", Location::program, "ignored",
                 Diagnostic{Severity::error, "usage", 0, 0, 0, "unknown option \"--chek\""},
                 "optswap: error: unknown option \"--chek\"",
                 R"({"file":"","line":0,"column":0,"offset":0,"severity":"error",)"
                 R"("code":"usage","message":"unknown option \"--chek\""})"},
        LineCase{"bytes_of_the_source_in_the_message", Location::option_file, "a.cfg",
                 Diagnostic{Severity::warning, "invalid-option", 3, 1, 4, std::string("-\0 \xFF\t\\ \xC3\xA9", 9)},
                 "a.cfg:1:4: warning: -\\x00 \\xFF\\x09\\ \xC3\xA9",
                 R"({"file":"a.cfg","line":1,"column":4,"offset":3,"severity":"warning",)"
                 "\"code\":\"invalid-option\",\"message\":\"-\\\\x00 \\\\xFF\\\\x09\\\\ \xC3\xA9\"}"},
        LineCase{"bytes_of_the_file_name", Location::option_file, "in\x01\xFE\"x\".cfg",
                 Diagnostic{Severity::warning, "not-text", 0, 1, 1, "nul"},
                 "in\\x01\\xFE\"x\".cfg:1:1: warning: nul",
                 R"({"file":"in\\x01\\xFE\"x\".cfg","line":1,"column":1,"offset":0,"severity":"warning",)"
                 R"("code":"not-text","message":"nul"})"},
        LineCase{"backslashes_behind_a_word", Location::file, "out.ox",
                 Diagnostic{Severity::error, "write-error", 0, 0, 0, "Cannot write C:\\dir\\out.ox"},
                 "out.ox: error: Cannot write C:\\dir\\out.ox",
                 R"({"file":"out.ox","line":0,"column":0,"offset":0,"severity":"error",)"
                 R"("code":"write-error","message":"Cannot write C:\\dir\\out.ox"})"}),
    case_name);

// The braces fill the fields by position, and offset, line and column stand side by side, so a
// change of their order here would mix up positions.
DiagnosticFields fields_of(const Diagnostic& diagnostic) {
    return {diagnostic.severity, diagnostic.code,   diagnostic.offset,
            diagnostic.line,     diagnostic.column, diagnostic.message};
}

// The lines DiagnosticLines makes for the file, in a buffer of lines and
// on a sink, each of diagnostics in turn.
std::string appended_lines(LineFormat format, Location location, const std::string& file,
                           const std::vector<Diagnostic>& diagnostics) {
    const DiagnosticLines lines(format, location, file);
    LineBuffer buffer;
    for (const Diagnostic& diagnostic : diagnostics)
        lines.append(buffer, fields_of(diagnostic));
    // Copied into a string of its own, since the buffer ends with this function.
    return std::string(buffer.text());
}

std::string written_lines(LineFormat format, Location location, const std::string& file,
                          const std::vector<Diagnostic>& diagnostics) {
    const DiagnosticLines lines(format, location, file);
    // Declared before the sink, so that it outlives it.
    StringWriter writer;
    ByteSink sink(writer);
    for (const Diagnostic& diagnostic : diagnostics)
        lines.write(sink, fields_of(diagnostic));
    // The sink holds bytes back until its buffer fills; without the flush, a short line could be
    // missing from the writer's text.
    sink.flush();
    return writer.text();
}

TEST_P(DiagnosticLine, AsTextMadeForItsFile) {
    const LineCase& line_case = GetParam();
    // The braced list works because both functions have the same signature and so become one type
    // of pointer; a third way to make lines needs that signature too.
    for (const auto lines_of : {appended_lines, written_lines})
        EXPECT_EQ(lines_of(LineFormat::text, line_case.location, line_case.file, {line_case.diagnostic}),
                  line_case.text + "\n");
}

TEST_P(DiagnosticLine, AsJsonMadeForItsFile) {
    const LineCase& line_case = GetParam();
    for (const auto lines_of : {appended_lines, written_lines})
        EXPECT_EQ(lines_of(LineFormat::json, line_case.location, line_case.file, {line_case.diagnostic}),
                  line_case.json + "\n");
}

// Lines of every length one after another: the buffer of lines grows, a
// sink's buffer fills, and a line longer than it goes on whole.
TEST(DiagnosticLines, LinesOfEveryLengthFollowEachOtherWhole) {
    // Two bytes longer than the sink's buffer, with the bytes that need escaping at the very end,
    // so that escaping must still work once a buffer's worth has gone by.
    const std::string long_text = std::string(ByteSink::kBufferSize, 'a') + "\x01\"";
    std::vector<Diagnostic> diagnostics;
    std::string text, json;
    // Short lines stand next to long ones, and the run of 3000s moves the point where a buffer
    // fills to different places within a line. The messages alone come to 57002 bytes.
    for (const std::size_t length : {1, 5000, 20000, 5000, 1, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000}) {
        // The column repeats the length, so the number before the message also varies in width,
        // from one digit to five.
        diagnostics.push_back(
            Diagnostic{Severity::warning, "not-an-option", 70, 2, length, std::string(length, 'x')});
        text += "big.cfg:2:" + std::to_string(length) + ": warning: " + std::string(length, 'x') + "\n";
        // Built by hand instead of with diagnostic_line, so a mistake shared by all the ways of
        // making lines would still show. The offset, 70, appears in this format only.
        json += R"({"file":"big.cfg","line":2,"column":)" + std::to_string(length) +
                R"(,"offset":70,"severity":"warning","code":"not-an-option","message":")" + std::string(length, 'x') +
                "\"}\n";
    }
    diagnostics.push_back(Diagnostic{Severity::note, "empty-file", 9, 3, 4, long_text});
    text += "big.cfg:3:4: note: " + std::string(ByteSink::kBufferSize, 'a') + "\\x01\"\n";
    // In the raw string, \\x01 is the escaped control byte with its backslash doubled for JSON,
    // and \" is the message's own quote; the quote after it closes the message.
    json += R"({"file":"big.cfg","line":3,"column":4,"offset":9,"severity":"note","code":"empty-file","message":")" +
            std::string(ByteSink::kBufferSize, 'a') + R"(\\x01\""})" + "\n";
    // Each result is compared as one string, so a line lost, repeated, cut or out of order fails
    // the test.
    for (const auto lines_of : {appended_lines, written_lines}) {
        EXPECT_EQ(lines_of(LineFormat::text, Location::option_file, "big.cfg", diagnostics), text);
        EXPECT_EQ(lines_of(LineFormat::json, Location::option_file, "big.cfg", diagnostics), json);
    }
}

}  // namespace
}  // namespace optswap
