#include "benchmark_inputs.hpp"

#include "config/catalogue.hpp"
#include "config/file_format.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace optswap::bench {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// A small, fast generator with a fixed sequence on every platform.
class Random {
public:
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
    template <class T, std::size_t N>
    const T& pick(const std::array<T, N>& choices) { return choices[below(N)]; }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15u;
};

// ---- Option files ----------------------------------------------------------

constexpr std::array<std::string_view, 6> kCommentLines = {
    "; Build settings for the orbit tracker, kept as an option file.",
    "; A \";\" starts a comment that runs to the end of its line.",
    "; --- memory model and code generation ---",
    "; Release configuration: optimise, no debug information",
    ";",
    "\t; segment names follow the linker script",
};

// Options with their usual trailing comments; every text fits its field and
// every letter is a known option, so none of them draws a warning.
constexpr std::array<std::string_view, 26> kOptionLines = {
    "-ml            ; large memory model",
    "-f87           ; 8087 floating point",
    "-1             ; 80186 instructions",
    "-G -O -Z       ; optimise for speed, jumps and registers",
    "-a",
    "-N             ; stack overflow checks",
    "-r-            ; no register variables",
    "-u-",
    "-H-",
    "-v -y          ; source and line debugging",
    "-wamp -wpro    ; warn about ampersands and missing prototypes",
    "-wstr- -wrpt-  ; ...but not about structures or pointer truncation",
    "\t-wcln+ -wsig+ -wuse+",
    "-Iinclude",
    "-Iinclude/orbit/common",
    "-Llib",
    "-ntrack",
    "-etracker.exe",
    "-i32 -j12 -g40",
    "-zCORBIT_TEXT -zDORBIT_DATA -zBORBIT_BSS",
    "-p- -k -d -S",
    "-A- -K -C -B-",
    "-mh -f-        ; huge model, no floating point",
    "-w -c",
    "-M",
    "  -zTTEXT_CLASS -zGDGROUP -zRCODE_GROUP",
};

// -D lines as projects write them: most give a name and often a value,
// now and then several entries, a few none. Item 307 is full after about
// ten of them; every later one with text is reported too long.
constexpr std::array<std::string_view, 8> kDLines = {
    "-DDEBUG",
    "-DVERSION=2.1;MAX_ORBITS = 64",
    "-DPATH=c:\\\\orbit\\;data",
    "-DNDEBUG",
    "-DTRACE_LEVEL=3",
    "-DUSE_FPU=1",
    "-DORBIT_COUNT=12;STEP=0.5",
    "-D",
};

// A quarter comment lines, a tenth blank, a tenth -D, the rest options.
std::string_view next_option_file_line(Random& random) {
    const std::size_t kind = random.below(100);
    if (kind < 25)
        return random.pick(kCommentLines);
    if (kind < 35)
        return {};
    if (kind < 45)
        return random.pick(kDLines);
    return random.pick(kOptionLines);
}

// Short options that set something, as a dense option file has them.
constexpr std::array<std::string_view, 20> kShortOptions = {
    "-ml", "-A", "-K", "-wamp", "-f87", "-c", "-N", "-wstr-", "-mh", "-G",
    "-O-", "-Iinc/x", "-p", "-u-", "-r-", "-zCcode", "-j12", "-g3", "-wpro", "-H-",
};
constexpr std::array<std::string_view, 3> kInvalidOptions = {"-Q", "-E", "-X"};

// The words of text that start with "-".
std::size_t options_in(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        count += text[i] == '-' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t');
    return count;
}

// Options separated by blanks, a tenth of them invalid when invalid is set.
std::size_t append_options(std::string& text, Random& random, std::size_t count, bool invalid) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        text.append(invalid && random.chance(10) ? random.pick(kInvalidOptions)
                                                 : random.pick(kShortOptions));
    }
    return count;
}

// Appends one line of the kind; returns the options it holds.
std::size_t append_line(std::string& text, Random& random, OptionFileKind kind) {
    switch (kind) {
    case OptionFileKind::mixed: {
        const std::string_view line = next_option_file_line(random);
        text.append(line).append(kLineEnd);
        return options_in(line.starts_with("-D") ? "-D" : line.substr(0, line.find(';')));
    }
    case OptionFileKind::dense: {
        const std::size_t count = append_options(text, random, 4 + random.below(7), false);
        text.append(kLineEnd);
        return count;
    }
    case OptionFileKind::warnings: {
        // Options, comments and -D lines, where item 307 soon is full and
        // every further -D line draws the "too long" warning; now and then
        // an invalid letter among the options.
        const std::size_t choice = random.below(100);
        std::size_t options = 1;
        if (choice < 40) {
            text.append("-DNAME_").append(std::to_string(random.below(1000))).append("=some value");
        } else if (choice < 75) {
            const std::string_view line = random.pick(kOptionLines);
            options = options_in(line.substr(0, line.find(';')));
            if (random.chance(20)) {
                text.append(random.pick(kInvalidOptions)).append(" ");
                ++options;
            }
            text.append(line);
        } else if (choice < 90) {
            text.append(random.pick(kCommentLines));
            options = 0;
        } else {
            options = 0;
        }
        text.append(kLineEnd);
        return options;
    }
    case OptionFileKind::comments: {
        const std::size_t choice = random.below(100);
        if (choice < 80)
            text.append(random.pick(kCommentLines)).append(" and more words about it");
        else if (choice < 95)
            ;  // a blank line
        else
            text.append("-ml -f87 ; model");
        text += '\n';
        return choice < 95 ? 0 : 2;
    }
    case OptionFileKind::long_comments:
        text.append("-ml ; ").append(2000 + random.below(6000), 'x').append("\r");
        return 1;
    case OptionFileKind::long_options: {
        const std::size_t count = append_options(text, random, 500 + random.below(1000), true);
        text += '\r';
        return count;
    }
    }
    return 0;
}

