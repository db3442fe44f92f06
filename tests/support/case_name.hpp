// The name each case of a table of parameterized tests gives its test.
#pragma once

#include <string>

namespace optswap::testing {

// For INSTANTIATE_TEST_SUITE_P: the case's own name, of any case that has one.
inline constexpr auto case_name = [](const auto& info) { return std::string(info.param.name); };

}  // namespace optswap::testing
