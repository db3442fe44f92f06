// Every option form and its effect on the exact bytes of the written file:
// the changed items hold the expected data and every other byte keeps its
// initial value.
#include <optswap/convert.hpp>

#include "to_binary/written_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace optswap {
namespace {

using namespace std::literals;
using testing::expect_conversions;
using testing::ItemChange;
using testing::number_change;
using testing::OptionCase;
using testing::text_change;

// Expected text of the warning for a cut string. The character is the one right behind the dash,
// so "-zC" warns as "-z". Cases that cut several options expect these texts joined in the order
// the options are read.
std::string too_long(char option_char) {
    return "-"s + option_char + " option text too long, truncated\n";
}

// The character is appended as it is. For '\0' the expected message therefore holds a real zero
// byte between "-" and " is".
std::string invalid(char option_char) { return "-"s + option_char + " is an invalid option\n"; }

// Item set by -m. Many cases end in "-ml" and expect 4 here, which shows that reading went on
// correctly behind the option under test.
constexpr std::uint16_t kMItem = 8;

TEST(SetFlag, EveryFlagLetterTakesOneOrWithMinusZero) {
    struct FlagRow {
        char letter;
        std::uint16_t item;
    };
    constexpr FlagRow kFlags[] = {
        {'1', 200}, {'A', 203}, {'B', 225}, {'C', 205}, {'G', 216}, {'H', 206},
        {'K', 204}, {'N', 213}, {'O', 217}, {'S', 223}, {'Z', 218}, {'a', 201},
        {'c', 211}, {'d', 222}, {'k', 220}, {'r', 221}, {'v', 214}, {'y', 215},
    };
    std::vector<OptionCase> cases;
    for (const FlagRow& flag : kFlags) {
        const std::string option = "-"s + flag.letter;
        // Only the character right behind the letter counts, and only "-" gives 0: "+" and "q"
        // still give 1, and the "x" in "-x" behind the letter is passed over. Of two options for
        // one item the later one wins.
        for (const auto& [text, value] : std::vector<std::pair<std::string, std::uint16_t>>{
                 {option, 1},
                 {option + "-", 0},
                 {option + "+", 1},
                 {option + "q", 1},
                 {option + "- " + option, 1},
                 {option + " " + option + "-", 0},
                 {option + "-x", 0},
             })
            cases.push_back({text, {number_change(flag.item, value)}});
    }
    expect_conversions(cases);
}

// An empty change list after "-M -M-" means that item 4 starts at 0, so the minus form brings back
// the initial bytes.
TEST(SetFlagTwo, CapitalMTakesTwoOrWithMinusZero) {
    expect_conversions({
        {"-M", {number_change(4, 2)}},
        {"-Mx", {number_change(4, 2)}},
        {"-M- -M", {number_change(4, 2)}},
        {"-M -M-", {}},
    });
}

// The first character behind -f decides: "-" stores 0, "8" stores 2, and anything else, or
// nothing, stores the initial value. That is why "-f- -f9" ends with no change at all although -f-
// had set 0.
TEST(SetFOption, MinusEightAndAnythingElse) {
    expect_conversions({
        {"-f-", {number_change(202, 0)}},
        {"-f87", {number_change(202, 2)}},
        {"-f8", {number_change(202, 2)}},
        {"-f8x", {number_change(202, 2)}},
        {"-f- -f", {}},
        {"-f- -f+", {}},
        {"-f- -f9", {}},
        {"-f87 -f-x", {number_change(202, 0)}},
    });
}

TEST(SetMOption, SixLettersAndNothingElse) {
    std::vector<OptionCase> cases;
    // The position of a letter is the value it stores: "t" gives 0, "l" gives 4 and "h" gives 5.
    // Reordering this string changes the expected values.
    const std::string_view letters = "tsmclh";
    for (std::size_t value = 0; value < letters.size(); ++value)
        cases.push_back({"-m"s + letters[value], {number_change(kMItem, static_cast<std::uint16_t>(value))}});
    cases.push_back({"-mlxyz", {number_change(kMItem, 4)}});
    // Upper case does not match, and a letter behind a blank or a ";" is no longer part of the
    // token, so "-m l" sets nothing.
    for (const char* unchanged : {"-mx", "-m", "-mL", "-m-", "-m;l", "-m l"})
        cases.push_back({unchanged, {}});
    // A letter that is not known, or a missing one, leaves the earlier value standing instead of
    // going back to the initial one.
    cases.push_back({"-ml -mx", {number_change(kMItem, 4)}});
    cases.push_back({"-mh -m", {number_change(kMItem, 5)}});
    expect_conversions(cases);
}

// The text ends at the first separator. In "-Ifoo;bar -ml" the ";" also opens a comment, so -ml is
// not read and item 8 stays as it was. "-I include" stores an empty string, which changes nothing
// because item 301 starts with a zero byte.
TEST(ReadString, StoresTheRestOfTheToken) {
    expect_conversions({
        {"-nabc", {text_change(300, "abc")}},
        {"-Iinclude", {text_change(301, "include")}},
        {"-Llib", {text_change(302, "lib")}},
        {"-eout", {text_change(303, "out")}},
        {"-i99", {text_change(304, "99")}},  // item 210 stays 32
        {"-Ia-b\\c", {text_change(301, "a-b\\c")}},
        {"-Ifoo;bar -ml", {text_change(301, "foo")}},
        {"-Ifoo\tbar", {text_change(301, "foo")}},
        {"-n\x80\xe9\xff", {text_change(300, "\x80\xe9\xff")}},
        {"-I include", {}},
        {"-Lone\r\n-Itwo", {text_change(301, "two"), text_change(302, "one")}},
    });
}

// Storing writes the characters and one zero byte, and nothing behind that: "xy" over "abcdef"
// leaves "xy", a zero, then "def". Mind the octal escapes: "\0002" is a zero byte followed by the
// digit 2, so a bare "-i" clears only the first character of the initial text. A bare "-j" does
// the same and also sets its number to 0.
TEST(ReadString, ShorterStringKeepsTheTailOfTheLongerOne) {
    expect_conversions({
        {"-nabcdef -nxy", {text_change(300, "xy\0def"sv)}},
        {"-Iold -I new", {text_change(301, "\0ld"sv)}},
        {"-zCabc -zCd", {text_change(308, "d\0c"sv)}},
        {"-zC", {text_change(308, "")}},
        {"-i7", {text_change(304, "7")}},
        {"-i", {text_change(304, "\0002"sv)}},
        {"-j", {text_change(305, "\0005"sv), number_change(208, 0)}},
        {"-g", {text_change(306, "")}},
        {"-j123 -j4", {text_change(305, "4\0003"sv), number_change(208, 4)}},
    });
}

TEST(SetZOption, NineLettersSelectTheirItems) {
    struct ZRow {
        char letter;
        std::uint16_t item;
    };
    constexpr ZRow kZForms[] = {
        {'A', 310}, {'B', 316}, {'C', 308}, {'D', 314}, {'G', 312},
        {'P', 309}, {'R', 313}, {'S', 315}, {'T', 311},
    };
    std::vector<OptionCase> cases;
    for (const ZRow& z : kZForms) {
        // Each letter gets a text of its own, such as "xA1" for -zA, so a string that lands in
        // another letter's item shows up as a difference.
        const std::string text = "x"s + z.letter + "1";
        cases.push_back({"-z"s + z.letter + text, {text_change(z.item, text)}});
    }
    for (const char* unchanged : {"-z", "-zX", "-za", "-zc", "-z-", "-z C"})
        cases.push_back({unchanged, {}});
    // The rest of the token behind an unknown letter is dropped without a message, and the option
    // behind it is read as usual.
    cases.push_back({"-zXabc -ml", {number_change(kMItem, 4)}});
    expect_conversions(cases);
}

TEST(SetTextAndNumber, NumberReadLikeStrtol) {
    struct NumberCase {
        std::string text;
        std::uint16_t number;
    };
    // The text is stored whole even where the number stops early: "12ab" keeps four characters but
    // gives 12. The number item holds the low 16 bits, so -5 becomes 0xFFFB and 70000 becomes
    // 4464. Two signs in a row give 0, as in strtol.
    const NumberCase kNumbers[] = {
        {"12", 12},  {"7", 7},           {"-5", 0xFFFB}, {"+42", 42}, {"12ab", 12},
        {"ab", 0},   {"--5", 0},     {"+-5", 0},  {"-", 0},
        {"00012", 12}, {"70000", 70000 - 65536}, {"-0", 0},
    };
    std::vector<OptionCase> cases;
    for (const NumberCase& n : kNumbers) {
        cases.push_back({"-j" + n.text, {text_change(305, n.text), number_change(208, n.number)}});
        cases.push_back({"-g" + n.text, {text_change(306, n.text), number_change(209, n.number)}});
    }
    expect_conversions(cases);
}

// The text is cut to nine characters before the number is read from it. "-00000001999" is stored
// as "-00000001" and gives -1, which is 0xFFFF in 16 bits; 999999999 leaves 51711. Reading the
// number from the uncut token would give other values.
TEST(SetTextAndNumber, NumberComesFromTheStoredText) {
    expect_conversions({
        {"-g-00000001999", {text_change(306, "-00000001"), number_change(209, 0xFFFF)}, too_long('g')},
        {"-j000000001999", {text_change(305, "000000001"), number_change(208, 1)}, too_long('j')},
        {"-j999999999999", {text_change(305, "999999999"), number_change(208, 999999999 % 65536)},
         too_long('j')},
    });
}

// Item 219 starts at 0 and item 226 at 1. -p sets 219 and clears 226, even after -u. -p- clears
// 219 and sets 226 again only if no -u or -u- has been read, including one between -p and -p-: "-p
// -u- -p-" leaves 226 at 0. The order of the options therefore matters, not just the last of each.
TEST(PAndUOptions, PSwitchesUOffAndMinusPBackOnUnlessUCameFirst) {
    expect_conversions({
        {"-p", {number_change(219, 1), number_change(226, 0)}},
        {"-p-", {}},
        {"-p -p-", {}},
        {"-u-", {number_change(226, 0)}},
        {"-u- -u", {}},
        {"-u- -p-", {number_change(226, 0)}},
        {"-p -u", {number_change(219, 1)}},
        {"-u -p", {number_change(219, 1), number_change(226, 0)}},
        {"-u -p -p-", {number_change(226, 0)}},
        {"-p -u- -p-", {number_change(226, 0)}},
    });
}

// Nothing behind -w, or a "-" there, switches item 207. Otherwise three characters are taken as a
// name, and the one behind them decides: "-" stores 0, and anything else, the end of the token
// included, stores 1.
TEST(SetWOption, SwitchAndNames) {
    expect_conversions({
        {"-w", {number_change(207, 1)}},
        {"-w- -w", {number_change(207, 1)}},
        {"-w -w-", {}},
        {"-w -w-x", {}},
        {"-w -w+", {number_change(207, 1)}},  // "+" is a name, not a switch
        {"-wstr-", {number_change(100, 0)}},
        {"-wstr- -wstr", {}},
        {"-wstr- -wstrx", {}},
        {"-wamp", {number_change(101, 1)}},
        {"-wamp+", {number_change(101, 1)}},
        {"-wampere", {number_change(101, 1)}},
        {"-wamp87", {number_change(101, 1)}},  // a digit too: anything but "-" behind the name
        {"-wamp;x", {number_change(101, 1)}},
        {"-wamp -wamp-", {}},
        {"-wpro", {number_change(126, 1)}},
        {"-wmlt", {number_change(130, 1)}},
        {"-wmlt -wmlt-", {}},
    });
}

TEST(SetWOption, UnknownOrShortNamesChangeNothing) {
    std::vector<OptionCase> cases;
    // A name needs all three characters within the token and must match in case. A blank or ";"
    // inside it ends the token, so "-wam p" does not become "amp".
    for (const char* unknown : {"-wxyz", "-wAMP", "-wam", "-wa", "-wa;mp", "-wam p", "-w\xe0mp"})
        cases.push_back({unknown, {}});
    cases.push_back({"-wam -ml", {number_change(kMItem, 4)}});
    // A name cut short by the line end must not take characters from the next line, or the -wamp
    // there would be lost.
    cases.push_back({"-wst\r\n-wamp", {number_change(101, 1)}});
    expect_conversions(cases);
}

TEST(SetWOption, EveryNameReachesTheFirstItemOfThatName) {
    // The position in this list gives the item: "str" is item 100 and "stk", at index 32, is item
    // 132. "pro" and "mlt" each stand here twice, and the name reaches the earlier item, 126 and
    // 130.
    constexpr std::string_view kNames[] = {
        "str", "amp", "rpt", "apt", "cpt", "rng", "zst", "cln", "def", "aus", "use",
        "voi", "ret", "rvl", "sus", "sig", "rch", "eff", "par", "amb", "pia", "stv",
        "stu", "asm", "dup", "asc", "pro", "nod", "ucp", "pro", "mlt", "mlt", "stk",
    };
    // One digit for each name above, in the same order: whether its item starts at 1. The two
    // lists must stay equally long and aligned.
    constexpr std::string_view kInitial = "101111101101111011101010110000001";
    std::vector<OptionCase> cases;
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        // The second "pro" and "mlt" would be the first one's option again.
        if (std::find(std::begin(kNames), std::end(kNames), kNames[i]) != std::begin(kNames) + i)
            continue;
        // Each option asks for the opposite of the initial value, since otherwise the file would
        // not change and a wrong item could go unnoticed: "-wstr-" turns item 100 off, "-wamp+"
        // turns item 101 on.
        const bool initially_on = kInitial[i] == '1';
        const auto item = static_cast<std::uint16_t>(100 + i);
        cases.push_back({"-w" + std::string(kNames[i]) + (initially_on ? "-" : "+"),
                         {number_change(item, initially_on ? 0 : 1)}});
    }
    expect_conversions(cases);
}

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

