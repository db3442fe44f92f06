// What a text-to-binary run leaves: the file it writes and the messages it
// prints, compared as one and shown readably when they differ.
#pragma once

#include "support/printed_bytes.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace optswap::testing {

struct FileAndMessages {
    std::string file;
    std::string messages;
    bool operator==(const FileAndMessages&) const = default;
};

inline void PrintTo(const FileAndMessages& run, std::ostream* os) {
    *os << "\n  file: " << described(run.file) << "\n  messages: " << ::testing::PrintToString(run.messages);
}

}  // namespace optswap::testing
