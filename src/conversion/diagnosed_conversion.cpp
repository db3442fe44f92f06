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
#include <atomic>
#include <functional>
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

// Runs task(i) for each chunk, those of several chunks on as many threads.
void for_each_chunk(const FindingChunks& chunks, const std::function<void(std::size_t)>& task) {
    if (chunks.size() > 1)
        run_in_parallel(chunks.size(), task);
    else if (chunks.size() == 1)
        task(0);
}

// Whether chunks, each in the order of offsets, follow one another in it:
// so joined they are in that order, as a stable sort leaves them.
bool follow_one_another(const FindingChunks& chunks) {
    for (std::size_t i = 1; i < chunks.size(); ++i)
        if (chunks[i].front().offset < chunks[i - 1].back().offset)
            return false;
    return true;
}

bool is_empty(const FindingChunk& chunk) { return chunk.empty(); }

// Puts the findings of chunks, each sorted, in the order of their offsets
// (stable), as chunks that follow one another and none empty: as they are
// where they do, else joined in one and sorted.
void put_in_offset_order(FindingChunks& chunks) {
    std::erase_if(chunks, is_empty);
    if (follow_one_another(chunks))
        return;
    FindingChunk all = joined(std::move(chunks));
    sort_by_offset(all);
    chunks.clear();
    chunks.push_back(std::move(all));
}

// Adds to findings those the bytes of an option file call for, and puts
// them in the order of their offsets; returns whether it is an option file
// at all.
bool judge_option_file(FindingChunks& findings, ByteSource& source_from_start) {
    std::erase_if(findings, is_empty);  // each piece without findings hands over one
    std::atomic<bool> cut_header = false;
    for_each_chunk(findings, [&](std::size_t i) {
        sort_by_offset(findings[i]);
        if (has_code(findings[i], FindingCode::cut_header))
            cut_header = true;
    });
    const auto first_bytes = source_from_start.peek(kJudgedStart);
    std::optional<Finding> verdict = cut_header ? std::nullopt : no_option_file(first_bytes);
    const bool option_file = !cut_header && !verdict;
    if (!option_file)
        for_each_chunk(findings, [&](std::size_t i) { drop_findings_on_text(findings[i]); });
    FindingChunk judged;  // at offset 0, behind the findings there
    if (verdict)
        judged.push_back(std::move(*verdict));
    if (holds_no_text(first_bytes) && !source_from_start.error())
        judged.push_back(Finding{FindingCode::empty_file, 0, "empty file: it gives the default configuration"});
    findings.push_back(std::move(judged));
    put_in_offset_order(findings);
    return option_file;
}

// With the findings its bytes call for, and on its lines.
void report_option_file_findings(FindingChunks findings, ByteSource& source_from_start,
                                 DiagnosticSink& diagnostics) {
    const bool option_file = judge_option_file(findings, source_from_start);
    const std::vector<std::span<const Finding>> parts(findings.begin(), findings.end());
    walk_option_text(parts, source_from_start, option_file, diagnostics);
}

// Keeps no diagnostic, only whether one came: where the lines are counted,
// it tells whether the bytes drew one of their own.
class NoDiagnostics final : public DiagnosticSink {
public:
    void add(const DiagnosticFields&) override { came = true; }
    bool came = false;
};

bool holds_findings(FindingParts parts) {
    return std::any_of(parts.begin(), parts.end(), [](std::span<const Finding> part) { return !part.empty(); });
}

// Where a finding stands in chunks.
struct ChunkPlace {
    std::size_t chunk = 0;
    std::size_t index = 0;
};

// The place of the first finding at offset or past it, in chunks that
// follow one another in the order of offsets, none empty; past the last
// chunk for none.
ChunkPlace first_from(const FindingChunks& chunks, std::uint64_t offset) {
    const auto chunk = std::partition_point(chunks.begin(), chunks.end(),
                                            [offset](const FindingChunk& c) { return c.back().offset < offset; });
    if (chunk == chunks.end())
        return {chunks.size(), 0};
    const auto finding =
        std::partition_point(chunk->begin(), chunk->end(), [offset](const Finding& f) { return f.offset < offset; });
    return {static_cast<std::size_t>(chunk - chunks.begin()), static_cast<std::size_t>(finding - chunk->begin())};
}

