// What every conversion must guarantee, whatever bytes it is given. The fuzz
// targets (targets.hpp) check these properties on generated inputs; the
// corpus replay test checks them on the seed corpora and on every past
// finding.
//
// Each check returns an empty string when all properties hold, otherwise a
// description of the first one that is broken.
#pragma once

#include <optswap/convert.hpp>

#include "config/catalogue.hpp"
#include "config/file_format.hpp"
#include "config/settings_image.hpp"
#include "io/checked_transfer.hpp"
#include "conversion/diagnosed_conversion.hpp"
#include "conversion/direction.hpp"
#include "conversion/run_conversion.hpp"
#include "support/byte_feeds.hpp"
#include "support/config_bytes.hpp"
#include "support/memory_file.hpp"
#include "support/messages.hpp"
#include "in_pieces/text_to_binary_in_pieces.hpp"
#include "to_text/option_line.hpp"
#include "to_text/d_block.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace optswap::fuzz {

using Verdict = std::string;  // empty: every property holds

struct Outcome {
    int status = 0;
    std::string output;  // only kept when the conversion succeeded
    std::string messages;
    bool operator==(const Outcome&) const = default;
};

namespace detail {

inline constexpr std::string_view kLineEnd = "\r\n";
// Every character that has an option of its own; all others are invalid options.
inline constexpr std::string_view kOptionChars = "1ABCDGHIKLMNOSZacdefgijkmnpruvwyz";
// The options whose text can be too long for its field.
inline constexpr std::string_view kTextOptionChars = "DILegijnz";

inline Outcome outcome_of(const Conversion& conversion) {
    return {conversion.status, conversion.output, conversion.messages};
}

// Runs one conversion on input delivered the given way, in the direction
// forced or, without one, in the direction the header test picks.
inline Outcome run(std::string_view input, testing::Feed feed,
                   std::optional<Direction> forced = std::nullopt) {
    testing::FedSource fed(std::string(input), feed);
    testing::StringSink destination;
    testing::StringSink messages;
    const Direction direction = forced ? *forced : detect_direction(fed.source(), messages.sink());
    const int status = run_conversion(direction, fed.source(), destination.sink(), messages.sink());
    return {status, status == 0 ? destination.text() : std::string(), messages.text()};
}

// The text-to-binary conversion of input in pieces on worker threads.
inline Outcome run_in_pieces(std::string_view input, PieceLayout layout) {
    const testing::MemoryFile file(input);
    testing::StringSink destination;
    testing::StringSink messages;
    text_to_binary_in_pieces(file.get(), input.size(), destination.sink(), messages.sink(), layout);
    return {0, destination.text(), messages.text()};
}

// The signature, the fixed block and a version whose high byte is 1.
inline bool starts_with_header(std::string_view input) {
    constexpr std::size_t kFixedPart = kHeaderSize - 2;
    return input.size() >= kHeaderSize &&
           input.substr(0, kFixedPart) == testing::binary_header().substr(0, kFixedPart) &&
           input[kHeaderSize - 1] == '\x01';
}

// The lines of text, each ended by end; nothing when text does not end so.
inline std::optional<std::vector<std::string_view>> split_lines(std::string_view text,
                                                                std::string_view end) {
    if (!text.empty() && !text.ends_with(end))
        return std::nullopt;
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t stop = text.find(end, start);
        lines.push_back(text.substr(start, stop - start));
        start = stop + end.size();
    }
    return lines;
}

inline std::string item_name(std::uint16_t identifier) {
    return "item " + std::to_string(identifier);
}

// ----- Text to binary -------------------------------------------------------

// Options change only items that have a text form, and the two numbers that
// -j and -g derive from their text.
inline bool set_by_some_option(const ConfigItem& item) {
    return item.text_form.has_value() || item.identifier == 208 || item.identifier == 209;
}

inline Verdict check_record(const ConfigItem& item, std::string_view head, std::string_view data) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(head.data());
    if (load_u16(bytes) != item.identifier || load_u16(bytes + 2) != item.length)
        return item_name(item.identifier) + ": record missing or out of order";
    if (category_of(item.identifier) == 3 && data.back() != '\0')
        return item_name(item.identifier) + ": string field without its terminator";
    if (!set_by_some_option(item) && data != testing::item_data(testing::initial_file(), item.identifier))
        return item_name(item.identifier) + ": changed although no option sets it";
    return {};
}

