# What `cmake --install` puts under the prefix, the CMake package and the
# pkg-config file that let other projects link optswap, and the Debian
# package made by CPack.
include(CMakePackageConfigHelpers)

# On Windows a zip for the user: optswap.exe, which needs no DLL beside
# it, the README, the license, the manual as plain text and the examples,
# in one folder named for the version.
if(WIN32)
  find_program(OPTSWAP_GROFF groff REQUIRED)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/optswap.txt
    COMMAND ${CMAKE_COMMAND} -DGROFF=${OPTSWAP_GROFF} -DMANUAL=${PROJECT_SOURCE_DIR}/optswap.1
      -DTEXT=${PROJECT_BINARY_DIR}/optswap.txt -P ${PROJECT_SOURCE_DIR}/cmake/manual_as_text.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/optswap.1 ${PROJECT_SOURCE_DIR}/cmake/manual_as_text.cmake VERBATIM)
  add_custom_target(optswap_manual_text ALL DEPENDS ${PROJECT_BINARY_DIR}/optswap.txt)
  install(TARGETS optswap DESTINATION .)
  install(FILES README.md LICENSE ${PROJECT_BINARY_DIR}/optswap.txt DESTINATION .)
  install(DIRECTORY examples DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME optswap)
  set(CPACK_PACKAGE_FILE_NAME optswap-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

set(OPTSWAP_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/optswap)
# The license's SPDX identifier, for the metadata that has a field for it;
# its text is LICENSE, and packaging/debian/copyright for Debian.
set(OPTSWAP_LICENSE MIT)

# The manual page and the changelog compressed as Debian wants them, the
# same on every build (gzip -n stores no name or time).
find_program(OPTSWAP_GZIP gzip REQUIRED)
foreach(compressed optswap.1 packaging/debian/changelog)
  get_filename_component(name ${compressed} NAME)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}.gz
    COMMAND ${OPTSWAP_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/${compressed} > ${PROJECT_BINARY_DIR}/${name}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/${compressed} VERBATIM)
  list(APPEND optswap_compressed ${PROJECT_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(optswap_compressed_docs ALL DEPENDS ${optswap_compressed})

install(TARGETS optswap)
install(TARGETS optswap_core EXPORT optswapTargets)
install(DIRECTORY include/ TYPE INCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/optswap.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md LICENSE packaging/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz TYPE DOC)
install(DIRECTORY examples TYPE DOC)
install(FILES packaging/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME optswap)

install(EXPORT optswapTargets NAMESPACE optswap:: DESTINATION ${OPTSWAP_PACKAGE_DIR})
configure_package_config_file(cmake/optswapConfig.cmake.in
  ${PROJECT_BINARY_DIR}/optswapConfig.cmake
  INSTALL_DESTINATION ${OPTSWAP_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/optswapConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/optswapConfig.cmake
  ${PROJECT_BINARY_DIR}/optswapConfigVersion.cmake
  DESTINATION ${OPTSWAP_PACKAGE_DIR})

# pkg-config's file, found relative to itself so the tree can be moved.
file(RELATIVE_PATH OPTSWAP_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" OPTSWAP_PC_TO_PREFIX "${OPTSWAP_PC_TO_PREFIX}")
configure_file(cmake/optswap.pc.in ${PROJECT_BINARY_DIR}/optswap.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/optswap.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(CPACK_PACKAGE_NAME optswap)
set(CPACK_PACKAGE_VENDOR "optswap developers")
set(CPACK_PACKAGE_CONTACT "optswap developers <dev@optswap.invalid>")
set(CPACK_PACKAGE_DESCRIPTION "optswap converts one set of configuration settings between
a binary configuration file and a plain-text option file, in the direction
the source file's first bytes call for. The package also holds the
conversions as a static C++ library with its CMake package.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RPM_PACKAGE_LICENSE ${OPTSWAP_LICENSE})
set(CPACK_FREEBSD_PACKAGE_LICENSE ${OPTSWAP_LICENSE})
set(CPACK_STRIP_FILES ON)
# The strip CMake finds beside clang, llvm-strip, fails on the static
# binary, and CPack then packages it unstripped: GNU strip does the job.
if(CMAKE_STRIP MATCHES "llvm-strip")
  find_program(OPTSWAP_GNU_STRIP NAMES strip NAMES_PER_DIR NO_CACHE REQUIRED)
  set(CMAKE_STRIP ${OPTSWAP_GNU_STRIP} CACHE FILEPATH "Strips the packaged files" FORCE)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends is computed from the binary's shared libraries when the tools for
# it are there; a statically linked binary needs none.
find_program(OPTSWAP_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(OPTSWAP_FILE_COMMAND file)
if(OPTSWAP_DPKG_SHLIBDEPS AND OPTSWAP_FILE_COMMAND)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
