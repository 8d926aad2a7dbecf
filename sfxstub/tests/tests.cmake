if(NOT WIN32)
  qt_test(test_sfxstub SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_sfxcore.cpp LIBS sfxcore TIMEOUT 120)
endif()
