#include "conversion/classic_findings.hpp"

#include "io/checked_transfer.hpp"
#include "to_binary/option_reader.hpp"
#include "to_text/record_reader.hpp"

#include <algorithm>
#include <string>

namespace optswap {

namespace {

struct ErrorRow {
    std::string_view message;
    FindingCode code;
};

// Every message an abort carries, with the code of its error.
constexpr ErrorRow kErrorRows[] = {
    {kUnexpectedEndMessage, FindingCode::unexpected_end},
    {kInvalidItemMessage, FindingCode::invalid_item},
    {kReadErrorMessage, FindingCode::read_error},
    {kWriteErrorMessage, FindingCode::write_error},
    {kOutOfMemoryMessage, FindingCode::out_of_memory},
};

FindingCode error_code_of(std::string_view message) {
    const auto row = std::find_if(std::begin(kErrorRows), std::end(kErrorRows),
                                  [message](const ErrorRow& error) { return error.message == message; });
    // Were an abort to carry a message of its own, it would still be an error.
    return row != std::end(kErrorRows) ? row->code : FindingCode::read_error;
}

}  // namespace

Finding classic_finding(FindingCode code, std::uint64_t offset, std::string_view line) {
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    return Finding{code, offset, std::string(line)};
}

Finding finding_of(const ConversionAbort& abort) {
    return classic_finding(error_code_of(abort.message), abort.offset, abort.message);
}

}  // namespace optswap