// ---- Binary configuration files --------------------------------------------

constexpr std::array<std::string_view, 4> kPathTexts = {"include", "lib;c:\\tc\\lib",
                                                        "tracker.exe", "obj/orbit"};
constexpr std::array<std::string_view, 3> kNumberTexts = {"12", "40", "64"};
constexpr std::array<std::string_view, 3> kDRecordTexts = {
    "DEBUG;VERSION=2.1;MAX_ORBITS = 64", "NDEBUG", "PATH=c:\\\\orbit\\;data;X"};
constexpr std::array<std::string_view, 3> kSegmentTexts = {"ORBIT_TEXT", "DGROUP", ""};
constexpr std::array<std::uint16_t, 5> kChangedMemoryModels = {0, 2, 3, 4, 5};

std::string_view changed_text(Random& random, std::uint16_t identifier) {
    if (identifier <= 303)
        return random.pick(kPathTexts);
    if (identifier <= 306)
        return random.pick(kNumberTexts);
    if (identifier == 307 || identifier == 317)
        return random.pick(kDRecordTexts);
    return random.pick(kSegmentTexts);
}

// A value other than the default that still has a text form.
std::uint16_t changed_number(Random& random, const ConfigItem& item) {
    switch (item.identifier) {
    case 4: return 2;
    case 8: return random.pick(kChangedMemoryModels);
    case 200: return static_cast<std::uint16_t>(1 + random.below(2));
    case 202: return random.chance(50) ? 0 : 2;
    default: return item.number == 0 ? 1 : 0;
    }
}

void append_u16(std::string& out, std::uint16_t value) {
    std::array<std::uint8_t, 2> bytes{};
    store_u16(bytes.data(), value);
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void append_number_record(std::string& out, Random& random, const ConfigItem& item) {
    const bool keep_default = item.text_form && random.chance(50);
    const std::uint16_t value = keep_default ? static_cast<std::uint16_t>(item.number)
                                             : changed_number(random, item);
    append_u16(out, item.identifier);
    append_u16(out, 2);
    append_u16(out, value);
}

// The whole field zero-filled, or now and then only the text and its zero.
void append_string_record(std::string& out, Random& random, const ConfigItem& item) {
    const std::string_view text =
        item.text_form && random.chance(50) ? item.text : changed_text(random, item.identifier);
    const std::size_t length = random.chance(25) ? text.size() + 1 : item.length;
    append_u16(out, item.identifier);
    append_u16(out, static_cast<std::uint16_t>(length));
    out.append(text);
    out.append(length - text.size(), '\0');
}

void append_record(std::string& out, Random& random, const ConfigItem& item) {
    if (category_of(item.identifier) == 3)
        append_string_record(out, random, item);
    else
        append_number_record(out, random, item);
}

template <std::size_t N>
void append_bytes(std::string& out, const std::array<std::uint8_t, N>& bytes) {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

std::string option_text(std::size_t size) { return option_file(OptionFileKind::mixed, size).text; }

OptionFile option_file(OptionFileKind kind, std::size_t size) {
    OptionFile file;
    file.text.reserve(size + 16 * 1024);
    Random random;
    std::string line;
    for (;;) {
        line.clear();
        const std::size_t options = append_line(line, random, kind);
        if (file.text.size() + line.size() > size)
            return file;
        file.text += line;
        file.options += options;
    }
}

std::string binary_file(std::size_t size) {
    constexpr std::size_t kLongestRecord = kRecordHeadSize + kDataAreaSize;
    std::string file;
    file.reserve(size + kLongestRecord);
    append_bytes(file, kSignature);
    append_bytes(file, kFixedBlock);
    append_u16(file, kVersion);
    // Every valid identifier in ascending order, over and over, as in the
    // files the program writes; the values change from round to round.
    Random random;
    for (std::size_t next = 0; file.size() + kLongestRecord + kEndRecord.size() <= size; ++next)
        append_record(file, random, kItems[next % kItems.size()]);
    append_bytes(file, kEndRecord);
    return file;
}

std::string ten_line_option_file() {
    constexpr std::array<std::string_view, 10> kLines = {
        "; Release build of the orbit tracker",
        "-ml -f87 -1",
        "-G -O -Z -r-",
        "-wamp -wpro -wstr-",
        "-Iinclude",
        "-Llib",
        "-ntrack -etracker.exe",
        "-zCORBIT_TEXT -zDORBIT_DATA",
        "-DVERSION=2.1",
        "-DMAX_ORBITS = 64",
    };
    std::string text;
    for (const std::string_view line : kLines)
        text.append(line).append(kLineEnd);
    return text;
}

}  // namespace optswap::bench
