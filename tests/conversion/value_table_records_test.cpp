// Binary to text through the library entry: a record of an item written
// through a value table (8, 200, 202) that holds no data byte carries no
// value, so it writes no line and leaves the records around it alone.
#include "support/config_bytes.hpp"
#include "support/to_text_cases.hpp"

#include <gtest/gtest.h>

namespace optswap {
namespace {

using testing::expect_option_text;
using testing::number_record;
using testing::record;

TEST(ValueTableRecords, WithoutDataWriteNothing) {
    expect_option_text({
        {"item 8 alone", record(8, ""), ""},
        {"item 200 alone", record(200, ""), ""},
        {"item 202 alone", record(202, ""), ""},
        {"the three in a row", record(8, "") + record(200, "") + record(202, ""), ""},
        // The value of the record before is not taken for its own.
        {"after a record of the same item",
         number_record(8, 4) + record(8, "") + number_record(200, 2) + record(200, "") +
             number_record(202, 0) + record(202, ""),
         "-ml\r\n-2\r\n-f-\r\n"},
        {"between records that write lines",
         number_record(101, 1) + record(8, "") + number_record(202, 2) + record(200, "") +
             number_record(8, 5),
         "-wamp+\r\n-f87\r\n-mh\r\n"},
        // Neither the end record's bytes nor a next record's head behind it.
        {"just before the end record", number_record(206, 0) + record(202, ""), "-H-\r\n"},
        {"followed by another record", record(8, "") + number_record(200, 1), "-1\r\n"},
    });
}

}  // namespace
}  // namespace optswap
