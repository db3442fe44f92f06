# GoogleTest for the test suite: the installed one, or, where that was built
# for another C++ library or machine than this build's (libc++, -m32, a
# cross compiler), one built here from its sources with this build's
# compiler and flags.
option(OPTSWAP_GTEST_FROM_SOURCE "Build GoogleTest from its sources with this build's compiler" OFF)
set(OPTSWAP_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, for OPTSWAP_GTEST_FROM_SOURCE")

if(NOT OPTSWAP_GTEST_FROM_SOURCE)
  find_package(GTest REQUIRED)
  return()
endif()

if(NOT EXISTS ${OPTSWAP_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "OPTSWAP_GTEST_FROM_SOURCE: no GoogleTest sources in ${OPTSWAP_GTEST_SOURCE_DIR}")
endif()
# Built as a part of this build, not installed; its code is not held to
# this project's warnings.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
get_directory_property(optswap_compile_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(${OPTSWAP_GTEST_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${optswap_compile_options}")
foreach(library gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()
