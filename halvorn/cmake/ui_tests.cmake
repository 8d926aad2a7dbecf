# Halvorn.exe driven from the outside (Windows only; after tests.cmake, which makes test_halvorn).
if(WIN32)
  qu_test(test_halvorn_program SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/winui_program.cpp LIBS halvorn_core gui_driver TIMEOUT 240 DESKTOP)
  if(TARGET test_halvorn_program)
    add_dependencies(test_halvorn_program Halvorn)
    target_compile_definitions(test_halvorn_program PRIVATE QU_HALVORN_EXE="$<TARGET_FILE:Halvorn>")
  endif()
endif()

# The main form and the justified label inside the test process (Windows only).
if(WIN32)
  qu_test(test_halvorn_form SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/winform_main.cpp LIBS halvorn_ui TIMEOUT 120)
endif()
