# The Windows host beside the Linux build: cross-built with mingw-w64 as a sub-build and tested
# under Wine in the same CTest run. Only when both are installed (scripts/test.sh installs them);
# otherwise its tests are left out.
option(VELMORA_WINDOWS_HOST "Cross-build the Windows host and test it under Wine" ON)
find_program(VELMORA_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(VELMORA_WINDRES x86_64-w64-mingw32-windres)
find_program(VELMORA_WINE wine)
if(NOT VELMORA_WINDOWS_HOST)
  return()
endif()
if(NOT VELMORA_MINGW_CXX OR NOT VELMORA_WINDRES OR NOT VELMORA_WINE)
  message(STATUS "Windows host: mingw-w64 or Wine missing, its tests are left out")
  return()
endif()

set(_win_dir ${CMAKE_BINARY_DIR}/windows)

# The icon is the program's own drawing, made by the Linux side.
add_executable(make_app_icon ${CMAKE_SOURCE_DIR}/host/win32/make_app_icon.cpp)
target_link_libraries(make_app_icon PRIVATE velmora_ui)
set(_icon ${_win_dir}/velmora.ico)
add_custom_command(OUTPUT ${_icon}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:make_app_icon> ${_icon}
  DEPENDS make_app_icon
  COMMENT "Drawing the Windows application icon")
add_custom_target(velmora_app_icon DEPENDS ${_icon})

include(ExternalProject)
ExternalProject_Add(windows_host
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/host/win32
  BINARY_DIR ${_win_dir}/build
  STAMP_DIR ${_win_dir}/stamp
  TMP_DIR ${_win_dir}/tmp
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/host/win32/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DVELMORA_APP_ICON=${_icon}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 2
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS velmora_app_icon)

# One Wine prefix for the whole test run, made before and stopped after the Windows tests.
set(_wine ${CMAKE_SOURCE_DIR}/scripts/wine-env.sh)
add_test(NAME windows_host_wine_start COMMAND bash ${_wine} start ${_win_dir}/wine)
add_test(NAME windows_host_tests
  COMMAND bash ${_wine} run ${_win_dir}/wine ${_win_dir}/build/bin/host_win_tests.exe)
add_test(NAME windows_host_wine_stop COMMAND bash ${_wine} stop ${_win_dir}/wine)
set_tests_properties(windows_host_wine_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(windows_host_tests PROPERTIES FIXTURES_REQUIRED wine)
set_tests_properties(windows_host_wine_stop PROPERTIES FIXTURES_CLEANUP wine)
