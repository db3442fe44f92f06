# Stands in for a package check that cannot run in this build: reports
# REASON as a skip, or fails where every test must run
# (OPTSWAP_REQUIRE_ALL_TESTS=1, as in CI).
# Usage: cmake -DREASON=... -P unavailable.cmake
if("$ENV{OPTSWAP_REQUIRE_ALL_TESTS}" STREQUAL "1")
  message(FATAL_ERROR "Cannot run: ${REASON}")
endif()
message("Skipped: ${REASON}")
