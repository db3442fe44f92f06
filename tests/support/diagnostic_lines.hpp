// Diagnostics as lines of text, so that a test compares a whole list with
// hand-written lines and shows any difference readably:
// "LINE:COLUMN @OFFSET SEVERITY CODE: MESSAGE", the message's bytes below a
// blank and 0x7F written \xHH.
#pragma once

#include <optswap/convert.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace optswap::testing {

inline const char* severity_name(Severity severity) {
    switch (severity) {
    case Severity::error:
        return "error";
    case Severity::warning:
        return "warning";
    case Severity::note:
        return "note";
    }
    return "?";
}

inline std::string printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

inline std::string line_of(const Diagnostic& diagnostic) {
    return std::to_string(diagnostic.line) + ":" + std::to_string(diagnostic.column) + " @" +
           std::to_string(diagnostic.offset) + " " + severity_name(diagnostic.severity) + " " + diagnostic.code +
           ": " + printable(diagnostic.message);
}

inline std::vector<std::string> lines_of(const std::vector<Diagnostic>& diagnostics) {
    std::vector<std::string> lines;
    for (const Diagnostic& diagnostic : diagnostics)
        lines.push_back(line_of(diagnostic));
    return lines;
}

}  // namespace optswap::testing
