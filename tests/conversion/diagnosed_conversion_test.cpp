// The conversion whose messages are findings: what the header test finds,
// each error's code with its classic text, and the diagnostics of the
// findings with those of the source's own bytes, in the order of offsets.
#include "conversion/diagnosed_conversion.hpp"

#include "support/byte_feeds.hpp"
#include "support/config_bytes.hpp"
#include "support/diagnostic_lines.hpp"
#include "support/memory_file.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace optswap {
namespace {

using namespace std::string_literals;
using testing::binary_file;
using testing::binary_header;
using testing::lines_of;
using testing::number_record;

// "code @offset: message" of each finding.
std::vector<std::string> shown(const std::vector<Finding>& findings) {
    std::vector<std::string> lines;
    // The offset stands between " @" and the first colon, a form the tests below rely on when they
    // leave the offset out. The message goes through printable, so a control byte shows as an
    // escape such as \x01 in the expected texts.
    for (const Finding& finding : findings)
        lines.push_back(std::string(finding_row(finding.code).name) + " @" + std::to_string(finding.offset) + ": " +
                        testing::printable(std::string(finding.message.view())));
    return lines;
}

// Seven bytes of the header pass as option text without a word, eight draw the cut-header finding,
// and "Orvex-C " is as long but differs at its sixth byte, so it draws none. A cut header is still
// converted as option text; a suspicious version is still converted as binary.
TEST(DetectDirectionWithFindings, FindsASuspiciousVersionAndAHeaderCutFromItsEighthByteOn) {
    const std::string header = binary_header();
    const struct {
        std::string name;
        std::string bytes;
        Direction direction;
        std::vector<std::string> findings;
    } cases[] = {
        {"option text", "-ml", Direction::text_to_binary, {}},
        {"empty", "", Direction::text_to_binary, {}},
        {"7 bytes of the header", header.substr(0, 7), Direction::text_to_binary, {}},
        {"8 bytes of the header", header.substr(0, 8), Direction::text_to_binary,
         {"cut-header @0: a binary configuration file cut inside its header: 8 of its 38 bytes, read as an "
          "option file"}},
        {"37 bytes of the header", header.substr(0, 37), Direction::text_to_binary,
         {"cut-header @0: a binary configuration file cut inside its header: 37 of its 38 bytes, read as an "
          "option file"}},
        {"the header changed in its 8 bytes", "Orvex-C ", Direction::text_to_binary, {}},
        {"the header", header, Direction::binary_to_text, {}},
        {"version low byte 5", binary_header(0x05) + "records", Direction::binary_to_text,
         {"suspicious-version @0: Suspicious version"}},
        {"version high byte 2", binary_header(0x00, 0x02), Direction::text_to_binary, {}},
    };
    // Each case runs with every feed, since the verdict, the findings and the place where the
    // source is left must not depend on how the bytes arrive.
    for (const testing::Feed feed : testing::kFeeds) {
        for (const auto& test : cases) {
            SCOPED_TRACE(test.name + ", " + testing::feed_name(feed));
            testing::FedSource fed(test.bytes, feed);
            FindingList findings;
            EXPECT_EQ(detect_direction(fed.source(), findings), test.direction);
            EXPECT_EQ(shown(findings.findings()), test.findings);
            // Detection takes the 38 header bytes only when the source is binary. For option text,
            // a cut header included, the rest must be the whole input: a byte lost while looking
            // at the start would be missing from the options.
            const std::size_t consumed = test.direction == Direction::binary_to_text ? 38 : 0;
            EXPECT_EQ(testing::rest_of(fed.source()), test.bytes.substr(consumed));
        }
    }
}

// Cut by a read error, not at the end of the file: the conversion reports it.
TEST(DetectDirectionWithFindings, AReadErrorInTheHeaderIsNoCutHeader) {
    // The bytes are those of a whole header, which read in full would give binary_to_text. Here
    // the read error leaves the source as text_to_binary and the list empty, so no finding blames
    // the file for being cut.
    const std::string bytes = binary_header();
    testing::ChunkReader reader(bytes, 4, 12);
    ByteSource source(reader);
    FindingList findings;
    EXPECT_EQ(detect_direction(source, findings), Direction::text_to_binary);
    EXPECT_EQ(shown(findings.findings()), std::vector<std::string>{});
}

// Takes no byte, or fails as told: with an error, or running out of memory.
class FailingWriter final : public ByteWriter {
public:
    // The two faults take different ways out of write_all: error comes back as a false result,
    // no_memory leaves as an exception. A conversion has to turn each into its own finding.
    enum Fault { error, no_memory };
    explicit FailingWriter(Fault fault) : fault_(fault) {}
    // The bytes offered are ignored, so the first write that reaches this writer fails, whatever
    // its size.
    bool write_all(const std::uint8_t*, std::size_t) override {
        if (fault_ == no_memory)
            throw std::bad_alloc();
        return false;
    }

private:
    Fault fault_;
};

// The findings of converting bytes from source into destination.
std::vector<std::string> conversion_findings(ByteSource& source, ByteSink& destination, int& status) {
    // One list takes the findings of both steps, those of detection ahead of those of the
    // conversion. The destination is the caller's, so that the same steps can run into a string or
    // into a writer that fails, and status hands back the conversion's result beside the findings.
    FindingList findings;
    const Direction direction = detect_direction(source, findings);
    status = run_conversion(direction, source, destination, findings);
    return shown(findings.findings());
}

// Each input is made to give exactly one finding, the error itself: the number record of item 8
// with value 4 loses nothing on its line, so no round-trip loss comes before the failure.
TEST(RunConversionWithFindings, EachErrorHasItsCodeAndItsClassicText) {
    struct ErrorCase {
        std::string name;
        std::string bytes;
        std::string error;  // finding shown, its offset left out
    };
    // The header and the number record end at 44, so cutting at 45 leaves a single byte of the
    // record behind them, too little for its head. Item 15 is not in the catalogue, so its record
    // fails on the head alone.
    const ErrorCase from_bytes[] = {
        {"a record cut short", binary_file(number_record(8, 4)).substr(0, 45),
         "unexpected-end: Unexpected end of file on source file"},
        {"an invalid item", binary_file(number_record(15, 1)), "invalid-item: Invalid configuration item"},
    };
    for (const ErrorCase& test : from_bytes) {
        SCOPED_TRACE(test.name);
        testing::FedSource fed(test.bytes, testing::Feed::memory);
        testing::StringSink destination;
        int status = 0;
        const std::vector<std::string> findings = conversion_findings(fed.source(), destination.sink(), status);
        EXPECT_EQ(status, 255);
        // Asserted, not just expected, because the next check indexes the first finding.
        ASSERT_EQ(findings.size(), 1u);
        // Joins what stands before " @" to what starts at the first colon: "invalid-item @38:
        // Invalid configuration item" becomes "invalid-item: Invalid configuration item". This
        // works because code names hold no colon.
        EXPECT_EQ(findings[0].substr(0, findings[0].find(" @")) + findings[0].substr(findings[0].find(':')),
                  test.error);
    }
}

// The error is told at offset 0, not at the place reading had reached, and it is the only finding:
// the options in front of it draw none. The status is that of the other failures, 255.
TEST(RunConversionWithFindings, AReadErrorOfOptionTextIsReadError) {
    const std::string bytes = "-ml -wamp\r\n";
    testing::ChunkReader reader(bytes, 4, 8);
    ByteSource source(reader);
    testing::StringSink destination;
    int status = 0;
    EXPECT_EQ(conversion_findings(source, destination.sink(), status),
              std::vector<std::string>{"read-error @0: Error reading source file"});
    EXPECT_EQ(status, 255);
}

// A failed write and a lack of memory must both end in status 255 with one finding; the
// std::bad_alloc thrown by the writer must not get out of run_conversion. Their offsets differ for
// a binary source: the write error is at a record, while out-of-memory is at 0 for both kinds of
// source.
TEST(RunConversionWithFindings, AFailedWriteIsWriteErrorAndNoMemoryOutOfMemory) {
    const struct {
        FailingWriter::Fault fault;
        std::string bytes;
        std::string finding;
    } cases[] = {
        {FailingWriter::error, "-ml", "write-error @0: Error writing on destination file"},
        // A binary source's failure is at the record being written: the end record, at 38 + 6.
        {FailingWriter::error, binary_file(number_record(8, 4)), "write-error @44: Error writing on destination file"},
        {FailingWriter::no_memory, "-ml", "out-of-memory @0: Not enough memory"},
        {FailingWriter::no_memory, binary_file(number_record(8, 4)), "out-of-memory @0: Not enough memory"},
    };
    // Source, writer and sink are made anew for each case, so that no failed state carries over.
    // The trace shows the bytes through printable because a binary file holds zeros and control
    // bytes.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.finding + ", " + testing::printable(test.bytes));
        testing::FedSource fed(test.bytes, testing::Feed::memory);
        FailingWriter writer(test.fault);
        ByteSink destination(writer);
        int status = 0;
        EXPECT_EQ(conversion_findings(fed.source(), destination, status), std::vector<std::string>{test.finding});
        EXPECT_EQ(status, 255);
    }
}

