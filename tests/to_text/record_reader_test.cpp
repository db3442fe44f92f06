// The record reader: which records reach the option file, and which files
// stop the conversion.
#include "to_text/record_reader.hpp"

#include "support/byte_feeds.hpp"
#include "support/config_bytes.hpp"
#include "support/to_text_cases.hpp"

#include <gtest/gtest.h>

#include <string>

namespace optswap {
namespace {

using testing::binary_file;
using testing::binary_header;
using testing::end_record;
using testing::expect_failures;
using testing::expect_option_text;
using testing::number_record;
using testing::record;
using testing::string_record;
using testing::u16;

TEST(RecordReader, PassesOverRecordsThatMatchTheirDefaults) {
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
    for (const std::uint16_t identifier :
         {0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 208, 209, 210, 212, 224})
        records += number_record(identifier, 0x1234);
    records += string_record(317, "anything", 127);
    expect_option_text({{"items without a text form", records, ""}});
}

TEST(RecordReader, ComparesOnlyTheLowByteOfANumber) {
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
    expect_option_text({{"length 128", record(301, std::string(128, 'x')),
                         "-I" + std::string(128, 'x') + "\r\n"}});
}

TEST(RecordReader, StopsWhenTheFileEndsInsideARecord) {
    const std::string records = number_record(8, 4) + number_record(101, 1);
    const std::string head = binary_header() + records;
    const std::string message = "Unexpected end of file on source file\n";
    expect_failures({
        {"no end record", head, message},
        {"no record at all", binary_header(), message},
        {"inside a record head", head + u16(206), message},
        {"inside a record's data", head + u16(206) + u16(2) + "\x01", message},
        {"inside a long string", head + u16(301) + u16(68) + "abc", message},
        {"end record cut after one byte", head + u16(0xFFFF).substr(0, 1), message},
    });
}

TEST(RecordReader, StopsAtTheEndRecordWithoutLookingBehindIt) {
    expect_option_text({
        {"invalid record behind the end", number_record(8, 4) + end_record() +
                                              number_record(133, 1) + "junk",
         "-ml\r\n"},
    });
}

TEST(RecordReader, ReadsNoByteBehindTheEndRecord) {
    const std::string records = number_record(8, 4) + number_record(0, 7) + string_record(301, "inc", 68);
    const std::string file = records + end_record() + number_record(133, 1);
    testing::FedSource fed(file, testing::Feed::one_byte_reads);
    RecordReader reader(fed.source());

    ASSERT_EQ(reader.next_significant_item(), 0);
    EXPECT_EQ(reader.record().identifier, 8);
    ASSERT_EQ(reader.next_significant_item(), 3);
    EXPECT_EQ(reader.record().identifier, 301);
    EXPECT_EQ(reader.record().length, 68);
    EXPECT_EQ(reader.record().text(), "inc");
    EXPECT_EQ(reader.next_significant_item(), -1);
    EXPECT_LE(fed.reader().handed_out(), records.size() + end_record().size());
}

}  // namespace
}  // namespace optswap
