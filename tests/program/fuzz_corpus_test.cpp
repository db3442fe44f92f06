// Replays every fuzz target's seed corpus and past findings through the same
// property checks the fuzzers run, so each build re-checks them without
// libFuzzer.
#include "../../fuzz/targets.hpp"
#include "support/case_name.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace optswap {

namespace fuzz {
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }
}  // namespace fuzz

namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = fs::path(OPTSWAP_SOURCE_DIR) / "fuzz";

// The files of a target's folder under corpus/ or regressions/, if it exists.
std::vector<fs::path> inputs_in(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    return files;
}

std::string contents_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzCorpus : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(FuzzCorpus, SeedsAndPastFindingsKeepEveryProperty) {
    std::vector<fs::path> inputs = inputs_in(kFuzzDir / "corpus" / GetParam().corpus);
    ASSERT_FALSE(inputs.empty()) << "no seed corpus for " << GetParam().name;
    for (const fs::path& finding : inputs_in(kFuzzDir / "regressions" / GetParam().name))
        inputs.push_back(finding);
    for (const fs::path& input : inputs)
        EXPECT_EQ(GetParam().check(contents_of(input)), "") << input;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(fuzz::kTargets),
                         testing::case_name);

}  // namespace
}  // namespace optswap
