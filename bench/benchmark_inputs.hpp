// Realistic inputs of any size for the benchmarks: option files of mixed
// options, comments, blank lines and -D lines with CR LF line ends, and
// binary configuration files of many records. The same seed always gives
// the same bytes, so figures from different runs measure the same input.
#pragma once

#include <cstddef>
#include <string>

namespace optswap::bench {

// An option file of about size bytes (whole lines only, CR LF line ends)
// that converts without a single warning.
std::string option_text(std::size_t size);

// A binary configuration file of about size bytes: header, records of every
// valid identifier in ascending order again and again, numbers and strings,
// default and changed values, data lengths up to 128 bytes, then the end record.
std::string binary_file(std::size_t size);

// A typical ten-line option file, as a project keeps beside its sources.
std::string ten_line_option_file();

}  // namespace optswap::bench
