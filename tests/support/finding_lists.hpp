// Findings as tests compare them: code, offset and the whole text, as
// they were made or in the order of their offsets, as a conversion's
// diagnostics are.
#pragma once

#include "findings/finding.hpp"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace optswap::testing {

struct SeenFinding {
    FindingCode code;
    std::uint64_t offset;
    std::string message;

    bool operator==(const SeenFinding&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SeenFinding& finding) {
    return out << finding_row(finding.code).name << " at " << finding.offset << ": " << finding.message;
}

inline std::vector<SeenFinding> seen(const std::vector<Finding>& findings) {
    std::vector<SeenFinding> all;
    for (const Finding& finding : findings)
        all.push_back({finding.code, finding.offset, std::string(finding.message.view())});
    return all;
}

// Those of several options at one offset keep the order they were made in.
inline std::vector<SeenFinding> in_offset_order(const std::vector<Finding>& findings) {
    std::vector<SeenFinding> ordered = seen(findings);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const SeenFinding& a, const SeenFinding& b) { return a.offset < b.offset; });
    return ordered;
}

}  // namespace optswap::testing
