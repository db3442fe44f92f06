// The library's convert() when the memory runs out at any one allocation:
// it gives the whole result, or status 255 with "Not enough memory" as its
// last message, or throws std::bad_alloc; never status 0 with part of a
// result, and nothing leaks. A whole result has all its diagnostics.
#include <optswap/convert.hpp>

#include "support/case_name.hpp"
#include "support/config_bytes.hpp"
#include "support/diagnostic_lines.hpp"
#include "support/failing_allocation.hpp"
#include "support/messages.hpp"
#include "support/run_samples.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace optswap {
namespace {

using testing::read_example;

struct Outcome {
    bool threw = false;  // std::bad_alloc came out of convert()
    Conversion conversion;
    std::size_t refused = 0;  // allocations that failed
};

// How the memory runs out.
enum class Shortage {
    for_good,  // every allocation from one on fails
    once,      // one allocation fails, as a large one can where small ones still succeed
};

// convert(input) with the allocations after the first granted refused.
Outcome convert_with_allocations(std::string_view input, std::size_t granted, Shortage shortage) {
    Outcome outcome;
    if (shortage == Shortage::once)
        testing::fail_allocations(granted, 1);
    else
        testing::fail_allocations_after(granted);
    try {
        outcome.conversion = convert(input);
    } catch (const std::bad_alloc&) {
        outcome.threw = true;
    }
    outcome.refused = testing::refused_allocations();
    testing::allow_all_allocations();
    return outcome;
}

struct MemoryCase {
    const char* name;
    std::string input;
    std::string output;    // of the conversion that gets all the memory it asks for
    std::string messages;  // of that conversion
    std::vector<std::string> diagnostics;  // of that conversion, as testing::lines_of shows them
};

void PrintTo(const MemoryCase& memory_case, std::ostream* os) { *os << memory_case.name; }

// A conversion that ran out of memory: an exception, or status 255 with
// what the full run says up to then and "Not enough memory".
void expect_failed_for_want_of_memory(const Outcome& outcome, const MemoryCase& memory_case) {
    if (outcome.threw)
        return;
    EXPECT_EQ(outcome.conversion.status, 255);
    EXPECT_EQ(outcome.conversion.output, "");
    const std::string& messages = outcome.conversion.messages;
    ASSERT_TRUE(messages.ends_with(testing::kOutOfMemory)) << messages;
    EXPECT_TRUE(memory_case.messages.starts_with(
        messages.substr(0, messages.size() - testing::kOutOfMemory.size())))
        << messages;
    const std::vector<Diagnostic>& diagnostics = outcome.conversion.diagnostics;
    EXPECT_TRUE(std::any_of(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& diagnostic) {
        return diagnostic.severity == Severity::error && diagnostic.code == "out-of-memory" &&
               diagnostic.message == "Not enough memory";
    })) << ::testing::PrintToString(testing::lines_of(diagnostics));
}

class OutOfMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(OutOfMemory, GivesTheWholeResultOrFails) {
    const MemoryCase& memory_case = GetParam();
    constexpr std::size_t kMostAllocations = 1000;
    for (const Shortage shortage : {Shortage::for_good, Shortage::once}) {
        std::size_t granted = 0;
        std::size_t failed = 0;
        for (Outcome outcome;; ++granted) {
            ASSERT_LT(granted, kMostAllocations) << "no conversion got to its end";
            SCOPED_TRACE(::testing::Message() << "after " << granted << " allocations");
            outcome = convert_with_allocations(memory_case.input, granted, shortage);
            if (!outcome.threw && outcome.conversion.status == 0) {
                EXPECT_EQ(outcome.conversion.output, memory_case.output);
                EXPECT_EQ(outcome.conversion.messages, memory_case.messages);
                EXPECT_EQ(testing::lines_of(outcome.conversion.diagnostics), memory_case.diagnostics);
            } else {
                EXPECT_GT(outcome.refused, 0u);
                expect_failed_for_want_of_memory(outcome, memory_case);
                failed += outcome.threw ? 0 : 1;
            }
            if (outcome.refused == 0)
                break;  // every allocation the conversion makes was granted
        }
        EXPECT_GT(granted, 0u) << "a conversion that allocates nothing cannot run out of memory";
        // Where only one allocation fails, the conversion can say why.
        if (shortage == Shortage::once) {
            EXPECT_GT(failed, 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Library, OutOfMemory,
    ::testing::Values(
        MemoryCase{"option_file_with_a_warning", "-E\r\n" + read_example("DAZOVI.CFG"),
                   read_example("OXCONFIG.OX"), "-E is an invalid option\n",
                   {"1:1 @0 warning invalid-option: -E is an invalid option"}},
        // Text of several hundred kilobytes, which grows the output many times.
        MemoryCase{"binary_file_of_many_lines", testing::many_lines(20000).binary,
                   testing::many_lines(20000).text, "", {}}),
    testing::case_name);

}  // namespace
}  // namespace optswap
