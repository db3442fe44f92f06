// Formatting a diagnostic as a text line or a JSON object, into a string, a
// sink, a buffer of lines or a buffer of the caller's.
#include "program/diagnostic_line.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace optswap {

namespace {

// The words around a line's severity, after its place: in a text line up
// to its message, in a JSON object up to the code's value.
struct SeverityParts {
    std::string_view text, json;
};

constexpr SeverityParts severity_parts(Severity severity) {
    switch (severity) {
    case Severity::error: return {": error: ", R"(,"severity":"error","code":")"};
    case Severity::warning: return {": warning: ", R"(,"severity":"warning","code":")"};
    case Severity::note: return {": note: ", R"(,"severity":"note","code":")"};
    }
    return severity_parts(Severity::error);
}

// The other words of a line, after its start.
constexpr std::string_view kTextOffset = "offset ";
constexpr std::string_view kTextSeparator = ": ";
constexpr std::string_view kJsonColumn = R"(,"column":)";
constexpr std::string_view kJsonOffset = R"(,"offset":)";
constexpr std::string_view kJsonMessage = R"(","message":")";
constexpr std::string_view kJsonEnd = R"("})";

// A byte of a code or a message takes at most five in a line (\\xHH in
// JSON); the rest of a line after its start, at most kMostOtherBytes.
constexpr std::size_t kMostBytesPerByte = 5;
constexpr std::size_t kMostOtherBytes = 160;

constexpr std::size_t kMostDigits = 20;  // of a 64-bit number
constexpr std::size_t kMostSeverityBytes = std::max({
    severity_parts(Severity::error).text.size(), severity_parts(Severity::error).json.size(),
    severity_parts(Severity::warning).text.size(), severity_parts(Severity::warning).json.size(),
    severity_parts(Severity::note).text.size(), severity_parts(Severity::note).json.size()});
// Three numbers, the words around them and the line feed.
static_assert(3 * kMostDigits + 2 + kMostSeverityBytes + kTextOffset.size() + kTextSeparator.size() + 1 <=
              kMostOtherBytes);
static_assert(3 * kMostDigits + kJsonColumn.size() + kJsonOffset.size() + kMostSeverityBytes +
                  kJsonMessage.size() + kJsonEnd.size() + 1 <=
              kMostOtherBytes);

