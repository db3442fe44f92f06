// Binary to text with findings: each record whose line does not read back as
// the same setting, with the option named and the record's offset; the
// bytes kept behind a string's zero; failures at the record they stop in.
#include "to_text/binary_to_text.hpp"

#include "io/conversion_abort.hpp"

#include <optswap/convert.hpp>

#include "support/byte_feeds.hpp"
#include "support/config_bytes.hpp"
#include "support/finding_lists.hpp"
#include "support/to_text_cases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace optswap {
namespace {

using namespace testing;

using Expected = SeenFinding;

struct Judged {
    std::string text;
    std::vector<Expected> findings;
};

// Converts a whole binary file, header skipped, fed as feed says.
Judged judged(const std::string& file, Feed feed) {
    FedSource fed(file, feed);
    std::uint8_t header[kHeaderBytes];
    fed.source().read(header, sizeof header);
    StringSink destination;
    FindingList findings;
    binary_to_text(fed.source(), destination.sink(), findings);
    return {destination.text(), seen(findings.findings())};
}

constexpr std::uint64_t kFirst = 38;          // behind the header
constexpr std::uint64_t kAfterSilent = 278;   // and behind 40 silent numbers of 6 bytes

struct LossCase {
    std::string name;
    std::string records;
    // Offsets from the first record's; the text of each finding.
    std::vector<Expected> findings;
};

constexpr FindingCode kLoss = FindingCode::round_trip_loss;
constexpr FindingCode kTail = FindingCode::bytes_after_terminator;

std::vector<LossCase> loss_cases() {
    using namespace std::string_literals;
    return {
        // Numbers: the one line of an item gives it one value.
        {"a flag holding 7", number_record(203, 7), {{kLoss, 0, "-A reads back as 1, not as 7"}}},
        {"-M holding 1", number_record(4, 1), {{kLoss, 0, "-M reads back as 2, not as 1"}}},
        {"-w holding 2", number_record(207, 2), {{kLoss, 0, "-w reads back as 1, not as 2"}}},
        {"-H holding 5", number_record(206, 5), {{kLoss, 0, "-H- reads back as 0, not as 5"}}},
        {"a switch holding -1", number_record(101, 0xFFFF), {{kLoss, 0, "-wamp+ reads back as 1, not as -1"}}},
        {"the first mlt switch on", number_record(130, 1), {{kLoss, 0, "-wmlt- reads back as 0, not as 1"}}},
        {"the second pro switch", number_record(129, 1),
         {{kLoss, 0, "-wpro+ sets the first \"pro\" switch when it is read back, not this one"}}},
        {"the second mlt switch", number_record(131, 1),
         {{kLoss, 0, "-wmlt- sets the first \"mlt\" switch when it is read back, not this one"}}},
        {"-1 holding 2", number_record(200, 2),
         {{kLoss, 0, "-2 is no option when it is read back: the value 2 of -1 is lost"}}},
        {"a high byte behind a line", number_record(101, 0x0101),
         {{kLoss, 0, "-wamp: the high byte of its value 0x0101 is not kept"}}},
        {"a high byte behind the default", number_record(8, 0x0201),
         {{kLoss, 0, "-m: the high byte of its value 0x0201 is not kept"}}},
        {"-p before -u on", number_record(201, 0) + number_record(219, 1) + number_record(226, 1),
         {{kLoss, 12, "-u is on, but the -p line before it turns it off when it is read back"}}},
        {"-u on before -p", number_record(226, 1) + number_record(219, 1),
         {{kLoss, 6, "-p turns -u off when it is read back, which is on before it"}}},
        // Without a record of its own -u is on, as it is by default.
        {"-p without a -u record", number_record(219, 1) + number_record(201, 0),
         {{kLoss, 0, "-p turns -u off when it is read back, which is on where no record sets it"}}},
        // The numbers -j and -g give items 208 and 209, told at the second
        // of the two records.
        {"a -j number its text does not give", number_record(208, 7) + string_record(305, "31", 10),
         {{kLoss, 6, "item 208 takes the value 31 of -j when it is read back, not 7"}}},
        {"a -g number after its text", string_record(306, "5", 10) + number_record(209, 7),
         {{kLoss, 14, "item 209 takes the value 5 of -g when it is read back, not 7"}}},
        {"a -j number without its text", number_record(208, 7),
         {{kLoss, 0, "item 208 takes the value 25 of -j when it is read back, not 7"}}},
        {"a -j text that loses its end", string_record(305, "3 4", 10) + number_record(208, 34),
         {{kLoss, 0, "-j3 4: a blank ends the option when it is read back"},
          {kLoss, 14, "item 208 takes the value 3 of -j when it is read back, not 34"}}},
        {"numbers their texts give", number_record(208, 0xFFFF) + string_record(305, "-1", 10) +
                                         string_record(306, "12x", 10) + number_record(209, 12),
         {}},
        // Strings: the text of an option ends at a blank or a ";".
        {"a blank", string_record(301, "foo bar", 68),
         {{kLoss, 0, "-Ifoo bar: a blank ends the option when it is read back"}}},
        {"a semicolon", string_record(301, "a;b", 68),
         {{kLoss, 0, "-Ia;b: a \";\" starts a comment when it is read back"}}},
        {"a tab", string_record(302, "a\tb", 68), {{kLoss, 0, "-La\tb: a tab ends the option when it is read back"}}},
        {"a vertical tab", string_record(300, "a\vb", 68),
         {{kLoss, 0, "-na\vb: a vertical tab ends the option when it is read back"}}},
        {"a form feed", string_record(310, "\f", 30),
         {{kLoss, 0, "-zA\f: a form feed ends the option when it is read back"}}},
        {"a line end, no zero", record(300, "a\r\nb"),
         {{kLoss, 0, "-na\r\nb: a line end ends the option when it is read back"}}},
        {"-e with a dot", string_record(303, "prog.exe", 80),
         {{kLoss, 0, "-eprog.exe is written cut at its first \".\""}}},
        {"-e with a blank before its dot", string_record(303, "a b.c", 80),
         {{kLoss, 0, "-ea b.c: a blank ends the option when it is read back"}}},
        {"-e with a blank behind its dot", string_record(303, "ab.c d", 80),
         {{kLoss, 0, "-eab.c d is written cut at its first \".\""}}},
        {"a full -i field", record(304, "1234567890"),
         {{kLoss, 0, "-i1234567890: longer than the 9 characters -i keeps"}}},
        {"a -zC text longer than its field", record(308, std::string(40, 'x') + '\0'),
         {{kLoss, 0, "-zC" + std::string(40, 'x') + ": longer than the 29 characters -zC keeps"}}},
        // -D: what its block drops, and a text its lines do not give back.
        {"a blank in a -D name", string_record(307, "A;B C=1;", 127),
         {{kLoss, 0, "-DB C=1: a blank in a name is not written"}}},
        {"a blank after =", string_record(307, "A= 1;", 127),
         {{kLoss, 0, "-DA= 1: a blank right after \"=\" is not written"}}},
        {"a backslash", string_record(307, "X=a\\;b;C", 127), {{kLoss, 0, "-DX=a\\;b: a \"\\\" is not written"}}},
        {"a line end in -D", string_record(307, "A;B\rC;", 127),
         {{kLoss, 0, "-DB\rC: a line end splits the -D line when it is read back"}}},
        {"a last entry without ;", string_record(307, "A=1;B", 127),
         {{kLoss, 0, "-DB: the last entry is read back ended by \";\""}}},
        {"a -D text of 127 characters", record(307, std::string(127, ';')),
         {{kLoss, 0, "-D: its text of 127 characters is longer than the 126 -D keeps"}}},
        // Bytes behind a string's zero, as a shorter string leaves them.
        {"bytes behind -I's zero", string_record(301, "ab\0cd"s, 68),
         {{kTail, 0, "-I: the bytes behind its text's terminating zero are not kept"}}},
        {"bytes behind the default -D", string_record(307, "\0x"s, 127),
         {{kTail, 0, "-D: the bytes behind its text's terminating zero are not kept"}}},
        {"a loss and a tail", string_record(301, "a b\0c"s, 68),
         {{kLoss, 0, "-Ia b: a blank ends the option when it is read back"},
          {kTail, 0, "-I: the bytes behind its text's terminating zero are not kept"}}},
        {"in the order of the records", number_record(203, 7) + string_record(301, "a b", 68) + number_record(4, 1),
         {{kLoss, 0, "-A reads back as 1, not as 7"},
          {kLoss, 6, "-Ia b: a blank ends the option when it is read back"},
          {kLoss, 78, "-M reads back as 2, not as 1"}}},
        // What does read back the same is not reported.
        {"lines that read back the same",
         number_record(203, 1) + number_record(101, 1) + number_record(100, 0) + number_record(200, 1) +
             number_record(8, 4) + number_record(202, 2) + number_record(4, 2) + number_record(207, 1) +
             number_record(130, 0) + number_record(219, 1) + number_record(226, 0) + string_record(301, "inc", 68) +
             string_record(303, "prog", 80) + string_record(307, "A=1;B;C=x y;", 127) + record(308, "") +
             string_record(304, "", 10) +
             string_record(309, std::string(29, 'p'), 30) + number_record(9, 0) + record(101, "\x01"),
         {}},
        {"a -D text that fills its field without ;", string_record(307, std::string(126, 'A'), 127), {}},
        // Items without an option are written as no line, whatever they hold.
        {"items without an option", number_record(9, 0x0103) + string_record(317, "x\0y"s, 127), {}},
    };
}

TEST(BinaryToTextFindings, EachLossWithItsOptionAndOffset) {
    for (const LossCase& test : loss_cases()) {
        SCOPED_TRACE(test.name);
        for (const Feed feed : kFeeds) {
            SCOPED_TRACE(feed_name(feed));
            for (const bool amid : {false, true}) {
                SCOPED_TRACE(amid ? "amid silent numbers" : "alone");
                const std::uint64_t first = amid ? kAfterSilent : kFirst;
                std::vector<Expected> expected = test.findings;
                for (Expected& finding : expected)
                    finding.offset += first;
                const Judged result = judged(binary_file(amid ? amid_silent_numbers(test.records) : test.records), feed);
                EXPECT_EQ(result.findings, expected);
            }
        }
    }
}

TEST(BinaryToTextFindings, WritesTheLinesTheClassicConversionWrites) {
    for (const LossCase& test : loss_cases()) {
        SCOPED_TRACE(test.name);
        FedSource fed(binary_file(test.records), Feed::memory);
        std::uint8_t header[kHeaderBytes];
        fed.source().read(header, sizeof header);
        StringSink classic;
        binary_to_text(fed.source(), classic.sink());
        EXPECT_EQ(judged(binary_file(test.records), Feed::one_byte_reads).text, classic.text());
    }
}

// The shipped example, written from examples/DAZOVI.CFG: its -e line
// (record 303 at 686) and its second -D line (record 307 at 812, the first
// loss of its text) do not come back as they are; the file a run that
// changes nothing writes has no finding.
TEST(BinaryToTextFindings, TheShippedFiles) {
    const std::vector<Expected> example = {
        {kLoss, 686, "-etracker.exe is written cut at its first \".\""},
        {kLoss, 812, "-DMAX_ORBITS = 64: a blank in a name is not written"},
    };
    for (const Feed feed : kFeeds) {
        SCOPED_TRACE(feed_name(feed));
        EXPECT_EQ(judged(read_example("OXCONFIG.OX"), feed).findings, example);
        EXPECT_EQ(judged(initial_file(), feed).findings, std::vector<Expected>{});
    }
}

struct AbortCase {
    std::string name;
    std::string file;
    std::string message;
    std::uint64_t offset;
};

// The abort of a failure carries the offset of the record it stops in;
// its message stays the classic one.
TEST(BinaryToTextFindings, AFailureCarriesItsRecordsOffset) {
    const std::string end = "Unexpected end of file on source file\n";
    const std::string invalid = "Invalid configuration item\n";
    const AbortCase cases[] = {
        {"a record head cut", binary_header() + number_record(101, 1) + std::string("\x65\x00\x02", 3), end, 44},
        {"record data cut", binary_header() + number_record(101, 1) + record(301, std::string(10, 'a')).substr(0, 8),
         end, 44},
        {"no end record", binary_header() + number_record(101, 1), end, 44},
        {"an invalid identifier", binary_file(number_record(101, 1) + number_record(133, 1)), invalid, 44},
        {"a value without a line", binary_file(number_record(101, 1) + number_record(8, 6)), invalid, 44},
        {"a value without a line amid numbers", binary_file(amid_silent_numbers(number_record(8, 6))), invalid, 278},
        {"a record longer than the data area",
         binary_file(string_record(301, "a", 68) + record(300, std::string(129, 'x'))), invalid, 110},
    };
    for (const AbortCase& test : cases) {
        SCOPED_TRACE(test.name);
        for (const Feed feed : kFeeds) {
            SCOPED_TRACE(feed_name(feed));
            try {
                judged(test.file, feed);
                ADD_FAILURE() << "no abort";
            } catch (const ConversionAbort& abort) {
                EXPECT_EQ(abort.message, test.message);
                EXPECT_EQ(abort.offset, test.offset);
            }
        }
    }
}

class FailingWriter final : public ByteWriter {
public:
    bool write_all(const std::uint8_t*, std::size_t) override { return false; }
};

// Lines are held until the end record, where the output is flushed.
TEST(BinaryToTextFindings, AWriteErrorAtTheEndRecord) {
    const std::string file = binary_file(number_record(101, 1) + number_record(203, 1));
    FedSource fed(file, Feed::memory);
    std::uint8_t header[kHeaderBytes];
    fed.source().read(header, sizeof header);
    FailingWriter writer;
    ByteSink destination(writer);
    FindingList findings;
    try {
        binary_to_text(fed.source(), destination, findings);
        ADD_FAILURE() << "no abort";
    } catch (const ConversionAbort& abort) {
        EXPECT_EQ(abort.message, "Error writing on destination file\n");
        EXPECT_EQ(abort.offset, 50u);
    }
}


// ---- Each finding checked by reading the lines back -----------------------

struct SourceRecord {
    std::uint16_t identifier;
    std::uint64_t offset;
    std::string data;
};

// The records of a binary file up to its end record, walked here byte by byte.
std::vector<SourceRecord> records_of(std::string_view file) {
    std::vector<SourceRecord> records;
    std::size_t offset = kHeaderBytes;
    const auto u16_at = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(file[at]) |
                                          static_cast<std::uint8_t>(file[at + 1]) << 8);
    };
    while (u16_at(offset) != 0xFFFF) {
        const std::size_t length = u16_at(offset + 2);
        records.push_back({u16_at(offset), offset, std::string(file.substr(offset + kRecordHeadBytes, length))});
        offset += kRecordHeadBytes + length;
    }
    return records;
}

