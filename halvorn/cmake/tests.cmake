# Tests of the core: tests/test_*.cpp on both sides, tests/wintest_*.cpp under Windows only.
file(GLOB HALVORN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp)
if(WIN32)
  file(GLOB HALVORN_WIN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/wintest_*.cpp)
  list(APPEND HALVORN_TESTS ${HALVORN_WIN_TESTS})
endif()
qu_test(test_halvorn SOURCES ${HALVORN_TESTS} LIBS halvorn_core)

qu_fuzzer(fuzz_locator SOURCES fuzz/fuzz_locator.cpp LIBS halvorn_core SECONDS 20)

qu_bench(halvorn_bench SOURCES bench/bench_restore.cpp LIBS halvorn_core)
