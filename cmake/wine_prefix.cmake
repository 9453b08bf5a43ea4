# The Wine prefix of a windows build (<build>/wineprefix), made at configure
# time so that tests running at once never race to make it. Its drive
# letters are Wine's own C: (the prefix's drive_c), two that map the
# project's trees (S: the source directory, T: the build directory) and two
# typed fixture folders (N: network, R: CD-ROM; see below). Wine's Z:
# (the host's /) is removed, so no test reaches, lists or walks the host
# outside them. The tests find the program and the trees through T: and S:
# (core/test_locations.h).
set(zev_wine_prefix ${CMAKE_BINARY_DIR}/wineprefix)
list(GET CMAKE_CROSSCOMPILING_EMULATOR -1 zev_wine)
if(NOT EXISTS ${zev_wine_prefix}/system.reg)
  message(STATUS "Making the Wine prefix ${zev_wine_prefix}")
  execute_process(
    COMMAND env WINEPREFIX=${zev_wine_prefix} WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
            ${zev_wine} wineboot -i
    RESULT_VARIABLE zev_wineboot OUTPUT_QUIET ERROR_QUIET)
  get_filename_component(zev_wine_dir ${zev_wine} DIRECTORY)
  find_program(ZEV_WINESERVER NAMES wineserver64 wineserver HINTS ${zev_wine_dir})
  if(ZEV_WINESERVER)
    execute_process(COMMAND env WINEPREFIX=${zev_wine_prefix} ${ZEV_WINESERVER} -w)
  endif()
  if(NOT EXISTS ${zev_wine_prefix}/system.reg)
    message(FATAL_ERROR "wineboot could not make ${zev_wine_prefix} (${zev_wineboot})")
  endif()
endif()
file(REMOVE ${zev_wine_prefix}/dosdevices/z:)
file(CREATE_LINK ${PROJECT_SOURCE_DIR} ${zev_wine_prefix}/dosdevices/s: SYMBOLIC)
file(CREATE_LINK ${PROJECT_BINARY_DIR} ${zev_wine_prefix}/dosdevices/t: SYMBOLIC)

# Two letters of the drive kinds a test cannot make with the API: N: a
# network drive and R: a CD-ROM drive, each a folder of the build tree typed
# in the registry key Wine's mount manager reads when the prefix starts
# (HKLM\Software\Wine\Drives). The key is written once, with the prefix's
# server stopped afterwards, so that the next start reads it.
set(zev_wine_drives ${PROJECT_BINARY_DIR}/wine_drives)
file(MAKE_DIRECTORY ${zev_wine_drives}/network/share ${zev_wine_drives}/cdrom/disc)
file(CREATE_LINK ${zev_wine_drives}/network ${zev_wine_prefix}/dosdevices/n: SYMBOLIC)
file(CREATE_LINK ${zev_wine_drives}/cdrom ${zev_wine_prefix}/dosdevices/r: SYMBOLIC)
file(READ ${zev_wine_prefix}/system.reg zev_wine_system_reg)
if(NOT zev_wine_system_reg MATCHES "\"n:\"=\"network\"" OR
   NOT zev_wine_system_reg MATCHES "\"r:\"=\"cdrom\"")
  message(STATUS "Typing the Wine prefix's drives N: (network) and R: (cdrom)")
  get_filename_component(zev_wine_dir ${zev_wine} DIRECTORY)
  find_program(ZEV_WINESERVER NAMES wineserver64 wineserver HINTS ${zev_wine_dir})
  foreach(zev_drive_type n:=network r:=cdrom)
    string(REPLACE "=" ";" zev_drive_type ${zev_drive_type})
    list(GET zev_drive_type 0 zev_letter)
    list(GET zev_drive_type 1 zev_type)
    execute_process(
      COMMAND env WINEPREFIX=${zev_wine_prefix} WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
              ${zev_wine} reg add "HKLM\\Software\\Wine\\Drives" /v ${zev_letter} /d ${zev_type} /f
      RESULT_VARIABLE zev_reg OUTPUT_QUIET ERROR_QUIET)
    if(NOT zev_reg EQUAL 0)
      message(FATAL_ERROR "Could not type the Wine prefix's drive ${zev_letter} (${zev_reg})")
    endif()
  endforeach()
  if(ZEV_WINESERVER)
    execute_process(COMMAND env WINEPREFIX=${zev_wine_prefix} ${ZEV_WINESERVER} -k)
    execute_process(COMMAND env WINEPREFIX=${zev_wine_prefix} ${ZEV_WINESERVER} -w)
  endif()
endif()

# The tests' locations as Wine names them.
set(ZEV_TEST_BINARY "T:/$<PATH:RELATIVE_PATH,$<TARGET_FILE:zev>,${PROJECT_BINARY_DIR}>")
set(ZEV_TEST_SOURCE_DIR "S:/")
set(ZEV_TEST_BUILD_DIR "T:/")
set(ZEV_WINE_SOURCE_DRIVE "S:")
