// The result of a fallible step: only a step that is done counts as done,
// whatever errno value a failure carries.
#include "program/result.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>

namespace optswap {
namespace {

// Checks what a Result says after each way of making it: as a bool, through is_same_as_source()
// and through error(). Both failed(0) and same_as_source() are not done and report 0, so only
// is_same_as_source() tells them apart.
struct ResultCase {
    const char* name;
    Result result;
    bool done;
    bool same_as_source;
    int error;
};

TEST(Result, TellsDoneFailedAndSameAsSourceApart) {
    errno = ENOENT;
    // An empty path makes open return -1 with ENOENT; of_call has to take errno from that failure,
    // while 3 and 0 count as done.
    const Result failed_open = Result::of_call(open("", O_RDONLY));
    const ResultCase cases[] = {
        {"done", Result::done(), true, false, 0},
        {"failed", Result::failed(EACCES), false, false, EACCES},
        {"failed with errno 0", Result::failed(0), false, false, 0},
        {"same as source", Result::same_as_source(), false, true, 0},
        {"a descriptor", Result::of_call(3), true, false, 0},
        {"a call that returned 0", Result::of_call(0), true, false, 0},
        {"a failed open", failed_open, false, false, ENOENT},
    };
    for (const ResultCase& result_case : cases) {
        SCOPED_TRACE(result_case.name);
        EXPECT_EQ(static_cast<bool>(result_case.result), result_case.done);
        EXPECT_EQ(result_case.result.is_same_as_source(), result_case.same_as_source);
        // A done row's error column is a filler and is not compared.
        if (!result_case.done) {
            EXPECT_EQ(result_case.result.error(), result_case.error);
        }
    }
}

TEST(Result, FailedWithErrnoTakesTheValueOfTheLastCall) {
    // Cleared so that the ENOENT below can only come from this open.
    errno = 0;
    ASSERT_LT(open("/nonexistent directory/file", O_RDONLY), 0);
    const Result failed = Result::failed_with_errno();
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), ENOENT);
}

}  // namespace
}  // namespace optswap