// Each -D appends the rest of its line and a ";" to item 307. Blanks, ";" and dashes on that line
// are text, so "-mh" in "-Dabc -mh" sets nothing. The text with a zero byte needs the "s" suffix,
// because a plain literal would end there. The "cd" behind that byte is dropped and -ml is read.
TEST(AddDOption, AccumulatesLinesWithSemicolons) {
    expect_conversions({
        {"-Dabc\r\n-Ddef\r\n", {text_change(307, "abc;def;")}},
        {"-D\r\n", {text_change(307, ";")}},
        {"-D\r\n-D", {text_change(307, ";;")}},
        {"-Dx y;z -ml\r\n", {text_change(307, "x y;z -ml;")}},
        {"-D\tA = 1 \r\n", {text_change(307, "\tA = 1 ;")}},
        {"-ml -Dabc -mh\r\n-mt", {text_change(307, "abc -mh;"), number_change(kMItem, 0)}},
        {"-Dabc", {text_change(307, "abc;")}},
        {"-Dab\0cd -ml"s, {text_change(307, "ab;"), number_change(kMItem, 4)}},
        {"-D\xe9\x80;\r\n", {text_change(307, "\xe9\x80;;")}},
    });
}

// Whatever the line ends, the option that starts the next line is read.
TEST(AddDOption, NextLineIsReadWithEveryLineEnd) {
    std::vector<OptionCase> cases;
    for (const std::string line_end : {"\r\n", "\n", "\r"}) {
        cases.push_back({"-Dabc" + line_end + "-ml" + line_end,
                         {text_change(307, "abc;"), number_change(kMItem, 4)}});
        cases.push_back({"-D" + line_end + "-Dx" + line_end + "-wamp",
                         {text_change(307, ";x;"), number_change(101, 1)}});
        // Here 134 characters follow -D. The first 126 are kept and the rest of the line, " -mh"
        // included, is dropped, so reading must resume exactly at the next line.
        cases.push_back({"-D" + repeated('a', 130) + " -mh" + line_end + "-ml",
                         {text_change(307, repeated('a', 126)), number_change(kMItem, 4)},
                         too_long('D')});
    }
    expect_conversions(cases);
}

