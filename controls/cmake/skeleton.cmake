# The window program skeleton shared by Dorvane, Tessaly and Halvorn (library `controls_app`:
# app/*.cpp portable, app/win/*.cpp Windows only), its manifest, icons and resources through
# qu_window_program(), and the tests of the library's dialogs, image view, hint and gradient.
file(GLOB _app_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/*.cpp)
if(WIN32)
  file(GLOB _app_win CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/win/*.cpp)
  list(APPEND _app_sources ${_app_win})
endif()
add_library(controls_app STATIC ${_app_sources})
target_link_libraries(controls_app PUBLIC controls)
target_include_directories(controls_app PUBLIC ${QU_ROOT})
qu_fuzz_instrument(controls_app)

qu_test(test_skeleton_core SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_skeleton_core.cpp
        LIBS controls_app TIMEOUT 120)

if(WIN32)
  target_link_libraries(controls_app PUBLIC shell32 ole32 comdlg32 uuid)
endif()

# qu_window_program(<target> ICON <box|disc|page|window> COLOR <RRGGBB> [DESCRIPTION text]
#                   SOURCES ... [LIBS ...])
# A window program on the skeleton: its icon drawn at build time, the shared manifest (common
# controls 6, as invoker, Vista to 10, GDI scaling) and resources, linked with the skeleton.
set(QU_SKELETON_RES ${CMAKE_CURRENT_SOURCE_DIR}/app/res CACHE INTERNAL "")
function(qu_window_program target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(W "" "ICON;COLOR;DESCRIPTION" "SOURCES;LIBS" ${ARGN})
  if(NOT W_ICON)
    set(W_ICON window)
  endif()
  if(NOT W_COLOR)
    set(W_COLOR 2D6CB5)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_res)
  set(QU_PROGRAM_NAME ${target})
  set(QU_PROGRAM_DESCRIPTION "${W_DESCRIPTION}")
  set(QU_PROGRAM_ICON ${dir}/program.ico)
  set(QU_PROGRAM_MANIFEST ${dir}/program.manifest)
  configure_file(${QU_SKELETON_RES}/program.manifest.in ${QU_PROGRAM_MANIFEST} @ONLY)
  configure_file(${QU_SKELETON_RES}/program.rc.in ${dir}/program.rc @ONLY)
  add_custom_command(OUTPUT ${QU_PROGRAM_ICON}
    COMMAND python3 ${QU_SKELETON_RES}/make_icon.py ${QU_PROGRAM_ICON} ${W_ICON} ${W_COLOR}
    DEPENDS ${QU_SKELETON_RES}/make_icon.py VERBATIM)
  set_source_files_properties(${dir}/program.rc PROPERTIES OBJECT_DEPENDS "${QU_PROGRAM_ICON};${QU_PROGRAM_MANIFEST}")
  add_executable(${target} WIN32 ${W_SOURCES} ${dir}/program.rc ${QU_PROGRAM_ICON})
  target_link_libraries(${target} PRIVATE controls_app ${W_LIBS})
endfunction()

if(WIN32)
  qu_window_program(skeleton_demo ICON window COLOR 2D6CB5 DESCRIPTION "Skeleton demo"
                    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app/demo/demo_app.cpp)
  qu_test(test_skeleton_win SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_skeleton_win.cpp
          ${CMAKE_CURRENT_BINARY_DIR}/skeleton_demo_res/program.rc LIBS controls_app gui_driver TIMEOUT 240 DESKTOP)
  if(TARGET test_skeleton_win)
    add_dependencies(test_skeleton_win skeleton_demo)
    target_compile_definitions(test_skeleton_win PRIVATE QU_SKELETON_DEMO="$<TARGET_FILE:skeleton_demo>")
  endif()
endif()
