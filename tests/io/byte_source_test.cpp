// The byte source: reads, peeking across refills, skipping, and
// its end-of-file and error indicators, from memory and from a reader.
#include "io/byte_source.hpp"

#include "support/byte_feeds.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace optswap {
namespace {

using testing::ChunkReader;
using testing::Feed;
using testing::FedSource;
using testing::feed_name;
using testing::kFeeds;
using testing::rest_of;

// Bytes 0, 1, 2 ... wrapping at 251, so no run of the buffer size repeats in step.
std::string counting_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    // Offset 250 holds 250 and offset 251 holds 0 again, so bytes delivered from a wrong offset
    // show up as a mismatch unless the shift is a multiple of 251.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

TEST(ByteSource, GivesEveryByteThenEndOfFile) {
    for (const Feed feed : kFeeds) {
        SCOPED_TRACE(feed_name(feed));
        // The explicit length keeps the zero byte and the 0xFF behind it: built from the literal
        // alone, the string would stop after "a".
        FedSource fed(std::string("a\0\xff", 3), feed);
        ByteSource& source = fed.source();
        EXPECT_EQ(source.get(), 'a');
        EXPECT_EQ(source.get(), 0);
        // A byte above 127 must come back as 255, not as a negative number from sign extension.
        EXPECT_EQ(source.get(), 0xFF);
        // Taking the last byte does not set end of file; only the next get, which finds nothing,
        // does.
        EXPECT_FALSE(source.eof());
        EXPECT_EQ(source.get(), kEndOfFile);
        EXPECT_TRUE(source.eof());
        EXPECT_FALSE(source.error());
        EXPECT_EQ(source.get(), kEndOfFile);
        EXPECT_TRUE(source.eof());
    }
}

TEST(ByteSource, ReadCrossesRefills) {
    for (const Feed feed : kFeeds) {
        SCOPED_TRACE(feed_name(feed));
        FedSource fed("abcdef", feed);
        ByteSource& source = fed.source();
        std::string buffer(4, '\0');
        EXPECT_EQ(source.read(reinterpret_cast<std::uint8_t*>(buffer.data()), 4), 4u);
        EXPECT_EQ(buffer, "abcd");
        // Only two of the six bytes are left, so the count falls short of the four asked for and
        // end of file is set. The rest of the buffer is not compared, as this read has nothing to
        // put there.
        EXPECT_EQ(source.read(reinterpret_cast<std::uint8_t*>(buffer.data()), 4), 2u);
        EXPECT_EQ(buffer.substr(0, 2), "ef");
        EXPECT_TRUE(source.eof());
    }
}

TEST(ByteSource, PeekSeesAheadAcrossSmallReadsWithoutConsuming) {
    const std::string bytes = counting_bytes(100);
    // With the small sizes a peek of 38 bytes has to gather several reads. With 64, both peeks lie
    // within the first 64 bytes.
    for (const std::size_t chunk : {1, 3, 7, 64}) {
        SCOPED_TRACE(chunk);
        ChunkReader reader(bytes, chunk);
        ByteSource source(reader);
        EXPECT_EQ(source.get(), 0);
        EXPECT_EQ(source.get(), 1);
        const auto ahead = source.peek(38);
        EXPECT_EQ(std::string(ahead.begin(), ahead.end()), bytes.substr(2, 38));
        EXPECT_EQ(source.get(), 2);
        // The get before this moved the start to offset 3, so this peek repeats offsets 3 to 39 of
        // the first one and adds 40 to 52.
        const auto further = source.peek(50);
        EXPECT_EQ(std::string(further.begin(), further.end()), bytes.substr(3, 50));
        source.skip(50);
        // Peeking 50 bytes consumed none of them and the skip consumed them once: 3 + 50 = 53.
        EXPECT_EQ(rest_of(source), bytes.substr(53));
    }
}

TEST(ByteSource, PeekNearTheEndOfAFullBufferMovesTheRestToItsStart) {
    const std::size_t size = ByteSource::kBufferSize + 1000;
    const std::string bytes = counting_bytes(size);
    ChunkReader reader(bytes, ByteSource::kBufferSize);
    ByteSource source(reader);
    // Leaves two bytes of the first full buffer unread, so the peek of 10 needs eight more from
    // the reader while still giving those two first.
    std::vector<std::uint8_t> start(ByteSource::kBufferSize - 2);
    ASSERT_EQ(source.read(start.data(), start.size()), start.size());
    const auto ahead = source.peek(10);
    EXPECT_EQ(std::string(ahead.begin(), ahead.end()), bytes.substr(start.size(), 10));
    // The rest starts where the peek did, not 10 bytes later: all 1002 remaining bytes are still
    // to come.
    EXPECT_EQ(rest_of(source), bytes.substr(start.size()));
}

TEST(ByteSource, PeekPastTheEndGivesWhatThereIs) {
    for (const Feed feed : kFeeds) {
        SCOPED_TRACE(feed_name(feed));
        FedSource fed("short", feed);
        const auto ahead = fed.source().peek(38);
        EXPECT_EQ(std::string(ahead.begin(), ahead.end()), "short");
        EXPECT_TRUE(fed.source().eof());
        // The peek ran into the end and set end of file with all five bytes unconsumed. Clearing
        // the indicator must leave those bytes readable.
        fed.source().clear_indicators();
        EXPECT_EQ(rest_of(fed.source()), "short");
    }
}

TEST(ByteSource, SkipWhileConsumesUpToAndIncludingTheFirstOtherByte) {
    const auto is_blank = [](std::uint8_t byte) { return byte == ' '; };
    for (const Feed feed : kFeeds) {
        SCOPED_TRACE(feed_name(feed));
        FedSource fed("   x  y   ", feed);
        ByteSource& source = fed.source();
        // The byte that stops the skipping is consumed too; otherwise the second call would return
        // 'x' again. The third call finds only blanks and ends at end of file.
        EXPECT_EQ(source.skip_while(is_blank), 'x');
        EXPECT_EQ(source.skip_while(is_blank), 'y');
        EXPECT_EQ(source.skip_while(is_blank), kEndOfFile);
        EXPECT_TRUE(source.eof());
    }
}

TEST(ByteSource, PositionCountsEveryByteConsumedAcrossRefills) {
    for (const Feed feed : kFeeds) {
        SCOPED_TRACE(feed_name(feed));
        FedSource fed("abcdefgh", feed);
        ByteSource& source = fed.source();
        EXPECT_EQ(source.position(), 0u);
        EXPECT_EQ(source.get(), 'a');
        EXPECT_EQ(source.position(), 1u);
        // Consumes "bc" and the 'd' that stops it, which takes the position from 1 to 4.
        EXPECT_EQ(source.skip_while([](std::uint8_t byte) { return byte != 'd'; }), 'd');
        EXPECT_EQ(source.position(), 4u);
        const auto ahead = source.peek(3);
        ASSERT_EQ(ahead.size(), 3u);
        // The peek starts at offset 4 with 'e', so its third byte, 'g', is at 6, while the
        // position stays at 4 until something is consumed.
        EXPECT_EQ(source.offset_of(&ahead[2]), 6u);
        EXPECT_EQ(source.position(), 4u);
        source.skip(2);
        EXPECT_EQ(source.position(), 6u);
        EXPECT_EQ(rest_of(source), "gh");
        EXPECT_EQ(source.position(), 8u);
    }
}

TEST(ByteSource, OffsetOfABufferedByteHoldsAfterTheBufferIsRefilled) {
    const std::size_t size = 3 * ByteSource::kBufferSize + 17;
    const std::string bytes = counting_bytes(size);
    ChunkReader reader(bytes, 1000);
    ByteSource source(reader);
    // More than two buffers' worth is consumed first, so an offset counted only from the start of
    // the current buffer would come out too small.
    std::vector<std::uint8_t> start(2 * ByteSource::kBufferSize + 5);
    ASSERT_EQ(source.read(start.data(), start.size()), start.size());
    EXPECT_EQ(source.position(), start.size());
    const auto ahead = source.peek(4000);
    ASSERT_EQ(ahead.size(), 4000u);
    EXPECT_EQ(source.offset_of(&ahead[3999]), start.size() + 3999);
    // Checks the byte against its offset: the content at any offset is that offset modulo 251, so
    // the two must agree.
    EXPECT_EQ(ahead[3999], static_cast<std::uint8_t>((start.size() + 3999) % 251));
}

TEST(ByteSource, ReadErrorIsStickyUntilCleared) {
    const std::string bytes = "abcdef";
    // The reader fails after two bytes, although a read could take 64.
    ChunkReader reader(bytes, 64, 2);
    ByteSource source(reader);
    EXPECT_EQ(source.get(), 'a');
    EXPECT_EQ(source.get(), 'b');
    EXPECT_EQ(source.get(), kEndOfFile);
    EXPECT_TRUE(source.error());
    EXPECT_FALSE(source.eof());
    // Taken after the failure, so that any further call to the reader changes the count.
    const int calls = reader.calls();
    std::uint8_t buffer[4];
    EXPECT_EQ(source.read(buffer, sizeof buffer), 0u);
    EXPECT_TRUE(source.peek(4).empty());
    // The predicate accepts every byte, so only the standing error can end this call.
    EXPECT_EQ(source.skip_while([](std::uint8_t) { return true; }), kEndOfFile);
    EXPECT_EQ(source.get(), kEndOfFile);
    EXPECT_TRUE(source.error());
    EXPECT_EQ(reader.calls(), calls);  // the reader is not asked again

    source.clear_indicators();
    EXPECT_FALSE(source.error());
    // The failure lost nothing: reading resumes at the third byte.
    EXPECT_EQ(rest_of(source), "cdef");
}

TEST(ByteSource, EndOfFileIsStickyUntilCleared) {
    ChunkReader reader("ab", 64);
    ByteSource source(reader);
    EXPECT_EQ(rest_of(source), "ab");
    // Reading the rest has already met the end, so neither the get nor the peek below may ask the
    // reader again.
    const int calls = reader.calls();
    EXPECT_EQ(source.get(), kEndOfFile);
    EXPECT_TRUE(source.peek(1).empty());
    EXPECT_EQ(reader.calls(), calls);
    source.clear_indicators();
    EXPECT_FALSE(source.eof());
}

}  // namespace
}  // namespace optswap
