// A conversion whose messages are findings: each with its code and its place
// in the source, for a caller that formats them itself (the library's
// diagnostics, the program's scripting form).
#pragma once

#include "findings/finding.hpp"
#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"

#include <optswap/convert.hpp>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace optswap {

// As detect_direction, with what the header tells as findings: a suspicious
// version, or a binary header cut at the end of the file from its eighth
// byte on (the source is read as an option file all the same).
Direction detect_direction(ByteSource& source, FindingSink& findings);

// As run_conversion, with every message and every other finding handed to
// findings in place of message lines. Returns 0 or ConversionAbort::kStatus.
int run_conversion(Direction direction, ByteSource& source, ByteSink& destination, FindingSink& findings);

// As run_conversion_in_pieces, with every message and every other finding
// handed to findings in place of message lines.
int run_conversion_in_pieces(int fd, std::uint64_t size, ByteSink& destination, FindingSink& findings);

// The diagnostics of a conversion's findings, in the order of their offsets
// (stable). For an option file the source is read again from its start to
// its end, once: its findings get their lines and columns, and its bytes
// are judged (source_text.hpp): bytes that are no text, an empty file, or
// one warning in place of all findings on its text for a source that is no
// option file at all.
std::vector<Diagnostic> diagnostics_of(std::vector<Finding> findings, Direction direction,
                                       ByteSource& source_from_start);

// The same diagnostics of the findings of chunks one after another (as a
// FindingList keeps them), handed to diagnostics one at a time, in that
// order, for a caller that formats them as they come. Each chunk is sorted
// on its own, several at once; the chunks are joined only where their
// offsets overlap.
void report_diagnostics(FindingChunks findings, Direction direction, ByteSource& source_from_start,
                        DiagnosticSink& diagnostics);

// As report_diagnostics for an option file that is the regular file fd of
// size bytes, walked in as many ranges as there are sinks, all at once:
// range i, from about size * i / n to size * (i + 1) / n, hands the
// diagnostics of its offsets to sinks[i] (the last those past the end too),
// so that the sinks, one after another, get what report_diagnostics gives.
// Once sinks[i] has all it gets, range_done(i) is called on the thread that
// walked it, so a caller can pass its lines on while other ranges are walked.
void report_option_diagnostics_in_ranges(FindingChunks findings, ByteSource& source_from_start, int fd,
                                         std::uint64_t size, std::span<DiagnosticSink* const> sinks,
                                         const std::function<void(std::size_t)>& range_done);

}  // namespace optswap