// The length of the valid UTF-8 sequence at the start of bytes, or 0 where
// none starts there: no overlong form, no surrogate, nothing beyond U+10FFFF.
std::size_t utf8_sequence_length(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (bytes.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

// Whether a line takes byte as it is, with nothing before it: printable
// ASCII, in a JSON string no quote or backslash.
bool is_plain(char byte, bool in_json) {
    return byte >= 0x20 && byte < 0x7F && !(in_json && (byte == '"' || byte == '\\'));
}

constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Some high bit set where a byte of word is below limit (at most 0x80):
// a borrow only runs on from such a byte.
constexpr std::uint64_t some_byte_below(std::uint64_t word, std::uint8_t limit) {
    return (word - kEachByte * limit) & ~word & kHighBits;
}

// Whether is_plain holds for each of the eight bytes of word. A byte of
// 0x7F or more reaches its high bit once 1 is added, or has it already;
// only a byte of 0xFF carries on.
constexpr bool all_plain(std::uint64_t word, bool in_json) {
    std::uint64_t odd = some_byte_below(word, 0x20) | (((word + kEachByte) | word) & kHighBits);
    if (in_json)
        odd |= some_byte_below(word ^ (kEachByte * '"'), 1) | some_byte_below(word ^ (kEachByte * '\\'), 1);
    return odd == 0;
}

bool all_plain_at(std::string_view raw, std::size_t start, bool in_json) {
    std::uint64_t word;
    std::memcpy(&word, raw.data() + start, sizeof word);
    return all_plain(word, in_json);
}

// How many bytes from the start of raw a line takes as they are: most
// messages are plain ASCII, looked at eight bytes at a time, the last
// eight for the bytes left over.
std::size_t plain_length(std::string_view raw, bool in_json) {
    constexpr std::size_t kWord = sizeof(std::uint64_t);
    std::size_t plain = 0;
    while (raw.size() - plain >= kWord && all_plain_at(raw, plain, in_json))
        plain += kWord;
    // Fewer than eight bytes left: the last eight, looked at again in part, settle them.
    if (raw.size() - plain < kWord &&
        (plain == raw.size() || (raw.size() >= kWord && all_plain_at(raw, raw.size() - kWord, in_json))))
        return raw.size();
    while (plain < raw.size() && is_plain(raw[plain], in_json))
        ++plain;
    return plain;
}

// The text of a caller's buffer, cut where it is full.
class BufferText {
public:
    explicit BufferText(std::span<char> buffer) : buffer_(buffer) {}

    void append(std::string_view text) {
        const std::size_t count = std::min(text.size(), buffer_.size() - used_);
        text.copy(buffer_.data() + used_, count);
        used_ += count;
    }
    void push_back(char c) { append(std::string_view(&c, 1)); }
    std::string_view text() const { return {buffer_.data(), used_}; }

private:
    std::span<char> buffer_;
    std::size_t used_ = 0;
};

// The lines written straight into a sink's buffer.
class SinkText {
public:
    explicit SinkText(ByteSink& sink) : sink_(sink) {}
    void append(std::string_view text) { sink_.write(text); }
    void push_back(char c) { sink_.put(c); }

private:
    ByteSink& sink_;
};

// A line written from a pointer on, in room made for it beforehand: no
// check on the way.
class RoomText {
public:
    explicit RoomText(char* start) : end_(start) {}
    void append(std::string_view text) {
        std::memcpy(end_, text.data(), text.size());
        end_ += text.size();
    }
    void push_back(char c) { *end_++ = c; }
    void append_number(std::uint64_t value) { end_ = std::to_chars(end_, end_ + kMostDigits, value).ptr; }
    char* end() const { return end_; }

private:
    char* end_;
};

// raw with its bytes written as printable_text says, into out: a
// std::string, a BufferText, a SinkText or a RoomText. In a JSON string the
// quote and the backslash, that of \xHH too, take a backslash before them.
template <class Out>
void append_printable(Out& out, std::string_view raw, bool in_json) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    while (!raw.empty()) {
        const std::size_t plain = plain_length(raw, in_json);
        out.append(raw.substr(0, plain));
        raw.remove_prefix(plain);
        if (raw.empty())
            break;
        const std::size_t length = utf8_sequence_length(raw);
        const auto first = static_cast<std::uint8_t>(raw[0]);
        if (length == 0 || first < 0x20 || first == 0x7F) {
            out.append(in_json ? "\\\\x" : "\\x");
            out.push_back(kDigits[first >> 4]);
            out.push_back(kDigits[first & 0x0F]);
            raw.remove_prefix(1);
            continue;
        }
        for (const char c : raw.substr(0, length)) {
            if (in_json && (c == '"' || c == '\\'))
                out.push_back('\\');
            out.push_back(c);
        }
        raw.remove_prefix(length);
    }
}

template <class Out>
void append_number(Out& out, std::uint64_t value) {
    char digits[kMostDigits];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(std::string_view(digits, static_cast<std::size_t>(end.ptr - digits)));
}

// In room made for it, the number's digits need no copy.
void append_number(RoomText& out, std::uint64_t value) { out.append_number(value); }

// The start of every line about file: its name, or the program's where
// the line names no file; in JSON up to the line's value.
template <class Out>
void append_lead(Out& out, LineFormat format, Location location, std::string_view file) {
    if (format == LineFormat::json) {
        out.append(R"({"file":")");
        append_printable(out, location == Location::program ? std::string_view() : file, true);
        out.append(R"(","line":)");
    } else if (location == Location::program) {
        out.append("optswap");
    } else {
        append_printable(out, file, false);
    }
}

template <class Out>
void append_text_rest(Out& out, Location location, const DiagnosticFields& diagnostic) {
    if (location == Location::option_file) {
        out.push_back(':');
        append_number(out, diagnostic.line);
        out.push_back(':');
        append_number(out, diagnostic.column);
    }
    out.append(severity_parts(diagnostic.severity).text);
    if (location == Location::binary_source) {
        out.append(kTextOffset);
        append_number(out, diagnostic.offset);
        out.append(kTextSeparator);
    }
    append_printable(out, diagnostic.message, false);
}

template <class Out>
void append_json_rest(Out& out, Location location, const DiagnosticFields& diagnostic) {
    const bool in_a_file = location == Location::option_file || location == Location::binary_source;
    append_number(out, in_a_file ? diagnostic.line : 0);
    out.append(kJsonColumn);
    append_number(out, in_a_file ? diagnostic.column : 0);
    out.append(kJsonOffset);
    append_number(out, in_a_file ? diagnostic.offset : 0);
    out.append(severity_parts(diagnostic.severity).json);
    append_printable(out, diagnostic.code, true);
    out.append(kJsonMessage);
    append_printable(out, diagnostic.message, true);
    out.append(kJsonEnd);
}

// The line after its start, with its line feed.
template <class Out>
void append_rest(Out& out, LineFormat format, Location location, const DiagnosticFields& diagnostic) {
    if (format == LineFormat::json)
        append_json_rest(out, location, diagnostic);
    else
        append_text_rest(out, location, diagnostic);
    out.push_back('\n');
}

template <class Out>
void append_line(Out& out, LineFormat format, Location location, std::string_view file,
                 const DiagnosticFields& diagnostic) {
    append_lead(out, format, location, file);
    append_rest(out, format, location, diagnostic);
}

}  // namespace

