#include "conversion/diagnosed_conversion.hpp"

#include "config/file_format.hpp"
#include "conversion/classic_findings.hpp"
#include "conversion/direction.hpp"
#include "conversion/run_conversion.hpp"
#include "findings/source_text.hpp"
#include "findings/text_walk.hpp"
#include "in_pieces/in_parallel.hpp"
#include "in_pieces/piece_reader.hpp"
#include "in_pieces/text_to_binary_in_pieces.hpp"
#include "to_binary/text_to_binary.hpp"
#include "to_text/binary_to_text.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace optswap {

namespace {

Finding cut_header_finding(std::size_t size) {
    return Finding{FindingCode::cut_header, 0,
                   "a binary configuration file cut inside its header: " + std::to_string(size) + " of its " +
                       std::to_string(kHeaderSize) + " bytes, read as an option file"};
}

bool by_offset(const Finding& a, const Finding& b) { return a.offset < b.offset; }

// Stable; most conversions make their findings in the order of their offsets already.
void sort_by_offset(std::vector<Finding>& findings) {
    if (!std::is_sorted(findings.begin(), findings.end(), by_offset))
        std::stable_sort(findings.begin(), findings.end(), by_offset);
}

bool has_code(const std::vector<Finding>& findings, FindingCode code) {
    return std::any_of(findings.begin(), findings.end(), [code](const Finding& f) { return f.code == code; });
}

// In a source that is no option file at all, one warning stands in place
// of all findings on its text.
void drop_findings_on_text(std::vector<Finding>& findings) {
    std::erase_if(findings, [](const Finding& f) { return judges_option_text(f.code); });
}

void report_binary_findings(std::vector<Finding> findings, DiagnosticSink& diagnostics) {
    sort_by_offset(findings);
    for (const Finding& finding : findings)
        diagnostics.add(fields_of(finding, 0, 0));
}

// Adds to findings those the bytes of an option file call for, in the
// order of their offsets; returns whether it is an option file at all.
bool judge_option_file(std::vector<Finding>& findings, ByteSource& source_from_start) {
    const auto first_bytes = source_from_start.peek(kJudgedStart);
    const bool cut_header = has_code(findings, FindingCode::cut_header);
    std::optional<Finding> verdict = cut_header ? std::nullopt : no_option_file(first_bytes);
    const bool option_file = !cut_header && !verdict;
    if (!option_file)
        drop_findings_on_text(findings);
    if (verdict)
        findings.push_back(std::move(*verdict));
    if (holds_no_text(first_bytes) && !source_from_start.error())
        findings.push_back(Finding{FindingCode::empty_file, 0, "empty file: it gives the default configuration"});
    sort_by_offset(findings);
    return option_file;
}

// With the findings its bytes call for, and on its lines.
void report_option_file_findings(std::vector<Finding> findings, ByteSource& source_from_start,
                                 DiagnosticSink& diagnostics) {
    const bool option_file = judge_option_file(findings, source_from_start);
    walk_option_text(std::move(findings), source_from_start, option_file, diagnostics);
}

// Takes no diagnostic: where only the lines are counted.
class NoDiagnostics final : public DiagnosticSink {
public:
    void add(const DiagnosticFields&) override {}
};

// The findings (in the order of their offsets) of each range with ends, as
// parts of the list; those past the last end in the last.
std::vector<std::span<Finding>> findings_by_range(std::vector<Finding>& findings,
                                                  const std::vector<std::uint64_t>& ends) {
    std::vector<std::span<Finding>> by_range;
    auto first = findings.begin();
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const auto last = i + 1 == ends.size() ? findings.end()
                                                : std::lower_bound(first, findings.end(), ends[i],
                                                                   [](const Finding& f, std::uint64_t end) {
                                                                       return f.offset < end;
                                                                   });
        by_range.emplace_back(first, last);
        first = last;
    }
    return by_range;
}

}  // namespace

