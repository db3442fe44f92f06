// Comments too long for the two blocks the block reader judges at a time:
// each runs to its line end and nowhere else, however far that is, whatever
// it holds, and even where the line end lies beyond the bytes the source
// has read so far.
#include "to_binary/text_to_binary.hpp"

#include "support/byte_feeds.hpp"
#include "to_binary/written_file.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace optswap {
namespace {

using namespace std::literals;
using testing::ChunkReader;
using testing::number_change;
using testing::printable;
using testing::same_written_file;
using testing::StringSink;
using testing::written_file_with;

struct Converted {
    std::string file;
    std::string messages;
};

Converted converted(ByteSource& source) {
    StringSink destination;
    StringSink messages;
    text_to_binary(source, destination.sink(), messages.sink());
    return {destination.text(), messages.text()};
}

// The file of "-mh", then "-wamp": options a comment holds change nothing.
std::string expected_file() { return written_file_with({number_change(8, 5), number_change(101, 1)}); }

// A zero byte inside a comment is part of it: only a carriage return or a
// line feed ends it. The zero byte lies past the two blocks at hand.
TEST(BlockReaderComments, AZeroByteDoesNotEndAComment) {
    for (const std::size_t before_zero : {130, 200, 300}) {
        for (std::size_t offset = 0; offset < 64; ++offset) {
            std::string text(offset, ' ');
            text.append("-mh ;").append(before_zero, 'x').append("\0 -ml -A\0-K x"sv);
            text.append(100, 'y').append("\r\n-wamp\r\n").append(200, ' ');
            SCOPED_TRACE(printable(text));
            ByteSource source(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            const Converted result = converted(source);
            EXPECT_EQ(result.messages, "");
            EXPECT_TRUE(same_written_file(result.file, expected_file()));
        }
    }
}

// Lines of "-mh" up to byte 65,204, where a comment starts that ends at byte
// 65,715: the source's first read of 64 KiB (65,536 bytes) ends inside it.
// The comment's options behind that end, and behind a zero byte in it, are
// as much the comment's as those before.
std::string comment_across_the_first_read() {
    std::string text;
    while (text.size() + 5 <= 65'204)
        text.append("-mh\r\n");
    text.append(65'204 - text.size(), ' ');
    text.append("; -ml");
    while (text.size() < 65'600)
        text.append(" -K");
    text.append(" -ml\0-A -ml"sv);
    text.append(65'715 - text.size(), 'z');
    return text.append("\r\n-wamp\r\n").append(300, ' ');
}

TEST(BlockReaderComments, ACommentAcrossTheFirstReadEndsAtItsLineEnd) {
    const std::string text = comment_across_the_first_read();
    ASSERT_EQ(text.substr(65'204, 5), "; -ml");
    ASSERT_EQ(text.substr(65'715, 2), "\r\n");
    ASSERT_EQ(text.find('\n', 65'204), 65'716u);
    for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{1000}}) {
        SCOPED_TRACE("reads of " + std::to_string(chunk) + " bytes");
        ChunkReader reader(text, chunk);
        ByteSource source(reader);
        const Converted result = converted(source);
        EXPECT_EQ(result.messages, "");
        EXPECT_TRUE(same_written_file(result.file, expected_file()));
    }
}

}  // namespace
}  // namespace optswap
