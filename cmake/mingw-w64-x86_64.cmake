# Cross-building for 64-bit Windows with Debian's mingw-w64 (the package
# g++-mingw-w64-x86-64): its posix-threads compilers, for std::thread, and
# every program linked statically, so that it needs no DLL beyond the
# system's.  make windows passes this file to cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The programs' tests run under Wine where it is installed.
find_program(LINECHOP_WINE NAMES wine64 wine)
if(LINECHOP_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LINECHOP_WINE})
endif()
