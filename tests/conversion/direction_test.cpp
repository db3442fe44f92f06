// The header test: which sources are binary configuration files, and where
// each answer leaves the source, whether it can seek or not.
#include "conversion/direction.hpp"
#include "conversion/run_conversion.hpp"

#include "support/byte_feeds.hpp"
#include "support/config_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace optswap {
namespace {

using testing::binary_header;
using testing::Feed;
using testing::FedSource;
using testing::feed_name;
using testing::kFeeds;
using testing::rest_of;
using testing::StringSink;

// One source that detection must turn down; its name only labels the trace when a check fails.
struct NotBinaryCase {
    std::string name;
    std::string bytes;
};

// Builds sources that miss being a binary header in one way each: too short, a wrong version, or
// one altered byte among the first 36.
std::vector<NotBinaryCase> not_binary_cases() {
    const std::string header = binary_header();
    // The version cases turn on the high byte: 2 and 0 are refused even with a low byte of 0x00,
    // while another low byte under high byte 1 is still binary, as the next test shows.
    std::vector<NotBinaryCase> cases = {
        {"empty source", ""},
        {"one byte", "-"},
        {"option text", "-ml -wamp\r\n-Iinclude\r\n"},
        {"header without its last byte", header.substr(0, header.size() - 1)},
        {"signature only", header.substr(0, 29)},
        {"version high byte 2", binary_header(0x00, 0x02) + "-ml"},
        {"version high byte 0", binary_header(0x00, 0x00)},
        {"version bytes swapped", binary_header(0x01, 0x00)},
    };
    // Every byte of the signature (the final 0x1A and 0x00 included) and of the fixed block.
    for (std::size_t offset = 0; offset < 36; ++offset) {
        std::string bytes = header + "-ml";
        // Flipping one bit with XOR changes the byte whatever its value, so no case can end up
        // equal to the real header.
        bytes[offset] = static_cast<char>(bytes[offset] ^ 0x20);
        cases.push_back({"byte " + std::to_string(offset) + " changed", bytes});
    }
    return cases;
}

TEST(DetectBinarySource, AnythingElseIsOptionTextReadFromItsFirstByte) {
    // Each case runs over every kind of feed, because giving back bytes already examined may work
    // differently where the source cannot seek.
    for (const Feed feed : kFeeds) {
        for (const NotBinaryCase& test : not_binary_cases()) {
            SCOPED_TRACE(test.name + ", " + feed_name(feed));
            FedSource fed(test.bytes, feed);
            StringSink messages;
            EXPECT_FALSE(detect_binary_source(fed.source(), messages.sink()));
            // Checked before rest_of, which reads on to the end. Even the empty source, whose end
            // detection must have met, has to come back with its end flag clear, or the option
            // reader would start on a finished source.
            EXPECT_FALSE(fed.source().eof());
            EXPECT_FALSE(fed.source().error());
            EXPECT_EQ(messages.text(), "");
            // The whole input must still be there, so a header that fails at its last byte is
            // handed back from byte 0.
            EXPECT_EQ(rest_of(fed.source()), test.bytes);
        }
    }
}

// A binary header leaves the source on the first record; another version
// low byte only warns.
TEST(DetectBinarySource, BinaryHeaderLeavesTheSourceOnTheFirstRecord) {
    const struct {
        std::string name;
        std::string bytes;
        std::string messages;
        std::string rest;
    } cases[] = {
        {"header and records", binary_header() + "records", "", "records"},
        {"header alone", binary_header(), "", ""},
        {"version low byte 5", binary_header(0x05, 0x01) + "records", "Suspicious version\n", "records"},
    };
    for (const Feed feed : kFeeds) {
        for (const auto& test : cases) {
            SCOPED_TRACE(test.name + ", " + feed_name(feed));
            FedSource fed(test.bytes, feed);
            StringSink messages;
            EXPECT_TRUE(detect_binary_source(fed.source(), messages.sink()));
            EXPECT_EQ(messages.text(), test.messages);
            // Only the header may be consumed: "records" is no valid record, yet it comes back
            // untouched, since detection never looks past the header.
            EXPECT_EQ(rest_of(fed.source()), test.rest);
        }
    }
}

// The error stays for the conversion to report, even where a later read
// would succeed.
TEST(DetectBinarySource, ReadErrorInTheHeaderStaysSet) {
    const std::string bytes = binary_header() + "-ml";
    testing::ChunkReader reader(bytes, 4, 10);
    ByteSource source(reader);
    StringSink messages;
    EXPECT_FALSE(detect_binary_source(source, messages.sink()));
    EXPECT_TRUE(source.error());
    // Detection keeps silent about the error, so that the conversion can report it exactly once.
    EXPECT_EQ(messages.text(), "");
}

TEST(DetectBinarySource, ReadErrorInTheHeaderFailsTheConversion) {
    // High byte 2 makes this option text even if the header could be read in full, so the failure
    // expected below can come only from the read error that detection left set.
    const std::string bytes = binary_header(0x00, 0x02) + "-ml";
    testing::ChunkReader reader(bytes, 4, 10);
    ByteSource source(reader);
    StringSink destination;
    StringSink messages;
    const Direction direction = detect_direction(source, messages.sink());
    EXPECT_EQ(run_conversion(direction, source, destination.sink(), messages.sink()), 255);
    EXPECT_EQ(destination.text(), "");
    EXPECT_EQ(messages.text(), "Error reading source file\n");
}

}  // namespace
}  // namespace optswap
