// Options read in blocks from text the source holds give what reading them a
// character at a time gives, wherever they fall in a block: every option
// kind, tokens the block reader leaves to the character reader, and tokens
// that run on into the next block.
#include "to_binary/text_to_binary.hpp"

#include "support/byte_feeds.hpp"
#include "support/file_and_messages.hpp"
#include "to_binary/written_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace optswap {
namespace {

using namespace std::literals;
using testing::Feed;
using testing::FedSource;
using testing::printable;
using testing::StringSink;

using testing::FileAndMessages;

FileAndMessages converted(const std::string& text, Feed feed) {
    FedSource fed(text, feed);
    StringSink destination;
    StringSink messages;
    text_to_binary(fed.source(), destination.sink(), messages.sink());
    return {destination.text(), messages.text()};
}

// Lines with every kind of option and the ways a token can end.
const std::vector<std::string_view> kLines = {
    "-ml -A -K -wamp -wstr- -Iinc/x -zCcode -j12 -g3 -p -u- -H- -f87 -M -1 -mq"sv,
    "-w -w- -wx -wxy -wampx -wamp+ -wam -wpro- -wmlt -wstk-x -w-x"sv,
    "-z -zQ -zCabcdefghijklm -zB -i1234567890123 -j-12x -g+7 -jx -e.out -nname"sv,
    "-abcdefghijklmnop -Iabcdefghijklmnopqrstu -wampampampampamp -f87654321012345"sv,
    "-ml;comment -mh\r-f87\x01x -f- \0 -A -K\0-C ;-G"sv,
    "- -\t-1 -2 -Q -\x80 -\xff -E-"sv,
    "-DNAME=1 -ml\n-D\r\n-Dlast ; -mh"sv,
    "; comment -ml\r\n-mh\v-mc\f-ms"sv,
    "-p- -u -p- -u- -p -p-"sv,
    "x-ml y--mh ;\n\n\n--f87"sv,
    // Tokens of 16 bytes and more, up to past what is read in blocks.
    "-j12345678901234567890 -zCabcdefghijklmnopqrstuvwxyz0123456789 -i-98765432109876 -wamp0123456789abcd"
    " -e0123456789abcdefghij.exe -ml0123456789abcdef -Q0123456789abcdefg -u-0123456789abcdef"
    " -I0123456789012345678901234567890123456789012345678901234567890123456789 -mh"sv,
    // Item 307 holds 126 characters of -D text: later -D lines find it full.
    "-D0123456789012345678901234567890123456789012345678901234567890123456789"
    "012345678901234567890123456789012345678901234567890123456789 -ml\r-D\r-Dx y\n-D\0-mh -D-K\0 -A"
    // Warnings before a -D warning come first.
    "\r-Q -i0123456789 -Dlost\n"sv,
};

TEST(BlockReader, GiveWhatReadingByCharacterGivesAtEveryOffset) {
    std::string every_line;
    for (const std::string_view line : kLines)
        every_line.append(line).append("\r\n");
    std::vector<std::string> texts;
    for (const std::string_view line : kLines)
        texts.emplace_back(line);
    texts.push_back(every_line);
    for (const std::string& text : texts) {
        for (std::size_t offset = 0; offset < 64; ++offset) {
            // Text outside options, then the text three times: most of it
            // far enough from the end to be read in blocks.
            std::string padded(offset, 'x');
            padded.append(text).append("\n").append(text).append(" \t").append(text);
            padded.append(200, ' ');
            SCOPED_TRACE(printable(padded));
            EXPECT_EQ(converted(padded, Feed::memory), converted(padded, Feed::one_byte_reads));
        }
    }
}

// A comment whose line ends in the block after the next, or only near the end of the text.
TEST(BlockReader, LongCommentsAndTheEndOfTheText) {
    for (const std::size_t comment_length : {10, 60, 63, 64, 65, 120, 127, 128, 129, 200, 1000}) {
        for (const std::string_view tail : {"\r\n-mh -A\r\n"sv, "\n-mh"sv, "-mh"sv, "\r"sv}) {
            std::string text = "-ml ; ";
            text.append(comment_length, 'x').append(tail);
            text = text + text;
            SCOPED_TRACE(printable(text));
            EXPECT_EQ(converted(text, Feed::memory), converted(text, Feed::one_byte_reads));
        }
    }
}

// Options on the lines behind a comment whose line ends anywhere in the two
// blocks read at a time, on the last byte of the two, or past them: with the
// comment at every offset of three blocks, behind options of its own. Each
// option behind it sets an item of its own, so a line passed over shows.
TEST(BlockReader, CommentsWhoseLineEndsOnEveryByteOfTheBlocksAtHand) {
    for (const std::string_view line_end : {"\n"sv, "\r"sv, "\r\n"sv}) {
        for (const std::size_t comment_length : {10, 62, 63, 64, 100, 126, 127, 128}) {
            for (std::size_t offset = 0; offset < 192; ++offset) {
                std::string text;
                while (text.size() + 3 <= offset)
                    text.append("-K ");
                text.append(offset - text.size(), ' ');
                text.append(";").append(comment_length, 'x').append(line_end);
                text.append("-ml").append(line_end).append("-wamp ;x").append(line_end).append("-H- -A");
                text.append(200, ' ');
                SCOPED_TRACE(printable(text));
                EXPECT_EQ(converted(text, Feed::memory), converted(text, Feed::one_byte_reads));
            }
        }
    }
}

}  // namespace
}  // namespace optswap
