# Cross-builds for 64-bit Windows with the MinGW-w64 GCC of a Linux host and
# runs the built programs under Wine, so CTest can test them on that host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
# The posix thread model: GCC 12's win32 model has no std::mutex, which
# GoogleTest needs. Linking statically keeps its thread library inside the binary.
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)

# Headers and libraries come from the MinGW sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(POWELL_WINE_PROGRAM NAMES wine wine64)
if(POWELL_WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${POWELL_WINE_PROGRAM}")
endif()
