# Cross-compiles for 64-bit IBM Z (s390x), a big-endian machine, with
# Debian's cross compiler; the tests run under qemu's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(optswap_target s390x-linux-gnu)
set(CMAKE_C_COMPILER ${optswap_target}-gcc)
set(CMAKE_CXX_COMPILER ${optswap_target}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${optswap_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/${optswap_target})
