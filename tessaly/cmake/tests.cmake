# Tests of the core: tests/test_*.cpp on both sides, tests/wintest_*.cpp under Windows only (they
# run the runner on our console helper, tessaly_conhelper.exe).
file(GLOB TESSALY_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp)
if(WIN32)
  file(GLOB TESSALY_WIN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/wintest_*.cpp)
  list(APPEND TESSALY_TESTS ${TESSALY_WIN_TESTS})
  add_executable(tessaly_conhelper ${CMAKE_CURRENT_SOURCE_DIR}/tests/helpers/conhelper.cpp)
endif()
qu_test(test_tessaly SOURCES ${TESSALY_TESTS} LIBS tessaly_core TIMEOUT 120)
if(WIN32 AND TARGET test_tessaly)
  add_dependencies(test_tessaly tessaly_conhelper)
  target_compile_definitions(test_tessaly PRIVATE QU_CONHELPER="$<TARGET_FILE:tessaly_conhelper>")
endif()

# Tessaly.exe driven from the outside as a user does; copies of it run beside our mkisofs.exe or
# beside the helper standing in for it.
if(WIN32)
  qu_test(test_tessaly_program SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/winui_program.cpp
          LIBS gui_driver TIMEOUT 400 DESKTOP)
  if(TARGET test_tessaly_program)
    add_dependencies(test_tessaly_program Tessaly mkisofs tessaly_conhelper)
    target_compile_definitions(test_tessaly_program PRIVATE QU_TESSALY_EXE="$<TARGET_FILE:Tessaly>"
      QU_MKISOFS_EXE="$<TARGET_FILE:mkisofs>" QU_CONHELPER="$<TARGET_FILE:tessaly_conhelper>")
  endif()
endif()

# The worker thread inside the test process, on the helper standing in for mkisofs.
if(WIN32)
  qu_test(test_tessaly_thread SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/winthread_mkiso.cpp LIBS tessaly_ui TIMEOUT 120)
  if(TARGET test_tessaly_thread)
    add_dependencies(test_tessaly_thread tessaly_conhelper)
    target_compile_definitions(test_tessaly_thread PRIVATE QU_CONHELPER="$<TARGET_FILE:tessaly_conhelper>")
  endif()
endif()
