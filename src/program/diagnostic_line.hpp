// The lines the scripting form writes on standard error: one for each
// diagnostic, as text that editors read (FILE:LINE:COLUMN: SEVERITY: TEXT)
// or as one JSON object.
#pragma once

#include "findings/finding.hpp"
#include "io/byte_sink.hpp"

#include <optswap/convert.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace optswap {

// What a line names before the severity.
enum class Location {
    program,        // "optswap:", no file: a wrong command line, lack of memory
    file,           // "FILE:", no place in it: a file that cannot be opened
    option_file,    // "FILE:LINE:COLUMN:"
    binary_source,  // "FILE:", and "offset N:" after the severity
};

enum class LineFormat { text, json };

// raw with every byte below 0x20, 0x7F and every byte that is no part of
// valid UTF-8 written as \xHH; all else as it is.
std::string printable_text(std::string_view raw);

// The line of diagnostic, ended by a line feed. file is the name as given
// ("-" for standard input); for Location::program it is not shown, and in
// JSON its "file" is "".
std::string diagnostic_line(LineFormat format, Location location, std::string_view file,
                            const Diagnostic& diagnostic);

// The same line added to the end of out.
void append_diagnostic_line(std::string& out, LineFormat format, Location location, std::string_view file,
                            const DiagnosticFields& diagnostic);

// The same line written on sink.
void write_diagnostic_line(ByteSink& sink, LineFormat format, Location location, std::string_view file,
                           const DiagnosticFields& diagnostic);

// The same line made in buffer, without memory from the heap, for a run
// that has none left: the part of buffer it fills, cut where it is full.
std::string_view diagnostic_line_in(std::span<char> buffer, LineFormat format, Location location,
                                    std::string_view file, const DiagnosticFields& diagnostic);

}  // namespace optswap
