# The window program: main form and justified label (library halvorn_ui, Windows only) and
# Halvorn.exe on the window program skeleton.
if(WIN32)
  file(GLOB _halvorn_ui CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/win/*.cpp)
  add_library(halvorn_ui STATIC ${_halvorn_ui})
  target_link_libraries(halvorn_ui PUBLIC halvorn_core controls_app)
  target_include_directories(halvorn_ui PUBLIC ${QU_ROOT})

  qu_window_program(Halvorn ICON page COLOR 2E8B57 DESCRIPTION "Halvorn"
                    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app/Halvorn.cpp LIBS halvorn_ui)
  qu_deliver(Halvorn)
endif()
