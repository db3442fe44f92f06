// The lexical layer of option files: separators, comments, zero bytes, the
// pending end-of-token and the read-error abort, from memory and from a
// source that delivers one byte per read.
#include "to_binary/option_reader.hpp"

#include "io/checked_transfer.hpp"
#include "support/byte_feeds.hpp"
#include "support/messages.hpp"
#include "to_binary/written_file.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace optswap {
namespace {

using namespace std::literals;
using testing::ChunkReader;
using testing::Feed;
using testing::FedSource;
using testing::kFeeds;
using testing::StringSink;
using testing::printable;

// Runs check on an option reader over bytes from memory, and again on one
// over a source that delivers one byte per read.
void over_each_feed(std::string_view bytes, const std::function<void(OptionReader&)>& check) {
    for (const Feed feed : kFeeds) {
        SCOPED_TRACE(printable(bytes) + ", " + testing::feed_name(feed));
        FedSource fed(std::string(bytes), feed);
        OptionReader reader(fed.source());
        check(reader);
    }
}

std::vector<int> read_chars(OptionReader& reader, std::size_t count) {
    std::vector<int> chars;
    for (std::size_t i = 0; i < count; ++i)
        chars.push_back(reader.read_option_char());
    return chars;
}

struct LexicalCase {
    std::string_view name;
    std::string_view bytes;
    std::vector<int> chars;  // what successive read_option_char calls return
};

TEST(OptionReader, ReadsCharactersWithEndOfTokenForEverySeparator) {
    const std::vector<LexicalCase> cases = {
        {"nothing at all", ""sv, {0, 0, 0}},
        {"comment mid-token hides the rest of its line", "ab;cd -x\nef"sv, {'a', 'b', 0, 'e', 'f', 0}},
        {"a comment ends at a carriage return", "a;x -y\rb"sv, {'a', 0, 'b', 0}},
        {"CR LF after a comment leaves the line feed", "ab;cd\r\nef"sv, {'a', 'b', 0, 0, 'e', 'f', 0}},
        {"comment on a last line without line end", "ab;cd -x"sv, {'a', 'b', 0, 0, 0}},
        {"a lone semicolon", ";"sv, {0, 0}},
        {"every white-space byte", "a\tb\nc\vd\fe\rf g"sv,
         {'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0}},
        {"control bytes around the white-space range", "\x08\x0e\x1f\x7f"sv, {0x08, 0x0E, 0x1F, 0x7F, 0}},
        {"zero bytes end tokens", "a\0b\0\0c"sv, {'a', 0, 'b', 0, 0, 'c', 0}},
        {"high bytes are ordinary", "\x80\x85\xa0\xff"sv, {0x80, 0x85, 0xA0, 0xFF, 0}},
    };
    for (const LexicalCase& c : cases) {
        SCOPED_TRACE(c.name);
        over_each_feed(c.bytes,
                       [&](OptionReader& reader) { EXPECT_EQ(read_chars(reader, c.chars.size()), c.chars); });
    }
}

TEST(OptionReader, EndOfTokenStaysPendingAfterNextOptionChar) {
    for (const std::string_view bytes : {"ab cd"sv, "ab;x\ncd"sv, "ab\0cd"sv, "ab\tcd"sv}) {
        over_each_feed(bytes, [](OptionReader& reader) {
            EXPECT_EQ(reader.next_option_char(), 'a');
            EXPECT_EQ(reader.next_option_char(), 'b');
            EXPECT_EQ(reader.next_option_char(), 0);
            EXPECT_EQ(reader.next_option_char(), 0);
            EXPECT_EQ(reader.next_option_char(), 0);
            reader.skip_token();  // takes only the pending end-of-token
            EXPECT_EQ(read_chars(reader, 3), (std::vector<int>{'c', 'd', 0}));
        });
    }
}

TEST(OptionReader, ReadOptionCharConsumesThePendingEndOfToken) {
    over_each_feed("a b", [](OptionReader& reader) {
        EXPECT_EQ(reader.next_option_char(), 'a');
        EXPECT_EQ(reader.next_option_char(), 0);
        EXPECT_EQ(read_chars(reader, 3), (std::vector<int>{0, 'b', 0}));
    });
}

TEST(OptionReader, PendingEndOfTokenAtTheEndOfTheFile) {
    over_each_feed("a", [](OptionReader& reader) {
        EXPECT_EQ(reader.next_option_char(), 'a');
        EXPECT_EQ(reader.next_option_char(), 0);
        EXPECT_EQ(reader.next_option_char(), 0);
        reader.skip_token();
        EXPECT_EQ(read_chars(reader, 2), (std::vector<int>{0, 0}));
        EXPECT_FALSE(reader.find_option_start());
    });
}

TEST(OptionReader, SkipTokenStopsBehindTheNextSeparator) {
    const std::vector<LexicalCase> cases = {
        {"blank", "abc def"sv, {'d', 'e', 'f', 0}},
        {"comment", "ab;c -d\nef"sv, {'e', 'f', 0}},
        {"zero byte", "ab\0cd"sv, {'c', 'd', 0}},
        {"carriage return", "ab\r\ncd"sv, {0, 'c', 'd'}},
        {"end of file", "abc"sv, {0, 0}},
        {"already at a separator", " ab"sv, {'a', 'b', 0}},
    };
    for (const LexicalCase& c : cases) {
        SCOPED_TRACE(c.name);
        over_each_feed(c.bytes, [&](OptionReader& reader) {
            reader.skip_token();
            EXPECT_EQ(read_chars(reader, c.chars.size()), c.chars);
        });
    }
}

// Gives read room bytes to copy into and checks what it returns and that it
// copied exactly copied, touching nothing past the room.
template <class Read>
void expect_copied(Read read, std::size_t room, std::string_view copied, std::size_t length) {
    std::vector<std::uint8_t> into(room + 1, '#');  // one byte more that stays
    EXPECT_EQ(read(std::span(into).first(room)), length);
    std::string expected(copied);
    expected.resize(into.size(), '#');
    EXPECT_EQ(std::string(into.begin(), into.end()), expected);
}

TEST(OptionReader, ReadTokenCopiesWhatFitsAndCountsTheRest) {
    struct Case {
        std::string_view name;
        std::string_view bytes;
        std::size_t room;         // bytes read_token may copy
        std::string_view copied;  // what lands in them
        std::size_t length;       // what read_token returns
        std::vector<int> after;   // read_option_char behind the token
    };
    const std::string long_token(40, 'a');
    const std::string long_line = long_token + "" + "b";
    const Case cases[] = {
        {"fits", "abc def"sv, 8, "abc"sv, 3, {'d', 'e', 'f', 0}},
        {"exactly the room", "abcd x"sv, 4, "abcd"sv, 4, {'x', 0}},
        {"cut to the room", "abcdef x"sv, 4, "abcd"sv, 6, {'x', 0}},
        {"ended by a comment", "ab;c -d\nef"sv, 8, "ab"sv, 2, {'e', 'f', 0}},
        {"ended by a zero byte", "ab\0cd"sv, 8, "ab"sv, 2, {'c', 'd', 0}},
        {"ended by the end of the file", "abc"sv, 8, "abc"sv, 3, {0, 0}},
        {"empty at a separator", " ab"sv, 8, ""sv, 0, {'a', 'b', 0}},
        {"control and high bytes are text", "\x01\x08\x0e\x1f\x80\xff x"sv, 8,
         "\x01\x08\x0e\x1f\x80\xff"sv, 6, {'x', 0}},
        {"longer than one scan, cut", long_line, 30, std::string_view(long_token).substr(0, 30), 40,
         {'b', 0}},
        {"longer than one scan, kept", long_line, 48, long_token, 40, {'b', 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        over_each_feed(c.bytes, [&](OptionReader& reader) {
            expect_copied([&](std::span<std::uint8_t> into) { return reader.read_token(into); }, c.room, c.copied,
                          c.length);
            EXPECT_EQ(reader.next_option_char(), 0);  // the end-of-token is left pending
            reader.skip_token();
            EXPECT_EQ(read_chars(reader, c.after.size()), c.after);
        });
    }
}

// -D takes the raw rest of its line: blanks and ";" are text, the line end
// is consumed, and an end-of-token stays pending behind it, but not behind
// a zero byte (the scan then discards the token after it).
TEST(OptionReader, ReadRawLineTakesTheLineAsItStands) {
    struct Case {
        std::string_view name;
        std::string_view bytes;
        std::size_t room;
        std::string_view copied;
        std::size_t length;
        bool pending;            // an end-of-token is left behind the line
        std::vector<int> after;  // read_option_char behind the line (and the pending end)
    };
    const std::string long_line = std::string(100, 'a') + "\nx";
    const Case cases[] = {
        {"blanks and comments are text", "a b;c\t-d\r\nx"sv, 16, "a b;c\t-d"sv, 8, true, {0, 'x', 0}},
        {"ended by a line feed", "ab\ncd"sv, 16, "ab"sv, 2, true, {'c', 'd', 0}},
        {"ended by a carriage return", "ab\rcd"sv, 16, "ab"sv, 2, true, {'c', 'd', 0}},
        {"ended by a zero byte", "ab\0cd e"sv, 16, "ab"sv, 2, false, {'c', 'd', 0, 'e'}},
        {"ended by the end of the file", "ab c"sv, 16, "ab c"sv, 4, true, {0}},
        {"empty", "\r\nx"sv, 16, ""sv, 0, true, {0, 'x'}},
        {"cut to the room, counted whole", long_line, 10, std::string_view(long_line).substr(0, 10), 100, true,
         {'x', 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        over_each_feed(c.bytes, [&](OptionReader& reader) {
            expect_copied([&](std::span<std::uint8_t> into) { return reader.read_raw_line(into); }, c.room,
                          c.copied, c.length);
            if (c.pending) {
                EXPECT_EQ(reader.read_option_char(), 0);
            }
            EXPECT_EQ(read_chars(reader, c.after.size()), c.after);
        });
    }
}

// Long tokens are taken in runs of buffered bytes, not a character at a
// time: every kind of token end must end the run, for read_token and for
// skip_token alike.
TEST(OptionReader, LongTokensEndAtEverySeparator) {
    const std::string token(40, 'a');
    const std::string padding(40, ' ');
    for (const char end : "\t\n\v\f\r ;\0"sv) {
        const std::string bytes = token + end + "\nb" + padding;
        // A comment takes the line end along; any other separator leaves it.
        const std::vector<int> after = end == ';' ? std::vector<int>{'b', 0} : std::vector<int>{0, 'b', 0};
        over_each_feed(bytes, [&](OptionReader& reader) {
            std::uint8_t into[48];
            EXPECT_EQ(reader.read_token(into), token.size());
            reader.skip_token();
            EXPECT_EQ(read_chars(reader, after.size()), after);
        });
        over_each_feed(bytes, [&](OptionReader& reader) {
            reader.skip_token();
            EXPECT_EQ(read_chars(reader, after.size()), after);
        });
    }
}

TEST(OptionReader, ReadTokenAfterAPendingEndOfTokenReadsNothing) {
    over_each_feed("a bc", [](OptionReader& reader) {
        EXPECT_EQ(reader.next_option_char(), 'a');
        EXPECT_EQ(reader.next_option_char(), 0);
        std::uint8_t into[4] = {'#', '#', '#', '#'};
        EXPECT_EQ(reader.read_token(into), 0u);
        EXPECT_EQ(std::string(into, into + 4), "####");
        reader.skip_token();
        EXPECT_EQ(read_chars(reader, 3), (std::vector<int>{'b', 'c', 0}));
    });
}

TEST(OptionReader, FindsTheNextDashOutsideComments) {
    struct Case {
        std::string_view bytes;
        int option_char;  // read behind the "-" found; -1 when none is found
    };
    // Comments long enough to be searched many bytes at a time.
    const std::string words(40, 'w');
    const std::string comment_to_line_feed = "; " + words + " -b\n" + words + "-c";
    const std::string comment_to_carriage_return = "; " + words + " -b\r" + words + "-c";
    const std::string comment_after_words = words + ";" + words + "-b\n-c";
    const std::string last_long_comment = words + ";" + words + "-b";
    const Case cases[] = {
        {comment_to_line_feed, 'c'},
        {comment_to_carriage_return, 'c'},
        {comment_after_words, 'c'},
        {last_long_comment, -1},
        {"-x", 'x'},
        {"words 12 x-y", 'y'},
        {"a ;-b\n-c", 'c'},
        {"; -b\r-c", 'c'},
        {"\0\xff-z"sv, 'z'},
        {"-", 0},
        {"", -1},
        {"no option; -x", -1},
    };
    for (const Case& c : cases) {
        over_each_feed(c.bytes, [&](OptionReader& reader) {
            const bool found = reader.find_option_start();
            EXPECT_EQ(found, c.option_char >= 0);
            if (found) {
                EXPECT_EQ(reader.next_option_char(), c.option_char);
            }
        });
    }
}

// Every entry point of the reader aborts once the source fails.
TEST(OptionReader, ReadErrorAbortsWithItsMessage) {
    using Operation = void (*)(OptionReader&);
    struct Case {
        std::string_view name;
        std::string_view bytes;  // delivered before the failing read
        std::size_t good_chars;  // read_option_char calls that succeed first
        Operation failing;
    };
    const Operation read = [](OptionReader& r) { r.read_option_char(); };
    const Operation next = [](OptionReader& r) { r.next_option_char(); };
    const Operation skip = [](OptionReader& r) { r.skip_token(); };
    const Operation find = [](OptionReader& r) { r.find_option_start(); };
    const Operation token = [](OptionReader& r) {
        std::uint8_t into[2];
        r.read_token(into);
    };
    const Case cases[] = {
        {"first read", "", 0, read},
        {"after two characters", "ab", 2, read},
        {"inside a comment", "a;comment", 1, read},
        {"next_option_char", "", 0, next},
        {"skip_token", "abc", 0, skip},
        {"skip_token over a comment", "a;b", 0, skip},
        {"searching for an option", "words", 0, find},
        {"searching through a comment", "; -x", 0, find},
        {"read_token", "abc", 0, token},
        {"read_token over a comment", "a;b", 0, token},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkReader failing(c.bytes, 1, c.bytes.size());
        ByteSource source(failing);
        OptionReader reader(source);
        for (std::size_t i = 0; i < c.good_chars; ++i)
            EXPECT_EQ(reader.read_option_char(), c.bytes[i]);
        EXPECT_EQ(testing::abort_message([&] { c.failing(reader); }), "Error reading source file\n");
    }
}

}  // namespace
}  // namespace optswap
