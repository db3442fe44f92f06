// The lexical layer of an option file: characters one at a time, with white
// space, comments, zero bytes and the end of the file all read as the
// end-of-token value 0.
#pragma once

#include "driver/byte_sink.hpp"
#include "driver/byte_source.hpp"

#include <cstdint>

namespace optswap {

inline constexpr int kEndOfToken = 0;

constexpr bool is_white_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

class OptionReader {
public:
    OptionReader(ByteSource& source, ByteSink& messages) : source_(source), messages_(messages) {}

    // Next character (1-255) or kEndOfToken. A ";" starts a comment that runs
    // to the line end. Aborts with "Error reading source file" on a read error.
    int read_option_char();
    // As read_option_char, but an end-of-token stays pending: every further
    // call reports it again, and the next read_option_char consumes it.
    int next_option_char();
    // Discards characters up to and including the next end-of-token.
    void skip_token();
    // Consumes text outside options up to the next "-"; false at end of file.
    bool find_option_start();

    // Raw access for -D, which takes the rest of its line as it stands.
    int read_raw_byte() { return source_.get(); }
    void leave_end_of_token_pending() { source_.unget(0); }
    bool at_end() const { return source_.eof(); }

private:
    int check_end(int c);

    ByteSource& source_;
    ByteSink& messages_;
};

}  // namespace optswap