// A text-to-binary result: the header, the 90 items in catalogue order with
// their lengths, the end record, 1,386 bytes in all.
inline Verdict check_written_file(std::string_view file) {
    if (file.size() != kWrittenFileSize)
        return "written file of " + std::to_string(file.size()) + " bytes";
    if (file.substr(0, kHeaderSize) != testing::binary_header())
        return "written header differs";
    std::size_t offset = kHeaderSize;
    for (const ConfigItem& item : kItems) {
        if (!item.written)
            continue;
        const Verdict record = check_record(item, file.substr(offset, kRecordHeadSize),
                                            file.substr(offset + kRecordHeadSize, item.length));
        if (!record.empty())
            return record;
        offset += kRecordHeadSize + item.length;
    }
    if (file.substr(offset) != testing::end_record())
        return "written file does not close with the end record";
    // Every value an option can give has its option line.
    const Conversion back = convert(file);
    if (back.status != 0 || !back.messages.empty())
        return "written file does not convert back: " + back.messages;
    return {};
}

inline bool is_text_warning(std::string_view line) {
    constexpr std::string_view kInvalid = " is an invalid option";
    constexpr std::string_view kTooLong = " option text too long, truncated";
    if (line.size() < 2 || line[0] != '-')
        return false;
    const char option = line[1];
    const std::string_view rest = line.substr(2);
    if (rest == kInvalid)
        return kOptionChars.find(option) == std::string_view::npos;
    return rest == kTooLong && kTextOptionChars.find(option) != std::string_view::npos;
}

inline Verdict check_text_warnings(std::string_view messages) {
    const auto lines = split_lines(messages, "\n");
    if (!lines)
        return "messages do not end with a newline";
    for (std::string_view line : *lines)
        if (!is_text_warning(line))
            return "unexpected message from option text: " + std::string(line);
    return {};
}

// Option text always converts: memory cannot fail to deliver or take bytes.
inline Verdict check_text_outcome(const Outcome& outcome) {
    if (outcome.status != 0)
        return "option text failed to convert: " + outcome.messages;
    const Verdict warnings = check_text_warnings(outcome.messages);
    return warnings.empty() ? check_written_file(outcome.output) : warnings;
}

// ----- Binary to text -------------------------------------------------------

// Whether a string record before the end record holds a CR or LF in its text.
// Such bytes pass into the option lines as they are and split those lines.
inline bool strings_hold_line_breaks(std::string_view records) {
    for (std::size_t offset = 0; offset + kRecordHeadSize <= records.size();) {
        const auto* head = reinterpret_cast<const std::uint8_t*>(records.data() + offset);
        const std::uint16_t identifier = load_u16(head);
        const std::uint16_t length = load_u16(head + 2);
        if (identifier == kEndIdentifier)
            break;
        const std::string_view data = records.substr(offset + kRecordHeadSize, length);
        const std::string_view text = data.substr(0, data.find('\0'));
        if (category_of(identifier) == 3 && text.find_first_of("\r\n") != std::string_view::npos)
            return true;
        offset += kRecordHeadSize + length;
    }
    return false;
}

inline bool is_d_line(std::string_view line) { return line.starts_with("-D"); }

// One line per significant record, each starting with "-"; the -D lines of
// item 307 come as a block that an empty line closes.
inline Verdict check_option_lines(const std::vector<std::string_view>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.find_first_of("\r\n") != std::string_view::npos)
            return "option line with a stray CR or LF";
        if (line.empty() ? i == 0 || !is_d_line(lines[i - 1]) : line[0] != '-')
            return "line " + std::to_string(i + 1) + " is not an option line";
        if (is_d_line(line) && (i + 1 == lines.size() || !(lines[i + 1].empty() || is_d_line(lines[i + 1]))))
            return "-D block without its closing empty line";
    }
    return {};
}

inline Verdict check_binary_failure(const Outcome& outcome, std::string_view warning) {
    if (!outcome.output.empty())
        return "failed conversion with output";
    const std::string_view messages = outcome.messages;
    const std::string_view error = messages.substr(std::min(warning.size(), messages.size()));
    const bool known_error = error == testing::kInvalidItem || error == testing::kEndOfSource;
    if (!messages.starts_with(warning) || !known_error)
        return "failed conversion without exactly its one message: " + outcome.messages;
    return {};
}

