// Text-to-binary conversion of a large option file that is a regular file:
// threads convert pieces of it at the same time, and the pieces' changes are
// applied in file order, so the result and the messages are those of a run
// from start to end.
#pragma once

#include "findings/finding.hpp"
#include "io/byte_sink.hpp"

#include <cstdint>

namespace optswap {

struct PieceLayout {
    std::uint64_t piece_size = std::uint64_t{1} << 20;
    unsigned workers = 0;  // 0: one for each usable processor, up to 32
};

// Whether an option file of size bytes converts faster in pieces here.
bool worth_converting_in_pieces(std::uint64_t size);

// As text_to_binary, for the whole of the regular file fd, which holds about
// size bytes (it is read to its end whatever its size).
void text_to_binary_in_pieces(int fd, std::uint64_t size, ByteSink& destination,
                              ByteSink& messages, PieceLayout layout = {});

// As above, with the findings of the options in place of their warnings, as
// text_to_binary with a FindingSink makes them.
void text_to_binary_in_pieces(int fd, std::uint64_t size, ByteSink& destination,
                              FindingSink& findings, PieceLayout layout = {});

}  // namespace optswap