std::string c_string(std::string_view data) { return std::string(data.substr(0, data.find('\0'))); }

// Whether a record's setting comes back the same in the binary file read
// back: a number's bytes, as far as the record holds them; a string's text.
bool reads_back_the_same(const SourceRecord& record, std::string_view back) {
    const std::string kept = item_data(back, record.identifier);
    if (record.identifier >= 300)
        return c_string(record.data) == c_string(kept);
    const std::size_t bytes = std::min<std::size_t>(record.data.size(), 2);
    return record.data.substr(0, bytes) == kept.substr(0, bytes);
}

bool has_bytes_behind_its_zero(const SourceRecord& record) {
    const std::size_t zero = record.data.find('\0');
    return record.identifier >= 300 && zero != std::string::npos &&
           record.data.find_first_not_of('\0', zero) != std::string::npos;
}

// The item a record's line changes besides its own: the second "pro"
// switch's line sets the first, a -p line turns -u off, the -j and -g
// lines set items 208 and 209.
std::uint16_t also_changed_by(std::uint16_t identifier) {
    switch (identifier) {
    case 129:
        return 126;
    case 219:
        return 226;
    case 305:
        return 208;
    case 306:
        return 209;
    default:
        return identifier;
    }
}

// Identifiers no written file holds, and the items without an option,
// which no line stands for.
bool compared(std::uint16_t identifier) {
    constexpr std::uint16_t kNotCompared[] = {0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 210, 212, 224, 317};
    return std::find(std::begin(kNotCompared), std::end(kNotCompared), identifier) == std::end(kNotCompared);
}

