# The Windows package: zev-<version>-win64.zip, made with every build of the
# windows preset (target zip). It holds zev.cmd and zev.ps1 at its top,
# bin\zev.exe (stripped of its debugging sections) beside them, and the
# README: unpacked into one folder, `zev` on PATH finds the wrapper and the
# wrapper finds the program in bin\.
set(ZEV_ZIP ${PROJECT_BINARY_DIR}/zev-${PROJECT_VERSION}-win64.zip)
set(zev_zip_staging ${PROJECT_BINARY_DIR}/zip-staging)
set(zev_zip_files
  ${PROJECT_SOURCE_DIR}/shell-integration/windows/zev.cmd
  ${PROJECT_SOURCE_DIR}/shell-integration/windows/zev.ps1
  ${PROJECT_SOURCE_DIR}/README.md)
if(CMAKE_STRIP)
  set(zev_zip_program ${CMAKE_STRIP} -o ${zev_zip_staging}/bin/zev.exe $<TARGET_FILE:zev>)
else()
  set(zev_zip_program ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zev> ${zev_zip_staging}/bin/zev.exe)
endif()
# Staged afresh each time, so that nothing left from an earlier package goes
# into it; the zip is written under a temporary name and renamed, so a
# failed build leaves no partial zip under the package's name.
add_custom_command(OUTPUT ${ZEV_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zev_zip_staging}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zev_zip_staging}/bin
  COMMAND ${zev_zip_program}
  COMMAND ${CMAKE_COMMAND} -E copy ${zev_zip_files} ${zev_zip_staging}
  COMMAND ${CMAKE_COMMAND} -E chdir ${zev_zip_staging}
          ${CMAKE_COMMAND} -E tar cf ${ZEV_ZIP}.partial --format=zip
          zev.cmd zev.ps1 README.md bin/zev.exe
  COMMAND ${CMAKE_COMMAND} -E rename ${ZEV_ZIP}.partial ${ZEV_ZIP}
  DEPENDS zev ${zev_zip_files}
  COMMENT "Making ${ZEV_ZIP}"
  VERBATIM)
add_custom_target(zip ALL DEPENDS ${ZEV_ZIP})
