# Native tests of the engine core, checked with unzip, 7z and Python's zipfile.
if(NOT WIN32)
  qu_test(test_engine SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_engine.cpp LIBS zipengine TIMEOUT 300)
endif()
