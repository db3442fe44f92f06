// The library entry: direction by the first bytes, output only on success.
#include <optswap/convert.hpp>

#include "support/config_bytes.hpp"
#include "support/diagnostic_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace optswap {
namespace {

using testing::binary_file;
using testing::initial_file;
using testing::number_record;
using namespace std::string_literals;

// Empty input is not binary, since the binary header is absent, so it takes the text direction and
// still yields a complete file, equal to initial_file(), with status 0.
TEST(Convert, OptionTextBecomesTheWholeBinaryFile) {
    const Conversion result = convert("");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.direction, Direction::text_to_binary);
    EXPECT_EQ(result.output, initial_file());
    EXPECT_EQ(result.messages, "");
}

TEST(Convert, BinaryFileBecomesOptionLines) {
    // The option lines come out in record order: the record (8, 4) gives -ml and (101, 1) gives
    // -wamp+, each ended by CR LF.
    const Conversion result = convert(binary_file(number_record(8, 4) + number_record(101, 1)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.direction, Direction::binary_to_text);
    EXPECT_EQ(result.output, "-ml\r\n-wamp+\r\n");
}

TEST(Convert, FailureGivesItsMessageAndNoOutput) {
    // The cut at 45 leaves the 38-byte header whole plus 7 bytes, so the input still counts as
    // binary and then runs out. A cut below 38 would be read as option text instead.
    const Conversion result = convert(binary_file(number_record(8, 4)).substr(0, 45));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.messages, "Unexpected end of file on source file\n");
}

TEST(Convert, WarningsAreKeptWithTheOutput) {
    const Conversion result = convert("-E -ml");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.messages, "-E is an invalid option\n");
    // Converting the binary result back shows what was stored: -ml alone, with no trace of the
    // rejected -E.
    EXPECT_EQ(convert(result.output).output, "-ml\r\n");
}

// The messages as they always were, and the diagnostics of the same
// conversion beside them.
TEST(Convert, DiagnosticsOfHandWrittenFiles) {
    const std::string cut = "a binary configuration file cut inside its header: 37 of its 38 bytes, read as an option file";
    const struct {
        std::string name;
        std::string input;
        std::string messages;
        std::vector<std::string> diagnostics;
    } cases[] = {
        {"options", "-ml\r\n-wamp\r\n", "", {}},
        {"an invalid option and a control byte", "-E -ml\r\n\x01-wamp\n", "-E is an invalid option\n",
         {"1:1 @0 warning invalid-option: -E is an invalid option", "2:1 @8 warning not-text: byte 0x01 is not text"}},
        {"a form feed and the DOS end-of-file mark", "-ml\f-wamp\r\n\x1A", "", {}},
        {"empty", "", "", {"1:1 @0 note empty-file: empty file: it gives the default configuration"}},
        {"a UTF-8 byte-order mark alone", "\xEF\xBB\xBF", "",
         {"1:1 @0 note empty-file: empty file: it gives the default configuration"}},
        {"options behind a UTF-8 byte-order mark", "\xEF\xBB\xBF-ml\r\n-wamp\r\n", "", {}},
        {"a word behind a UTF-8 byte-order mark", "\xEF\xBB\xBFml -A", "",
         {"1:4 @3 warning not-an-option: \"ml\" is not an option: options start with \"-\""}},
        {"UTF-16 text", "\xFF\xFEm\0l\0\r\0\n\0"s, "",
         {"1:1 @0 warning utf-16: UTF-16 text, not an option file: it starts with the byte-order mark FF FE"}},
        {"a JPEG picture", "\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s, "",
         {"1:1 @0 warning binary-data: binary data, not an option file: a zero byte at offset 4"}},
        {"a binary configuration file cut inside its header", testing::binary_header().substr(0, 37), "",
         {"1:1 @0 warning cut-header: " + cut}},
        {"a suspicious version", testing::binary_header(0x05) + number_record(8, 4) + testing::end_record(),
         "Suspicious version\n", {"0:0 @0 warning suspicious-version: Suspicious version"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Conversion result = convert(test.input);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.messages, test.messages);
        EXPECT_EQ(testing::lines_of(result.diagnostics), test.diagnostics);
    }
}

TEST(Convert, AFailureIsAnErrorAmongTheDiagnostics) {
    const Conversion result = convert(binary_file(number_record(8, 4)).substr(0, 45));
    // ASSERT stops the test here on a wrong count, as indexing an empty list below would be
    // undefined.
    ASSERT_EQ(result.diagnostics.size(), 1u);
    EXPECT_EQ(result.diagnostics[0].severity, Severity::error);
    EXPECT_EQ(result.diagnostics[0].code, "unexpected-end");
    // The diagnostic carries the message text without the newline that ends it in messages.
    EXPECT_EQ(result.diagnostics[0].message, "Unexpected end of file on source file");
    EXPECT_EQ(result.diagnostics[0].line, 0u);
}

}  // namespace
}  // namespace optswap
