// Tables of binary configuration files and the option text or failure they
// convert to, run through the library entry on memory buffers.
#pragma once

#include <optswap/convert.hpp>

#include "support/config_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace optswap::testing {

struct ToTextCase {
    std::string name;
    std::string records;  // between the header and the end record
    std::string text;     // the whole option file expected
};

// Records amid a run of number records that write nothing (item 201 at its
// default), so that they are read where the source holds many records at
// once as well as one by one.
inline std::string amid_silent_numbers(std::string_view records) {
    std::string silent;
    for (int i = 0; i < 40; ++i)
        silent += number_record(201, 0);
    return silent + std::string(records) + silent;
}

inline void expect_option_text(const std::vector<ToTextCase>& cases) {
    for (const ToTextCase& test : cases) {
        SCOPED_TRACE(test.name);
        for (const std::string& records : {test.records, amid_silent_numbers(test.records)}) {
            const Conversion result = convert(binary_file(records));
            EXPECT_EQ(result.direction, Direction::binary_to_text);
            EXPECT_EQ(result.messages, "");
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.output, test.text);
        }
    }
}

struct FailureCase {
    std::string name;
    std::string file;     // the whole source
    std::string message;  // the one line printed
};

inline void expect_failures(const std::vector<FailureCase>& cases) {
    for (const FailureCase& test : cases) {
        SCOPED_TRACE(test.name);
        const Conversion result = convert(test.file);
        EXPECT_EQ(result.direction, Direction::binary_to_text);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.messages, test.message);
    }
}

}  // namespace optswap::testing
