// The words of a failure on a POSIX system: the errno value says it all.
#include "program/failure_text.hpp"

#include <cstring>

namespace optswap {

std::string failure_text(const Result& failure) { return std::strerror(failure.error()); }

}  // namespace optswap
