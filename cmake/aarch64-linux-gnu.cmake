# Cross-building for arm64 Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); the programs and the tests of the build run under
# user-mode emulation (qemu-user-static), through ctest and the tests that
# start programs of the build alike:
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# `make arm64` builds that tree and runs its tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(LINECHOP_CROSS_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${LINECHOP_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${LINECHOP_CROSS_PREFIX}-g++)

# The target's libraries and headers only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${LINECHOP_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator runs the target's loader, which loads the program with the
# target's libraries.  (qemu's -L would do the same by looking up every
# absolute path under the prefix first, "/" included, which the program's
# own walks of the directories must not meet.)
find_program(LINECHOP_QEMU NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${LINECHOP_QEMU} ${CMAKE_FIND_ROOT_PATH}/lib/ld-linux-aarch64.so.1 --library-path
    ${CMAKE_FIND_ROOT_PATH}/lib)