Direction detect_direction(ByteSource& source, FindingSink& findings) {
    const std::size_t available = source.peek(kHeaderSize).size();
    const HeaderVerdict verdict = take_header(source);
    if (verdict == HeaderVerdict::suspicious_version)
        findings.add(classic_finding(FindingCode::suspicious_version, 0, kSuspiciousVersionMessage));
    else if (verdict == HeaderVerdict::cut_header && !source.error())
        findings.add(cut_header_finding(available));
    return direction_of(verdict);
}

int run_conversion(Direction direction, ByteSource& source, ByteSink& destination, FindingSink& findings) {
    return with_failure_reported(
        destination,
        [&] {
            if (direction == Direction::binary_to_text)
                binary_to_text(source, destination, findings);
            else
                text_to_binary(source, destination, findings);
        },
        [&](const ConversionAbort& abort) { findings.add(finding_of(abort)); });
}

int run_conversion_in_pieces(int fd, std::uint64_t size, ByteSink& destination, FindingSink& findings) {
    return with_failure_reported(
        destination, [&] { text_to_binary_in_pieces(fd, size, destination, findings); },
        [&](const ConversionAbort& abort) { findings.add(finding_of(abort)); });
}

void report_diagnostics(std::vector<Finding> findings, Direction direction, ByteSource& source_from_start,
                        DiagnosticSink& diagnostics) {
    if (direction == Direction::binary_to_text)
        report_binary_findings(std::move(findings), diagnostics);
    else
        report_option_file_findings(std::move(findings), source_from_start, diagnostics);
}

void report_option_diagnostics_in_ranges(std::vector<Finding> findings, ByteSource& source_from_start, int fd,
                                         std::uint64_t size, std::span<DiagnosticSink* const> sinks) {
    const bool option_file = judge_option_file(findings, source_from_start);
    const std::size_t count = sinks.size();
    std::vector<std::uint64_t> ends(count);
    for (std::size_t i = 0; i < count; ++i)
        ends[i] = size / count * (i + 1) + size % count * (i + 1) / count;
    const auto begin_of = [&](std::size_t i) { return i == 0 ? 0 : ends[i - 1]; };
    const auto walk_range = [&](std::size_t i, std::span<Finding> range_findings, const RangeStart& start,
                                bool not_text, DiagnosticSink& placed) {
        PieceReader reader(fd, begin_of(i), kNoBoundary, PieceReader::OnFailure::report_error);
        ByteSource source(reader);
        return walk_option_range(range_findings, source, start, ends[i], size, not_text, placed);
    };
    // Each range's line ends first, as if it started on line 0 and its
    // line's start were unknown.
    constexpr std::uint64_t kUnknown = UINT64_MAX;
    std::vector<RangeStart> after(count);
    run_in_parallel(count, [&](std::size_t i) {
        NoDiagnostics none;
        after[i] = walk_range(i, {}, RangeStart{begin_of(i), 0, kUnknown, false}, false, none);
    });
    std::vector<RangeStart> starts(count);
    for (std::size_t i = 1; i < count; ++i) {
        const RangeStart& before = starts[i - 1];
        starts[i] = RangeStart{ends[i - 1], before.line + after[i - 1].line,
                               after[i - 1].line_start == kUnknown ? before.line_start : after[i - 1].line_start,
                               after[i - 1].continues_run};
    }
    const std::vector<std::span<Finding>> by_range = findings_by_range(findings, ends);
    run_in_parallel(count, [&](std::size_t i) {
        walk_range(i, by_range[i], starts[i], option_file, *sinks[i]);
    });
}

std::vector<Diagnostic> diagnostics_of(std::vector<Finding> findings, Direction direction,
                                       ByteSource& source_from_start) {
    DiagnosticList diagnostics;
    report_diagnostics(std::move(findings), direction, source_from_start, diagnostics);
    return std::move(diagnostics.diagnostics);
}

}  // namespace optswap
