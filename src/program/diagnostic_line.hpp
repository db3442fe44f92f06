// The lines the scripting form writes on standard error: one for each
// diagnostic, as text that editors read (FILE:LINE:COLUMN: SEVERITY: TEXT)
// or as one JSON object.
#pragma once

#include "findings/finding.hpp"
#include "io/byte_sink.hpp"

#include <optswap/convert.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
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

// The same line made in buffer, without memory from the heap, for a run
// that has none left: the part of buffer it fills, cut where it is full.
std::string_view diagnostic_line_in(std::span<char> buffer, LineFormat format, Location location,
                                    std::string_view file, const DiagnosticFields& diagnostic);

// Lines kept in memory as they are made, in a buffer that grows at least
// twofold: room for a line costs a comparison, and no byte is set before
// it is written.
class LineBuffer {
public:
    // Room for count more bytes at the end, to be written and then kept
    // with keep.
    char* room(std::size_t count) {
        if (count > capacity_ - size_) [[unlikely]]
            grow(count);
        return bytes_.get() + size_;
    }
    void keep(std::size_t count) { size_ += count; }
    std::string_view text() const { return {bytes_.get(), size_}; }

private:
    void grow(std::size_t count);

    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The same lines for the diagnostics about one file, each made in a few
// copies: the start every line of the file shares, its name made
// printable, is made once, and a line is written in room made for the
// most it can take.
class DiagnosticLines {
public:
    DiagnosticLines(LineFormat format, Location location, std::string_view file);

    // The line of diagnostic added to the end of out.
    void append(LineBuffer& out, const DiagnosticFields& diagnostic) const;
    // The same written on sink.
    void write(ByteSink& sink, const DiagnosticFields& diagnostic) const;

private:
    std::size_t most_bytes(const DiagnosticFields& diagnostic) const;
    // Writes the line at line, which has room for most_bytes; returns its end.
    char* put(char* line, const DiagnosticFields& diagnostic) const;

    LineFormat format_;
    Location location_;
    std::string lead_;  // the start of each line
};

}  // namespace optswap
