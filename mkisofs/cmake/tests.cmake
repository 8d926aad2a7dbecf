# The portable core on both sides. Native tests: the POSIX program's images read back by isoinfo, xorriso, 7z and udfinfo, beside
# genisoimage. Under Windows builds: the Windows program run under Wine, its image checked natively.
qu_test(test_mkisofs_core SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_core.cpp LIBS mkisofs_core)

if(NOT WIN32)
  qu_test(test_mkisofs SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_mkisofs.cpp LIBS mkisofs_core TIMEOUT 300)
  if(TARGET test_mkisofs)
    add_dependencies(test_mkisofs mkisofs)
    target_compile_definitions(test_mkisofs PRIVATE QU_MKISOFS_EXE="$<TARGET_FILE:mkisofs>")
  endif()
endif()
if(WIN32 AND QU_BUILD_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME test_mkisofs_wine
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_wine_image.py
                   $<TARGET_FILE:mkisofs> ${QU_ROOT}/tools/wine-run ${CMAKE_CURRENT_BINARY_DIR}/wine-image)
  set_tests_properties(test_mkisofs_wine PROPERTIES TIMEOUT 300)
endif()
