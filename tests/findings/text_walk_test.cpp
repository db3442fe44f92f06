// The look over an option file: each finding's line and column under every
// kind of line end, wherever the source's reads cut it, and the runs of
// bytes that are no text, the DOS end-of-file mark at the very end being none.
#include "findings/text_walk.hpp"

#include "support/byte_feeds.hpp"
#include "support/diagnostic_lines.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace optswap {
namespace {

using namespace std::string_literals;
using testing::lines_of;

// "LINE:COLUMN" of a finding at each offset (given in order) in the source.
std::vector<std::string> places_in(const std::vector<std::uint64_t>& offsets, ByteSource& source) {
    std::vector<Finding> findings;
    for (const std::uint64_t offset : offsets)
        findings.push_back(Finding{FindingCode::invalid_option, offset, "x"});
    std::vector<std::string> places;
    // The walk is asked for bytes that are no text as well, so its diagnostics may hold some of
    // those between the findings; the code keeps them out of the places.
    for (const Diagnostic& diagnostic : walk_option_text(std::move(findings), source, true))
        if (diagnostic.code == "invalid-option")
            places.push_back(std::to_string(diagnostic.line) + ":" + std::to_string(diagnostic.column));
    // The walk has to read on behind the last finding, since bytes that are no text may still
    // follow.
    EXPECT_EQ(testing::rest_of(source), "") << "the whole source is read";
    return places;
}

// Each entry of places belongs to the entry of offsets at the same position. The offsets must not
// fall, but two may be equal.
struct PlaceCase {
    std::string name;
    std::string bytes;
    std::vector<std::uint64_t> offsets;
    std::vector<std::string> places;
};

const PlaceCase kPlaceCases[] = {
    {"one line", "-ml -wxyz", {0, 4, 8}, {"1:1", "1:5", "1:9"}},
    {"line feeds", "ab\ncd\n\nx", {0, 2, 3, 4, 6, 7}, {"1:1", "1:3", "2:1", "2:2", "3:1", "4:1"}},
    {"carriage return and line feed", "ab\r\ncd\r\n\r\nx", {2, 3, 4, 8, 9, 10},
     {"1:3", "1:4", "2:1", "3:1", "3:2", "4:1"}},
    {"lone carriage returns", "ab\rcd\r\rx", {2, 3, 5, 6, 7}, {"1:3", "2:1", "2:3", "3:1", "4:1"}},
    {"line feed then carriage return: two ends", "a\n\rb", {1, 2, 3}, {"1:2", "2:1", "3:1"}},
    {"carriage return, carriage return and line feed", "\r\r\n\n", {0, 1, 2, 3, 4},
     {"1:1", "2:1", "2:2", "3:1", "4:1"}},
    {"the end of the source", "ab\ncd", {5}, {"2:3"}},
    {"a carriage return at the end ends its line", "ab\r", {2, 3}, {"1:3", "2:1"}},
    {"offsets past the end on the last line", "ab\ncd", {6, 100}, {"2:4", "2:98"}},
    {"past the end behind a line end", "ab\n", {9}, {"2:7"}},
    {"empty source", "", {0, 3}, {"1:1", "1:4"}},
    {"lines longer than a vector", std::string(40, 'a') + "\r\n" + std::string(20, 'b') + "\rc", {39, 41, 42, 62, 63},
     {"1:40", "1:42", "2:1", "2:21", "3:1"}},
    {"tabs and form feeds end no line", "\t\f\v-a\n-b", {3, 6}, {"1:4", "2:1"}},
    {"two findings at one offset", "a\nb", {2, 2}, {"2:1", "2:1"}},
    {"a lone carriage return as a block's last byte", "a\n" + std::string(61, 'a') + "\rb\n-x", {66}, {"4:1"}},
};

void expect_places_whatever_the_reads(const PlaceCase& test) {
    // A walk uses its source up, so each feed gets a new one.
    for (const testing::Feed feed : testing::kFeeds) {
        SCOPED_TRACE(test.name + ", " + testing::feed_name(feed));
        testing::FedSource fed(test.bytes, feed);
        EXPECT_EQ(places_in(test.offsets, fed.source()), test.places);
    }
    // Short reads of several lengths put the cuts at different bytes: reads of 3 part the carriage
    // return of "ab\r\n" from its line feed, reads of 2 and 4 do not.
    for (std::size_t chunk = 2; chunk <= 4; ++chunk) {
        SCOPED_TRACE(test.name + ", reads of " + std::to_string(chunk));
        testing::ChunkReader reader(test.bytes, chunk);
        ByteSource source(reader);
        EXPECT_EQ(places_in(test.offsets, source), test.places);
    }
}

TEST(WalkOptionText, PlacesEachFindingOnItsLineWhateverTheReads) {
    for (const PlaceCase& test : kPlaceCases)
        expect_places_whatever_the_reads(test);
}

// Findings inside 64-byte blocks whose line ends are line feeds, carriage
// returns before them, and tabs: read in one piece, such a block is looked
// at as a whole.
const PlaceCase kInBlockCases[] = {
    {"line feeds before and behind",
     std::string(10, 'a') + "\n" + std::string(20, 'b') + "\n" + std::string(31, 'c') + "\n" +
         std::string(63, 'd') + "\n",
     {0, 5, 10, 11, 20, 32, 63, 64, 127, 128},
     {"1:1", "1:6", "1:11", "2:1", "2:10", "3:1", "3:32", "4:1", "4:64", "5:1"}},
    {"carriage returns and line feeds", "ab\r\n" + std::string(58, 'c') + "\r\n" + std::string(61, 'd') + "\r\ne",
     {2, 3, 4, 62, 63, 64, 125, 126, 127},
     {"1:3", "1:4", "2:1", "2:59", "2:60", "3:1", "3:62", "3:63", "4:1"}},
    {"behind a block's only line feed, at its first byte",
     "\n" + std::string(62, 'a') + "\tb\n" + std::string(62, 'c'),
     {0, 1, 63, 64, 65, 66},
     {"1:1", "2:1", "2:63", "2:64", "2:65", "3:1"}},
    {"a block of line feeds", std::string(64, '\n') + "x", {0, 1, 2, 2, 63, 64},
     {"1:1", "2:1", "3:1", "3:1", "64:1", "65:1"}},
};

TEST(WalkOptionText, PlacesEachFindingInABlockOfLines) {
    for (const PlaceCase& test : kInBlockCases)
        expect_places_whatever_the_reads(test);
}

struct BlockCase {
    std::string name;
    std::string line;  // repeated sixty times before each finding
    std::vector<std::string> places;
};

// Lines over many 64-byte blocks, looked at a block at a time: the line
// ends of every kind, a carriage return as a block's last byte, tabs, and
// bytes that are no text among them.
const BlockCase kBlockCases[] = {
    {"line feeds", "; a comment\n", {"61:1", "122:1"}},
    {"carriage returns and line feeds", "; a comment line\r\n", {"61:1", "122:1"}},
    {"a carriage return at some block's end", "\t; a comment li\r\n", {"61:1", "122:1"}},
    {"lone carriage returns", "a\rb; comment\n", {"121:1", "242:1"}},
    {"bytes that are no text", "\x01; a comment\n", {"61:1", "122:1"}},
};

TEST(WalkOptionText, PlacesFindingsBehindBlocksOfLines) {
    for (const BlockCase& test : kBlockCases) {
        SCOPED_TRACE(test.name);
        std::string lines;
        for (int i = 0; i < 60; ++i)
            lines += test.line;
        const std::string bytes = lines + "-x\n" + lines + "-y";
        testing::FedSource fed(bytes, testing::Feed::memory);
        // The 3 is the length of "-x\n", which stands between the two stretches of lines.
        EXPECT_EQ(places_in({lines.size(), 2 * lines.size() + 3}, fed.source()), test.places);
    }
}

// The carriage return the last byte of a full buffer, its line feed the
// first of the next.
TEST(WalkOptionText, ACarriageReturnAtTheEndOfTheBufferWaitsForItsLineFeed) {
    const std::string bytes = std::string(ByteSource::kBufferSize - 1, 'a') + "\r\n-b\rc";
    testing::ChunkReader reader(bytes, ByteSource::kBufferSize);
    ByteSource source(reader);
    const std::uint64_t cr = ByteSource::kBufferSize - 1;
    // A walk that ended the line at the carriage return would put the line feed on 2:1 and what
    // follows one line too far. The places are spelled out for a buffer of 65536 bytes and have to
    // change with kBufferSize.
    EXPECT_EQ(places_in({cr, cr + 1, cr + 2, cr + 5}, source),
              (std::vector<std::string>{"1:65536", "1:65537", "2:1", "3:1"}));
}

struct NotTextCase {
    std::string name;
    std::string bytes;
    std::vector<std::string> diagnostics;
};

// A run is reported once, at its first byte, with the number of bytes behind it: 40 bytes from
// offset 1 on give 0x01 "and the 39 bytes after it". White space, line ends included, cuts a run
// in two. The end-of-file mark 0x1A passes only as the very last byte of the source, and then it
// is also left out of a run before it: 0x05 and 0x1A report 0x05 alone. Elsewhere it is like other
// control bytes and can start a run.
const NotTextCase kNotTextCases[] = {
    {"plain text", "-ml -wamp\r\n;comment\n", {}},
    {"white space of every kind", "-ml\t-A\v-B\f-C\r-D\n-E "s, {}},
    {"bytes of 0x80 and above", "-Ir\xC3\xA9s \xFF\x80\x9B", {}},
    {"a control byte", "-ml\x01-wamp", {"1:4 @3 warning not-text: byte 0x01 is not text"}},
    {"0x7F", "a\x7F", {"1:2 @1 warning not-text: byte 0x7F is not text"}},
    {"a zero byte", "a\n\0b"s, {"2:1 @2 warning not-text: byte 0x00 is not text"}},
    {"escape on a later line", "ab\r\n c\x1B[0m", {"2:3 @6 warning not-text: byte 0x1B is not text"}},
    {"a run of two", "a\x02\x7F", {"1:2 @1 warning not-text: byte 0x02 and the byte after it are not text"}},
    {"a run longer than a vector", std::string("x").append(40, '\x01').append("y"),
     {"1:2 @1 warning not-text: byte 0x01 and the 39 bytes after it are not text"}},
    {"runs apart", "\x01-a\x02", {"1:1 @0 warning not-text: byte 0x01 is not text",
                                 "1:4 @3 warning not-text: byte 0x02 is not text"}},
    {"a line end between", "\x01\r\x02",
     {"1:1 @0 warning not-text: byte 0x01 is not text", "2:1 @2 warning not-text: byte 0x02 is not text"}},
    {"a tab between", "\x01\t\x02",
     {"1:1 @0 warning not-text: byte 0x01 is not text", "1:3 @2 warning not-text: byte 0x02 is not text"}},
    {"the end-of-file mark as the last byte", "-ml\r\n\x1A", {}},
    {"the end-of-file mark alone", "\x1A", {}},
    {"the end-of-file mark with a line end behind", "-ml\x1A\r\n",
     {"1:4 @3 warning not-text: byte 0x1A is not text"}},
    {"the end-of-file mark with text behind", "\x1A-ml", {"1:1 @0 warning not-text: byte 0x1A is not text"}},
    {"two end-of-file marks: the first is text no more", "-ml\x1A\x1A",
     {"1:4 @3 warning not-text: byte 0x1A is not text"}},
    {"an end-of-file mark behind a run", "\x05\x1A", {"1:1 @0 warning not-text: byte 0x05 is not text"}},
    {"an end-of-file mark starting a run", "\x1A\x05",
     {"1:1 @0 warning not-text: byte 0x1A and the byte after it are not text"}},
};

// No findings are handed in, so each expected line comes from the walk itself. Whether a mark 0x1A
// is the last byte shows only when the source has nothing more to give, so a mark at the end of a
// read cannot be judged yet.
TEST(WalkOptionText, FindsEachRunOfBytesThatAreNoText) {
    for (const NotTextCase& test : kNotTextCases) {
        for (const testing::Feed feed : testing::kFeeds) {
            SCOPED_TRACE(test.name + ", " + testing::feed_name(feed));
            testing::FedSource fed(test.bytes, feed);
            EXPECT_EQ(lines_of(walk_option_text({}, fed.source(), true)), test.diagnostics);
        }
    }
}

TEST(WalkOptionText, WithoutNotTextOnlyPlacesTheFindings) {
    testing::FedSource fed("\x01\n\x02-x", testing::Feed::memory);
    EXPECT_EQ(lines_of(walk_option_text({Finding{FindingCode::invalid_option, 3, "-x is an invalid option"}},
                                        fed.source(), false)),
              (std::vector<std::string>{"2:2 @3 warning invalid-option: -x is an invalid option"}));
}

struct OrderCase {
    std::string name;
    std::string bytes;
    std::vector<Finding> findings;
    std::vector<std::string> lines;
};

// In the order of offsets, a finding given before a run found at its
// offset, and a run's finding before what stands behind its start, whether
// the run ends on its own line or on a later one.
const OrderCase kOrderCases[] = {
    {"findings at the runs",
     "-a\x01-b\n\x02",
     {
         {FindingCode::not_an_option, 0, "first"},
         {FindingCode::not_an_option, 2, "at the run"},
         {FindingCode::not_an_option, 6, "at the second run"},
     },
     {
         "1:1 @0 warning not-an-option: first",
         "1:3 @2 warning not-an-option: at the run",
         "1:3 @2 warning not-text: byte 0x01 is not text",
         "2:1 @6 warning not-an-option: at the second run",
         "2:1 @6 warning not-text: byte 0x02 is not text",
     }},
    {"findings behind the runs",
     "\x01-a\n-b\x02-c\x03\n",
     {
         {FindingCode::not_an_option, 1, "behind the first run"},
         {FindingCode::not_an_option, 4, "before the second run"},
         {FindingCode::not_an_option, 7, "behind the second run"},
     },
     {
         "1:1 @0 warning not-text: byte 0x01 is not text",
         "1:2 @1 warning not-an-option: behind the first run",
         "2:1 @4 warning not-an-option: before the second run",
         "2:3 @6 warning not-text: byte 0x02 is not text",
         "2:4 @7 warning not-an-option: behind the second run",
         "2:6 @9 warning not-text: byte 0x03 is not text",
     }},
    {"findings in a block of lines behind a run",
     "\x01" + std::string(62, 'a') + "\n" + std::string(31, 'b') + "\n" + std::string(31, 'c') + "\n",
     {
         {FindingCode::not_an_option, 70, "in the next block"},
         {FindingCode::not_an_option, 100, "on its next line"},
     },
     {
         "1:1 @0 warning not-text: byte 0x01 is not text",
         "2:7 @70 warning not-an-option: in the next block",
         "3:5 @100 warning not-an-option: on its next line",
     }},
};

// The whole output is compared as a list, so the order counts. In the second row the run at offset
// 9 comes after the last finding handed in, so the walk must go on reporting once those are used
// up. In the third the run ends in the first block, and its line has to come out before the
// finding at offset 70 in the second.
TEST(WalkOptionText, MergesTheRunsWithTheFindingsByOffset) {
    for (const OrderCase& test : kOrderCases) {
        SCOPED_TRACE(test.name);
        testing::FedSource fed(test.bytes, testing::Feed::memory);
        EXPECT_EQ(lines_of(walk_option_text(test.findings, fed.source(), true)), test.lines);
    }
}

}  // namespace
}  // namespace optswap
