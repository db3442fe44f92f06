// optswap as a library: converts one configuration between a binary
// configuration file and an option file, entirely in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace optswap {

enum class Direction {
    binary_to_text,  // the input starts with the binary header
    text_to_binary,  // anything else is read as an option file
};

enum class Severity {
    error,    // the conversion failed
    warning,  // the result may not be what the source meant
    note,     // worth knowing; never a fault
};

// One thing a conversion says about its source.
struct Diagnostic {
    Severity severity = Severity::warning;
    std::string code;  // stable and short, such as "invalid-option"
    // Where in the source: the byte offset from its start (of an option, its
    // "-"; of a record, its first byte; 0 for what concerns the whole file),
    // and for an option file the line and column, from 1. A line ends at a
    // line feed, a carriage return and line feed, or a carriage return alone,
    // and its end belongs to it; the column counts bytes from the line's
    // first. Line and column are 0 for a binary source.
    std::uint64_t offset = 0, line = 0, column = 0;
    std::string message;  // the classic line's text where there is one, without its '\n'
};

struct Conversion {
    int status = 0;  // 0 on success, 255 when the conversion failed
    Direction direction = Direction::text_to_binary;
    std::string output;    // the converted file; empty when status is not 0
    std::string messages;  // warnings and the error, one line each, each ended by '\n'
    // Every message above and every other finding, in the order of their
    // offsets (those at one offset in the order the conversion made them).
    // Of an option file's bytes: each run of control bytes other than tab,
    // line feed, vertical tab, form feed and carriage return is "not-text"
    // (a 0x1A as the very last byte is none); an empty file, or one holding
    // only a UTF-8 byte-order mark, draws the note "empty-file". A source
    // that is no option file at all draws one warning at offset 0 in place
    // of every finding on its text (the classic warnings and the errors
    // stay): "cut-header", the first 8 to 37 bytes of the binary header and
    // nothing behind them; else, judged by its first 512 bytes, "utf-16", a
    // byte-order mark FF FE or FE FF, or at least 2 bytes with every byte at
    // offsets of one parity zero and none at the other; else "binary-data",
    // a zero byte, or more than 32 of those not-text control bytes.
    std::vector<Diagnostic> diagnostics;
};

// Converts input in the direction its first bytes call for. Out of memory
// it returns status 255 with "Not enough memory" as the last message and an
// "out-of-memory" error among the diagnostics, or throws std::bad_alloc
// when it cannot get even the memory to begin or to keep its messages and
// diagnostics: never status 0 with part of a result.
Conversion convert(std::string_view input);

}  // namespace optswap