// The ";" counts toward the 126. 125 characters leave room for it; 126 leave none, and it is
// dropped without a warning because no text is lost. In the case of 60 "x" and 70 "y", 60 and ";"
// take 61 places, so 65 of the "y" fit.
TEST(AddDOption, HoldsAtMost126Characters) {
    const std::string a125 = repeated('a', 125);
    const std::string a126 = repeated('a', 126);
    expect_conversions({
        {"-D" + a125, {text_change(307, a125 + ";")}},
        {"-D" + a126, {text_change(307, a126)}},
        {"-D" + a126 + "b", {text_change(307, a126)}, too_long('D')},
        {"-D" + a125 + "\r\n-Dmore\r\n-D\r\n-ml",
         {text_change(307, a125 + ";"), number_change(kMItem, 4)}, too_long('D')},
        {"-D" + a125 + "\r\n-Done\r\n-Dtwo -mh\r\n-ml",
         {text_change(307, a125 + ";"), number_change(kMItem, 4)}, too_long('D') + too_long('D')},
        {"-D" + repeated('x', 60) + "\r\n-D" + repeated('y', 70) + " -mh\r\n-ml",
         {text_change(307, repeated('x', 60) + ";" + repeated('y', 65)), number_change(kMItem, 4)},
         too_long('D')},
        {"-D" + a126 + "\r\n-ml", {text_change(307, a126), number_change(kMItem, 4)}},
        {"-D" + repeated('a', 200) + ";x -mh", {text_change(307, a126)}, too_long('D')},
    });
}

