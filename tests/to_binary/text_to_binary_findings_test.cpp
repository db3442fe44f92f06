// The findings of an option file: what each option says of itself, and the
// words outside options, each at the offset of its "-" (or of the word),
// the same whether the block reader or the character reader takes them.
#include "to_binary/text_to_binary.hpp"

#include "findings/finding.hpp"
#include "support/byte_feeds.hpp"
#include "support/case_name.hpp"
#include "support/finding_lists.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace optswap {
namespace {

using namespace std::literals;
using testing::ChunkReader;
using testing::StringSink;

using Expected = testing::SeenFinding;
using testing::in_offset_order;

// One row of the table: an option text and what reading it must report. Offsets count from the
// start of the row's own text; the test adds whatever it puts before that text.
struct FindingsCase {
    const char* name;
    // Held as a std::string and not as a C string, because one row has a zero byte inside its
    // text.
    std::string text;
    // The whole list is compared after sorting the reported findings by offset, so a missing,
    // extra or misordered entry fails the row, and an empty list demands silence.
    std::vector<Expected> findings;  // in the order of their offsets
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for the parameter;
// without it a failure would show a dump of the struct's bytes.
void PrintTo(const FindingsCase& given, std::ostream* out) { *out << given.name; }

using Code = FindingCode;

// Every row runs in every placement, so a text must give the same findings with blank lines around
// it. Literals with a zero byte carry the "s" suffix, which keeps the bytes behind the zero: in
// "-A\0bc -K" the word "bc" is at 3 because the zero counts as byte 2. "\x7f" and "b" are separate
// literals because "\x7fb" would be read as a single hexadecimal escape.
const FindingsCase kCases[] = {
    {"KnownFormsSayNothing",
     "-A -A+ -A- -M -M- -f87 -f- -f+ -f -ml -mt -w -w- -wamp -wamp- -wamp+ -p -p- -u -u+ -1- -Iinc -zCx -j12 -DX=1\n",
     {}},
    {"CommentsAndBlanksSayNothing", "\t; ml wx -wxyz\r\n  -A ;-mx\n\f\v\n", {}},
    {"UnknownWSwitch", "-wamp -wxyz", {{Code::unknown_w_switch, 6, "unknown -w switch \"xyz\""}}},
    {"ShortWSwitchName", "-wam", {{Code::unknown_w_switch, 0, "unknown -w switch \"am\""}}},
    {"LongerUnknownWSwitch", "-wxyzq", {{Code::unknown_w_switch, 0, "unknown -w switch \"xyzq\""}}},
    {"MValueThatIsNone", "-mx", {{Code::no_effect, 0, "-mx changes nothing: no value of -m is \"x\""}}},
    {"MAlone", " -m", {{Code::no_effect, 1, "-m changes nothing: no value of -m is \"\""}}},
    {"IgnoredAfterWSwitch", "-wampp", {{Code::ignored_characters, 0, "\"p\" is ignored after -wamp"}}},
    {"IgnoredAfterWSwitchValue", "-wstr-x", {{Code::ignored_characters, 0, "\"x\" is ignored after -wstr-"}}},
    {"IgnoredAfterWMinus", "-w-x", {{Code::ignored_characters, 0, "\"x\" is ignored after -w-"}}},
    {"IgnoredAfterFValue", "-f88", {{Code::ignored_characters, 0, "\"8\" is ignored after -f8"}}},
    {"FOtherwise", "-fq", {{Code::ignored_characters, 0, "\"q\" is ignored after -f"}}},
    {"IgnoredAfterFlag", "-Ax", {{Code::ignored_characters, 0, "\"x\" is ignored after -A"}}},
    {"IgnoredAfterFlagPlus", "-A+x", {{Code::ignored_characters, 0, "\"x\" is ignored after -A+"}}},
    {"IgnoredAfterMValue", "-ml7", {{Code::ignored_characters, 0, "\"7\" is ignored after -ml"}}},
    {"IgnoredAfterP", "-u -pxy", {{Code::ignored_characters, 3, "\"xy\" is ignored after -p"}}},
    {"UnknownZString", "-zXfoo", {{Code::unknown_z_string, 0, "unknown -z string \"X\""}}},
    {"ZAlone", "-zCa -z", {{Code::unknown_z_string, 5, "-z names no string"}}},
    {"WordWithoutDash", "ml", {{Code::not_an_option, 0, "\"ml\" is not an option: options start with \"-\""}}},
    {"WordsBetweenOptions",
     "-A ml\r\n  wamp -K x;y\n",
     {{Code::not_an_option, 3, "\"ml\" is not an option: options start with \"-\""},
      {Code::not_an_option, 9, "\"wamp\" is not an option: options start with \"-\""},
      {Code::not_an_option, 17, "\"x\" is not an option: options start with \"-\""}}},
    {"WordRightBeforeAnOption",
     "ab-Ax",
     {{Code::not_an_option, 0, "\"ab\" is not an option: options start with \"-\""},
      {Code::ignored_characters, 2, "\"x\" is ignored after -A"}}},
    // Placed in the blocks, "ab" ends one, the next holds only blanks and "cd" starts the one after.
    {"WordsApartByABlockOfBlanks",
     std::string(56, ' ') + "ab" + std::string(64, ' ') + "cd",
     {{Code::not_an_option, 56, "\"ab\" is not an option: options start with \"-\""},
      {Code::not_an_option, 122, "\"cd\" is not an option: options start with \"-\""}}},
    {"ControlBytesSplitWords",
     "a\x01\x7f" "b\xc3\xa9",
     {{Code::not_an_option, 0, "\"a\" is not an option: options start with \"-\""},
      {Code::not_an_option, 3, "\"b\xc3\xa9\" is not an option: options start with \"-\""}}},
    {"WordAfterATokenEndedByAZeroByte",
     "-A\0bc -K"s,
     {{Code::not_an_option, 3, "\"bc\" is not an option: options start with \"-\""}}},
    {"LongWordQuotedByItsStart",
     "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghij",
     {{Code::not_an_option, 0,
       "\"abcdefghijabcdefghijabcdefghijabcdefghij\" is not an option: options start with \"-\""}}},
    {"DefineHoldsDefine",
     "-K\n-DA=1 -DB=2\n",
     {{Code::define_holds_define, 3, "-D takes the rest of its line: its value holds \" -D\""}}},
    {"DefineRightAfterItsLetter", "-D -DB\n", {{Code::define_holds_define, 0, "-D takes the rest of its line: its value holds \" -D\""}}},
    {"DefineEndingInADefine", "-DA=1 -D\n", {{Code::define_holds_define, 0, "-D takes the rest of its line: its value holds \" -D\""}}},
    {"DefineWithoutABlankBeforeTheDash", "-DA-DB\n-D\n-D-D -d\n", {}},
    {"DefineWithTab", "-DA=1\t-DB\r", {{Code::define_holds_define, 0, "-D takes the rest of its line: its value holds \"\t-D\""}}},
    {"InvalidOption", " -x -b", {{Code::invalid_option, 1, "-x is an invalid option"}, {Code::invalid_option, 4, "-b is an invalid option"}}},
    {"DashAlone", "-A - -K", {{Code::invalid_option, 3, "-\0 is an invalid option"s}}},
    {"TextTooLong", "-A -iabcdefghij", {{Code::text_too_long, 3, "-i option text too long, truncated"}}},
    {"DefineTooLong",
     "-D0123456789012345678901234567890123456789012345678901234567890123456789"
     "012345678901234567890123456789012345678901234567890123456789\n",
     {{Code::text_too_long, 0, "-D option text too long, truncated"}}},
    {"TokenLongerThanTheBlockReaderTakes",
     "-K -Ax" + std::string(69, 'y') + " -A",
     {{Code::ignored_characters, 3, "\"x" + std::string(69, 'y') + "\" is ignored after -A"}}},
    {"EveryKindOnOneLine",
     "-wamp -wxyz -mx -f88 ml -zXfoo -Ax\n",
     {{Code::unknown_w_switch, 6, "unknown -w switch \"xyz\""},
      {Code::no_effect, 12, "-mx changes nothing: no value of -m is \"x\""},
      {Code::ignored_characters, 16, "\"8\" is ignored after -f8"},
      {Code::not_an_option, 21, "\"ml\" is not an option: options start with \"-\""},
      {Code::unknown_z_string, 24, "unknown -z string \"X\""},
      {Code::ignored_characters, 31, "\"x\" is ignored after -A"}}},
};

// Turns offsets within a row's text into offsets within the placed text: 6 becomes 76 behind 70
// blank lines. It works on a copy, since the row is used again for the next placement.
std::vector<Expected> shifted(const std::vector<Expected>& findings, std::uint64_t by) {
    std::vector<Expected> moved = findings;
    for (Expected& finding : moved)
        finding.offset += by;
    return moved;
}

// The written bytes and the findings of one conversion, held by value so that they outlive the
// sink and the list they were collected in.
struct FindingsRun {
    std::string file;
    std::vector<Finding> findings;
};

// Converts through the overload that takes a FindingList. The conversion reads from the source it
// is given, so converting the same text again needs a new source.
FindingsRun run_with_findings(ByteSource& source) {
    StringSink destination;
    FindingList findings;
    text_to_binary(source, destination.sink(), findings);
    return {destination.text(), std::move(findings.findings())};
}

// The reference for the written file: the same text converted through the overload that takes a
// message sink instead of a finding list. It always reads from memory, whatever the placement, and
// the messages are collected but not compared.
std::string classic_file(const std::string& text) {
    // The size is passed explicitly, so a zero byte inside the text does not end it.
    ByteSource source(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    StringSink destination;
    StringSink messages;
    text_to_binary(source, destination.sink(), messages.sink());
    return destination.text();
}

// Where a case's text is placed, and how the source hands it out.
struct Placement {
    const char* name;
    // Each line is a single "\n", so this count is also the number of bytes by which the expected
    // offsets move.
    std::size_t lines_before;  // blank lines: far enough into the text, the block reader takes it
    // The first of these ends the line of a -D at the end of the text. Spaces would instead fall
    // on that same line, which the -D takes as its own.
    std::size_t lines_after;
    std::size_t chunk;  // bytes per read; 0: the whole text in memory
};

// With 70 lines before it, a text starts 6 bytes into the second block of 64: the word "ab" at 56
// in its row then lands on 126 and 127, the last bytes of that block, and "cd" on 192. The last
// two placements both end a read 10 bytes into the text (150 - 140 and 70 - 60), which for "-wamp
// -wxyz" falls between "-wxy" and "z".
const Placement kPlacements[] = {
    {"AloneInMemory", 0, 0, 0},             // shorter than two blocks: the character reader's
    {"InTheBlocks", 70, 300, 0},            // the block reader's
    {"OneBytePerRead", 70, 300, 1},         // the character reader's, across refills
    {"ReadsEndingInside", 140, 300, 150},   // each read's end is the character reader's
    {"ReadsOfABlockAndABit", 60, 400, 70},  // the block reader stops in the text, the other goes on
};

class TextToBinaryFindings : public ::testing::TestWithParam<FindingsCase> {};

TEST_P(TextToBinaryFindings, EachFindingAtItsOptionWhereverTheOptionIsRead) {
    const FindingsCase& given = GetParam();
    for (const Placement& placement : kPlacements) {
        SCOPED_TRACE(placement.name);
        // The source looks at this string without owning it, directly or through the reader, so
        // the string is declared first and lives until both are gone.
        const std::string text =
            std::string(placement.lines_before, '\n') + given.text + std::string(placement.lines_after, '\n');
        ChunkReader reader(text, placement.chunk);
        // Which constructor is wanted depends on the placement, so the source is built in place by
        // one of two emplace calls, and nothing has to be copied or moved.
        std::optional<ByteSource> source;
        if (placement.chunk == 0)
            source.emplace(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        else
            source.emplace(reader);
        const FindingsRun run = run_with_findings(*source);
        // Sorting comes first because the block reader may report findings family by family and
        // not in the order of the text.
        EXPECT_EQ(in_offset_order(run.findings), shifted(given.findings, placement.lines_before));
        // Collecting findings must not change the conversion. The reference is read from memory
        // even when this run came in chunks, so the line also checks that the way of reading
        // leaves the output alone.
        EXPECT_EQ(run.file, classic_file(text)) << "the findings leave the file as it was";
    }
}

// GoogleTest accepts only unique test names made of letters, digits and underscores, so a new
// row's name has to keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, TextToBinaryFindings, ::testing::ValuesIn(kCases), testing::case_name);

// The block reader keeps the options of some families for later and applies
// them family by family; each finding still has its own option's offset.
TEST(TextToBinaryFindingsInBlocks, OptionsKeptForLaterKeepTheirOffsets) {
    // Eighty bytes put the first option beyond the first block of 64.
    std::string text(80, '\n');
    std::vector<Expected> expected;
    // A pair of rounds adds 9 and 8 bytes and three findings, so the loop makes 850 bytes with 150
    // findings. The first offsets are 80, 89 and 93, and the next pair starts at 97.
    for (int i = 0; i < 100; ++i) {
        // Taken before the text grows, so it is the offset of the "-" about to be appended.
        const std::uint64_t at = text.size();
        if (i % 2 == 0) {
            text += "-wqqq -u ";
            expected.push_back({Code::unknown_w_switch, at, "unknown -w switch \"qqq\""});
        } else {
            text += "-zQ -mz\n";
            expected.push_back({Code::unknown_z_string, at, "unknown -z string \"Q\""});
            // "-zQ " is four bytes long, so the second option's "-" is at 4 behind the first's.
            expected.push_back({Code::no_effect, at + 4, "-mz changes nothing: no value of -m is \"z\""});
        }
    }
    // Keeps the last options away from the end of the text, which the character reader handles, so
    // that they too are read in blocks.
    text += std::string(200, ' ');
    ByteSource source(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(in_offset_order(run_with_findings(source).findings), expected);
}

// A word that the block reader's text ends in is one word, told once.
TEST(TextToBinaryFindingsInBlocks, AWordAcrossTheEndOfAReadIsOneWord) {
    // The splits lie at the very start, around the ends of the first two blocks of 64, and well
    // inside a later block. With a split of 1 every read is one byte, so the word is spread over
    // six reads.
    for (const std::size_t split : {1u, 63u, 64u, 127u, 128u, 129u, 200u}) {
        SCOPED_TRACE(split);
        std::string text(300, ' ');
        // The word starts on the last byte of the first read: "w" is in that read and "ordy!"
        // follows. Six characters replace six blanks, so the text stays 300 bytes long.
        text.replace(split - 1, 6, "wordy!");
        ChunkReader reader(text, split);
        ByteSource source(reader);
        const std::vector<Expected> expected = {
            {Code::not_an_option, split - 1, "\"wordy!\" is not an option: options start with \"-\""}};
        EXPECT_EQ(in_offset_order(run_with_findings(source).findings), expected);
    }
}

}  // namespace
}  // namespace optswap
