// What a conversion finds to say about its source, as data: each finding has
// a code, whose row gives its stable name and severity, the offset in the
// source it is about, and its text. The classic messages are findings too;
// a program may print them as they are, or place and format them itself.
#pragma once

#include <optswap/convert.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace optswap {

enum class FindingCode : std::uint8_t {
    // The conversion failed: the classic error messages.
    unexpected_end,
    invalid_item,
    read_error,
    write_error,
    out_of_memory,
    // An option file: the classic warnings.
    invalid_option,
    text_too_long,
    // An option file: what the classic form passes over in silence.
    unknown_w_switch,
    no_effect,
    ignored_characters,
    unknown_z_string,
    not_an_option,
    define_holds_define,
    not_text,
    empty_file,
    // A source that is no option file at all.
    utf16_text,
    binary_data,
    cut_header,
    // A binary source.
    suspicious_version,
    round_trip_loss,
    bytes_after_terminator,
};

struct FindingRow {
    FindingCode code;
    std::string_view name;  // stable: scripts and the manual rely on it
    Severity severity;
};

// By FindingCode.
inline constexpr std::array<FindingRow, 21> kFindingRows = {{
    {FindingCode::unexpected_end, "unexpected-end", Severity::error},
    {FindingCode::invalid_item, "invalid-item", Severity::error},
    {FindingCode::read_error, "read-error", Severity::error},
    {FindingCode::write_error, "write-error", Severity::error},
    {FindingCode::out_of_memory, "out-of-memory", Severity::error},
    {FindingCode::invalid_option, "invalid-option", Severity::warning},
    {FindingCode::text_too_long, "text-too-long", Severity::warning},
    {FindingCode::unknown_w_switch, "unknown-w-switch", Severity::warning},
    {FindingCode::no_effect, "no-effect", Severity::warning},
    {FindingCode::ignored_characters, "ignored-characters", Severity::warning},
    {FindingCode::unknown_z_string, "unknown-z-string", Severity::warning},
    {FindingCode::not_an_option, "not-an-option", Severity::warning},
    {FindingCode::define_holds_define, "define-holds-define", Severity::warning},
    {FindingCode::not_text, "not-text", Severity::warning},
    {FindingCode::empty_file, "empty-file", Severity::note},
    {FindingCode::utf16_text, "utf-16", Severity::warning},
    {FindingCode::binary_data, "binary-data", Severity::warning},
    {FindingCode::cut_header, "cut-header", Severity::warning},
    {FindingCode::suspicious_version, "suspicious-version", Severity::warning},
    {FindingCode::round_trip_loss, "round-trip-loss", Severity::warning},
    {FindingCode::bytes_after_terminator, "bytes-after-terminator", Severity::note},
}};

constexpr const FindingRow& finding_row(FindingCode code) { return kFindingRows[static_cast<std::size_t>(code)]; }

namespace detail {
constexpr bool finding_rows_in_order() {
    for (std::size_t i = 0; i < kFindingRows.size(); ++i)
        if (static_cast<std::size_t>(kFindingRows[i].code) != i)
            return false;
    return true;
}
static_assert(finding_rows_in_order(), "one finding row for each FindingCode, in its order");
}  // namespace detail

// Whether a finding is about the options of an option file, or its bytes:
// in a source that is no option file at all, one warning says so in their
// place. The classic warnings are not, as the classic form prints them.
constexpr bool judges_option_text(FindingCode code) {
    switch (code) {
    case FindingCode::unknown_w_switch:
    case FindingCode::no_effect:
    case FindingCode::ignored_characters:
    case FindingCode::unknown_z_string:
    case FindingCode::not_an_option:
    case FindingCode::define_holds_define:
    case FindingCode::not_text:
        return true;
    case FindingCode::unexpected_end:
    case FindingCode::invalid_item:
    case FindingCode::read_error:
    case FindingCode::write_error:
    case FindingCode::out_of_memory:
    case FindingCode::invalid_option:
    case FindingCode::text_too_long:
    case FindingCode::empty_file:
    case FindingCode::utf16_text:
    case FindingCode::binary_data:
    case FindingCode::cut_header:
    case FindingCode::suspicious_version:
    case FindingCode::round_trip_loss:
    case FindingCode::bytes_after_terminator:
        return false;
    }
    return false;
}

// A finding's text: its own, or a view of text that lasts as long as the
// program (a table's, such as the classic warnings'), which a file full of
// warnings gets without memory for each. Two words, a pointer and a length
// whose top bit tells whether the text is its own: a file's findings take
// little memory, and they move as plain words.
class FindingText {
public:
    FindingText() = default;
    FindingText(const std::string& text) : FindingText(own_copy(text)) {}
    FindingText(const char* text) : FindingText(own_copy(text)) {}
    static FindingText lasting(std::string_view text) { return FindingText(text.data(), text.size()); }

