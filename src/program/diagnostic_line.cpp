// Formatting a diagnostic as a text line or a JSON object, into a string or
// into a buffer of the caller's.
#include "program/diagnostic_line.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>

namespace optswap {

namespace {

std::string_view severity_name(Severity severity) {
    switch (severity) {
    case Severity::error: return "error";
    case Severity::warning: return "warning";
    case Severity::note: return "note";
    }
    return "error";
}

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

// raw with its bytes written as printable_text says, into out: a
// std::string or a BufferText. In a JSON string the quote and the
// backslash, that of \xHH too, take a backslash before them.
template <class Out>
void append_printable(Out& out, std::string_view raw, bool in_json) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    while (!raw.empty()) {
        // Most text is plain ASCII, taken a run at a time.
        std::size_t plain = 0;
        while (plain < raw.size() && raw[plain] >= 0x20 && raw[plain] < 0x7F &&
               !(in_json && (raw[plain] == '"' || raw[plain] == '\\')))
            ++plain;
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
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(std::string_view(digits, static_cast<std::size_t>(end.ptr - digits)));
}

template <class Out>
void append_text_line(Out& out, Location location, std::string_view file, const DiagnosticFields& diagnostic) {
    if (location == Location::program)
        out.append("optswap");
    else
        append_printable(out, file, false);
    if (location == Location::option_file) {
        out.push_back(':');
        append_number(out, diagnostic.line);
        out.push_back(':');
        append_number(out, diagnostic.column);
    }
    out.append(": ");
    out.append(severity_name(diagnostic.severity));
    out.append(": ");
    if (location == Location::binary_source) {
        out.append("offset ");
        append_number(out, diagnostic.offset);
        out.append(": ");
    }
    append_printable(out, diagnostic.message, false);
}

template <class Out>
void append_json_line(Out& out, Location location, std::string_view file, const DiagnosticFields& diagnostic) {
    const bool in_a_file = location == Location::option_file || location == Location::binary_source;
    const auto number = [&](std::string_view key, std::uint64_t value) {
        out.append(key);
        append_number(out, in_a_file ? value : 0);
    };
    const auto string = [&](std::string_view key, std::string_view value) {
        out.append(key);
        out.push_back('"');
        append_printable(out, value, true);
        out.push_back('"');
    };
    string("{\"file\":", location == Location::program ? std::string_view() : file);
    number(",\"line\":", diagnostic.line);
    number(",\"column\":", diagnostic.column);
    number(",\"offset\":", diagnostic.offset);
    string(",\"severity\":", severity_name(diagnostic.severity));
    string(",\"code\":", diagnostic.code);
    string(",\"message\":", diagnostic.message);
    out.push_back('}');
}

template <class Out>
void append_line(Out& out, LineFormat format, Location location, std::string_view file,
                 const DiagnosticFields& diagnostic) {
    if (format == LineFormat::json)
        append_json_line(out, location, file, diagnostic);
    else
        append_text_line(out, location, file, diagnostic);
    out.push_back('\n');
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
    append_diagnostic_line(line, format, location, file,
                {diagnostic.severity, diagnostic.code, diagnostic.offset, diagnostic.line, diagnostic.column,
                 diagnostic.message});
    return line;
}

void append_diagnostic_line(std::string& out, LineFormat format, Location location, std::string_view file,
                            const DiagnosticFields& diagnostic) {
    append_line(out, format, location, file, diagnostic);
}

void write_diagnostic_line(ByteSink& sink, LineFormat format, Location location, std::string_view file,
                           const DiagnosticFields& diagnostic) {
    SinkText out(sink);
    append_line(out, format, location, file, diagnostic);
}

std::string_view diagnostic_line_in(std::span<char> buffer, LineFormat format, Location location,
                                    std::string_view file, const DiagnosticFields& diagnostic) {
    BufferText out(buffer);
    append_line(out, format, location, file, diagnostic);
    return out.text();
}

}  // namespace optswap
