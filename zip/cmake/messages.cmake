# Numbered messages, the zip exception, utilities and the archive probe:
# the built-in message table is packed at build time from messages/us.txt.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
get_filename_component(ZIP_DIR ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

set(ZIP_MSG_GEN ${QU_ROOT}/tools/pack_messages.py)
set(ZIP_MSG_OUT ${CMAKE_CURRENT_BINARY_DIR}/messages)
file(MAKE_DIRECTORY ${ZIP_MSG_OUT})

add_custom_command(
  OUTPUT ${ZIP_MSG_OUT}/ZMDefMsgs.cpp ${ZIP_MSG_OUT}/us.res ${ZIP_MSG_OUT}/us.pkt
  COMMAND Python3::Interpreter ${ZIP_MSG_GEN} ${ZIP_DIR}/messages/us.txt
          --cpp ${ZIP_MSG_OUT}/ZMDefMsgs.cpp --res ${ZIP_MSG_OUT}/us.res --packed ${ZIP_MSG_OUT}/us.pkt
  DEPENDS ${ZIP_MSG_GEN} ${ZIP_DIR}/messages/us.txt
  COMMENT "Packing the built-in message table"
  VERBATIM)
target_sources(zip PRIVATE ${ZIP_MSG_OUT}/ZMDefMsgs.cpp)

# Two small language tables for the language selection tests (packed back to back as a
# program's language resource would hold them).
set(ZIP_MSG_TEST_LANGS ${ZIP_DIR}/tests/data/de.txt ${ZIP_DIR}/tests/data/fr.txt)
add_custom_command(
  OUTPUT ${ZIP_MSG_OUT}/languages.bin
  COMMAND Python3::Interpreter ${ZIP_MSG_GEN} ${ZIP_MSG_TEST_LANGS} --packed ${ZIP_MSG_OUT}/languages.bin
  DEPENDS ${ZIP_MSG_GEN} ${ZIP_MSG_TEST_LANGS}
  VERBATIM)
add_custom_target(zip_msg_test_data DEPENDS ${ZIP_MSG_OUT}/languages.bin ${ZIP_MSG_OUT}/us.res ${ZIP_MSG_OUT}/us.pkt)

qu_test(test_zip_messages
  SOURCES ${ZIP_DIR}/tests/test_messages.cpp ${ZIP_DIR}/tests/test_lz77.cpp ${ZIP_DIR}/tests/test_xcpt.cpp
  LIBS zip)
qu_test(test_zip_utils
  SOURCES ${ZIP_DIR}/tests/test_utils.cpp ${ZIP_DIR}/tests/test_probe.cpp
  LIBS zip)
if(TARGET test_zip_messages)
  add_dependencies(test_zip_messages zip_msg_test_data)
  target_compile_definitions(test_zip_messages PRIVATE ZIP_MSG_DATA="${ZIP_MSG_OUT}")
  target_compile_definitions(test_zip_utils PRIVATE ZIP_MSG_DATA="${ZIP_MSG_OUT}")
endif()

if(WIN32)
  # A test program that carries a language resource of its own.
  configure_file(${ZIP_DIR}/tests/wintest_languages.rc.in ${ZIP_MSG_OUT}/wintest_languages.rc @ONLY)
  set_source_files_properties(${ZIP_MSG_OUT}/wintest_languages.rc PROPERTIES OBJECT_DEPENDS ${ZIP_MSG_OUT}/languages.bin)
  qu_test(wintest_zip_messages
    SOURCES ${ZIP_DIR}/tests/wintest_messages.cpp ${ZIP_DIR}/tests/wintest_utils.cpp ${ZIP_MSG_OUT}/wintest_languages.rc
    LIBS zip)
  if(TARGET wintest_zip_messages)
    add_dependencies(wintest_zip_messages zip_msg_test_data)
  endif()
endif()

qu_fuzzer(fuzz_lz77 SOURCES ${ZIP_DIR}/fuzz/fuzz_lz77.cpp LIBS zip SECONDS 20)
if(QU_FUZZ)
  # Seeds: two packed tables for the expander.
  file(COPY ${ZIP_DIR}/fuzz/seeds_lz77/ DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/fuzz_lz77-corpus)
endif()
