# The window program skeleton shared by Dorvane, Tessaly and Halvorn (library `controls_app`:
# app/*.cpp portable, app/win/*.cpp Windows only), its manifest, icons and resources through
# qt_window_program(), and the tests of the library's dialogs, image view, hint and gradient.
file(GLOB _app_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/*.cpp)
if(WIN32)
  file(GLOB _app_win CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/win/*.cpp)
  list(APPEND _app_sources ${_app_win})
endif()
add_library(controls_app STATIC ${_app_sources})
target_link_libraries(controls_app PUBLIC controls)
target_include_directories(controls_app PUBLIC ${QT_ROOT})
qt_fuzz_instrument(controls_app)

qt_test(test_skeleton_core SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_skeleton_core.cpp
        LIBS controls_app TIMEOUT 120)