inline Verdict check_binary_outcome(std::string_view input, const Outcome& outcome) {
    const bool suspicious = input[kHeaderSize - 2] != 0;
    const std::string_view warning = suspicious ? testing::kSuspiciousVersion : "";
    if (outcome.status != 0)
        return outcome.status == ConversionAbort::kStatus ? check_binary_failure(outcome, warning)
                                                          : "status " + std::to_string(outcome.status);
    if (outcome.messages != warning)
        return "unexpected messages: " + outcome.messages;
    // Nothing behind the end record is ever read.
    if (outcome_of(convert(std::string(input) + "-ml\x01\xff")) != outcome)
        return "bytes behind the end record changed the result";
    const auto lines = split_lines(outcome.output, kLineEnd);
    if (!lines)
        return "option text does not end with CR LF";
    if (strings_hold_line_breaks(input.substr(kHeaderSize)))
        return {};
    return check_option_lines(*lines);
}

// ----- Diagnostics ---------------------------------------------------------

// The codes of the messages the classic form prints.
inline constexpr std::array<std::string_view, 8> kClassicCodes = {
    "unexpected-end", "invalid-item", "read-error", "write-error",
    "out-of-memory", "invalid-option", "text-too-long", "suspicious-version",
};
// Each says that a source is no option file at all, in place of what its text would draw.
inline constexpr std::array<std::string_view, 3> kNoOptionFileCodes = {"utf-16", "binary-data", "cut-header"};
inline constexpr std::array<std::string_view, 7> kTextCodes = {
    "unknown-w-switch", "no-effect", "ignored-characters", "unknown-z-string",
    "not-an-option", "define-holds-define", "not-text",
};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& codes, std::string_view code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Each classic message line is the text of one diagnostic with its code.
inline Verdict check_classic_messages(std::string_view messages, const std::vector<Diagnostic>& diagnostics) {
    std::vector<std::string> lines;
    for (std::string_view line : split_lines(messages, "\n").value_or(std::vector<std::string_view>{}))
        lines.emplace_back(line);
    std::vector<std::string> classic;
    for (const Diagnostic& diagnostic : diagnostics)
        if (is_one_of(kClassicCodes, diagnostic.code))
            classic.push_back(diagnostic.message);
    std::sort(lines.begin(), lines.end());
    std::sort(classic.begin(), classic.end());
    return lines == classic ? Verdict() : "the classic messages are not the classic diagnostics";
}

// In the order of offsets, none past the end; for an option file on the
// lines that its line ends give (LF, CR LF, a lone CR), for a binary file
// on none.
inline Verdict check_places(std::string_view input, const std::vector<Diagnostic>& diagnostics, bool binary) {
    std::uint64_t line = 1, line_start = 0, offset = 0;
    for (const Diagnostic& diagnostic : diagnostics) {
        if (diagnostic.offset < offset)
            return "diagnostics out of the order of offsets";
        if (diagnostic.offset > input.size())
            return "a diagnostic past the end: " + diagnostic.code;
        for (; offset < diagnostic.offset; ++offset) {
            const char c = input[offset];
            const bool cr_before_lf = c == '\r' && offset + 1 < input.size() && input[offset + 1] == '\n';
            if (c == '\n' || (c == '\r' && !cr_before_lf)) {
                ++line;
                line_start = offset + 1;
            }
        }
        const bool placed = binary ? diagnostic.line == 0 && diagnostic.column == 0
                                   : diagnostic.line == line && diagnostic.column == offset - line_start + 1;
        if (!placed)
            return "diagnostic at " + std::to_string(diagnostic.offset) + " on " + std::to_string(diagnostic.line) +
                   ":" + std::to_string(diagnostic.column);
    }
    return {};
}

// A source that is no option file has one warning that says so, and none on its text.
inline Verdict check_no_option_file(const std::vector<Diagnostic>& diagnostics) {
    const auto count = std::count_if(diagnostics.begin(), diagnostics.end(),
                                     [](const Diagnostic& d) { return is_one_of(kNoOptionFileCodes, d.code); });
    const bool on_text = std::any_of(diagnostics.begin(), diagnostics.end(),
                                     [](const Diagnostic& d) { return is_one_of(kTextCodes, d.code); });
    if (count > 1 || (count == 1 && on_text))
        return "no option file, and more said than that";
    return {};
}

// The diagnostics of input fed one byte per read.
inline std::vector<Diagnostic> diagnostics_one_byte_at_a_time(std::string_view input) {
    testing::FedSource fed(std::string(input), testing::Feed::one_byte_reads);
    FindingList findings;
    const Direction direction = detect_direction(fed.source(), findings);
    testing::StringSink destination;
    run_conversion(direction, fed.source(), destination.sink(), findings);
    testing::FedSource again(std::string(input), testing::Feed::one_byte_reads);
    return diagnostics_of(std::move(findings.findings()), direction, again.source());
}

