# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compiler, in its
# POSIX thread model (the win32 one has no std::thread); the tests run under
# wine64, through the wrapper that makes its prefix first and starts a
# program again where wine itself failed to.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(optswap_target x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${optswap_target}-gcc-posix)
set(CMAKE_CXX_COMPILER ${optswap_target}-g++-posix)
set(CMAKE_RC_COMPILER ${optswap_target}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${optswap_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(OPTSWAP_WINE /usr/lib/wine/wine64)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_retrying.sh ${OPTSWAP_WINE})

# Every program stands alone, needing no DLL of the compiler's beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
