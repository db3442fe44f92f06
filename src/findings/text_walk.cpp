#include "findings/text_walk.hpp"

#include "findings/source_text.hpp"
#include "simd/control_bytes.hpp"

#include <bit>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace optswap {

namespace {

std::string hex_of(std::uint8_t byte) {
    char text[5];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string not_text_message(std::uint8_t first, std::uint64_t length) {
    const std::string byte = "byte " + hex_of(first);
    if (length == 1)
        return byte + " is not text";
    if (length == 2)
        return byte + " and the byte after it are not text";
    return byte + " and the " + std::to_string(length - 1) + " bytes after it are not text";
}

// The findings of a walk, taken one at a time from the first on.
class FindingsAhead {
public:
    explicit FindingsAhead(FindingParts parts) : later_parts_(parts) { next_part(); }

    bool none_before(std::uint64_t offset) const { return next_ == nullptr || next_->offset >= offset; }
    // Takes the next finding if it stands at offset or before it.
    const Finding* take_through(std::uint64_t offset) {
        if (next_ == nullptr || next_->offset > offset)
            return nullptr;
        const Finding* const taken = next_;
        if (++next_ == part_end_)
            next_part();
        return taken;
    }

private:
    void next_part() {
        next_ = nullptr;
        while (next_ == nullptr && !later_parts_.empty()) {
            const std::span<const Finding> part = later_parts_.front();
            later_parts_ = later_parts_.subspan(1);
            if (!part.empty()) {
                next_ = part.data();
                part_end_ = part.data() + part.size();
            }
        }
    }

    FindingParts later_parts_;
    const Finding* next_ = nullptr;  // the first not taken yet; nullptr once all are
    const Finding* part_end_ = nullptr;
};

class TextWalk {
public:
    TextWalk(FindingParts findings, bool not_text, DiagnosticSink& placed, const RangeStart& start)
        : findings_(findings), not_text_(not_text), placed_(placed), line_(start.line),
          line_start_(start.line_start), continued_run_end_(start.continues_run ? start.offset : kNoRun) {}

    // Takes in the bytes [first, last), the first at offset: their control
    // bytes, a block at a time, and a block whose only line ends are line
    // feeds as a whole.
    void take_all(std::uint64_t offset, const std::uint8_t* first, const std::uint8_t* last) {
        const std::uint8_t* block = first;
        for (; static_cast<std::size_t>(last - block) >= kControlBlock; block += kControlBlock) {
            const std::uint64_t controls = control_byte_mask(block);
            const std::uint64_t block_offset = offset + static_cast<std::uint64_t>(block - first);
            if (controls != 0 && !waits_for_next_byte())
                if (const std::uint64_t line_feeds = line_feeds_alone(block, controls); line_feeds != 0) {
                    end_lines_in_block(block_offset, line_feeds);
                    continue;
                }
            for (std::uint64_t mask = controls; mask != 0; mask &= mask - 1) {
                const std::uint8_t* const control = block + std::countr_zero(mask);
                take(offset + static_cast<std::uint64_t>(control - first), *control);
            }
        }
        for (const std::uint8_t* control = block; (control = find_control_byte(control, last)) != last; ++control)
            take(offset + static_cast<std::uint64_t>(control - first), *control);
    }

    // The range ends at end, in a source of size bytes; rest holds the bytes
    // from end on.
    RangeStart end(std::uint64_t end, std::uint64_t size, ByteSource& rest) {
        if (end_mark_ && *end_mark_ + 1 == size)
            end_mark_.reset();
        settle_end_mark();
        const bool line_feed_next = end < size && rest.peek(1).size() == 1 && rest.peek(1)[0] == '\n';
        if (pending_carriage_return_ && !line_feed_next)
            start_line(*pending_carriage_return_ + 1);
        pending_carriage_return_.reset();
        if (run_ && run_->end == end)
            run_->end += not_text_bytes_from(rest, end, size);
        close_run();
        place_through(UINT64_MAX);
        return RangeStart{end, line_, line_start_, last_not_text_ != kNoRun && last_not_text_ + 1 == end};
    }

private:
    // Takes in the control byte at offset, every byte before it taken in.
    void take(std::uint64_t offset, std::uint8_t byte) {
        if (is_not_text(byte))
            last_not_text_ = offset;
        settle_end_mark();
        if (pending_carriage_return_) {
            const std::uint64_t carriage_return = *pending_carriage_return_;
            pending_carriage_return_.reset();
            if (byte == '\n' && offset == carriage_return + 1) {
                end_line(offset);
                return;
            }
            start_line(carriage_return + 1);
        }
        if (byte == '\n') {
            end_line(offset);
        } else if (byte == '\r') {
            place_through(offset);
            pending_carriage_return_ = offset;
        } else if (byte == kEndOfFileMark) {
            end_mark_ = offset;
        } else if (is_not_text(byte)) {
            take_not_text(offset, byte);
        }
    }

    // The line feeds of a block whose control bytes are line feeds, tabs
    // and carriage returns each before a line feed, which only end lines;
    // 0 for any other block.
    static std::uint64_t line_feeds_alone(const std::uint8_t* block, std::uint64_t controls) {
        const std::uint64_t line_feeds = byte_mask(block, '\n');
        const std::uint64_t carriage_returns = byte_mask(block, '\r');
        const bool each_before_a_line_feed = (carriage_returns << 1 & line_feeds) == carriage_returns << 1 &&
                                             (carriage_returns >> (kControlBlock - 1)) == 0;
        const std::uint64_t tabs = byte_mask(block, '\t');
        const bool only_line_ends_and_tabs = (controls & ~(line_feeds | carriage_returns | tabs)) == 0;
        return each_before_a_line_feed && only_line_ends_and_tabs ? line_feeds : 0;
    }

    // Whether what the next byte is matters to a byte before it: a carriage
    // return that a line feed may follow, or a kEndOfFileMark that may be
    // the last byte.
    bool waits_for_next_byte() const { return pending_carriage_return_ || end_mark_; }

    // Takes in the line feeds of a block at block_offset, its only line
    // ends: one by one while a finding stands before the block's end, as
    // each places the findings up to it; the rest at once.
    void end_lines_in_block(std::uint64_t block_offset, std::uint64_t line_feeds) {
        const std::uint64_t block_end = block_offset + kControlBlock;
        for (; line_feeds != 0 && !findings_.none_before(block_end);
             line_feeds &= line_feeds - 1)
            end_line(block_offset + static_cast<std::uint64_t>(std::countr_zero(line_feeds)));
        if (line_feeds == 0)
            return;
        line_ += static_cast<std::uint64_t>(std::popcount(line_feeds));
        line_start_ = block_end - static_cast<std::uint64_t>(std::countl_zero(line_feeds));
    }

    struct Run {
        std::uint64_t start, end;
        std::uint8_t first;
        std::uint64_t line, column;
    };

    std::uint64_t column_of(std::uint64_t offset) const { return offset - line_start_ + 1; }

    void place_through(std::uint64_t offset) {
        while (const Finding* finding = findings_.take_through(offset))
            place(*finding, line_, column_of(finding->offset));
    }

    // A finding behind the start of a run of bytes that are no text waits
    // for the run's finding, which goes first.
    void place(const Finding& finding, std::uint64_t line, std::uint64_t column) {
        if (run_ && run_->start < finding.offset)
            held_.push_back(Held{&finding, line, column});
        else
            placed_.add(fields_of(finding, line, column));
    }

    void start_line(std::uint64_t offset) {
        ++line_;
        line_start_ = offset;
    }

    // The line ends with the byte at offset.
    void end_line(std::uint64_t offset) {
        place_through(offset);
        start_line(offset + 1);
    }

    // A kEndOfFileMark that more bytes follow is no text.
    void settle_end_mark() {
        if (end_mark_)
            take_not_text(*end_mark_, kEndOfFileMark);
        end_mark_.reset();
    }

    // The bytes from offset on that are no text, in rest, up to a text byte.
    static std::uint64_t not_text_bytes_from(ByteSource& rest, std::uint64_t offset, std::uint64_t size) {
        const std::uint64_t start = offset;
        rest.skip_to([&](const std::uint8_t* first, const std::uint8_t* last) {
            const std::uint8_t* byte = first;
            for (; byte != last; ++byte, ++offset)
                if (!is_not_text(*byte) || (*byte == kEndOfFileMark && offset + 1 == size))
                    return byte;
            return last;
        });
        return offset - start;
    }

    void take_not_text(std::uint64_t offset, std::uint8_t byte) {
        if (!not_text_)
            return;
        // The bytes that go on a run an earlier range has placed.
        if (offset == continued_run_end_) {
            ++continued_run_end_;
            return;
        }
        if (run_ && run_->end == offset) {
            ++run_->end;
            return;
        }
        close_run();
        run_ = Run{offset, offset + 1, byte, line_, column_of(offset)};
    }

    void close_run() {
        if (!run_)
            return;
        // What stands before the run or at its start on its line, not
        // placed yet, goes first.
        while (const Finding* finding = findings_.take_through(run_->start)) {
            const std::uint64_t before_run = run_->start - finding->offset;
            placed_.add(fields_of(*finding, run_->line, run_->column - before_run));
        }
        const Finding run_finding{FindingCode::not_text, run_->start,
                                  not_text_message(run_->first, run_->end - run_->start)};
        placed_.add(fields_of(run_finding, run_->line, run_->column));
        run_.reset();
        for (const Held& held : held_)
            placed_.add(fields_of(*held.finding, held.line, held.column));
        held_.clear();
    }

    FindingsAhead findings_;
    const bool not_text_;
    DiagnosticSink& placed_;
    struct Held {
        const Finding* finding;
        std::uint64_t line, column;
    };
    std::vector<Held> held_;  // placed, waiting for the finding of run_
    std::uint64_t line_ = 1;
    std::uint64_t line_start_ = 0;
    // A carriage return whose line may yet take the line feed behind it.
    std::optional<std::uint64_t> pending_carriage_return_;
    // A kEndOfFileMark that may be the last byte.
    std::optional<std::uint64_t> end_mark_;
    std::optional<Run> run_;
    static constexpr std::uint64_t kNoRun = UINT64_MAX;
    std::uint64_t continued_run_end_;  // the byte that would go on a run of an earlier range
    std::uint64_t last_not_text_ = kNoRun;
};

}  // namespace

RangeStart walk_option_range(FindingParts findings, ByteSource& source, const RangeStart& start,
                             std::uint64_t end, std::uint64_t size, bool not_text, DiagnosticSink& placed) {
    TextWalk walk(findings, not_text, placed, start);
    std::uint64_t offset = start.offset;  // of the first byte not taken in
    if (offset < end)
        source.skip_to([&](const std::uint8_t* first, const std::uint8_t* last) {
            const std::uint8_t* stop = first + std::min<std::uint64_t>(static_cast<std::uint64_t>(last - first), end - offset);
            walk.take_all(offset, first, stop);
            offset += static_cast<std::uint64_t>(stop - first);
            return offset == end ? stop - 1 : last;
        });
    return walk.end(offset, offset < end ? offset : size, source);
}

void walk_option_text(FindingParts findings, ByteSource& source, bool not_text, DiagnosticSink& placed) {
    walk_option_range(findings, source, RangeStart{}, UINT64_MAX, UINT64_MAX, not_text, placed);
}

std::vector<Diagnostic> walk_option_text(std::vector<Finding> findings, ByteSource& source, bool not_text) {
    DiagnosticList placed;
    const std::span<const Finding> all(findings);
    walk_option_text({&all, 1}, source, not_text, placed);
    return std::move(placed.diagnostics);
}

}  // namespace optswap
