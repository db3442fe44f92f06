// The whole text-to-binary run: scanning option files, the written file's
// layout and initial values, line ends, read errors and round trips.
#include "to_binary/text_to_binary.hpp"

#include <optswap/convert.hpp>

#include "io/checked_transfer.hpp"
#include "conversion/run_conversion.hpp"
#include "support/byte_feeds.hpp"
#include "support/config_bytes.hpp"
#include "to_binary/written_file.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace optswap {
namespace {

using namespace std::literals;
using testing::binary_header;
using testing::ChunkReader;
using testing::end_record;
using testing::expect_conversions;
using testing::Feed;
using testing::FedSource;
using testing::item_data;
using testing::number_change;
using testing::number_record;
using testing::printable;
using testing::same_written_file;
using testing::string_record;
using testing::StringSink;
using testing::text_change;
using testing::written_file_with;

// The file every run starts from, built record by record from the item
// table: identifiers in ascending order, their lengths and initial values.
std::string file_of_initial_values() {
    std::string file = binary_header();
    // Numbers the values upward from first, so one call covers an unbroken run of identifiers; the
    // gap between 10 and 13 needs a second call.
    const auto numbers = [&](std::uint16_t first, std::vector<std::uint16_t> values) {
        for (std::size_t i = 0; i < values.size(); ++i)
            file += number_record(static_cast<std::uint16_t>(first + i), values[i]);
    };
    numbers(1, {0, 1, 2, 0, 0, 0, 0, 1, 0, 0});
    numbers(13, {1, 0});
    // The digit at index id - 100 is the item's initial value: index 1 is '0' for item 101, index
    // 32 is '1' for item 132. The string needs 33 digits, one for each identifier of the loop.
    for (std::uint16_t id = 100; id <= 132; ++id)
        file += number_record(id, "101111101101111011101010110000001"[id - 100] == '1' ? 1 : 0);
    // Items 200 to 226, so 25 belongs to 208 and 32 to 210. These complete 72 number records of
    // six bytes, and the string records start at 38 + 432 = 470.
    numbers(200, {0, 0, 1, 0, 0, 0, 1, 0, 25, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const struct {
        std::uint16_t id;
        std::string_view text;
        std::size_t length;
    } kStrings[] = {
        {300, "", 68},  {301, "", 68},  {302, "", 68},  {303, "", 80},  {304, "32", 10}, {305, "25", 10},
        {306, "0", 10}, {307, "", 127}, {308, "*", 30}, {309, "*", 30}, {310, "*", 30}, {311, "*", 30},
        {312, "*", 30}, {313, "*", 30}, {314, "*", 30}, {315, "*", 30}, {316, "*", 30}, {317, "", 127},
    };
    for (const auto& item : kStrings)
        file += string_record(item.id, item.text, item.length);
    return file + end_record();
}

// The checks are EXPECTs, so a failed one still returns the result and the caller's own
// comparisons run on it as well.
Conversion converted_text(std::string_view text) {
    const Conversion result = convert(text);
    EXPECT_EQ(result.direction, Direction::text_to_binary) << printable(text);
    EXPECT_EQ(result.status, 0) << printable(text);
    return result;
}

TEST(TextToBinary, FileWithoutOptionsGivesTheInitialValues) {
    const std::string expected = file_of_initial_values();
    ASSERT_EQ(expected.size(), 1386u);
    for (const std::string_view text :
         {""sv, " \r\n\t\v\f"sv, "; only a comment"sv, "; one\r\n;two -ml\n  ; three -wamp\r"sv,
          "\0\0\0"sv, "words 123 and text\r\n"sv}) {
        SCOPED_TRACE(printable(text));
        const Conversion result = converted_text(text);
        EXPECT_EQ(result.messages, "");
        EXPECT_TRUE(same_written_file(result.output, expected));
    }
}

TEST(TextToBinary, TwoOptionsChangeOnlyTheirItemsAndConvertBack) {
    for (const std::string_view text : {"-ml -wamp"sv, "-ml\r\n-wamp\r\n"sv, "-wamp\n-ml"sv}) {
        SCOPED_TRACE(printable(text));
        const Conversion result = converted_text(text);
        std::string expected = file_of_initial_values();
        // Offset 38 + 42 + 4 = 84: the header, the records of items 1 to 7, then the identifier
        // and length in front of the data. The value is stored low byte first.
        expected.replace(38 + 7 * 6 + 4, 2, "\x04\x00"sv);  // item 8: the eighth record of six bytes
        // Offset 38 + 72 + 6 + 4 = 120: twelve records stand before item 100 (items 1 to 10, 13
        // and 14), and item 100 has one of its own.
        expected.replace(38 + 12 * 6 + 6 + 4, 2, "\x01\x00"sv);  // item 101: the second -w record
        EXPECT_TRUE(same_written_file(result.output, expected));
        EXPECT_EQ(item_data(result.output, 8), "\x04\x00"sv);
        EXPECT_EQ(item_data(result.output, 101), "\x01\x00"sv);
        const Conversion back = convert(result.output);
        EXPECT_EQ(back.direction, Direction::binary_to_text);
        // Lines follow the order of the records, so -ml comes first even for the text that starts
        // with -wamp, and the sign left out there is written as "+".
        EXPECT_EQ(back.output, "-ml\r\n-wamp+\r\n");
    }
}

TEST(TextToBinary, WrittenVersionPassesTheHeaderTestSilently) {
    const Conversion result = converted_text("-ml");
    EXPECT_EQ(result.output.substr(0, 38), binary_header(0x00, 0x01));
    // Spells the two bytes out, so a change made alike in binary_header and in the writer still
    // fails here.
    EXPECT_EQ(result.output.substr(36, 2), "\x00\x01"sv);
    const Conversion back = convert(result.output);
    EXPECT_EQ(back.direction, Direction::binary_to_text);
    EXPECT_EQ(back.messages, "");
}

// Text outside options is passed over; a "-" anywhere starts an option.
TEST(TextToBinary, ScanFindsOptionsAnywhere) {
    // Once an option is recognized, the rest of its token is dropped: in "-mlxyz-mh" and "-ml-mh"
    // the second "-" still lies inside the first token, so item 8 stays at 4. In "--ml -mh" the
    // second "-" is what the message rejects, ml is dropped with it, and -mh sets 5. The row with
    // a zero byte needs the s suffix, since a plain literal would end at that byte.
    expect_conversions({
        {"hello world 123 -ml", {number_change(8, 4)}},
        {"abc-mlxyz", {number_change(8, 4)}},
        {"x-wamp y", {number_change(101, 1)}},
        {"-mlxyz", {number_change(8, 4)}},
        {"-mlxyz-mh", {number_change(8, 4)}},
        {"-ml-mh -wamp", {number_change(8, 4), number_change(101, 1)}},
        {"-ml\0-wamp"s, {number_change(8, 4), number_change(101, 1)}},
        {"-ml\t-wamp\v-A\f-K", {number_change(8, 4), number_change(101, 1), number_change(203, 1),
                                number_change(204, 1)}},
        {"-ml;-mh\n", {number_change(8, 4)}},
        {"; -ml\r\n-mh", {number_change(8, 5)}},
        {"; -ml\r-mh", {number_change(8, 5)}},
        {"-mh ; a comment on the last line", {number_change(8, 5)}},
        {"\xff-ml\x80", {number_change(8, 4)}},
        {"--ml -mh", {number_change(8, 5)}, "-- is an invalid option\n"},
        {"Orvex C Configuration -ml", {number_change(8, 4)}},
    });
}

// A file whose header is almost a binary one is option text from its first byte.
TEST(TextToBinary, NearlyBinaryHeaderIsReadAsText) {
    // The first header differs only in its last byte, the second is one byte short, so "-" stands
    // where byte 38 belongs. No message is expected and only item 8 changes: the header bytes are
    // passed over like other words.
    expect_conversions({
        {binary_header(0x00, 0x02) + "-ml", {number_change(8, 4)}},
        {binary_header().substr(0, 37) + "-ml", {number_change(8, 4)}},
    });
}

std::string with_line_ends(const std::vector<std::string_view>& lines, std::string_view line_end,
                           bool final_line_end) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size() || final_line_end)
            text += line_end;
    }
    return text;
}

