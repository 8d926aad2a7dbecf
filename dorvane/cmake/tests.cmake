# Tests of the field rules and the message table (both sides).
qu_test(test_dorvane SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_fieldrules.cpp LIBS dorvane_core)