std::string printable_text(std::string_view raw) {
    std::string out;
    append_printable(out, raw, false);
    return out;
}

std::string diagnostic_line(LineFormat format, Location location, std::string_view file,
                            const Diagnostic& diagnostic) {
    std::string line;
    append_line(line, format, location, file,
                {diagnostic.severity, diagnostic.code, diagnostic.offset, diagnostic.line, diagnostic.column,
                 diagnostic.message});
    return line;
}

std::string_view diagnostic_line_in(std::span<char> buffer, LineFormat format, Location location,
                                    std::string_view file, const DiagnosticFields& diagnostic) {
    BufferText out(buffer);
    append_line(out, format, location, file, diagnostic);
    return out.text();
}

void LineBuffer::grow(std::size_t count) {
    constexpr std::size_t kFirstCapacity = 4096;
    const std::size_t capacity = std::max({2 * capacity_, size_ + count, kFirstCapacity});
    std::unique_ptr<char[]> bytes(new char[capacity]);
    std::copy_n(bytes_.get(), size_, bytes.get());
    bytes_ = std::move(bytes);
    capacity_ = capacity;
}

DiagnosticLines::DiagnosticLines(LineFormat format, Location location, std::string_view file)
    : format_(format), location_(location) {
    append_lead(lead_, format, location, file);
}

void DiagnosticLines::append(LineBuffer& out, const DiagnosticFields& diagnostic) const {
    char* const line = out.room(most_bytes(diagnostic));
    out.keep(static_cast<std::size_t>(put(line, diagnostic) - line));
}

void DiagnosticLines::write(ByteSink& sink, const DiagnosticFields& diagnostic) const {
    if (const std::size_t most = most_bytes(diagnostic); most <= ByteSink::kBufferSize) {
        if (std::uint8_t* const room = sink.reserve(most)) {
            char* const line = reinterpret_cast<char*>(room);
            sink.commit(static_cast<std::size_t>(put(line, diagnostic) - line));
        }
        return;
    }
    // A line that may be longer than the sink's buffer goes in pieces.
    SinkText out(sink);
    out.append(lead_);
    append_rest(out, format_, location_, diagnostic);
}

std::size_t DiagnosticLines::most_bytes(const DiagnosticFields& diagnostic) const {
    return lead_.size() + kMostOtherBytes + kMostBytesPerByte * (diagnostic.code.size() + diagnostic.message.size());
}

char* DiagnosticLines::put(char* line, const DiagnosticFields& diagnostic) const {
    RoomText out(line);
    out.append(lead_);
    append_rest(out, format_, location_, diagnostic);
    return out.end();
}

}  // namespace optswap