// The record of an item in the file of initial values.
SourceRecord initial_record(std::uint16_t identifier) {
    static const std::vector<SourceRecord> initial = records_of(read_source_file("tests/fixtures/initial.ox"));
    return *std::find_if(initial.begin(), initial.end(),
                         [&](const SourceRecord& record) { return record.identifier == identifier; });
}

void expect_findings_match_the_read_back(const std::string& file) {
    const Judged result = judged(file, Feed::memory);
    const Conversion back = convert(result.text);
    ASSERT_EQ(back.status, 0) << back.messages;
    ASSERT_EQ(back.direction, Direction::text_to_binary);
    const std::vector<SourceRecord> records = records_of(file);
    const auto reported = [&](FindingCode code, std::uint64_t offset) {
        return std::any_of(result.findings.begin(), result.findings.end(), [&](const Expected& finding) {
            return finding.code == code && finding.offset == offset;
        });
    };
    const auto lost = [&](const SourceRecord& record) {
        return compared(record.identifier) && !record.data.empty() && !reads_back_the_same(record, back.output);
    };
    for (const SourceRecord& record : records) {
        SCOPED_TRACE(::testing::Message() << "record " << record.identifier << " at " << record.offset);
        // Lost, and reported at this record or at the one whose line changed it.
        const bool reported_here = reported(kLoss, record.offset);
        const bool reported_by_another = std::any_of(records.begin(), records.end(), [&](const SourceRecord& other) {
            return other.identifier != record.identifier && also_changed_by(other.identifier) == record.identifier &&
                   reported(kLoss, other.offset);
        });
        if (lost(record)) {
            EXPECT_TRUE(reported_here || reported_by_another);
        }
        // Reported, and lost here or in the item its line changes too, which
        // holds its initial value where the file has no record of it.
        const std::uint16_t other_item = also_changed_by(record.identifier);
        const auto other_record = std::find_if(records.begin(), records.end(),
                                               [&](const SourceRecord& other) { return other.identifier == other_item; });
        const bool changed_one_lost =
            other_record != records.end() ? lost(*other_record) : lost(initial_record(other_item));
        if (reported_here) {
            EXPECT_TRUE(lost(record) || changed_one_lost);
        }
        EXPECT_EQ(reported(kTail, record.offset), compared(record.identifier) && has_bytes_behind_its_zero(record));
    }
}

