// The option line writer: the line each significant record becomes, the
// -D block, and the values that have no line.
#include "to_text/binary_to_text.hpp"
#include "to_text/d_block.hpp"

#include "support/byte_feeds.hpp"
#include "support/config_bytes.hpp"
#include "support/guarded_sink.hpp"
#include "support/to_text_cases.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace optswap {
namespace {

using namespace testing;

// A string record as the reader sees it: the text and its terminating zero.
std::string text_record(std::uint16_t identifier, std::string_view text) {
    // The data is one byte longer than the text: "prog" gives five bytes. Adding a char, not a
    // literal "\0", matters, since that literal would append nothing.
    return record(identifier, std::string(text) + '\0');
}

// One or more records and the line they must turn into.
struct ItemLine {
    std::string records;
    std::string line;  // without its CR LF
};

// Each row is converted by itself, so its line cannot depend on the records of other rows.
TEST(OptionLineWriter, EveryItemWithATextFormGivesItsLine) {
    // Some rows show that the number itself is not looked up: item 4 gives "-M" for 1 and for 2,
    // and item 101 gives "-wamp+" for 1 and for 7. Different items may share a line, as 126 and
    // 129 do with "-wpro+". An empty string still gives its option, so item 304 becomes a bare
    // "-i".
    const ItemLine rows[] = {
        // Category 0
        {number_record(4, 2), "-M"}, {number_record(4, 1), "-M"},
        {number_record(8, 0), "-mt"}, {number_record(8, 2), "-mm"},
        {number_record(8, 3), "-mc"}, {number_record(8, 4), "-ml"},
        {number_record(8, 5), "-mh"},
        // Category 1: "-w", then the name and the sign of the non-default value
        {number_record(100, 0), "-wstr-"}, {number_record(101, 1), "-wamp+"},
        {number_record(102, 0), "-wrpt-"}, {number_record(103, 0), "-wapt-"},
        {number_record(104, 0), "-wcpt-"}, {number_record(105, 0), "-wrng-"},
        {number_record(106, 0), "-wzst-"}, {number_record(107, 1), "-wcln+"},
        {number_record(108, 0), "-wdef-"}, {number_record(109, 0), "-waus-"},
        {number_record(110, 1), "-wuse+"}, {number_record(111, 0), "-wvoi-"},
        {number_record(112, 0), "-wret-"}, {number_record(113, 0), "-wrvl-"},
        {number_record(114, 0), "-wsus-"}, {number_record(115, 1), "-wsig+"},
        {number_record(116, 0), "-wrch-"}, {number_record(117, 0), "-weff-"},
        {number_record(118, 0), "-wpar-"}, {number_record(119, 1), "-wamb+"},
        {number_record(120, 0), "-wpia-"}, {number_record(121, 1), "-wstv+"},
        {number_record(122, 0), "-wstu-"}, {number_record(123, 1), "-wasm+"},
        {number_record(124, 0), "-wdup-"}, {number_record(125, 0), "-wasc-"},
        {number_record(126, 1), "-wpro+"}, {number_record(127, 1), "-wnod+"},
        {number_record(128, 1), "-wucp+"}, {number_record(129, 1), "-wpro+"},
        {number_record(130, 1), "-wmlt-"}, {number_record(131, 1), "-wmlt-"},
        {number_record(132, 0), "-wstk-"}, {number_record(101, 7), "-wamp+"},
        {number_record(100, 2), "-wstr-"},
        // Category 2
        {number_record(200, 1), "-1"}, {number_record(200, 2), "-2"},
        {number_record(201, 1), "-a"}, {number_record(202, 0), "-f-"},
        {number_record(202, 2), "-f87"}, {number_record(203, 1), "-A"},
        {number_record(204, 1), "-K"}, {number_record(205, 1), "-C"},
        {number_record(206, 0), "-H-"}, {number_record(207, 1), "-w"},
        {number_record(211, 1), "-c"}, {number_record(213, 1), "-N"},
        {number_record(214, 1), "-v"}, {number_record(215, 1), "-y"},
        {number_record(216, 1), "-G"}, {number_record(217, 1), "-O"},
        {number_record(218, 1), "-Z"}, {number_record(219, 1), "-p"},
        {number_record(220, 1), "-k"}, {number_record(221, 0), "-r-"},
        {number_record(222, 1), "-d"}, {number_record(223, 1), "-S"},
        {number_record(225, 1), "-B"}, {number_record(226, 0), "-u-"},
        {number_record(203, 0xFF), "-A"},
        // Category 3: "-", the text form, then the string
        {string_record(300, "prog", 68), "-nprog"},
        {string_record(301, "c:\\inc;d:\\inc", 68), "-Ic:\\inc;d:\\inc"},
        {string_record(302, "lib dir", 68), "-Llib dir"},
        {string_record(303, "output", 80), "-eoutput"},
        {string_record(304, "16", 10), "-i16"}, {string_record(304, "", 10), "-i"},
        {string_record(305, "31", 10), "-j31"}, {string_record(306, "5", 10), "-g5"},
        {string_record(308, "", 30), "-zC"}, {string_record(309, "P", 30), "-zPP"},
        {string_record(310, "A1", 30), "-zAA1"}, {string_record(311, "T", 30), "-zTT"},
        {string_record(312, "G", 30), "-zGG"}, {string_record(313, "R", 30), "-zRR"},
        {string_record(314, "D", 30), "-zDD"}, {string_record(315, "S", 30), "-zSS"},
        {string_record(316, "B", 30), "-zBB"}, {text_record(308, "**"), "-zC**"},
    };
    // The expected line doubles as the case's name, and the CR LF that the table leaves out is
    // added here.
    for (const ItemLine& row : rows)
        expect_option_text({{row.line, row.records, row.line + "\r\n"}});
}

// Everything from the first dot on is dropped, so "a.b.c" leaves "a" and ".exe" leaves a bare
// "-e". The cut belongs to item 303 alone: "../inc" in item 301 keeps its dots.
TEST(OptionLineWriter, CutsTheOutputNameAtItsFirstDot) {
    expect_option_text({
        {"no dot", text_record(303, "prog"), "-eprog\r\n"},
        {"one dot", text_record(303, "prog.exe"), "-eprog\r\n"},
        {"several dots", text_record(303, "a.b.c"), "-ea\r\n"},
        {"leading dot", text_record(303, ".exe"), "-e\r\n"},
        {"trailing dot", text_record(303, "prog."), "-eprog\r\n"},
        {"dots are kept in other strings", text_record(301, "../inc") + text_record(303, "x.y"),
         "-I../inc\r\n-ex\r\n"},
    });
}

// Unlike the -w items, items 8, 200 and 202 pick their line by value, and a value outside the
// table fails with the message instead of being skipped. That holds even when an earlier record
// has already made a line. The cases with other numbers around the bad record check it inside a
// run of number records as well.
TEST(OptionLineWriter, ValuesWithoutALineStopTheConversion) {
    const std::string message = "Invalid configuration item\n";
    expect_failures({
        {"-m value 6", binary_file(number_record(8, 6)), message},
        {"-m value -1", binary_file(number_record(8, 0xFF)), message},
        {"-1 value 3", binary_file(number_record(200, 3)), message},
        {"-1 value -1", binary_file(number_record(200, 0xFFFF)), message},
        {"-f value 3", binary_file(number_record(202, 3)), message},
        {"-f value -1", binary_file(number_record(202, 0xFFFF)), message},
        {"after lines already made", binary_file(number_record(101, 1) + number_record(202, 0xFF)),
         message},
        {"-m value 6 amid other numbers", binary_file(amid_silent_numbers(number_record(8, 6))), message},
        {"-1 value 3 amid other numbers", binary_file(amid_silent_numbers(number_record(200, 3))), message},
        {"-f value -1 amid other numbers", binary_file(amid_silent_numbers(number_record(202, 0xFFFF))),
         message},
    });
}

// The high byte is ignored: 0x0104 counts as 4 and gives "-ml", and 0xFF00 counts as 0 and gives
// "-f-". Neither full number is in its table.
TEST(OptionLineWriter, ValueTablesUseOnlyTheLowByte) {
    expect_option_text({
        {"-m", number_record(8, 0x0104), "-ml\r\n"},
        {"-1", number_record(200, 0x0302), "-2\r\n"},
        {"-f", number_record(202, 0xFF00), "-f-\r\n"},
    });
}

TEST(OptionLineWriter, WritesTheLinesOfRecordsThatDifferAndReadsNoByteBehindTheEndRecord) {
    // Only items 8 and 301 make lines here. The records for items 0, 101 and 304 are there to be
    // passed over without a line and without stopping the conversion.
    const std::string records = number_record(8, 4) + number_record(0, 7) + number_record(101, 0) +
                                string_record(304, "32", 10) + string_record(301, "inc", 68);
    // Reads of one byte make the reader's count show exactly how far the conversion went; a larger
    // read could fetch bytes behind the end record unasked. The record for item 133 is the bait
    // there. No header is fed, since binary_to_text starts at the first record.
    testing::FedSource fed(records + end_record() + number_record(133, 1),
                           testing::Feed::one_byte_reads);
    testing::StringSink destination;

    binary_to_text(fed.source(), destination.sink());

    EXPECT_EQ(destination.text(), "-ml\r\n-Iinc\r\n");
    EXPECT_LE(fed.reader().handed_out(), records.size() + end_record().size());
}

struct DText {
    std::string text;
    // Starts with "D" and not "-D": the first dash is not part of what expand_d_text makes, though
    // the dashes of later lines are. The empty line that closes the block in a whole conversion is
    // missing here too.
    std::string block;
};

TEST(ExpandDText, ReturnsTheBlockOfDLines) {
    // A ";" ends an entry, and one at the very end opens no further entry: "A;" gives one line and
    // ";;" gives two, while an empty text still gives one. An escaped "=" still begins the value,
    // so in "A\= B" the blank behind it is dropped, whereas an escaped blank is kept wherever it
    // stands.
    const DText cases[] = {
        {"A=1;B;C = 2", "DA=1\r\n-DB\r\n-DC=2\r\n"},
        {"X=a\\;b", "DX=a;b\r\n"},
        {";", "D\r\n"},
        {";;", "D\r\n-D\r\n"},
        {"", "D\r\n"},
        {"A", "DA\r\n"},
        {"A;", "DA\r\n"},
        {"A;;B", "DA\r\n-D\r\n-DB\r\n"},
        {";A", "D\r\n-DA\r\n"},
        // Blanks are dropped in a name and kept in a value, except right after "=".
        {"N A M E = v a l ", "DNAME=v a l \r\n"},
        {"A=  x;  B = y", "DA=x\r\n-DB=y\r\n"},
        {"A==  x", "DA==x\r\n"},
        {"A=1; B", "DA=1\r\n-DB\r\n"},
        {"\tA", "D\tA\r\n"},
        // A backslash passes the next character through and is itself dropped.
        {"A\\", "DA\r\n"},
        {"\\\\", "D\\\r\n"},
        {"\\\\;B", "D\\\r\n-DB\r\n"},
        {"\\ A", "D A\r\n"},
        {"A\\= B", "DA=B\r\n"},
        {"A=\\ x", "DA= x\r\n"},
        {"\\;", "D;\r\n"},
        {"a\\b", "Dab\r\n"},
    };
    for (const DText& test : cases) {
        SCOPED_TRACE(test.text);
        // A new line object for each case, so no text of an earlier case can be left in it.
        OptionLine line;
        expand_d_text(test.text, line);
        EXPECT_EQ(line.view(), test.block);
    }
}

// The -D block of a text of count ";": an empty entry for each.
std::string empty_entries(std::size_t count) {
    // The empty line that ends a block is not included, so callers append one more "\r\n".
    std::string lines;
    for (std::size_t i = 0; i < count; ++i)
        lines += "-D\r\n";
    return lines;
}

TEST(OptionLineWriter, WritesTheDBlockEndedByAnEmptyLine) {
    // The field of 126 separators leaves one byte for a terminating zero; the data area of 128 has
    // none, so there the record's length has to end the text. The short block after a 62-byte -I
    // line would show any leftovers of that line. The last case checks that the empty line stands
    // between the block and the next option.
    expect_option_text({
        {"worked example", text_record(307, "A=1;B;C = 2"), "-DA=1\r\n-DB\r\n-DC=2\r\n\r\n"},
        {"quoted separator", text_record(307, "X=a\\;b"), "-DX=a;b\r\n\r\n"},
        {"separator alone", text_record(307, ";"), "-D\r\n\r\n"},
        {"full field of separators", string_record(307, std::string(126, ';'), 127),
         empty_entries(126) + "\r\n"},
        {"whole data area of separators", record(307, std::string(128, ';')),
         empty_entries(128) + "\r\n"},
        {"after a longer -I line",
         string_record(301, std::string(60, 'i'), 68) + text_record(307, "A=1"),
         "-I" + std::string(60, 'i') + "\r\n-DA=1\r\n\r\n"},
        {"before another line", text_record(307, "A") + number_record(8, 4),
         "-DA\r\n\r\n-ml\r\n"},
    });
}

// A value whose low byte has its top bit set is negative as a signed byte,
// so no line of the item's table stands for it, even where its seven low
// bits alone would name one: alone, or amid the numbers read as a run.
TEST(OptionLineWriter, ValuesWithTheTopBitOfTheLowByteSetHaveNoLine) {
    const std::string message = "Invalid configuration item\n";
    struct TableValues {
        std::uint16_t item;
        // Built from a literal, so the list ends at the first zero byte and cannot itself hold a
        // zero.
        std::string_view low_bytes;
    };
    // Each list is 0x80 added to the numbers from 0 up to the table's last value. If the top bit
    // were masked off, 0x84 for item 8 would be taken as 4 and give "-ml".
    const TableValues kValues[] = {
        {8, "\x80\x81\x82\x83\x84\x85"},
        {200, "\x80\x81\x82"},
        {202, "\x80\x81\x82"},
    };
    std::vector<FailureCase> cases;
    for (const TableValues& values : kValues) {
        for (const char low : values.low_bytes) {
            // Two bytes, low one first, so the number is 0x0080 to 0x0085 and positive as a whole;
            // only its low byte is negative when read as signed.
            const std::string data = {low, '\0'};
            const std::string name = "item " + std::to_string(values.item) + ", low byte " +
                                     std::to_string(static_cast<unsigned char>(low));
            // The cast makes the name say 128 for 0x80; where char is signed, it would otherwise
            // say -128.
            cases.push_back({name, binary_file(record(values.item, data)), message});
            cases.push_back(
                {name + " amid other numbers", binary_file(amid_silent_numbers(record(values.item, data))), message});
        }
    }
    expect_failures(cases);
}

// The block of a whole data area of ";" in the -D record: "-D", then
// "\r\n-D" for each ";" but the last, then the last ";" and the block's own
// line ends.
std::string d_block_of_128_separators() {
    // The length is 2 + 127 * 4 + 4 = 514 bytes, the figure the buffer arithmetic of the next test
    // relies on.
    std::string block = "-D";
    for (int i = 0; i < 127; ++i)
        block += "\r\n-D";
    return block + "\r\n\r\n";
}

// A line of 126 bytes amid 127 such blocks of 514 fills the 64 KiB output
// buffer but for 132 bytes; the longest string line there can be, "-zC"
// and 128 characters, takes 133, and must not be put there.
TEST(OptionLineWriter, TheLongestStringLineAtTheEndOfTheOutputBuffer) {
    // The -n line comes first, in the middle or just before the last block. The total stays the
    // same, but the output reaches each fill level at a different point.
    for (const int blocks_before_line : {0, 63, 126}) {
        SCOPED_TRACE(std::to_string(blocks_before_line) + " -D blocks before the -n line");
        std::string records;
        std::string text;
        for (int i = 0; i < 127; ++i) {
            if (i == blocks_before_line) {
                records += record(300, std::string(122, 'n') + '\0');
                text += "-n" + std::string(122, 'n') + "\r\n";
            }
            records += record(307, std::string(128, ';'));
            text += d_block_of_128_separators();
        }
        // 127 * 514 + 126 = 65,404, which is 132 short of 65,536. An ASSERT, because without
        // exactly this fill the rest of the test would prove nothing.
        ASSERT_EQ(text.size(), 65'536u - 132);
        // All 128 data bytes are characters with no terminating zero, so the line takes 3 + 128 +
        // 2 = 133 bytes, one more than is left in the buffer.
        records += record(308, std::string(128, 'c'));
        text += "-zC" + std::string(128, 'c') + "\r\n";
        const std::string file = binary_file(records);
        ASSERT_EQ(file.size(), 17'067u);
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
        // The file is built whole, but the writer expects its source to start at the first record,
        // so the header is skipped.
        ByteSource source(bytes.subspan(kHeaderBytes));
        // This sink can tell whether anything was written behind the output buffer, which
        // comparing the text alone could miss.
        GuardedStringSink destination;
        binary_to_text(source, destination.sink());
        EXPECT_TRUE(destination.guard_intact()) << "written past the output buffer";
        EXPECT_EQ(destination.text().size(), text.size());
        // EXPECT_TRUE on the comparison instead of EXPECT_EQ, so a failure does not print two
        // strings of 64 KiB; the sizes are compared separately before it.
        EXPECT_TRUE(destination.text() == text);
    }
}

}  // namespace
}  // namespace optswap