// A zero byte ends -D text like a line end, but it also ends a token: the
// token behind it is what the option leaves of its token, and is discarded.
TEST(AddDOption, TokenBehindAZeroByteThatEndsTheTextIsDiscarded) {
    // Only one token is discarded. In the last case the second zero byte ends an empty token,
    // which is the one dropped, so -A is read and sets item 203.
    expect_conversions({
        {"-Dab\0-wamp -mh"s, {text_change(307, "ab;"), number_change(kMItem, 5)}},
        {"-D\0-A"s, {text_change(307, ";")}},
        {"-Dx y\0-K\r\n-C"s, {text_change(307, "x y;"), number_change(205, 1)}},
        {"-Dab\0\0-A"s, {text_change(307, "ab;"), number_change(203, 1)}},
    });
}

// Once the -D text holds 126 characters, every later -D with any text at
// all, even one character, warns that its text is lost.
TEST(AddDOption, AnyTextAfterTheItemIsFullWarns) {
    const std::string a126 = repeated('a', 126);
    expect_conversions({
        {"-D" + a126 + "\r\n-DY\r\n-ml", {text_change(307, a126), number_change(kMItem, 4)},
         too_long('D')},
        {"-D" + a126 + "\r\n-DY", {text_change(307, a126)}, too_long('D')},
        {"-D" + a126 + "\n-D\n-DY\n-D \n", {text_change(307, a126)}, too_long('D') + too_long('D')},
    });
}