// Warnings alone leave the status at 0. Two of the three options are invalid, and -ml adds no
// finding. The checks compare the start and the end of each line and leave the offsets open; the
// option named by byte 0x01 is expected in its escaped form.
TEST(RunConversionWithFindings, TheClassicWarningsKeepTheirText) {
    testing::FedSource fed("-E -\x01 -ml", testing::Feed::memory);
    testing::StringSink destination;
    int status = 0;
    const std::vector<std::string> findings = conversion_findings(fed.source(), destination.sink(), status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_TRUE(findings[0].starts_with("invalid-option @")) << findings[0];
    EXPECT_TRUE(findings[0].ends_with(": -E is an invalid option")) << findings[0];
    EXPECT_TRUE(findings[1].ends_with(": -\\x01 is an invalid option")) << findings[1];
}

// The diagnostics of findings given by hand on the bytes given.
std::vector<std::string> diagnostics_on(const std::string& bytes, std::vector<Finding> findings,
                                        Direction direction = Direction::text_to_binary) {
    // Reading one byte at a time puts a read boundary between any two bytes, so line ends,
    // byte-order marks and runs are met in pieces. The source is fresh and stands at its first
    // byte, from which lines and columns are counted.
    testing::FedSource fed(bytes, testing::Feed::one_byte_reads);
    return lines_of(diagnostics_of(std::move(findings), direction, fed.source()));
}

// The findings come in with offsets 10, 4, 0, 4 and must go out as 0, 4, 4, 10, with "a" still
// ahead of "a second". The second line starts at 4, behind the carriage return and line feed, so
// offset 10 is its column 10 - 4 + 1 = 7.
TEST(DiagnosticsOf, SortsByOffsetKeepingTheOrderOfEqualOnes) {
    EXPECT_EQ(diagnostics_on("-E\r\n-wxyz -mx\n", {{FindingCode::no_effect, 10, "b"},
                                                    {FindingCode::unknown_w_switch, 4, "a"},
                                                    {FindingCode::invalid_option, 0, "first"},
                                                    {FindingCode::ignored_characters, 4, "a second"}}),
              (std::vector<std::string>{"1:1 @0 warning invalid-option: first",
                                        "2:1 @4 warning unknown-w-switch: a",
                                        "2:1 @4 warning ignored-characters: a second",
                                        "2:7 @10 warning no-effect: b"}));
}

// Line and column are both 0 for a binary source, and only the offset tells the place. The file's
// zeros and control bytes draw no warnings of their own, as they would in option text. The two
// findings at 42 keep their order, although one is a warning and the other a note.
TEST(DiagnosticsOf, ABinarySourceHasNoLines) {
    const std::string bytes = binary_file(number_record(8, 4));
    EXPECT_EQ(diagnostics_on(bytes,
                             {{FindingCode::round_trip_loss, 42, "b"},
                              {FindingCode::suspicious_version, 0, "Suspicious version"},
                              {FindingCode::bytes_after_terminator, 42, "c"}},
                             Direction::binary_to_text),
              (std::vector<std::string>{"0:0 @0 warning suspicious-version: Suspicious version",
                                        "0:0 @42 warning round-trip-loss: b",
                                        "0:0 @42 note bytes-after-terminator: c"}));
}

TEST(DiagnosticsOf, TheSourcesOwnBytesAmongTheFindings) {
    EXPECT_EQ(diagnostics_on("-E\x01-ml\r\n\x7F", {{FindingCode::invalid_option, 0, "-E is an invalid option"}}),
              (std::vector<std::string>{"1:1 @0 warning invalid-option: -E is an invalid option",
                                        "1:3 @2 warning not-text: byte 0x01 is not text",
                                        "2:1 @8 warning not-text: byte 0x7F is not text"}));
}

// The note stands at offset 0 even when the three bytes of a byte-order mark come first. One
// option behind the mark, or a single blank and nothing else, is enough for the note to stay away.
TEST(DiagnosticsOf, AnEmptySourceOrAByteOrderMarkAloneIsANote) {
    for (const std::string& bytes : {""s, "\xEF\xBB\xBF"s})
        EXPECT_EQ(diagnostics_on(bytes, {}),
                  std::vector<std::string>{"1:1 @0 note empty-file: empty file: it gives the default configuration"});
    EXPECT_EQ(diagnostics_on("\xEF\xBB\xBF-ml\r\n", {}), std::vector<std::string>{});
    EXPECT_EQ(diagnostics_on(" ", {}), std::vector<std::string>{});
}

// A source that cannot be read is not known to be empty.
TEST(DiagnosticsOf, ASourceThatCannotBeReadIsNoEmptyFile) {
    // The read_error finding is handed in as the conversion would have left it. It must come out
    // alone, without the empty-file note that a source giving no bytes would otherwise get.
    testing::ChunkReader reader("-ml", 4, 0);
    ByteSource source(reader);
    EXPECT_EQ(lines_of(diagnostics_of({{FindingCode::read_error, 0, "Error reading source file"}},
                                      Direction::text_to_binary, source)),
              std::vector<std::string>{"1:1 @0 error read-error: Error reading source file"});
}

// What is no option file at all: one warning in place of those on its text,
// the classic warnings and the errors kept.
TEST(DiagnosticsOf, OneWarningStandsForAllOnTheTextOfWhatIsNoOptionFile) {
    // Six of the nine are about the text and must vanish: not_an_option, the unknown -w and -z
    // names, no_effect, ignored_characters and define_holds_define. The invalid option, the
    // truncated text and the read error stay, so each case expects four lines with the new
    // warning. The s suffix keeps the zero byte inside the first message.
    const std::vector<Finding> findings = {
        {FindingCode::invalid_option, 2, "-\0 is an invalid option"s},
        {FindingCode::not_an_option, 4, "x"},
        {FindingCode::unknown_w_switch, 6, "x"},
        {FindingCode::no_effect, 6, "x"},
        {FindingCode::ignored_characters, 6, "x"},
        {FindingCode::unknown_z_string, 6, "x"},
        {FindingCode::define_holds_define, 6, "x"},
        {FindingCode::text_too_long, 8, "-I option text too long, truncated"},
        {FindingCode::read_error, 9, "Error reading source file"},
    };
    const struct {
        std::string name;
        std::string bytes;
        std::vector<std::string> diagnostics;
    } cases[] = {
        {"UTF-16",
         "\xFF\xFE-\0w\0\x01\0I\0\x02\0"s,
         {"1:1 @0 warning utf-16: UTF-16 text, not an option file: it starts with the byte-order mark FF FE",
          "1:3 @2 warning invalid-option: -\\x00 is an invalid option",
          "1:9 @8 warning text-too-long: -I option text too long, truncated",
          "1:10 @9 error read-error: Error reading source file"}},
        {"binary data",
         "\x89PNG\r\n\x1A\n\0\0\0\r"s,
         {"1:1 @0 warning binary-data: binary data, not an option file: a zero byte at offset 8",
          "1:3 @2 warning invalid-option: -\\x00 is an invalid option",
          "3:1 @8 warning text-too-long: -I option text too long, truncated",
          "3:2 @9 error read-error: Error reading source file"}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(diagnostics_on(test.bytes, findings), test.diagnostics) << test.name;
}

// The cut header found first: neither binary data nor bytes that are no text besides.
TEST(DiagnosticsOf, ACutHeaderStandsAlone) {
    // The header's signature itself holds a zero byte and a 0x1A, which in other option text would
    // draw warnings. The cut_header finding keeps those away and also drops the not_an_option
    // finding at the same offset, which is a mere result of reading the header as text.
    const std::string bytes = binary_header().substr(0, 37);
    const std::string cut = "a binary configuration file cut inside its header: 37 of its 38 bytes, read as an option file";
    EXPECT_EQ(diagnostics_on(bytes, {{FindingCode::cut_header, 0, cut}, {FindingCode::not_an_option, 0, "Orvex"}}),
              std::vector<std::string>{"1:1 @0 warning cut-header: " + cut});
}

// The diagnostics of an option file walked in count ranges, the ranges'
// lists one after another. Each range is told done once, with all of its
// list made by then.
std::vector<std::string> diagnostics_in_ranges(const std::string& bytes, FindingChunks findings,
                                               std::size_t count) {
    // The ranges are given both a file descriptor and a source over the same bytes, along with
    // their size.
    const testing::MemoryFile fd(bytes);
    EXPECT_TRUE(fd);
    testing::FedSource fed(bytes, testing::Feed::memory);
    // Made at its full size before any address is taken: the sinks point into this vector, and
    // growing it later would leave them dangling. Each range writes to the list of its own index.
    std::vector<DiagnosticList> lists(count);
    std::vector<DiagnosticSink*> sinks;
    for (DiagnosticList& list : lists)
        sinks.push_back(&list);
    // The callback may run on several threads, so the counter and the sizes are changed under one
    // lock.
    std::mutex mutex;
    // SIZE_MAX is no size a list can have, so a range that is not told done fails the comparison
    // below. With the count of calls this shows that each range is told exactly once: a range told
    // twice in place of another would leave that other one at SIZE_MAX.
    std::vector<std::size_t> sizes_when_done(count, SIZE_MAX);
    std::size_t told = 0;
    report_option_diagnostics_in_ranges(std::move(findings), fed.source(), fd.get(), bytes.size(), sinks,
                                        [&](std::size_t range) {
                                            const std::lock_guard lock(mutex);
                                            ++told;
                                            sizes_when_done[range] = lists[range].diagnostics.size();
                                        });
    EXPECT_EQ(told, count);
    // A list that grew after its range was told done is longer now than the size noted in the
    // callback.
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(sizes_when_done[i], lists[i].diagnostics.size()) << "range " << i << " of " << count;
    // Joined in the order of the ranges without sorting, so a diagnostic put into the wrong
    // range's list shows up as a wrong order.
    std::vector<std::string> lines;
    for (const DiagnosticList& list : lists)
        for (const std::string& line : lines_of(list.diagnostics))
            lines.push_back(line);
    return lines;
}

// Whatever ranges the file is cut in, down to one byte each: a carriage
// return at a range's end with the line feed at the next one's start, a
// lone one, and runs of bytes that are no text across ranges, an
// end-of-file mark among them.
TEST(OptionDiagnosticsInRanges, AreThoseOfOneWalkWhereverTheRangesEnd) {
    const struct {
        std::string name;
        std::string bytes;
        std::vector<Finding> findings;
        std::vector<std::string> diagnostics;
    } cases[] = {
        {"line ends",
         "-a\r\n-b\r\r\n-c\n",
         {{FindingCode::not_an_option, 0, "a"},
          {FindingCode::not_an_option, 4, "b"},
          {FindingCode::not_an_option, 7, "at a carriage return"},
          {FindingCode::not_an_option, 9, "c"},
          {FindingCode::not_an_option, 12, "past the end"}},
         {"1:1 @0 warning not-an-option: a", "2:1 @4 warning not-an-option: b",
          "3:1 @7 warning not-an-option: at a carriage return", "4:1 @9 warning not-an-option: c",
          "5:1 @12 warning not-an-option: past the end"}},
        {"runs",
         "-a\x01\x02\x03-b\x1A-c\x04\n\x1A",
         {{FindingCode::not_an_option, 0, "a"},
          {FindingCode::not_an_option, 3, "in the run"},
          {FindingCode::not_an_option, 5, "b"},
          {FindingCode::not_an_option, 12, "at the end mark"}},
         {"1:1 @0 warning not-an-option: a", "1:3 @2 warning not-text: byte 0x01 and the 2 bytes after it are not text",
          "1:4 @3 warning not-an-option: in the run", "1:6 @5 warning not-an-option: b",
          "1:8 @7 warning not-text: byte 0x1A is not text", "1:11 @10 warning not-text: byte 0x04 is not text",
          "2:1 @12 warning not-an-option: at the end mark"}},
        {"end marks and lone carriage returns",
         "-a\x1A\x1A\x05\r\x06\r\n\x1A\x1A",
         {{FindingCode::not_an_option, 0, "a"}, {FindingCode::not_an_option, 6, "behind a lone carriage return"}},
         {"1:1 @0 warning not-an-option: a",
          "1:3 @2 warning not-text: byte 0x1A and the 2 bytes after it are not text",
          "2:1 @6 warning not-an-option: behind a lone carriage return",
          "2:1 @6 warning not-text: byte 0x06 is not text", "3:1 @9 warning not-text: byte 0x1A is not text"}},
        // Ranges without findings are walked again only where their bytes draw some.
        {"runs and no other finding",
         "ab\x01\x02\r\ncd\x03\n-e\n\x1A",
         {},
         {"1:3 @2 warning not-text: byte 0x01 and the byte after it are not text",
          "2:3 @8 warning not-text: byte 0x03 is not text"}},
    };
    // One range is the plain walk that the others must match; as many ranges as bytes is the
    // finest cut. The findings go in as a single chunk, copied for each count because the call
    // consumes them.
    for (const auto& test : cases)
        for (std::size_t count = 1; count <= test.bytes.size(); ++count)
            EXPECT_EQ(diagnostics_in_ranges(test.bytes, {test.findings}, count), test.diagnostics)
                << test.name << ", in " << count << " ranges";
}

// Shortens the cases below, where only the offset and the text matter: the text names the chunk or
// the order a finding came from.
Finding not_an_option(std::uint64_t offset, const char* text) { return {FindingCode::not_an_option, offset, text}; }

// The findings in chunks, each sorted on its own, and in the order of a
// stable sort of them all, joined, wherever their offsets overlap.
TEST(OptionDiagnosticsInRanges, TakeChunksInTheOrderOfOneStableSort) {
    const std::string bytes = "-a\n-b\n-c\n";
    // At equal offsets the earlier chunk goes first, and within a chunk the finding made first.
    // Where chunks overlap, putting them one behind the other is not enough: {0, 6} and {3, 6}
    // must give 0, 3, then the 6 of the first chunk and the 6 of the second. Empty chunks at
    // either end or between others change nothing.
    const struct {
        std::string name;
        FindingChunks chunks;
        std::vector<std::string> diagnostics;
    } cases[] = {
        {"chunks that follow one another, empty ones among them",
         {{}, {not_an_option(0, "a")}, {}, {not_an_option(3, "b"), not_an_option(6, "c")}, {}},
         {"1:1 @0 warning not-an-option: a", "2:1 @3 warning not-an-option: b", "3:1 @6 warning not-an-option: c"}},
        {"one offset at the end of a chunk and the start of the next",
         {{not_an_option(0, "a"), not_an_option(3, "b from the first")}, {not_an_option(3, "b from the second")}},
         {"1:1 @0 warning not-an-option: a", "2:1 @3 warning not-an-option: b from the first",
          "2:1 @3 warning not-an-option: b from the second"}},
        {"a chunk out of order in itself",
         {{not_an_option(3, "b, made first"), not_an_option(0, "a"), not_an_option(3, "b, made next")}},
         {"1:1 @0 warning not-an-option: a", "2:1 @3 warning not-an-option: b, made first",
          "2:1 @3 warning not-an-option: b, made next"}},
        {"a chunk that goes on past the next one's first",
         {{not_an_option(0, "a"), not_an_option(6, "c from the first")},
          {not_an_option(3, "b"), not_an_option(6, "c from the second")}},
         {"1:1 @0 warning not-an-option: a", "2:1 @3 warning not-an-option: b",
          "3:1 @6 warning not-an-option: c from the first", "3:1 @6 warning not-an-option: c from the second"}},
        {"chunks in the reverse order",
         {{not_an_option(9, "past the end")}, {not_an_option(6, "c")}, {not_an_option(0, "a")}},
         {"1:1 @0 warning not-an-option: a", "3:1 @6 warning not-an-option: c",
          "4:1 @9 warning not-an-option: past the end"}},
    };
    // The order must hold as well where a range border falls between findings of one chunk, or
    // where one range takes findings of several chunks.
    for (const auto& test : cases)
        for (std::size_t count = 1; count <= bytes.size(); ++count)
            EXPECT_EQ(diagnostics_in_ranges(bytes, test.chunks, count), test.diagnostics)
                << test.name << ", in " << count << " ranges";
}

// What is no option file at all: the findings on its text dropped from
// every chunk, and its warning behind the others at its start.
TEST(OptionDiagnosticsInRanges, OneWarningStandsForTheTextOfEveryChunk) {
    // The zero byte is at offset 3, but the warning about it belongs at offset 0. Cut in seven
    // ranges, the first range does not hold that byte, so what the file is has to be known from
    // beyond the range whose list gets the warning.
    const std::string bytes = "-a\n\0\n-b"s;
    // The findings to drop are the not_an_option ones: one shares its chunk with a finding that
    // stays, the other is alone in its chunk, which is then left empty. The invalid option at 0
    // comes ahead of the binary-data warning at the same offset.
    const FindingChunks chunks = {
        {{FindingCode::invalid_option, 0, "-a is an invalid option"}, not_an_option(0, "a")},
        {not_an_option(5, "b")},
        {{FindingCode::invalid_option, 5, "-b is an invalid option"}},
    };
    for (std::size_t count = 1; count <= bytes.size(); ++count)
        EXPECT_EQ(diagnostics_in_ranges(bytes, chunks, count),
                  (std::vector<std::string>{
                      "1:1 @0 warning invalid-option: -a is an invalid option",
                      "1:1 @0 warning binary-data: binary data, not an option file: a zero byte at offset 3",
                      "3:1 @5 warning invalid-option: -b is an invalid option"}))
            << "in " << count << " ranges";
}

}  // namespace
}  // namespace optswap
