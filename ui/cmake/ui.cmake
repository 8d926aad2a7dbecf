# Windows libraries of the window framework, and its tests.
if(WIN32)
  target_link_libraries(ui PUBLIC comctl32 gdi32 user32 ole32 oleaut32 uuid)
  qu_test(test_ui SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_ui.cpp LIBS ui TIMEOUT 120 DESKTOP)
endif()
