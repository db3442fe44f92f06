#include "driver/checked_io.hpp"

namespace optswap {

void abort_conversion(ByteSink& messages, std::string_view message) {
    messages.write(message);
    throw ConversionAbort{};
}

void read_block(ByteSource& source, ByteSink& messages, std::uint8_t* buffer,
                std::size_t count) {
    if (source.read(buffer, count) != count)
        abort_conversion(messages, "Unexpected end of file on source file\n");
}

void write_block(ByteSink& destination, ByteSink& messages, const void* buffer,
                 std::size_t count) {
    if (!destination.write(buffer, count))
        abort_conversion(messages, kWriteErrorMessage);
}

}  // namespace optswap
