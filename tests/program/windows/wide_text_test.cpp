// File names between UTF-8 and UTF-16: carried over exactly, or refused
// where the other form cannot hold them.
#include "program/windows/wide_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace optswap {
namespace {

struct NameForms {
    const char* utf8;
    std::wstring utf16;
};

class WideText : public testing::TestWithParam<NameForms> {};

TEST_P(WideText, CarriesANameBothWays) {
    EXPECT_EQ(wide_from_utf8(GetParam().utf8), GetParam().utf16);
    EXPECT_EQ(utf8_from_wide(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WideText,
    testing::Values(NameForms{"", L""}, NameForms{"OXCONFIG.OX", L"OXCONFIG.OX"},
                    NameForms{"R\xC3\xA9glages.cfg", std::wstring{L'R', 0xE9} + L"glages.cfg"},
                    NameForms{"\xE8\xA8\xAD\xE5\xAE\x9A.ox", std::wstring{0x8A2D, 0x5B9A} + L".ox"},
                    NameForms{"\xF0\x9F\x93\x81", std::wstring{0xD83D, 0xDCC1}}));

TEST(WideText, RefusesWhatTheOtherFormCannotHold) {
    EXPECT_FALSE(wide_from_utf8("\xFF"));            // no UTF-8 byte
    EXPECT_FALSE(wide_from_utf8("a\xC3"));           // cut short
    EXPECT_FALSE(wide_from_utf8("\xED\xA0\x80"));    // a surrogate, encoded
    EXPECT_FALSE(utf8_from_wide(std::wstring{L'a', 0xD800}));  // unpaired
    EXPECT_FALSE(utf8_from_wide(std::wstring{0xDC00, L'b'}));
}

}  // namespace
}  // namespace optswap
