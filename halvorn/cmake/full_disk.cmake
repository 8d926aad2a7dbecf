# Halvorn.exe with a disk that takes no more: it clicks and types, so it has the display to itself.
if(WIN32)
  qu_test(test_halvorn_full_disk SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/winui_full_disk.cpp LIBS halvorn_core
          gui_driver TIMEOUT 120 DESKTOP)
  if(TARGET test_halvorn_full_disk)
    add_dependencies(test_halvorn_full_disk Halvorn)
    target_compile_definitions(test_halvorn_full_disk PRIVATE QU_HALVORN_EXE="$<TARGET_FILE:Halvorn>")
  endif()
endif()
