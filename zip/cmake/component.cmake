# The zip component: worker core, worker, listing, add, facade; its tests and the fuzzer of its file readers.
if(WIN32 AND TARGET zip)
  target_link_libraries(zip PUBLIC mpr)
endif()

# Archives for the listing tests, made by the outside tools at build time.
set(ZM_LISTING_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/listing-fixtures)
add_custom_command(OUTPUT ${ZM_LISTING_FIXTURES}/oem.zip
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/make_listing_fixtures.py ${ZM_LISTING_FIXTURES}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/make_listing_fixtures.py VERBATIM)
add_custom_target(zip_listing_fixtures DEPENDS ${ZM_LISTING_FIXTURES}/oem.zip)

if(QU_BUILD_TESTS)
  qu_test(test_zip_listing SOURCES tests/test_listing.cpp LIBS zip)
  target_compile_definitions(test_zip_listing PRIVATE LISTING_FIXTURES="${ZM_LISTING_FIXTURES}")
  add_dependencies(test_zip_listing zip_listing_fixtures)
  qu_test(test_zip_component SOURCES tests/test_zip_component.cpp LIBS zip)
endif()

qu_fuzzer(fuzz_archive_file SOURCES fuzz/fuzz_archive_file.cpp LIBS zip SECONDS 20)
if(QU_FUZZ)
  # Seeds: a commented archive and a self-extractor.
  file(COPY ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds_archive_file/ DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/fuzz_archive_file-corpus)
endif()

