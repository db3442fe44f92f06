// Which first bytes make a source no option file at all, by which sign, and
// which hold no text: each rule at its boundaries.
#include "findings/source_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace optswap {
namespace {

using namespace std::string_literals;

// The span points into the string and copies nothing. A temporary string made from a literal lives
// to the end of the full expression, long enough for a call that takes the span as its argument.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// "code: message" of the warning, or "" for none.
std::string verdict_on(const std::string& first_bytes) {
    const std::optional<Finding> verdict = no_option_file(bytes_of(first_bytes));
    if (!verdict)
        return "";
    // The verdict is about the source as a whole, so it stands at offset 0 even where its message
    // names a later byte.
    EXPECT_EQ(verdict->offset, 0u);
    return std::string(finding_row(verdict->code).name) + ": " + std::string(verdict->message.view());
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

struct VerdictCase {
    std::string name;
    std::string first_bytes;
    std::string verdict;
};

// Both prefixes have to stay above the table: these objects are initialised in the order of their
// definitions, and the rows build their strings from them.
const std::string kUtf16Mark = "utf-16: UTF-16 text, not an option file: ";
const std::string kBinary = "binary-data: binary data, not an option file: ";

// Rows with a zero byte need the s suffix, as a plain literal converted to std::string ends at its
// first zero. Two limits are pinned here. Only the first 512 bytes are judged: a zero at offset
// 511 counts, one at 512 does not. And 33 control bytes make a source binary where 32 do not,
// whatever their share: 33 among 512 bytes are enough, while 32 followed by 480 letters and one
// more control byte at offset 512 are not.
const VerdictCase kVerdictCases[] = {
    {"empty", "", ""},
    {"option text", "-ml -wamp\r\n-Iinclude ; comment\r\n", ""},
    {"option text behind a UTF-8 byte-order mark", "\xEF\xBB\xBF-ml\r\n", ""},
    {"bytes of 0x80 and above", "-Ir\xC3\xA9sum\xE9 \xFF\xFE", ""},
    {"little-endian byte-order mark", "\xFF\xFE-\0m\0l\0"s, kUtf16Mark + "it starts with the byte-order mark FF FE"},
    {"big-endian byte-order mark", "\xFE\xFF\0-\0m"s, kUtf16Mark + "it starts with the byte-order mark FE FF"},
    {"a byte-order mark alone", "\xFF\xFE", kUtf16Mark + "it starts with the byte-order mark FF FE"},
    {"zero at every odd offset", "-\0m\0l\0\r\0\n\0"s, kUtf16Mark + "every other byte of its start is zero"},
    {"zero at every even offset", "\0-\0m\0l"s, kUtf16Mark + "every other byte of its start is zero"},
    {"an odd count, zero at every odd offset", "-\0m\0l"s, kUtf16Mark + "every other byte of its start is zero"},
    {"two bytes", "a\0"s, kUtf16Mark + "every other byte of its start is zero"},
    {"one zero byte", "\0"s, kBinary + "a zero byte at offset 0"},
    {"zero at an even offset too", "-\0\0\0"s, kBinary + "a zero byte at offset 1"},
    {"zero at both parities", "\0\0\0\0"s, kBinary + "a zero byte at offset 0"},
    {"a JPEG picture", "\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01"s, kBinary + "a zero byte at offset 4"},
    {"a PNG picture", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, kBinary + "a zero byte at offset 8"},
    {"a zero byte in option text", "-ml\r\n-wamp\0\r\n"s, kBinary + "a zero byte at offset 10"},
    {"a zero byte as the last judged", std::string(511, 'a') + "\0"s, kBinary + "a zero byte at offset 511"},
    {"a zero byte past the judged start", std::string(512, 'a') + "\0"s, ""},
    {"32 control bytes", repeated("\x01-", 32), ""},
    {"33 control bytes", repeated("\x01-", 33), kBinary + "33 of its first 66 bytes are control bytes"},
    {"33 of 512", repeated("\x7F", 33) + std::string(479, 'a'), kBinary + "33 of its first 512 bytes are control bytes"},
    {"33 with one past the judged start", repeated("\x02", 32) + std::string(480, 'a') + "\x02",  ""},
    {"the end-of-file mark counts", repeated("\x1A", 33), kBinary + "33 of its first 33 bytes are control bytes"},
    {"white space counts not", repeated("\t\n\v\f\r", 40), ""},
};

TEST(NoOptionFile, JudgesTheFirstBytesByEachRule) {
    for (const VerdictCase& test : kVerdictCases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(verdict_on(test.first_bytes), test.verdict);
    }
}

// A UTF-16 start followed, past the judged bytes, by what would break it.
TEST(NoOptionFile, JudgesEveryOtherByteWithinTheJudgedStartOnly) {
    // 256 pairs fill the 512 judged bytes, so the zero at the even offset 512 is not looked at.
    // With 255 pairs the last zeros stand at 510 and 511; the one at 510 breaks the pattern, and
    // the message names the first zero of all, at offset 1.
    EXPECT_EQ(verdict_on(repeated("-\0"s, 256) + "\0\0"s), kUtf16Mark + "every other byte of its start is zero");
    EXPECT_EQ(verdict_on(repeated("-\0"s, 255) + "\0\0"s), kBinary + "a zero byte at offset 1");
}

// The mark is exactly three bytes: two of them count as text, and so does a second mark behind the
// first. A blank or a line end is text as well.
TEST(HoldsNoText, OnlyAnEmptySourceOrAByteOrderMarkAlone) {
    EXPECT_TRUE(holds_no_text(bytes_of("")));
    EXPECT_TRUE(holds_no_text(bytes_of("\xEF\xBB\xBF")));
    EXPECT_FALSE(holds_no_text(bytes_of("\xEF\xBB")));
    EXPECT_FALSE(holds_no_text(bytes_of("\xEF\xBB\xBF\n")));
    EXPECT_FALSE(holds_no_text(bytes_of(" ")));
    EXPECT_FALSE(holds_no_text(bytes_of("\xEF\xBB\xBF\xEF\xBB\xBF")));
}

TEST(IsNotText, ControlBytesButTheReadersWhiteSpace) {
    // Without the s suffix the string would be empty, as it begins with a zero byte. Left out
    // below 0x20 are 0x09 to 0x0D, the white space.
    const std::string not_text =
        "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x7F"s;
    // The counter is wider than a byte: a std::uint8_t could not reach 256, and the loop would not
    // end.
    for (unsigned byte = 0; byte < 256; ++byte)
        EXPECT_EQ(is_not_text(static_cast<std::uint8_t>(byte)), not_text.find(static_cast<char>(byte)) != std::string::npos)
            << byte;
}

}  // namespace
}  // namespace optswap