TEST(TextToBinary, EveryLineEndAndFeedGivesTheSameFile) {
    const std::vector<std::string_view> lines = {
        "; settings", "-ml", "-DNAME=1", "-Dother ; x", "-wamp", "-Ifoo ; bar -mh", "-D", "", "-zCcc",
    };
    // Each -D adds its text and a ";", so the three of them give "NAME=1;", "other ; x;" and ";".
    // In the -I line the blank ends foo and the ";" hides -mh, so item 8 keeps the 4 from -ml.
    const std::string expected = written_file_with({
        number_change(8, 4), number_change(101, 1), text_change(301, "foo"), text_change(307, "NAME=1;other ; x;;"),
        text_change(308, "cc"),
    });
    for (const std::string_view line_end : {"\r\n"sv, "\n"sv, "\r"sv}) {
        for (const bool final_line_end : {true, false}) {
            const std::string text = with_line_ends(lines, line_end, final_line_end);
            for (const Feed feed : {Feed::memory, Feed::one_byte_reads}) {
                SCOPED_TRACE(printable(text) + ", " + testing::feed_name(feed));
                FedSource fed(text, feed);
                StringSink destination;
                StringSink messages;
                // Called directly, because convert takes the whole text at once, while here the
                // feed decides how many bytes a read delivers.
                text_to_binary(fed.source(), destination.sink(), messages.sink());
                EXPECT_EQ(messages.text(), "");
                EXPECT_TRUE(same_written_file(destination.text(), expected));
            }
        }
    }
}

