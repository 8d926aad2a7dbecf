if(NOT WIN32)
  qu_test(test_sfxstub SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_sfxcore.cpp LIBS sfxcore TIMEOUT 120)
endif()
if(WIN32 AND QU_BUILD_TESTS)
  # The program that a test self-extractor runs: it writes what it finds in its folder.
  add_executable(sfx_manifest ${CMAKE_CURRENT_SOURCE_DIR}/tests/manifest_main.cpp)
  target_link_options(sfx_manifest PRIVATE -municode)
endif()