TEST(BinaryToTextFindings, EachReportedRecordReadsBackAnotherAndEachOtherTheSame) {
    for (const std::string name : {"examples/OXCONFIG.OX", "tests/fixtures/initial.ox", "fuzz/corpus/convert/values.ox",
                                   "fuzz/corpus/convert/strings.ox", "fuzz/corpus/convert/no_text_form.ox"}) {
        SCOPED_TRACE(name);
        expect_findings_match_the_read_back(read_source_file(name));
    }
    for (const LossCase& test : loss_cases()) {
        SCOPED_TRACE(test.name);
        expect_findings_match_the_read_back(binary_file(test.records));
    }
}

// The shipped binary file as optswap writes it: each string's field
// holds what an earlier, longer string left behind its zero.
TEST(BinaryToTextFindings, ShorterStringsWrittenOverLongerOnesLeaveANote) {
    const std::string file = written_file_with({text_change(301, std::string("inc\0lude", 9)),
                                                text_change(302, std::string("\0old", 4))});
    const Judged result = judged(file, Feed::memory);
    const std::uint64_t include_record = field_place(file, 301).offset - kRecordHeadBytes;
    const std::uint64_t library_record = field_place(file, 302).offset - kRecordHeadBytes;
    const std::vector<Expected> expected = {
        {kTail, include_record, "-I: the bytes behind its text's terminating zero are not kept"},
        {kTail, library_record, "-L: the bytes behind its text's terminating zero are not kept"},
    };
    EXPECT_EQ(result.findings, expected);
    expect_findings_match_the_read_back(file);
}

}  // namespace
}  // namespace optswap
