# Makes one file of the installation from its source in the tree:
#
#   cmake -DKIND=manual -DSOURCE=page.1 -DOUTPUT=page.1.gz -DVERSION=V -DGZIP=gzip -P package_file.cmake
#     the manual page with "linechop V" in the footer field of its .TH line
#   -DKIND=changelog ... -DVERSION=V
#     the Debian changelog, whose latest entry must be version V
#   -DKIND=copyright -DSOURCE=copyright.in -DOUTPUT=copyright -DLICENSE=LICENSE
#     the copyright file with the licence's terms from LICENSE in its form
#
# Pages and changelog are compressed with gzip -9n: the best compression,
# and no name or time stamp, so the same source gives the same bytes.
cmake_minimum_required(VERSION 3.20)

file(READ "${SOURCE}" text)

if(KIND STREQUAL "manual")
  string(REGEX MATCH "(^|\n)\\.TH [^\n]*" heading "${text}")
  if(NOT heading MATCHES "\"linechop[^\"]*\"")
    message(FATAL_ERROR "${SOURCE}: no \"linechop ...\" field on its .TH line")
  endif()
  string(REGEX REPLACE "\"linechop[^\"]*\"" "\"linechop ${VERSION}\"" versioned "${heading}")
  string(REPLACE "${heading}" "${versioned}" text "${text}")
elseif(KIND STREQUAL "changelog")
  # The project's version is the one place the version is set: a release
  # without its entry here fails the build.
  if(NOT text MATCHES "^linechop \\(([^)]*)\\) " OR NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "${SOURCE}: the latest entry is not version ${VERSION} (the project's version)")
  endif()
elseif(KIND STREQUAL "copyright")
  # The terms from LICENSE, without its title and copyright line, as the
  # indented body of the License field: a blank line is written " .".
  file(READ "${LICENSE}" terms)
  string(FIND "${terms}" "Permission is hereby granted" start)
  if(start LESS 0)
    message(FATAL_ERROR "${LICENSE}: the terms of the licence were not found")
  endif()
  string(SUBSTRING "${terms}" ${start} -1 terms)
  string(STRIP "${terms}" terms)
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " terms "${terms}")
  string(REPLACE "@LICENSE_TEXT@" " ${terms}" text "${text}")
  file(WRITE "${OUTPUT}" "${text}")
  return()
else()
  message(FATAL_ERROR "package_file.cmake: KIND is manual, changelog or copyright, not \"${KIND}\"")
endif()

file(WRITE "${OUTPUT}.plain" "${text}")
execute_process(COMMAND "${GZIP}" -9nc INPUT_FILE "${OUTPUT}.plain" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
file(REMOVE "${OUTPUT}.plain")
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${GZIP} failed on ${SOURCE}: ${status}")
endif()
