# Handles of the control library and the skeleton (the skeleton demo's icon as the program's).
if(WIN32)
  qu_test(test_handles_win SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_handles_win.cpp
          ${CMAKE_CURRENT_BINARY_DIR}/skeleton_demo_res/program.rc LIBS controls_app TIMEOUT 120)
  if(TARGET test_handles_win)
    add_dependencies(test_handles_win skeleton_demo)
  endif()
endif()
