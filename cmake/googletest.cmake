# GoogleTest for the tests.  A cross build finds none of its target's: it
# builds one from the sources of Debian's googletest package (installed
# beside libgtest-dev).  LINECHOP_GTEST says whether there is one.
set(LINECHOP_GTEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest's sources, for a cross build")
set(LINECHOP_GTEST OFF)
if(CMAKE_CROSSCOMPILING AND EXISTS ${LINECHOP_GTEST_SOURCE}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${LINECHOP_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Not our code: its warnings (GCC 12 finds a false -Wrestrict in it) are not ours.
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  set(LINECHOP_GTEST ON)
elseif(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest)
  set(LINECHOP_GTEST ${GTest_FOUND})
endif()
include(GoogleTest)
