// The item catalogue: valid identifiers, the file an unchanged settings image
// makes (against the committed fixture and hand-written values), the -w name
// lookup and the three value tables.
#include "config/catalogue.hpp"
#include "config/settings_image.hpp"

#include "support/config_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace optswap {
namespace {

using testing::binary_header;
using testing::end_record;

// The first list includes both ends of the ranges 0 to 14, 100 to 132, 200 to 226 and 300 to 317,
// so a range that loses an end fails here. The second takes neighbours such as 15, 99 and 133, and
// larger numbers up to 0xFFFF, which marks the end record in a file.
TEST(Catalogue, ValidIdentifiersAreExactlyTheDescriptorRanges) {
    for (const std::uint16_t identifier : {0, 1, 11, 12, 14, 100, 132, 200, 226, 300, 317}) {
        SCOPED_TRACE(identifier);
        // An assertion rather than an expectation: a null result must end the test before the next
        // line dereferences it.
        ASSERT_NE(descriptor(identifier), nullptr);
        EXPECT_EQ(descriptor(identifier)->identifier, identifier);
    }
    for (const std::uint16_t identifier : {15, 99, 133, 199, 227, 318, 399, 400, 1000, 0xFFFF}) {
        SCOPED_TRACE(identifier);
        EXPECT_EQ(descriptor(identifier), nullptr);
    }
}

// These three have descriptors, as the test above checks, yet get no record in the file and have
// no option text. written_identifiers leaves them out to match.
TEST(Catalogue, IdentifiersZeroElevenAndTwelveAreNotWritten) {
    for (const std::uint16_t identifier : {0, 11, 12}) {
        SCOPED_TRACE(identifier);
        EXPECT_FALSE(descriptor(identifier)->written);
        EXPECT_FALSE(descriptor(identifier)->text_form);
    }
}

// A written file taken apart for comparison. order keeps the identifiers as they come, repeats
// included, while data holds one entry for each identifier, the last one read, so a duplicate
// record shows up in order.
struct ParsedFile {
    std::string header;
    std::vector<std::uint16_t> order;
    std::map<std::uint16_t, std::string> data;
    std::string trailer;
};

// Splits a written file into its header, records and what follows the last record.
ParsedFile parse_written_file(std::string_view file) {
    ParsedFile parsed{std::string(file.substr(0, 38)), {}, {}, {}};
    std::size_t offset = 38;
    // A record is read only if its four-byte head fits; whatever is left after the loop becomes
    // the trailer.
    while (offset + 4 <= file.size()) {
        const auto* head = reinterpret_cast<const std::uint8_t*>(file.data() + offset);
        const std::uint16_t identifier = load_u16(head);
        const std::uint16_t length = load_u16(head + 2);
        // offset is not moved past this head, so the trailer begins with the end record's own
        // identifier.
        if (identifier == 0xFFFF)
            break;
        parsed.order.push_back(identifier);
        parsed.data[identifier] = std::string(file.substr(offset + 4, length));
        // The length in the head counts the data alone: a number record of length 2 moves the
        // offset on by 6.
        offset += 4 + length;
    }
    parsed.trailer = std::string(file.substr(offset));
    return parsed;
}

std::string unchanged_image_file() {
    const SettingsImage image;
    const auto bytes = image.file_bytes();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The identifiers expected in the file, in ascending order. The ranges hold 10, 2, 33, 27 and 18
// of them, which makes the 90 records that the layout test counts.
std::vector<std::uint16_t> written_identifiers() {
    std::vector<std::uint16_t> identifiers;
    const auto add_range = [&](std::uint16_t first, std::uint16_t last) {
        for (std::uint16_t identifier = first; identifier <= last; ++identifier)
            identifiers.push_back(identifier);
    };
    add_range(1, 10);
    add_range(13, 14);
    add_range(100, 132);
    add_range(200, 226);
    add_range(300, 317);
    return identifiers;
}

TEST(SettingsImage, UnchangedImageIsTheInitialFileByteForByte) {
    EXPECT_EQ(unchanged_image_file(), testing::initial_file());
}

// Where the byte comparison above only shows that the file differs, this test tells which part is
// off: size, header, record order or trailer.
TEST(SettingsImage, UnchangedImageIsTheWholeFileInIdentifierOrder) {
    const std::string file = unchanged_image_file();
    // The size adds up from 38 bytes of header, 72 number records of 6 bytes (432), 18 string
    // records with 72 bytes of heads and 838 of data, and a trailer of 6.
    EXPECT_EQ(file.size(), 1386u);
    const ParsedFile parsed = parse_written_file(file);
    EXPECT_EQ(parsed.header, binary_header());
    EXPECT_EQ(parsed.order, written_identifiers());
    EXPECT_EQ(parsed.order.size(), 90u);
    EXPECT_EQ(parsed.trailer, end_record());
}

// Little-endian 16-bit number.
std::string number(std::uint8_t low, std::uint8_t high = 0) {
    return {static_cast<char>(low), static_cast<char>(high)};
}

// A string field: the text, then zero bytes up to the field's length.
std::string field(std::string_view text, std::size_t length) {
    std::string bytes(text);
    bytes.resize(length, '\0');
    return bytes;
}

struct InitialBytes {
    std::uint16_t identifier;
    std::string bytes;
};

// Data is compared with its padding, so a row checks a field's length as well as its text: item
// 304 must be "32" and eight zero bytes. The number rows are a selection from each category.
TEST(SettingsImage, UnchangedImageHoldsTheInitialValues) {
    const InitialBytes rows[] = {
        // Category 0
        {1, number(0)}, {2, number(1)}, {3, number(2)}, {4, number(0)}, {8, number(1)},
        {10, number(0)}, {13, number(1)}, {14, number(0)},
        // Category 1
        {100, number(1)}, {101, number(0)}, {107, number(0)}, {115, number(0)},
        {126, number(0)}, {129, number(0)}, {130, number(0)}, {131, number(0)}, {132, number(1)},
        // Category 2
        {200, number(0)}, {202, number(1)}, {206, number(1)}, {207, number(0)},
        {208, number(25)}, {209, number(0)}, {210, number(32)}, {212, number(0)},
        {221, number(1)}, {224, number(0)}, {225, number(0)}, {226, number(1)},
        // Category 3: every string field, for its length
        {300, field("", 68)}, {301, field("", 68)}, {302, field("", 68)}, {303, field("", 80)},
        {304, field("32", 10)}, {305, field("25", 10)}, {306, field("0", 10)},
        {307, field("", 127)}, {308, field("*", 30)}, {309, field("*", 30)},
        {310, field("*", 30)}, {311, field("*", 30)}, {312, field("*", 30)},
        {313, field("*", 30)}, {314, field("*", 30)}, {315, field("*", 30)},
        {316, field("*", 30)}, {317, field("", 127)},
    };
    const ParsedFile parsed = parse_written_file(unchanged_image_file());
    for (const InitialBytes& row : rows) {
        SCOPED_TRACE(row.identifier);
        // A missing identifier is reported here, before at would throw on it.
        ASSERT_TRUE(parsed.data.contains(row.identifier));
        EXPECT_EQ(parsed.data.at(row.identifier), row.bytes);
    }
}

TEST(SettingsImage, EveryNumberRecordIsTwoBytesLong) {
    const ParsedFile parsed = parse_written_file(unchanged_image_file());
    for (const auto& [identifier, data] : parsed.data) {
        SCOPED_TRACE(identifier);
        // Identifiers from 300 up are strings of differing lengths, so the check is limited to the
        // numbers below them.
        if (identifier < 300) {
            EXPECT_EQ(data.size(), 2u);
        }
    }
}

// Most names that must fail are near misses of valid ones, so a lookup that folds case or accepts
// a prefix fails here. Where two items share a name, the lower identifier has to win.
TEST(FindWName, ReturnsTheFirstExactMatch) {
    const struct {
        std::string_view name;
        std::optional<std::uint16_t> identifier;
    } cases[] = {
        {"str", 100}, {"amp", 101}, {"ucp", 128}, {"stk", 132},
        {"pro", 126},  // also the name of 129
        {"mlt", 130},  // also the name of 131
        {"PRO", std::nullopt}, {"Str", std::nullopt}, {"", std::nullopt},
        {"pr", std::nullopt},  {"prox", std::nullopt}, {"xyz", std::nullopt},
        // just outside the letters, and a high byte
        {"`mp", std::nullopt}, {"am{", std::nullopt}, {"\xe1mp", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const ConfigItem* item = find_w_name(test.name);
        if (test.identifier) {
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->identifier, *test.identifier);
        } else {
            EXPECT_EQ(item, nullptr);
        }
    }
}

TEST(ValueTables, GiveTheTextOfEveryValueAndNothingOutside) {
    const struct {
        std::uint16_t item;
        std::vector<std::string_view> texts;
    } tables[] = {
        {8, {"mt", "ms", "mm", "mc", "ml", "mh"}},
        {202, {"f-", "f+", "f87"}},
        {200, {"", "1", "2"}},
    };
    for (const auto& test : tables) {
        SCOPED_TRACE(test.item);
        const ConfigItem& item = *descriptor(test.item);
        for (std::size_t value = 0; value < test.texts.size(); ++value)
            EXPECT_EQ(value_table_text(item, static_cast<int>(value)), test.texts[value]) << value;
        // The first value past the table: 6 for item 8, and 3 for items 200 and 202.
        EXPECT_EQ(value_table_text(item, static_cast<int>(test.texts.size())), std::nullopt);
        // A record's number is its low byte read as signed, so negative values do reach the
        // lookup: 0xFF arrives as -1, and 0x80 as -128, the smallest there is.
        EXPECT_EQ(value_table_text(item, -1), std::nullopt);
        EXPECT_EQ(value_table_text(item, -128), std::nullopt);
    }
}

// Tries each identifier below 400, gaps included, and skips those without a descriptor. Value 0 is
// enough as a probe, since each of the three tables has an entry for it.
TEST(ValueTables, OnlyItemsEightTwoHundredAndTwoHundredTwoHaveOne) {
    for (std::uint16_t identifier = 0; identifier < 400; ++identifier) {
        const ConfigItem* item = descriptor(identifier);
        if (item != nullptr && identifier != 8 && identifier != 200 && identifier != 202) {
            EXPECT_EQ(value_table_text(*item, 0), std::nullopt) << identifier;
        }
    }
}

}  // namespace
}  // namespace optswap
