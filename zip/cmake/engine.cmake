# The engine binding and call protocol: tests with a fake loader (both sides) and with the real DLL (Windows).
qt_test(test_engine_binding SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_engine_binding.cpp LIBS zip)
