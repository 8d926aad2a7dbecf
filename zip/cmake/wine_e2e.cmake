# (after sfx.cmake, whose stub embedding it uses)
# End to end under Windows: our engine, our stub, the manifest program it starts.
if(WIN32 AND QU_BUILD_TESTS)
  foreach(v 178 300 301)
    add_library(fake_engine_${v} SHARED tests/fake_engine.cpp)
    target_compile_definitions(fake_engine_${v} PRIVATE FAKE_ENGINE_VERSION=${v})
    set_target_properties(fake_engine_${v} PROPERTIES PREFIX "" OUTPUT_NAME DelZip179
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake-engine-${v}
      ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake-engine-${v})
  endforeach()
  qu_test(test_zip_e2e SOURCES tests/wintest_zip_e2e.cpp tests/wintest_zip_dialog.cpp LIBS zip TIMEOUT 300 DESKTOP)
  qu_embed_sfx_stub(test_zip_e2e)
  add_dependencies(test_zip_e2e DelZip179 sfx_manifest fake_engine_178 fake_engine_300 fake_engine_301)
  target_compile_definitions(test_zip_e2e PRIVATE
    ENGINE_DIR="$<TARGET_FILE_DIR:DelZip179>"
    SFX_MANIFEST_EXE="$<TARGET_FILE:sfx_manifest>"
    FAKE_ENGINE_178="${CMAKE_CURRENT_BINARY_DIR}/fake-engine-178"
    FAKE_ENGINE_300="${CMAKE_CURRENT_BINARY_DIR}/fake-engine-300"
    FAKE_ENGINE_301="${CMAKE_CURRENT_BINARY_DIR}/fake-engine-301")
endif()
