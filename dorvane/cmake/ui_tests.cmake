# Dorvane.exe driven from the outside with real input (Windows only), with a stand-in for the program
# that a self-extractor starts.
if(WIN32 AND QU_BUILD_TESTS)
  add_executable(dorvane_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/probe_main.cpp)
  target_link_options(dorvane_probe PRIVATE -municode)
  qu_test(test_dorvane_program SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/winui_program.cpp
          LIBS gui_driver dorvane_core TIMEOUT 900 DESKTOP)
  if(TARGET test_dorvane_program)
    add_dependencies(test_dorvane_program Dorvane dorvane_probe)
    target_compile_definitions(test_dorvane_program PRIVATE QU_DORVANE_EXE="$<TARGET_FILE:Dorvane>"
                               QU_DORVANE_PROBE="$<TARGET_FILE:dorvane_probe>")
  endif()
endif()

# The main form and the worker inside the test process, with the engine beside the test program and the
# stub in its resources, as Dorvane.exe has them.
if(WIN32 AND QU_BUILD_TESTS)
  qu_test(test_dorvane_form SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/winform_main.cpp LIBS dorvane_ui TIMEOUT 300 DESKTOP)
  if(TARGET test_dorvane_form)
    qu_embed_sfx_stub(test_dorvane_form)
    add_dependencies(test_dorvane_form DelZip179)
    add_custom_command(TARGET test_dorvane_form POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:DelZip179> $<TARGET_FILE_DIR:test_dorvane_form>/DelZip179.dll
      VERBATIM)
  endif()
endif()
