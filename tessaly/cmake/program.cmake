# The window program: main form and worker thread (library tessaly_ui, Windows only) and
# Tessaly.exe on the window program skeleton, delivered beside our mkisofs.exe.
if(WIN32)
  file(GLOB _tessaly_ui CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/win/*.cpp)
  add_library(tessaly_ui STATIC ${_tessaly_ui})
  target_link_libraries(tessaly_ui PUBLIC tessaly_core controls_app)
  target_include_directories(tessaly_ui PUBLIC ${QU_ROOT})

  qu_window_program(Tessaly ICON disc COLOR B5562D DESCRIPTION "Tessaly"
                    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app/Tessaly.cpp LIBS tessaly_ui)
  qu_deliver(Tessaly)
endif()

# The front-end's benchmark driver (bench/run.sh runs it under Wine beside mkisofs.exe).
if(WIN32)
  add_executable(tessaly_bench ${CMAKE_CURRENT_SOURCE_DIR}/bench/bench_frontend.cpp)
  target_link_libraries(tessaly_bench PRIVATE tessaly_core)
  target_link_options(tessaly_bench PRIVATE -municode)
endif()
