qu_bench(dzpack SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench/dzpack.cpp LIBS zipengine)
