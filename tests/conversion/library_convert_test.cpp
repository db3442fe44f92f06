// The library entry: direction by the first bytes, output only on success.
#include <optswap/convert.hpp>

#include "support/config_bytes.hpp"

#include <gtest/gtest.h>

namespace optswap {
namespace {

using testing::binary_file;
using testing::initial_file;
using testing::number_record;

TEST(Convert, OptionTextBecomesTheWholeBinaryFile) {
    // Empty input counts as an option file without options, not as an error, and gives a complete
    // file of initial settings.
    const Conversion result = convert("");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.direction, Direction::text_to_binary);
    EXPECT_EQ(result.output, initial_file());
    EXPECT_EQ(result.messages, "");
}

TEST(Convert, BinaryFileBecomesOptionLines) {
    // Item 8 with value 4 becomes "-ml" and item 101 with value 1 becomes "-wamp+", in the order
    // of the records.
    const Conversion result = convert(binary_file(number_record(8, 4) + number_record(101, 1)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.direction, Direction::binary_to_text);
    EXPECT_EQ(result.output, "-ml\r\n-wamp+\r\n");
}

TEST(Convert, FailureGivesItsMessageAndNoOutput) {
    // The cut at 45 bytes falls behind the header, so the source still counts as binary and fails
    // for its lost records instead of being read as option text.
    const Conversion result = convert(binary_file(number_record(8, 4)).substr(0, 45));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.messages, "Unexpected end of file on source file\n");
}

TEST(Convert, WarningsAreKeptWithTheOutput) {
    const Conversion result = convert("-E -ml");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.messages, "-E is an invalid option\n");
    // Converting back shows that "-ml" took effect although the option before it was refused.
    EXPECT_EQ(convert(result.output).output, "-ml\r\n");
}

}  // namespace
}  // namespace optswap
