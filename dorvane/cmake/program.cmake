# The window program: main form and worker thread (library dorvane_ui, Windows only) and Dorvane.exe on
# the window program skeleton, carrying the self-extractor stub as its resource, with the engine beside it.
if(WIN32)
  file(GLOB _dorvane_ui CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/win/*.cpp)
  add_library(dorvane_ui STATIC ${_dorvane_ui})
  target_link_libraries(dorvane_ui PUBLIC dorvane_core controls_app zip)
  target_include_directories(dorvane_ui PUBLIC ${QU_ROOT})

  qu_window_program(Dorvane ICON box COLOR B5651D DESCRIPTION "Dorvane"
                    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app/Dorvane.cpp LIBS dorvane_ui)
  qu_embed_sfx_stub(Dorvane)
  add_dependencies(Dorvane DelZip179)
  # The engine beside the program in the build tree too, where the tests start it.
  add_custom_command(TARGET Dorvane POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:DelZip179> $<TARGET_FILE_DIR:Dorvane>/DelZip179.dll
    VERBATIM)
  qu_deliver(Dorvane)
endif()
