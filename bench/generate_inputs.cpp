// generate_inputs DIRECTORY [MEGABYTES]: writes the benchmark inputs into
// DIRECTORY — an option file of every kind and a binary configuration file
// of about MEGABYTES million bytes each (200 when not given) and of a tenth
// of that, the mixed kinds cut at one kilobyte, a typical ten-line option
// file and the 1,386-byte file it converts to.
#include "benchmark_inputs.hpp"

#include <optswap/convert.hpp>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::size_t kMegabyte = 1'000'000;
constexpr std::size_t kKilobyte = 1'000;
constexpr std::size_t kDefaultMegabytes = 200;

void write_file(const std::string& directory, std::string_view name, const std::string& bytes) {
    const std::string path = directory + "/" + std::string(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::size_t megabytes_argument(int argc, char** argv) {
    if (argc < 3)
        return kDefaultMegabytes;
    const std::string_view text = argv[2];
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value == 0)
        throw std::invalid_argument("MEGABYTES must be a positive whole number");
    return value;
}

// The binary form of the ten-line file, made by the conversion itself.
std::string small_binary_file(const std::string& ten_lines) {
    const optswap::Conversion conversion = optswap::convert(ten_lines);
    if (conversion.status != 0 || !conversion.messages.empty())
        throw std::runtime_error("the ten-line option file does not convert cleanly");
    return conversion.output;
}

using optswap::bench::OptionFileKind;

constexpr std::pair<OptionFileKind, std::string_view> kKinds[] = {
    {OptionFileKind::mixed, "mixed"},
    {OptionFileKind::dense, "dense"},
    {OptionFileKind::warnings, "warnings"},
    {OptionFileKind::comments, "comments"},
    {OptionFileKind::long_comments, "long-comments"},
    {OptionFileKind::long_options, "long-options"},
};

// KIND.cfg and KIND.options (the count of its options), and KIND-tenth.cfg
// of a tenth of the size, for the growth of memory with the input.
void write_kind(const std::string& directory, OptionFileKind kind, std::string_view name,
                std::size_t size) {
    const optswap::bench::OptionFile file = optswap::bench::option_file(kind, size);
    write_file(directory, std::string(name) + ".cfg", file.text);
    write_file(directory, std::string(name) + ".options", std::to_string(file.options) + "\n");
    write_file(directory, std::string(name) + "-tenth.cfg",
               optswap::bench::option_file(kind, size / 10).text);
}

void generate(const std::string& directory, std::size_t megabytes) {
    const std::string ten_lines = optswap::bench::ten_line_option_file();
    write_file(directory, "small.cfg", ten_lines);
    write_file(directory, "small.ox", small_binary_file(ten_lines));
    write_file(directory, "kilobyte.cfg", optswap::bench::option_text(kKilobyte));
    write_file(directory, "kilobyte.ox", optswap::bench::binary_file(kKilobyte));
    for (const auto& [kind, name] : kKinds)
        write_kind(directory, kind, name, megabytes * kMegabyte);
    write_file(directory, "large.ox", optswap::bench::binary_file(megabytes * kMegabyte));
    write_file(directory, "large-tenth.ox", optswap::bench::binary_file(megabytes * kMegabyte / 10));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("Usage: generate_inputs DIRECTORY [MEGABYTES]\n", stderr);
        return 2;
    }
    try {
        generate(argv[1], megabytes_argument(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "generate_inputs: %s\n", error.what());
        return 1;
    }
    return 0;
}