    FindingText(const FindingText& other)
        : FindingText(other.owned() ? own_copy(other.view()) : lasting(other.view())) {}
    FindingText(FindingText&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}
    FindingText& operator=(FindingText other) noexcept {
        std::swap(data_, other.data_);
        std::swap(length_, other.length_);
        return *this;
    }
    ~FindingText() {
        if (owned())
            delete[] data_;
    }

    std::string_view view() const { return {data_, length_ & ~kOwned}; }
    operator std::string_view() const { return view(); }

private:
    static constexpr std::size_t kOwned = ~(~std::size_t{0} >> 1);

    FindingText(const char* data, std::size_t length) : data_(data), length_(length) {}
    // A copy of text in memory of its own; none for no text.
    static FindingText own_copy(std::string_view text) {
        if (text.empty())
            return FindingText();
        char* const copy = new char[text.size()];
        std::copy(text.begin(), text.end(), copy);
        return FindingText(copy, text.size() | kOwned);
    }
    bool owned() const { return (length_ & kOwned) != 0; }

    const char* data_ = nullptr;
    std::size_t length_ = 0;  // with kOwned where the text is its own
};

inline std::ostream& operator<<(std::ostream& out, const FindingText& text) { return out << text.view(); }

struct Finding {
    FindingCode code;
    std::uint64_t offset = 0;  // of the byte it is about: an option's "-", a record's first byte
    FindingText message;       // the raw text, without a line end; bytes as they stand in the source
};

// The fields of a diagnostic as views, which a caller can format without
// making a Diagnostic, or the heap at all.
struct DiagnosticFields {
    Severity severity;
    std::string_view code;
    std::uint64_t offset, line, column;
    std::string_view message;
};

// The fields of a finding at the given line and column (0 and 0 where the
// source has no lines), as views into the finding and its row.
inline DiagnosticFields fields_of(const Finding& finding, std::uint64_t line, std::uint64_t column) {
    const FindingRow& row = finding_row(finding.code);
    return {row.severity, row.name, finding.offset, line, column, finding.message};
}

inline Diagnostic diagnostic_of(const DiagnosticFields& fields) {
    return {fields.severity,    std::string(fields.code), fields.offset,
            fields.line,        fields.column,            std::string(fields.message)};
}

// Where the diagnostics of a conversion's findings go, one at a time, in the
// order of their offsets. The views last only for the call.
class DiagnosticSink {
public:
    virtual ~DiagnosticSink() = default;
    virtual void add(const DiagnosticFields& diagnostic) = 0;
};

// Keeps every diagnostic.
class DiagnosticList final : public DiagnosticSink {
public:
    void add(const DiagnosticFields& diagnostic) override { diagnostics.push_back(diagnostic_of(diagnostic)); }
    std::vector<Diagnostic> diagnostics;
};

// Findings handed over together, in the order they were made.
using FindingChunk = std::vector<Finding>;
// Chunks one after another: their findings in that order.
using FindingChunks = std::vector<FindingChunk>;

// The findings of chunks in one list, in their order.
inline FindingChunk joined(FindingChunks&& chunks) {
    if (chunks.size() == 1)
        return std::move(chunks.front());
    std::size_t count = 0;
    for (const FindingChunk& chunk : chunks)
        count += chunk.size();
    FindingChunk all;
    all.reserve(count);
    for (FindingChunk& chunk : chunks)
        all.insert(all.end(), std::make_move_iterator(chunk.begin()), std::make_move_iterator(chunk.end()));
    return all;
}

// Where a conversion hands its findings, in the order it makes them.
class FindingSink {
public:
    virtual ~FindingSink() = default;
    virtual void add(Finding finding) = 0;
    // Adds each finding of chunk, in order, moved from it: a sink that
    // keeps them may keep the chunk as it is.
    virtual void add_chunk(FindingChunk&& chunk) {
        for (Finding& finding : chunk)
            add(std::move(finding));
    }
};

// Keeps every finding, in the chunks it is handed; those added one at a
// time go on the last chunk while it holds fewer than kAddedChunkSize, else
// on a new one with room for as many: however many there are, growing
// moves no more than that many.
class FindingList final : public FindingSink {
public:
    static constexpr std::size_t kAddedChunkSize = std::size_t{1} << 16;

    void add(Finding finding) override {
        if (chunks_.empty() || chunks_.back().size() >= kAddedChunkSize) {
            chunks_.emplace_back();
            if (chunks_.size() > 1)
                chunks_.back().reserve(kAddedChunkSize);
        }
        chunks_.back().push_back(std::move(finding));
    }
    void add_chunk(FindingChunk&& chunk) override { chunks_.push_back(std::move(chunk)); }
    // All of them in one list, the chunks joined.
    std::vector<Finding>& findings() {
        if (chunks_.size() != 1) {
            FindingChunk all = joined(std::move(chunks_));
            chunks_.clear();
            chunks_.push_back(std::move(all));
        }
        return chunks_.front();
    }
    FindingChunks& chunks() { return chunks_; }

private:
    FindingChunks chunks_;
};

}  // namespace optswap
