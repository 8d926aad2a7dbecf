# The engine binding and call protocol: tests with a fake loader (both sides) and with the real DLL (Windows).
qu_test(test_engine_binding SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_engine_binding.cpp LIBS zip)
if(WIN32 AND QU_BUILD_TESTS)
  qu_test(wintest_engine_dll SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/wintest_engine_dll.cpp LIBS zip)
  add_dependencies(wintest_engine_dll DelZip179 DelZip179_v178 DelZip179_v301 DelZip179_noabort)
endif()
qu_test(test_engine_protocol SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_engine_protocol.cpp LIBS zip)