// Every option that stores a string keeps length - 1 characters of longer
// text, warns once and goes on with the next option.
TEST(ReadString, TooLongTextIsCutToItsField) {
    struct StringRow {
        std::string option;
        std::uint16_t item;
        // Size of the field including the zero byte that ends the string, so one character fewer
        // can be stored.
        std::size_t length;
        std::uint16_t number_item;  // 0: the option sets no number
    };
    const StringRow kStrings[] = {
        {"-n", 300, 68, 0},  {"-I", 301, 68, 0},  {"-L", 302, 68, 0},  {"-e", 303, 80, 0},
        {"-i", 304, 10, 0},  {"-j", 305, 10, 208}, {"-g", 306, 10, 209}, {"-zC", 308, 30, 0},
        {"-zP", 309, 30, 0}, {"-zA", 310, 30, 0}, {"-zT", 311, 30, 0}, {"-zG", 312, 30, 0},
        {"-zR", 313, 30, 0}, {"-zD", 314, 30, 0}, {"-zS", 315, 30, 0}, {"-zB", 316, 30, 0},
    };
    // Digits 1 to 9 in turn, so a cut at the wrong place shows, and -j and -g get text that reads
    // as a number.
    const auto digits = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += static_cast<char>('1' + i % 9);
        return text;
    };
    std::vector<OptionCase> cases;
    for (const StringRow& row : kStrings) {
        // The changes expected after each case below: the stored string, the -ml that ends or
        // follows it, and for -j and -g the number in the stored text. Nine digits fit a long even
        // where it has 32 bits; "123456789" leaves 52501 in 16 bits.
        const auto changes = [&](const std::string& stored) {
            std::vector<ItemChange> changed = {text_change(row.item, stored), number_change(kMItem, 4)};
            if (row.number_item != 0)
                changed.push_back(number_change(
                    row.number_item, static_cast<std::uint16_t>(std::strtol(stored.c_str(), nullptr, 10))));
            return changed;
        };
        const std::string fits = digits(row.length - 1);
        const std::string warning = too_long(row.option[1]);
        // Text that just fills the field gives no warning; the next case, one character longer,
        // stores the same text and warns.
        cases.push_back({row.option + fits + " -ml", changes(fits)});
        cases.push_back({row.option + digits(row.length) + " -ml", changes(fits), warning});
        cases.push_back({row.option + digits(row.length + 40) + ";x -mh\n-ml", changes(fits), warning});
        // Longer than any field and than the spare room behind the file.
        cases.push_back({row.option + digits(300) + " -ml", changes(fits), warning});
        // Both texts are cut to the same characters, so the file looks as after one option, but
        // each cut warns on its own.
        cases.push_back({row.option + digits(row.length + 1) + "\r\n-ml\r\n" + row.option + digits(row.length),
                         changes(fits), warning + warning});
    }
    expect_conversions(cases);
}

