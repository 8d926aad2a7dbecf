# Fuzzer of the ini file parser.
qu_fuzzer(fuzz_inifiles SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_inifiles.cpp LIBS rtl)
