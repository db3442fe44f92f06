// One look over an option file from its first byte to its end: where each
// finding stands in its lines, and where bytes that are no text stand.
//
// Lines end at a line feed, a carriage return and line feed, and a carriage
// return alone; a line's end belongs to it. Lines count from 1, and the
// column is the byte's offset from its line's first byte, from 1. An offset
// past the end of the source is on its last line, as if that went on.
#pragma once

#include "findings/finding.hpp"
#include "io/byte_source.hpp"

#include <optswap/convert.hpp>

#include <span>
#include <vector>

namespace optswap {

// Findings in the order of their offsets, in parts one after another.
using FindingParts = std::span<const std::span<const Finding>>;

// The diagnostics of findings (in the order of their offsets) in the source
// read from its start to its end, with their lines and columns, handed to
// placed in order as the walk reaches them. With
// not_text, each run of bytes that are no text is a not_text finding among
// them, at the offset of its first byte; a kEndOfFileMark as the last byte
// is no such byte. In the order of offsets, each finding given before the
// not_text finding of its offset.
void walk_option_text(FindingParts findings, ByteSource& source, bool not_text, DiagnosticSink& placed);

// Where a range of the source starts, as the bytes before it leave it.
struct RangeStart {
    std::uint64_t offset = 0;
    std::uint64_t line = 1;
    std::uint64_t line_start = 0;  // the offset of its line's first byte
    bool continues_run = false;    // its first bytes that are no text go on a run begun before it
};

// The same walk over the range [start.offset, end) of a source of size
// bytes, read from source (at start.offset), with the findings whose offsets
// fall in it; a run of bytes that are no text that begins in it is followed
// past its end. Returns where the next range starts.
RangeStart walk_option_range(FindingParts findings, ByteSource& source, const RangeStart& start,
                             std::uint64_t end, std::uint64_t size, bool not_text, DiagnosticSink& placed);

// The same, as a list.
std::vector<Diagnostic> walk_option_text(std::vector<Finding> findings, ByteSource& source, bool not_text);

}  // namespace optswap
