/*
 * Writes the reason before throwing, since ConversionAbort itself carries no message.
 */
#include "driver/checked_io.hpp"

namespace optswap {

void abort_conversion(ByteSink& messages, std::string_view message) {
    messages.write(message);
    throw ConversionAbort{};
}

}  // namespace optswap
