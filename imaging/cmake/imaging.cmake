# Tests and fuzzers of the imaging library.
if(QT_FUZZ AND TARGET imaging)
  # Checksums would keep the fuzzer from ever reaching the decoders.
  target_compile_definitions(imaging PRIVATE FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
endif()
qt_test(test_imaging SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_imaging.cpp LIBS imaging TIMEOUT 120)
foreach(topic png gif ico)
  qt_fuzzer(fuzz_${topic} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_${topic}.cpp LIBS imaging SECONDS 20)
endforeach()
