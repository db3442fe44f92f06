// Realistic inputs of any size for the benchmarks: option files of mixed
// options, comments, blank lines and -D lines with CR LF line ends, and
// binary configuration files of many records. The same seed always gives
// the same bytes, so figures from different runs measure the same input.
#pragma once

#include <cstddef>
#include <string>

namespace optswap::bench {

// An option file of the mixed kind of about size bytes (whole lines only,
// CR LF line ends).
std::string option_text(std::size_t size);

// The kinds of option file the benchmark measures, each one a different
// load on the conversion.
enum class OptionFileKind {
    mixed,          // option_text: options, comments, blank lines, -D lines (too long once item 307 is full)
    dense,          // nothing but short options, several on a line
    warnings,       // options, comments, -D lines once item 307 is full, invalid letters
    comments,       // mostly comments and blank lines, LF line ends
    long_comments,  // very long lines, CR line ends, mostly behind a ";"
    long_options,   // very long lines of options, CR line ends, some invalid letters
};

struct OptionFile {
    std::string text;
    std::size_t options = 0;  // how many options it holds
};

// An option file of the kind, of about size bytes.
OptionFile option_file(OptionFileKind kind, std::size_t size);

// A binary configuration file of about size bytes: header, records of every
// valid identifier in ascending order again and again, numbers and strings,
// default and changed values, data lengths up to 128 bytes, then the end record.
std::string binary_file(std::size_t size);

// A typical ten-line option file, as a project keeps beside its sources.
std::string ten_line_option_file();

}  // namespace optswap::bench
