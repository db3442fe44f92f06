// The byte class table and its predicates give, for every byte, the classes
// listed by hand; the predicates on what a reader gets from a file take the
// end of the file and any other value outside a byte safely, and its
// shortcut takes no byte that ends a token.
#include "simd/byte_classes.hpp"

#include "simd/byte_class_lists.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

namespace optswap {
namespace {

using testing::listed;

struct ClassCase {
    std::string name;
    std::uint8_t byte_class;
    std::string_view bytes;
};

TEST(ByteClasses, EachClassHoldsTheListedBytesAndNoOthers) {
    const ClassCase cases[] = {
        {"option start", kOptionStart, testing::kOptionStarts},
        {"comment", kComment, testing::kComments},
        {"white space", kWhiteSpace, testing::kWhiteSpaceBytes},
        {"token end", kTokenEnd, testing::kTokenEnds},
        {"line end", kLineEnd, testing::kLineEnds},
        {"raw-text end", kRawTextEnd, testing::kRawTextEnds},
        {"control", kControl, testing::kControlBytes},
    };
    for (const ClassCase& row : cases)
        for (unsigned byte = 0; byte < 256; ++byte)
            ASSERT_EQ(has_class(static_cast<std::uint8_t>(byte), row.byte_class), listed(row.bytes, byte))
                << row.name << ", byte " << byte;
}

struct PredicateCase {
    std::string name;
    bool (*holds)(std::uint8_t);
    std::string bytes;
};

TEST(ByteClasses, EachPredicateHoldsForTheListedBytesAndNoOthers) {
    const PredicateCase cases[] = {
        {"starts_option_or_comment", starts_option_or_comment,
         std::string(testing::kOptionStarts) + std::string(testing::kComments)},
        {"is_white_space", is_white_space, std::string(testing::kWhiteSpaceBytes)},
        {"ends_token", ends_token, std::string(testing::kTokenEnds)},
        {"is_line_end", is_line_end, std::string(testing::kLineEnds)},
        {"ends_raw_text", ends_raw_text, std::string(testing::kRawTextEnds)},
        {"is_control", is_control, std::string(testing::kControlBytes)},
    };
    for (const PredicateCase& row : cases)
        for (unsigned byte = 0; byte < 256; ++byte)
            ASSERT_EQ(row.holds(static_cast<std::uint8_t>(byte)), listed(row.bytes, byte))
                << row.name << ", byte " << byte;
}

TEST(ByteClasses, ValuesReadFromAFileAreJudgedAsTheirBytes) {
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(is_white_space(c), listed(testing::kWhiteSpaceBytes, c)) << c;
    // -1 is the end of the file; the others would index past the table.
    for (const int c : {-1, -2, -256, 256, 0x109, 0x120, INT_MIN, INT_MAX})
        EXPECT_FALSE(is_white_space(c)) << c;
}

// The reader takes the bytes above the separators but the comment sign as
// part of a token without looking further.
TEST(ByteClasses, TheReadersShortcutTakesEveryByteAboveBlankButTheCommentSignAndNoTokenEnd) {
    for (int c = -1; c < 256; ++c) {
        const bool continues = is_above_separators(c) && !is_comment_sign(c);
        EXPECT_EQ(continues, c > ' ' && c != ';') << c;
        if (continues) {
            EXPECT_FALSE(listed(testing::kTokenEnds, static_cast<std::uint8_t>(c))) << c;
        }
    }
    EXPECT_TRUE(is_comment_sign(';'));
}

}  // namespace
}  // namespace optswap
