# Windows side of the control library: its pictures as resources of every program that links
# it, the system libraries it calls, its tests and the demo program.
if(WIN32)
  set(QU_CONTROLS_RES ${CMAKE_CURRENT_BINARY_DIR}/res)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/res/make_pngs.py)
  execute_process(COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/res/make_pngs.py ${QU_CONTROLS_RES}
                  RESULT_VARIABLE _png_result)
  if(NOT _png_result EQUAL 0)
    message(FATAL_ERROR "make_pngs.py failed")
  endif()
  # The script's hash in the resource script: new pictures recompile every program's resources.
  file(MD5 ${CMAKE_CURRENT_SOURCE_DIR}/res/make_pngs.py QU_CONTROLS_RES_HASH)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/res/controls.rc.in ${QU_CONTROLS_RES}/controls.rc @ONLY)
  target_sources(controls INTERFACE ${QU_CONTROLS_RES}/controls.rc)
  target_link_libraries(controls PUBLIC shlwapi)

  qu_test(test_controls SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_controls.cpp LIBS controls TIMEOUT 120 DESKTOP)
  add_executable(controls_demo WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.cpp)
  target_link_libraries(controls_demo PRIVATE controls)
endif()
