# The Windows release as a zip (make windows-zip): both programs, the help
# files, the manuals as text and the licence (packaging/windows_zip.py).
find_package(Python3 COMPONENTS Interpreter)
find_program(LINECHOP_STRIP NAMES x86_64-w64-mingw32-strip)
set(strip_option)
if(LINECHOP_STRIP)
  set(strip_option --strip ${LINECHOP_STRIP})
endif()
if(Python3_Interpreter_FOUND)
  set(windows_zip ${CMAKE_BINARY_DIR}/linechop-${PROJECT_VERSION}-windows-x64.zip)
  add_custom_command(OUTPUT ${windows_zip}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/packaging/windows_zip.py --source ${CMAKE_SOURCE_DIR}
            --version ${PROJECT_VERSION} --program $<TARGET_FILE:linechop> --program $<TARGET_FILE:linechop-sim>
            --output ${windows_zip} ${strip_option}
    DEPENDS linechop linechop-sim packaging/windows_zip.py docs/LINECHOP.DOC docs/TRIMLINE.DOC docs/linechop.1
            docs/linechop-sim.1 LICENSE
    VERBATIM)
  add_custom_target(windows_zip DEPENDS ${windows_zip})
else()
  add_custom_target(windows_zip COMMAND ${CMAKE_COMMAND} -E echo "windows-zip needs python3" COMMAND false)
endif()
