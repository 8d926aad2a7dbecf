# Tests and fuzzers of the imaging library and its bitmap converters.
if(QU_FUZZ AND TARGET imaging)
  # Checksums would keep the fuzzer from ever reaching the decoders.
  target_compile_definitions(imaging PRIVATE FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
endif()
qu_test(test_imaging SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_imaging.cpp LIBS imaging TIMEOUT 120)
qu_test(test_converters SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_converters.cpp LIBS imaging TIMEOUT 120)
foreach(topic png gif ico)
  qu_fuzzer(fuzz_${topic} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_${topic}.cpp LIBS imaging SECONDS 20)
endforeach()
if(QU_FUZZ)
  # Start each fuzzer from a few small valid files of its kind.
  file(GLOB _png_seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/*.png)
  file(GLOB _gif_seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/*.gif)
  file(GLOB _ico_seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/*.ico)
  file(COPY ${_png_seeds} DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/fuzz_png-corpus)
  file(COPY ${_gif_seeds} DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/fuzz_gif-corpus)
  file(COPY ${_ico_seeds} ${_png_seeds} DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/fuzz_ico-corpus)
endif()
