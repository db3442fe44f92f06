// The record reader and the rule it shares with the writers: which records
// reach the option file, and which files stop the conversion.
#include "to_text/record_reader.hpp"

#include "config/catalogue.hpp"

#include "support/byte_feeds.hpp"
#include "support/config_bytes.hpp"
#include "support/to_text_cases.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace optswap {
namespace {

using namespace testing;

// Feeds hand-built records through the conversion to option text and checks which of them become
// option lines, which are passed over and which abort with a message. The first groups run the
// conversion through expect_option_text and expect_failures, with rows that give bytes and the
// expected text or message. One later test drives RecordReader directly, one next_record call at a
// time, and the last ones call number_value and the three forms of differs_from_default on their
// own. Together they pin one rule: a record gets a line when its item has a text form and its
// value differs from the item's default.
TEST(RecordReader, PassesOverRecordsThatMatchTheirDefaults) {
    // Rows hold bare records, so the row built from the initial file drops its 38 header bytes and
    // its last 6 bytes, which leaves 1342 bytes of records.
    expect_option_text({
        {"no records", "", ""},
        {"every item at its initial value",
         testing::initial_file().substr(38, 1386 - 38 - 6), ""},
        {"number equal to its default", number_record(101, 0) + number_record(100, 1), ""},
        {"string equal to its default", string_record(304, "32", 10), ""},
        {"default string with bytes behind its zero", record(304, std::string("32\0xyz", 6)),
         ""},
        {"default string filling its record without a zero", record(304, "32"), ""},
        {"empty string of an item whose default is empty", record(300, ""), ""},
    });
}

TEST(RecordReader, PassesOverItemsWithoutTextFormWhateverTheirData) {
    std::string records;
    // The low byte of 0x1234 is 0x34, or 52. The records share one input, so a line from a single
    // one of them fails the test.
    for (const std::uint16_t identifier :
         {0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 208, 209, 210, 212, 224})
        records += number_record(identifier, 0x1234);
    // Item 317 holds a string, so it is added apart from the numbers.
    records += string_record(317, "anything", 127);
    expect_option_text({{"items without a text form", records, ""}});
}

TEST(RecordReader, ComparesOnlyTheLowByteOfANumber) {
    // Data is stored low byte first: 0x0100 has low byte 0 and equals default 0, while 0x0101 has
    // low byte 1 and gives -wamp+. A record of one byte or of four is judged by its first byte in
    // the same way.
    expect_option_text({
        {"256 over default 0", number_record(101, 0x0100), ""},
        {"257 over default 0", number_record(101, 0x0101), "-wamp+\r\n"},
        {"high byte set over default 1", number_record(100, 0xFF01), ""},
        {"256 over default 1", number_record(100, 0x0100), "-wstr-\r\n"},
        {"negative low byte", number_record(4, 0x00FF), "-M\r\n"},
        {"one data byte", record(101, "\x01"), "-wamp+\r\n"},
        {"four data bytes", record(206, std::string("\0\1\1\1", 4)), "-H-\r\n"},
    });
}

TEST(RecordReader, JudgesEveryRecordOnItsOwn) {
    // A record is compared with the item's default and not with an earlier record of that item.
    // The values 1, 0, 1 for item 101 therefore give two lines, and the 0 between them gives none,
    // not even one that switches the option off again.
    expect_option_text({
        {"lines in record order", number_record(206, 0) + number_record(8, 4),
         "-H-\r\n-ml\r\n"},
        {"duplicate records", number_record(101, 1) + number_record(101, 1),
         "-wamp+\r\n-wamp+\r\n"},
        {"duplicate back at its default",
         number_record(101, 1) + number_record(101, 0) + number_record(101, 1),
         "-wamp+\r\n-wamp+\r\n"},
        {"records in any order", number_record(226, 0) + number_record(4, 2) + number_record(110, 1),
         "-u-\r\n-M\r\n-wuse+\r\n"},
    });
}

TEST(RecordReader, NeverUsesBytesLeftByAnEarlierRecord) {
    // A record's length bounds its value, even where no zero ends it. If old bytes stayed visible,
    // "xy" after "include/path" would read as "xyclude/path", and "32" after "1234567" would read
    // as "3234567" and gain a line. An empty record of item 304 still gets its line, as its
    // default is "32".
    expect_option_text({
        {"shorter string record after a longer one",
         string_record(301, "include/path", 68) + record(301, "xy"),
         "-Iinclude/path\r\n-Ixy\r\n"},
        {"shorter record that would match its default with the old tail",
         record(304, "1234567") + record(304, "32"), "-i1234567\r\n"},
        {"empty string record after a longer one",
         string_record(304, "77", 10) + record(304, ""), "-i77\r\n-i\r\n"},
        {"number record without data after a significant one",
         number_record(101, 1) + record(101, ""), "-wamp+\r\n"},
        {"number record without data", record(4, ""), ""},
    });
}

TEST(RecordReader, RejectsInvalidRecordsBeforeTheirData) {
    const std::string head = binary_header();
    // Identifier and length are checked as soon as the record head is read. The rows that end
    // right after the head show this: reading the data first would report an unexpected end
    // instead. The length limit is 128, and it holds for item 317 too, although that item never
    // gets a line.
    expect_failures({
        {"identifier 133", binary_file(number_record(8, 4) + number_record(133, 1)),
         "Invalid configuration item\n"},
        {"identifier 15 without its data", head + u16(15) + u16(2),
         "Invalid configuration item\n"},
        {"identifier 227", binary_file(number_record(227, 0)), "Invalid configuration item\n"},
        {"identifier 318", binary_file(string_record(318, "", 10)),
         "Invalid configuration item\n"},
        {"category 4", binary_file(number_record(400, 0)), "Invalid configuration item\n"},
        {"length 129 without its data", head + u16(301) + u16(129),
         "Invalid configuration item\n"},
        {"length 129 of an item without a text form",
         binary_file(record(317, std::string(129, 'x'))), "Invalid configuration item\n"},
        {"largest length", head + u16(101) + u16(0xFFFF), "Invalid configuration item\n"},
    });
}

TEST(RecordReader, AcceptsTheWholeDataArea) {
    // 128 is the longest accepted length. No zero fits behind the text here, so its end has to
    // come from the record's length.
    expect_option_text({{"length 128", record(301, std::string(128, 'x')),
                         "-I" + std::string(128, 'x') + "\r\n"}});
}

TEST(RecordReader, StopsWhenTheFileEndsInsideARecord) {
    const std::string records = number_record(8, 4) + number_record(101, 1);
    const std::string head = binary_header() + records;
    const std::string message = "Unexpected end of file on source file\n";
    // The end record is required: a file that stops cleanly between two records fails just like
    // one cut within a record.
    expect_failures({
        {"no end record", head, message},
        {"no record at all", binary_header(), message},
        {"inside a record head", head + u16(206), message},
        {"inside a record's data", head + u16(206) + u16(2) + "\x01", message},
        {"inside a long string", head + u16(301) + u16(68) + "abc", message},
        {"end record cut after one byte", head + u16(0xFFFF).substr(0, 1), message},
    });
}

// A record whose data the file cuts short is read no further, whatever its
// first bytes say: a value with no line is never judged, whether the
// record is read alone, after a line or after a run of numbers.
TEST(RecordReader, ARecordCutInsideItsDataIsAnUnexpectedEnd) {
    const std::string message = "Unexpected end of file on source file\n";
    // Item 8 has no line for 6 or for 0x84, which is -124 as a signed byte, so judging such a
    // value early would give the message for an invalid item. With length 2 and one byte present,
    // the missing byte has to be noticed first. The longer number records already hold their low
    // byte, yet still count as cut.
    const struct {
        std::string name;
        std::string cut_record;
    } kCutRecords[] = {
        {"item 8 cut after a low byte with no line", u16(8) + u16(2) + "\x84"},
        {"item 8 cut after a low byte of 6", u16(8) + u16(2) + "\x06"},
        {"item 200 cut after its low byte", u16(200) + u16(2) + "\x03"},
        {"item 202 cut after its low byte", u16(202) + u16(2) + "\xFF"},
        {"item 8 cut before its data", u16(8) + u16(2)},
        {"item 101 cut after its low byte", u16(101) + u16(2) + "\x01"},
        {"string cut before its terminator", u16(303) + u16(80) + "out.exe"},
        {"whole data area cut by one byte", u16(301) + u16(128) + std::string(127, 'i')},
        {"item 8 of four data bytes cut after two", u16(8) + u16(4) + std::string("\x04\x00", 2)},
        {"item 8 of four data bytes cut after a value with no line", u16(8) + u16(4) + std::string("\x84\x00", 2)},
        {"item 202 of three data bytes cut after two", u16(202) + u16(3) + std::string("\x07\x00", 2)},
        {"item 8 of a whole data area cut by one byte", u16(8) + u16(128) + "\x84" + std::string(126, '\0')},
    };
    std::vector<FailureCase> cases;
    for (const auto& cut : kCutRecords) {
        cases.push_back({cut.name, binary_header() + cut.cut_record, message});
        cases.push_back({cut.name + " after a line", binary_header() + number_record(8, 4) + cut.cut_record,
                         message});
        // The cut record is appended behind the run, not passed into it, so that the file still
        // ends at the missing bytes.
        cases.push_back({cut.name + " after a run of numbers",
                         binary_header() + amid_silent_numbers("") + cut.cut_record, message});
    }
    expect_failures(cases);
}

TEST(RecordReader, StopsAtTheEndRecordWithoutLookingBehindIt) {
    // Item 133 would abort the conversion if it were read, so the plain -ml line shows that
    // reading stopped at the end record.
    expect_option_text({
        {"invalid record behind the end", number_record(8, 4) + end_record() +
                                              number_record(133, 1) + "junk",
         "-ml\r\n"},
    });
}

TEST(RecordReader, ReadsEachRecordWholeAndNoByteBehindTheEndRecord) {
    // Item 0 has no text form, yet the reader must return it: choosing which records get a line is
    // left to differs_from_default.
    const std::string records = number_record(8, 4) + number_record(0, 7) + string_record(301, "inc", 68);
    const std::string file = records + end_record() + number_record(133, 1);
    // The source starts at the first record, without a file header. Single-byte reads keep the
    // count of bytes handed out close to what the reader really asked for.
    testing::FedSource fed(file, testing::Feed::one_byte_reads);
    RecordReader reader(fed.source());

    ASSERT_TRUE(reader.next_record());
    EXPECT_EQ(reader.record().category, 0);
    EXPECT_EQ(reader.record().identifier, 8);
    EXPECT_EQ(reader.record().value(), 4);
    ASSERT_TRUE(reader.next_record());
    EXPECT_EQ(reader.record().identifier, 0);
    EXPECT_EQ(reader.record().value(), 7);
    ASSERT_TRUE(reader.next_record());
    EXPECT_EQ(reader.record().category, 3);
    EXPECT_EQ(reader.record().identifier, 301);
    EXPECT_EQ(reader.record().length, 68);
    // The text stops at the first zero, while length still counts the padding up to 68.
    EXPECT_EQ(reader.record().text(), "inc");
    EXPECT_FALSE(reader.next_record());
    // After the end record, category is -1, which no item has, since an item's category is its
    // identifier divided by 100.
    EXPECT_EQ(reader.record().category, -1);
    // This is an upper bound: the reader may leave part of the end record unread, but must not
    // take a byte of the record behind it.
    EXPECT_LE(fed.reader().handed_out(), records.size() + end_record().size());
}

TEST(NumberValue, IsTheLowByteAsASignedByte) {
    // Values from 0x80 up have 256 taken off: 0x80 is 128 - 256 = -128 and 0xFF is 255 - 256 = -1.
    EXPECT_EQ(number_value(0x00), 0);
    EXPECT_EQ(number_value(0x05), 5);
    EXPECT_EQ(number_value(0x7F), 127);
    EXPECT_EQ(number_value(0x80), -128);
    EXPECT_EQ(number_value(0xFF), -1);
}

struct NumberDefaultCase {
    std::uint16_t identifier;
    std::uint8_t low_byte;
    // True means that the record would get a line, so it is false for an item without a text form
    // even when the value is not the default.
    bool differs;
};

TEST(DiffersFromDefault, ComparesANumbersLowByteWithItsItemsDefault) {
    // Items 1 and 208 appear with two values each. At most one of the two can equal a default, so
    // both being false shows that the missing text form decides.
    const NumberDefaultCase cases[] = {
        {101, 0x00, false}, {101, 0x01, true},  {101, 0xFF, true},   // default 0
        {100, 0x01, false}, {100, 0x00, true},  {100, 0x81, true},   // default 1
        {4, 0x80, true},    {206, 0x01, false}, {206, 0x00, true},
        {8, 0x01, false},   {8, 0x04, true},    {202, 0x01, false},  // value tables
        {200, 0x00, false}, {200, 0x02, true},
        // No text form: never written, whatever the value.
        {1, 0x00, false},   {1, 0x05, false},   {208, 0x19, false},  {208, 0x00, false},
        {13, 0x00, false},  {224, 0xFF, false},
    };
    for (const NumberDefaultCase& test : cases) {
        SCOPED_TRACE(std::to_string(test.identifier) + " low byte " + std::to_string(test.low_byte));
        // The descriptor is dereferenced unchecked, so a new row needs an identifier that the
        // catalogue knows.
        EXPECT_EQ(differs_from_default(*descriptor(test.identifier), test.low_byte), test.differs);
    }
}

struct TextDefaultCase {
    std::uint16_t identifier;
    std::string_view text;
    bool differs;
};

TEST(DiffersFromDefault, ComparesAStringWithItsItemsDefaultText) {
    // "3" and "320" guard against comparing only a common prefix with the default "32".
    const TextDefaultCase cases[] = {
        {304, "32", false}, {304, "", true},  {304, "320", true}, {304, "3", true},
        {300, "", false},   {300, "x", true}, {308, "*", false},  {308, "**", true},
        {307, "", false},   {307, ";", true},
        // No text form: never written.
        {317, "", false},   {317, "anything", false},
    };
    for (const TextDefaultCase& test : cases) {
        SCOPED_TRACE(std::to_string(test.identifier) + " \"" + std::string(test.text) + "\"");
        EXPECT_EQ(differs_from_default(*descriptor(test.identifier), test.text), test.differs);
    }
}

// A record as the reader leaves it, over the given data bytes.
Record record_over(std::uint16_t identifier, std::string_view data) {
    // The record points into data without copying it, so the caller's bytes must outlive the
    // record. Category follows from the identifier: 304 / 100 is 3.
    return {identifier / 100, identifier, static_cast<std::uint16_t>(data.size()), descriptor(identifier),
            {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}};
}

struct RecordDefaultCase {
    std::string name;
    std::uint16_t identifier;
    // A std::string, so that zeros inside the data survive and count towards the record's length.
    std::string data;
    bool differs;
};

TEST(DiffersFromDefault, JudgesARecordByItsKindOfValue) {
    using namespace std::string_literals;
    // The s suffix keeps embedded zeros. In "3\0002"s the octal escape ends after three digits,
    // which gives the bytes '3', zero, '2' and so the text "3", not "32". Missing data differs by
    // kind: a number without data gets no line, but an empty string is a value and differs from
    // "32".
    const RecordDefaultCase cases[] = {
        {"number at its default", 101, "\0\0"s, false},
        {"number away from its default", 101, "\1\0"s, true},
        {"only the low byte counts", 101, "\0\1"s, false},
        {"one data byte", 100, "\0"s, true},
        {"number without data", 4, "", false},
        {"number of an item without a text form", 2, "\7\0"s, false},
        {"string at its default", 304, "32\0\0"s, false},
        {"string up to its first zero", 304, "3\0002"s, true},
        {"string filling its record", 304, "32", false},
        {"empty string record", 304, "", true},
        {"string of an item without a text form", 317, "x\0"s, false},
    };
    for (const RecordDefaultCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(differs_from_default(record_over(test.identifier, test.data)), test.differs);
    }
}

}  // namespace
}  // namespace optswap
