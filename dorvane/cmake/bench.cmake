# The packing job from the command line, for the benchmark under Wine (bench/run.sh), with the engine
# beside it.
if(WIN32)
  add_executable(dorvane_pack_bench ${CMAKE_CURRENT_SOURCE_DIR}/bench/pack_bench.cpp)
  target_link_options(dorvane_pack_bench PRIVATE -municode)
  target_link_libraries(dorvane_pack_bench PRIVATE dorvane_ui)
  qu_embed_sfx_stub(dorvane_pack_bench)
  add_dependencies(dorvane_pack_bench DelZip179)
  add_custom_command(TARGET dorvane_pack_bench POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:DelZip179> $<TARGET_FILE_DIR:dorvane_pack_bench>/DelZip179.dll
    VERBATIM)
endif()
