// The library's entry: one conversion entirely in memory.
#include <optswap/convert.hpp>

#include "conversion/classic_findings.hpp"
#include "conversion/diagnosed_conversion.hpp"
#include "conversion/direction.hpp"
#include "conversion/run_conversion.hpp"

#include <cstdint>
#include <new>
#include <span>

namespace optswap {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view input) {
    return std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

// The input converted once more, for its findings alone. In memory the two
// conversions end alike but where one of them runs out of memory: then the
// findings are given whole or not at all, and the conversion's lack of
// memory is among them.
std::vector<Diagnostic> diagnose(std::string_view input, const Conversion& conversion) {
    ByteSource source(bytes_of(input));
    FindingList findings;
    detect_direction(source, findings);
    StringWriter ignored;
    ByteSink destination(ignored);
    if (run_conversion(conversion.direction, source, destination, findings) != conversion.status) {
        if (conversion.status == 0)
            throw std::bad_alloc();
        findings.add(finding_of(ConversionAbort{kOutOfMemoryMessage}));
    }
    ByteSource again(bytes_of(input));
    return diagnostics_of(std::move(findings.findings()), conversion.direction, again);
}

}  // namespace

Conversion convert(std::string_view input) {
    ByteSource source(bytes_of(input));
    StringWriter output;
    StringWriter messages;
    ByteSink destination(output);
    ByteSink message_sink(messages);

    Conversion result;
    result.direction = detect_direction(source, message_sink);
    result.status = run_conversion(result.direction, source, destination, message_sink);
    message_sink.flush();
    if (result.status == 0)
        result.output = std::move(output.text());
    result.messages = std::move(messages.text());
    result.diagnostics = diagnose(input, result);
    return result;
}

}  // namespace optswap
