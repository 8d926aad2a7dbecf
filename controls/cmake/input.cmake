# The controls under real mouse input; it clicks, so it has the display to itself.
if(WIN32)
  qt_test(test_input_win SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_input_win.cpp LIBS controls_app TIMEOUT 120)
  if(TEST test_input_win)
    set_tests_properties(test_input_win PROPERTIES RESOURCE_LOCK display)
  endif()
endif()