// A read error anywhere aborts the run before anything is written.
TEST(TextToBinary, ReadErrorAbortsWithoutOutput) {
    for (const std::string_view text :
         {""sv, "-ml"sv, "-ml "sv, "-Dabc"sv, "-Iabc"sv, "; comment"sv, "-wam"sv,
          "-n0123456789012345678901234567890123456789012345678901234567890123456789"sv}) {
        SCOPED_TRACE(printable(text));
        ChunkReader failing(text, 1, text.size());
        ByteSource source(failing);
        StringSink destination;
        StringSink messages;
        EXPECT_EQ(run_conversion(Direction::text_to_binary, source, destination.sink(), messages.sink()),
                  255);
        // This holds for "-ml " too, where a complete option was read before the failure: output
        // may start only after the source has been read to its end.
        EXPECT_EQ(destination.text(), "");
        EXPECT_EQ(messages.text(), "Error reading source file\n");
    }
}

// Option text, its binary file, that file's option text and its binary file
// again: the two binary files are byte for byte the same.
TEST(TextToBinary, RoundTripKeepsEveryByte) {
    const std::string_view option_files[] = {
        "-ml",
        "-mt -wamp -wstr- -wpro -wcln -wstk-",
        "-M -1 -f87 -H- -r- -u-",
        "-f- -ms",
        "-A -B -C -G -K -N -O -S -Z -a -c -d -k -v -y",
        "-p",
        "-u- -p-",
        "-w",
        "-nname -Iinc;dir\r\n-Llib -eout",
        "-i99 -j12 -g-3",
        "-i -j -g",
        "-zAa -zBb -zCc -zDd -zGg -zPp -zRr -zSs -zTt",
        "-zC -zT",
        "-DA=1\r\n-DB\r\n-D\r\n",
        "-D\r\n",
    };
    for (const std::string_view text : option_files) {
        SCOPED_TRACE(printable(text));
        const std::string binary = converted_text(text).output;
        const Conversion as_text = convert(binary);
        ASSERT_EQ(as_text.direction, Direction::binary_to_text);
        ASSERT_EQ(as_text.status, 0);
        // An option ignored in both directions would give the initial file, an empty text and the
        // initial file again, and the comparison below would pass; this check catches that.
        EXPECT_NE(as_text.output, "");
        // For the -D lines, "A=1;B;;" in item 307 becomes -DA=1, -DB and -D, and reading them back
        // adds a ";" behind each, which gives "A=1;B;;" again.
        EXPECT_TRUE(same_written_file(converted_text(as_text.output).output, binary)) << printable(as_text.output);
    }
}

}  // namespace
}  // namespace optswap
