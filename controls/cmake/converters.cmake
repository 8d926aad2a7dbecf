# Tests of the bitmap converters (portable: built and run natively too).
if(NOT TARGET ui)
  # The window framework has no sources on this side; the portable converters still need its
  # dependency chain (imaging) to link.
  add_library(ui INTERFACE)
  target_link_libraries(ui INTERFACE imaging)
endif()
qt_test(test_converters SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_converters.cpp LIBS controls TIMEOUT 120)
