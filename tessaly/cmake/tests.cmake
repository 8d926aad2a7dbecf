# Tests of the core: tests/test_*.cpp on both sides, tests/wintest_*.cpp under Windows only (they
# run the runner on our console helper, tessaly_conhelper.exe).
file(GLOB TESSALY_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp)
if(WIN32)
  file(GLOB TESSALY_WIN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/wintest_*.cpp)
  list(APPEND TESSALY_TESTS ${TESSALY_WIN_TESTS})
  add_executable(tessaly_conhelper ${CMAKE_CURRENT_SOURCE_DIR}/tests/helpers/conhelper.cpp)
endif()
qt_test(test_tessaly SOURCES ${TESSALY_TESTS} LIBS tessaly_core TIMEOUT 120)
if(WIN32 AND TARGET test_tessaly)
  add_dependencies(test_tessaly tessaly_conhelper)
  target_compile_definitions(test_tessaly PRIVATE QT_CONHELPER="$<TARGET_FILE:tessaly_conhelper>")
endif()
