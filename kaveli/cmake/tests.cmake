# Kaveli's tests: portable logic on both sides; on Windows also the drive, settings and
# black-box dialog tests, all in one executable so that they never race for drive letters.
file(GLOB KAVELI_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp)
if(WIN32)
  file(GLOB KAVELI_WIN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/wintest_*.cpp)
  list(APPEND KAVELI_TESTS ${KAVELI_WIN_TESTS})
endif()
qt_test(test_kaveli SOURCES ${KAVELI_TESTS} LIBS kavelilib TIMEOUT 120)
if(TARGET test_kaveli AND WIN32)
  add_dependencies(test_kaveli Kaveli)
  target_compile_definitions(test_kaveli PRIVATE KAVELI_EXE="$<TARGET_FILE:Kaveli>")
endif()