inline bool same_diagnostics(const std::vector<Diagnostic>& a, const std::vector<Diagnostic>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Diagnostic& x, const Diagnostic& y) {
        return x.severity == y.severity && x.code == y.code && x.offset == y.offset && x.line == y.line &&
               x.column == y.column && x.message == y.message;
    });
}

inline Verdict check_diagnostics(std::string_view input, const Conversion& conversion) {
    const std::vector<Diagnostic>& diagnostics = conversion.diagnostics;
    const bool binary = conversion.direction == Direction::binary_to_text;
    for (const Verdict& verdict : {check_places(input, diagnostics, binary),
                                   check_classic_messages(conversion.messages, diagnostics),
                                   check_no_option_file(diagnostics)})
        if (!verdict.empty())
            return verdict;
    if (!same_diagnostics(diagnostics_one_byte_at_a_time(input), diagnostics))
        return "one byte per read gave other diagnostics";
    return {};
}

}  // namespace detail

// The library entry on any bytes: the direction the header calls for, the
// same result and diagnostics every time and however the bytes arrive, the
// diagnostics in their places and holding every classic message, and the
// guarantees of that direction.
inline Verdict check_conversion(std::string_view input) {
    const Conversion conversion = convert(input);
    const Outcome outcome = detail::outcome_of(conversion);
    if (detail::outcome_of(convert(input)) != outcome)
        return "the same input gave another result";
    const bool binary = detail::starts_with_header(input);
    if ((conversion.direction == Direction::binary_to_text) != binary)
        return "direction does not follow the header";
    if (detail::run(input, testing::Feed::one_byte_reads) != outcome)
        return "one byte per read gave another result";
    if (const Verdict diagnostics = detail::check_diagnostics(input, conversion); !diagnostics.empty())
        return diagnostics;
    return binary ? detail::check_binary_outcome(input, outcome) : detail::check_text_outcome(outcome);
}

// The option reader and handlers on any bytes, even ones that look binary.
inline Verdict check_option_text(std::string_view input) {
    const Outcome outcome = detail::run(input, testing::Feed::memory, Direction::text_to_binary);
    if (detail::run(input, testing::Feed::one_byte_reads, Direction::text_to_binary) != outcome)
        return "one byte per read gave another result";
    return detail::check_text_outcome(outcome);
}

// Any option text converted in pieces of 1 to 64 bytes on three worker
// threads: the same file and messages as one run from start to end.
inline Verdict check_pieces(std::string_view input) {
    const Outcome whole = detail::run(input, testing::Feed::memory, Direction::text_to_binary);
    const std::uint64_t piece_size = 1 + input.size() % 64;
    if (detail::run_in_pieces(input, {piece_size, 3}) != whole)
        return "converting in pieces gave another result";
    return {};
}

// The record reader and line writer on any record stream behind a valid header.
inline Verdict check_record_stream(std::string_view records) {
    return check_conversion(testing::binary_header() + std::string(records));
}

// The -D block for any text item 307 can hold (at most a data area, no zero
// byte): "-D" lines closed by an empty line, in a line that holds it, and the
// same block the whole binary-to-text conversion writes for that record.
inline Verdict check_d_text(std::string_view input) {
    const std::string_view text = input.substr(0, std::min(input.find('\0'), kDataAreaSize));
    OptionLine line;
    line.push('-');
    expand_d_text(text, line);
    line.append(detail::kLineEnd);
    const std::string_view block = line.view();
    if (!block.starts_with("-D") || !block.ends_with("\r\n\r\n"))
        return "-D block not made of -D lines and an empty line";
    if (text.find_first_of("\r\n") == std::string_view::npos) {
        const auto lines = detail::split_lines(block, detail::kLineEnd);
        if (const Verdict verdict = detail::check_option_lines(*lines); !verdict.empty())
            return verdict;
        if (std::count(lines->begin(), lines->end(), "") != 1)
            return "-D block with more than its closing empty line";
    }
    if (text.empty())
        return {};  // an empty text is the default: it has no line
    const Conversion whole = convert(testing::binary_file(testing::record(307, text)));
    if (whole.status != 0 || whole.output != block)
        return "binary-to-text conversion wrote another -D block";
    return {};
}

}  // namespace optswap::fuzz
