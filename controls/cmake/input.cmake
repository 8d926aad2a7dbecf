# The controls under real mouse input; it clicks, so it has the display to itself.
if(WIN32)
  qu_test(test_input_win SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_input_win.cpp LIBS controls_app gui_driver
          TIMEOUT 120 DESKTOP)
endif()
