// The fuzz targets: each one's property check and seed corpus, for the
// libFuzzer entry that is built once per target and for the corpus replay
// test. The scripting form's target runs the POSIX program, so the Windows
// build replays the others only.
#pragma once

#include "properties.hpp"
#ifndef _WIN32
#include "scripting_properties.hpp"
#endif

#include <algorithm>
#include <array>
#include <string_view>

namespace optswap::fuzz {

using Check = Verdict (*)(std::string_view input);

struct Target {
    std::string_view name;    // the fuzz target fuzz_<name>, its regressions folder
    std::string_view corpus;  // its seed corpus folder
    Check check;
};

inline constexpr auto kTargets = std::to_array<Target>({
    {"convert", "convert", check_conversion},
    {"option_text", "option_text", check_option_text},
    {"pieces", "option_text", check_pieces},
    {"d_text", "d_text", check_d_text},
    {"records", "records", check_record_stream},
#ifndef _WIN32
    {"scripting", "convert", check_scripting},
#endif
});

constexpr Check check_named(std::string_view name) {
    const auto target = std::find_if(kTargets.begin(), kTargets.end(),
                                     [name](const Target& t) { return t.name == name; });
    return target == kTargets.end() ? nullptr : target->check;
}

}  // namespace optswap::fuzz
