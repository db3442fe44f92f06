// Converts an option to a binary configuration and back through the
// installed library; exits with 0 only if both results are exact.
#include <optswap/convert.hpp>

#include <cstdio>

int main() {
    const optswap::Conversion binary = optswap::convert("-ml");
    const optswap::Conversion text = optswap::convert(binary.output);
    const bool exact = binary.status == 0 && binary.direction == optswap::Direction::text_to_binary &&
                       binary.output.size() == 1386 && text.status == 0 &&
                       text.direction == optswap::Direction::binary_to_text &&
                       text.output == "-ml\r\n";
    if (!exact)
        std::fprintf(stderr, "unexpected conversion: status %d then %d, messages: %s%s\n",
                     binary.status, text.status, binary.messages.c_str(), text.messages.c_str());
    return exact ? 0 : 1;
}
