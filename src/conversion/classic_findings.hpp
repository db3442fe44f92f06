// The classic messages of the header test and of a failed conversion as
// findings: the line's text with the code that stands for it.
#pragma once

#include "findings/finding.hpp"
#include "io/conversion_abort.hpp"

#include <cstdint>
#include <string_view>

namespace optswap {

// The finding of a classic message line (its text without the '\n').
Finding classic_finding(FindingCode code, std::uint64_t offset, std::string_view line);

// The finding of the abort that failed a conversion: its classic error
// message, with the code of that error.
Finding finding_of(const ConversionAbort& abort);

}  // namespace optswap
