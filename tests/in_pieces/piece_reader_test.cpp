// Where the pieces of an option file begin and end: a piece read up to its
// boundary ends just after the first line end at or after the boundary,
// and the next piece begins there, wherever the boundary falls (on the
// byte before a line end, on one, or inside a line) and whatever the line
// ends. A piece that ended anywhere else would leave every later piece to
// be converted again on the main thread.
#include "in_pieces/piece_reader.hpp"

#include "support/memory_file.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace optswap {
namespace {

using namespace std::literals;

// Just after the first carriage return or line feed at or after boundary,
// or the end of the text.
std::uint64_t end_after_line_end(std::string_view text, std::uint64_t boundary) {
    for (std::uint64_t i = boundary; i < text.size(); ++i)
        if (text[i] == '\r' || text[i] == '\n')
            return i + 1;
    return text.size();
}

// Everything the reader delivers, in reads of at most read_size bytes.
std::string delivered(PieceReader& reader, std::size_t read_size) {
    std::string bytes;
    std::uint8_t buffer[4096];
    for (;;) {
        const std::ptrdiff_t count = reader.read_some(buffer, read_size);
        EXPECT_GE(count, 0);
        if (count <= 0)
            return bytes;
        bytes.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
    }
}

TEST(PieceReader, APieceEndsWhereTheNextBegins) {
    for (const std::string_view line_end : {"\n"sv, "\r"sv, "\r\n"sv}) {
        std::string text;
        for (const std::string_view line : {"-ml", "-DNAME=1", "", "-wamp -A", "; note", "-"})
            text.append(line).append(line_end);
        text.append("-mh");  // no line end behind the last line
        const testing::MemoryFile fd(text);
        ASSERT_TRUE(fd);
        std::uint8_t scratch[64];
        for (std::uint64_t boundary = 0; boundary <= text.size(); ++boundary) {
            const std::uint64_t end = end_after_line_end(text, boundary);
            for (const std::size_t read_size : {3, 4096}) {
                SCOPED_TRACE(::testing::Message() << "boundary " << boundary << ", reads of " << read_size);
                PieceReader piece(fd.get(), 0, boundary, PieceReader::OnFailure::report_error);
                EXPECT_EQ(delivered(piece, read_size), text.substr(0, end));
                EXPECT_EQ(piece.offset(), end);
                EXPECT_FALSE(piece.failed());
                EXPECT_EQ(offset_after_line_end(fd.get(), boundary, kNoBoundary, scratch), end);
                PieceReader next(fd.get(), end, kNoBoundary, PieceReader::OnFailure::report_error);
                EXPECT_EQ(delivered(next, read_size), text.substr(end));
            }
        }
    }
}

}  // namespace
}  // namespace optswap