// The findings of each range, as parts of chunks that follow one another in
// the order of offsets, none empty: range i takes those from the offset it
// begins at, the last those past its end too. A chunk is freed as soon as
// the last range with a part of it is done, while the others still walk:
// its pages go to their lines, and none is left to free after the walk.
class FindingsByRange {
public:
    FindingsByRange(FindingChunks& chunks, const std::vector<std::uint64_t>& ends)
        : chunks_(chunks), ranges_(ends.size()), walkers_(chunks.size()) {
        ChunkPlace from;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            const ChunkPlace to = i + 1 == ends.size() ? ChunkPlace{chunks.size(), 0} : first_from(chunks, ends[i]);
            take_parts(ranges_[i], from, to);
            from = to;
        }
    }

    FindingParts parts(std::size_t range) const { return ranges_[range].parts; }
    void done(std::size_t range) {
        for (const std::size_t chunk : ranges_[range].chunks)
            if (walkers_[chunk].fetch_sub(1) == 1)
                FindingChunk().swap(chunks_[chunk]);
    }

private:
    struct Range {
        std::vector<std::span<const Finding>> parts;
        std::vector<std::size_t> chunks;  // of each part
    };

    // The parts of the chunks from one place up to another.
    void take_parts(Range& range, ChunkPlace from, ChunkPlace to) {
        for (std::size_t i = from.chunk; i <= to.chunk && i < chunks_.size(); ++i) {
            const std::span<const Finding> chunk(chunks_[i]);
            const std::size_t first = i == from.chunk ? from.index : 0;
            const std::size_t last = i == to.chunk ? to.index : chunk.size();
            if (first < last) {
                range.parts.push_back(chunk.subspan(first, last - first));
                range.chunks.push_back(i);
                ++walkers_[i];
            }
        }
    }

    FindingChunks& chunks_;
    std::vector<Range> ranges_;
    std::vector<std::atomic<std::size_t>> walkers_;  // of each chunk, not done yet
};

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

void report_diagnostics(FindingChunks findings, Direction direction, ByteSource& source_from_start,
                        DiagnosticSink& diagnostics) {
    if (direction == Direction::binary_to_text)
        report_binary_findings(joined(std::move(findings)), diagnostics);
    else
        report_option_file_findings(std::move(findings), source_from_start, diagnostics);
}

void report_option_diagnostics_in_ranges(FindingChunks findings, ByteSource& source_from_start, int fd,
                                         std::uint64_t size, std::span<DiagnosticSink* const> sinks,
                                         const std::function<void(std::size_t)>& range_done) {
    const bool option_file = judge_option_file(findings, source_from_start);
    const std::size_t count = sinks.size();
    std::vector<std::uint64_t> ends(count);
    for (std::size_t i = 0; i < count; ++i)
        ends[i] = size / count * (i + 1) + size % count * (i + 1) / count;
    const auto begin_of = [&](std::size_t i) { return i == 0 ? 0 : ends[i - 1]; };
    const auto walk_range = [&](std::size_t i, FindingParts range_findings, const RangeStart& start,
                                bool not_text, DiagnosticSink& placed) {
        PieceReader reader(fd, begin_of(i), kNoBoundary, PieceReader::OnFailure::report_error);
        ByteSource source(reader);
        return walk_option_range(range_findings, source, start, ends[i], size, not_text, placed);
    };
    // Each range's line ends first, as if it started on line 0 and its
    // line's start were unknown, and whether its bytes draw findings (a run
    // of bytes that are no text it goes on from the range before counts as
    // one of its own here).
    constexpr std::uint64_t kUnknown = UINT64_MAX;
    std::vector<RangeStart> after(count);
    std::vector<char> bytes_draw_findings(count);
    run_in_parallel(count, [&](std::size_t i) {
        NoDiagnostics none;
        after[i] = walk_range(i, {}, RangeStart{begin_of(i), 0, kUnknown, false}, option_file, none);
        bytes_draw_findings[i] = none.came;
    });
    std::vector<RangeStart> starts(count);
    for (std::size_t i = 1; i < count; ++i) {
        const RangeStart& before = starts[i - 1];
        starts[i] = RangeStart{ends[i - 1], before.line + after[i - 1].line,
                               after[i - 1].line_start == kUnknown ? before.line_start : after[i - 1].line_start,
                               after[i - 1].continues_run};
    }
    FindingsByRange by_range(findings, ends);
    // A range that has no finding and whose bytes draw none has nothing to
    // place: most ranges of most files are not read again.
    run_in_parallel(count, [&](std::size_t i) {
        if (bytes_draw_findings[i] || holds_findings(by_range.parts(i)))
            walk_range(i, by_range.parts(i), starts[i], option_file, *sinks[i]);
        by_range.done(i);
        range_done(i);
    });
}

std::vector<Diagnostic> diagnostics_of(std::vector<Finding> findings, Direction direction,
                                       ByteSource& source_from_start) {
    DiagnosticList diagnostics;
    FindingChunks chunks;
    chunks.push_back(std::move(findings));
    report_diagnostics(std::move(chunks), direction, source_from_start, diagnostics);
    return std::move(diagnostics.diagnostics);
}

}  // namespace optswap