// Only the character behind the dash is reported, and the rest of its token is dropped: "-Eml"
// gives one message and does not set item 8. A dash with no character before the separator or the
// end of the text reports a zero byte. In "-;-ml" the ";" also starts a comment that hides -ml.
TEST(InvalidOption, PrintsTheCharacterAndChangesNothing) {
    expect_conversions({
        {"-E", {}, invalid('E')},
        {"-2", {}, invalid('2')},
        {"-E -ml", {number_change(kMItem, 4)}, invalid('E')},
        {"-Eml", {}, invalid('E')},
        {"--ml", {}, invalid('-')},
        {"- -ml", {number_change(kMItem, 4)}, invalid('\0')},
        {"-", {}, invalid('\0')},
        {"-;-ml\n-mh", {number_change(kMItem, 5)}, invalid('\0')},
        {"-\xe9", {}, invalid('\xe9')},
        {"-x -2\r\n-?", {}, invalid('x') + invalid('2') + invalid('?')},
        // A long token of an invalid option, or of -z with a letter that
        // names no string, is too long for nothing.
        {"-E" + std::string(300, 'x') + " -ml", {number_change(kMItem, 4)}, invalid('E')},
        {"-zX" + std::string(300, 'x') + " -ml", {number_change(kMItem, 4)}},
    });
}

// Only "1" and the letters of the dispatch table have handlers.
TEST(InvalidOption, EveryOtherCharacterIsReported) {
    constexpr std::string_view kOptionChars = "1ABCDGHIKLMNOSZacdefgijkmnpruvwyz";
    std::vector<OptionCase> cases;
    for (int c = 1; c < 256; ++c) {
        const char option_char = static_cast<char>(c);
        if (kOptionChars.find(option_char) != std::string_view::npos)
            continue;
        // These separators are read as an end of token, which is 0, so the message shows a zero
        // byte instead of the separator itself.
        const bool ends_token = option_char == ';' || option_char == ' ' || (c >= '\t' && c <= '\r');
        cases.push_back({"-"s + option_char, {}, invalid(ends_token ? '\0' : option_char)});
    }
    expect_conversions(cases);
}

TEST(Dispatch, OptionCharactersAreNeverReportedInvalid) {
    for (const char option_char : std::string_view("1ABCDGHIKLMNOSZacdefgijkmnpruvwyz")) {
        SCOPED_TRACE(option_char);
        // The -E behind each option must be reported, which shows that the option did not swallow
        // it. -D is the exception: it takes " -E" as its text, so no message is expected. An
        // invalid option still leaves the status at 0.
        const Conversion result = convert("-"s + option_char + " -E");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.messages, option_char == 'D' ? "" : invalid('E'));
    }
}

}  // namespace
}  // namespace optswap
