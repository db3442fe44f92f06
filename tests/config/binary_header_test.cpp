// The header test's verdict on first bytes: a header cut at its end from its
// eighth byte on is told from option text and from a whole header.
#include "config/binary_header.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

namespace optswap {
namespace {

using namespace std::string_literals;

// The s suffix takes the length from the literal, so the zero bytes inside stay. The 38 bytes are
// 29 of signature, 7 of a fixed block, then the version's low byte at 36 and its high byte at 37;
// the substr calls below cut at these borders.
const std::string kHeader = "Orvex C Configuration File \x1A\0\x01\x0D\x12\x17\x01\x1A\0\0\x01"s;

// Views the string's bytes in place, zeros included, so a cut is exactly as long as the string
// passed in.
HeaderVerdict verdict_on(const std::string& bytes) {
    return judge_header(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A cut is told only while each byte present matches: "Orvex c " fails at its seventh byte, and
// the text followed by "-ml" fails at offset 27, where 0x1A belongs. The version's low byte is
// free in a cut header and merely suspicious in a whole one, while a high byte of 2 makes the file
// option text.
TEST(JudgeHeader, TellsACutHeaderFromTheFirstEightBytesOn) {
    const struct {
        std::string name;
        std::string bytes;
        HeaderVerdict verdict;
    } cases[] = {
        {"nothing", "", HeaderVerdict::option_file},
        {"7 bytes", "Orvex C", HeaderVerdict::option_file},
        {"8 bytes", "Orvex C ", HeaderVerdict::cut_header},
        {"the signature's text", "Orvex C Configuration File ", HeaderVerdict::cut_header},
        {"the signature", kHeader.substr(0, 29), HeaderVerdict::cut_header},
        {"37 bytes", kHeader.substr(0, 37), HeaderVerdict::cut_header},
        {"37 bytes, another version low byte", kHeader.substr(0, 36) + "\x05", HeaderVerdict::cut_header},
        {"8 bytes, one changed", "Orvex c ", HeaderVerdict::option_file},
        {"36 bytes, the fixed block's last changed", kHeader.substr(0, 35) + "\x01", HeaderVerdict::option_file},
        {"the signature's text and more", "Orvex C Configuration File -ml", HeaderVerdict::option_file},
        {"the header", kHeader, HeaderVerdict::binary},
        {"the header and records", kHeader + "records", HeaderVerdict::binary},
        {"version low byte 5", kHeader.substr(0, 36) + "\x05\x01", HeaderVerdict::suspicious_version},
        {"version high byte 2", kHeader.substr(0, 36) + "\0\x02"s, HeaderVerdict::option_file},
    };
    for (const auto& test : cases)
        EXPECT_EQ(verdict_on(test.bytes), test.verdict) << test.name;
}

// A suspicious version still counts as binary, since its header is whole; a cut header is read as
// option text.
TEST(IsBinary, OnlyAWholeHeader) {
    EXPECT_TRUE(is_binary(HeaderVerdict::binary));
    EXPECT_TRUE(is_binary(HeaderVerdict::suspicious_version));
    EXPECT_FALSE(is_binary(HeaderVerdict::cut_header));
    EXPECT_FALSE(is_binary(HeaderVerdict::option_file));
}

}  // namespace
}  // namespace optswap
