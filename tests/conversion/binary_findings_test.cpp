// A binary source converted with findings: the losses of its lines and the
// failure that stops it, each at the offset of its record.
#include "conversion/diagnosed_conversion.hpp"

#include "support/byte_feeds.hpp"
#include "support/config_bytes.hpp"
#include "support/finding_lists.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace optswap {
namespace {

using namespace testing;

struct FindingsRun {
    int status;
    std::string output;
    std::vector<SeenFinding> findings;
};

// Detection and conversion share one source and one list: detection takes the header off a binary
// source, so the conversion goes on at the first record, and findings of both steps end up in the
// result. A direction other than binary to text fails the test but does not stop the run.
FindingsRun run_with_findings(const std::string& file) {
    FedSource fed(file, Feed::memory);
    FindingList findings;
    StringSink destination;
    const Direction direction = detect_direction(fed.source(), findings);
    EXPECT_EQ(direction, Direction::binary_to_text);
    const int status = run_conversion(direction, fed.source(), destination.sink(), findings);
    return {status, destination.text(), seen(findings.findings())};
}

// The header takes 38 bytes and a number record 6, so the second record starts at 44. Its line
// "-A" gives 1 when read back, which is not the 7 stored; "-wamp+" gives back its 1, so the first
// record has no finding.
TEST(BinaryFindings, LossesAtTheirRecordsAndTheLines) {
    const FindingsRun run = run_with_findings(binary_file(number_record(101, 1) + number_record(203, 7)));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "-wamp+\r\n-A\r\n");
    const std::vector<SeenFinding> expected = {{FindingCode::round_trip_loss, 44, "-A reads back as 1, not as 7"}};
    EXPECT_EQ(run.findings, expected);
}

// Both failures lie in the second record and are told at its start, 44, even where the file ends
// one byte later, inside the record's head. That file is built from binary_header() so that no end
// record follows the cut.
TEST(BinaryFindings, AFailureIsAnErrorAtItsRecord) {
    struct Case {
        std::string name;
        std::string file;
        SeenFinding finding;
    };
    const Case cases[] = {
        {"cut in a record", binary_header() + number_record(101, 1) + std::string("\x01", 1),
         {FindingCode::unexpected_end, 44, "Unexpected end of file on source file"}},
        {"an invalid item", binary_file(number_record(203, 7) + number_record(227, 1)),
         {FindingCode::invalid_item, 44, "Invalid configuration item"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const FindingsRun run = run_with_findings(test.file);
        EXPECT_EQ(run.status, 255);
        // Stops here on an empty list, as back() needs an element. The last finding is the one
        // compared because the invalid item's file first reports the loss of its -A record.
        ASSERT_FALSE(run.findings.empty());
        EXPECT_EQ(run.findings.back(), test.finding);
    }
}

}  // namespace
}  // namespace optswap
