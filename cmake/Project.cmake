# Shared build rules: warnings, static Windows linking, tests, fuzzers, benchmarks and the dist folder.

set(QU_ROOT ${CMAKE_CURRENT_SOURCE_DIR})

if(WIN32)
  # Everything a user gets runs on a bare Windows: no libstdc++/libgcc/winpthread/zlib DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
  set(ZLIB_USE_STATIC_LIBS ON) # find_package(ZLIB) takes libz.a, not the DLL import library
  set(QU_DIST_DIR ${QU_ROOT}/dist/${QU_DIST_NAME})
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(QU_CAN_RUN_TESTS ON)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QU_ROOT}/tools/wine-run)
  else()
    set(QU_CAN_RUN_TESTS OFF) # this kernel runs no 32-bit code
  endif()
else()
  set(QU_CAN_RUN_TESTS ON)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(QU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Tests are built where they can run; fuzz and bench builds carry only their own targets.
if(QU_FUZZ OR QU_BENCH OR NOT QU_CAN_RUN_TESTS)
  set(QU_BUILD_TESTS OFF)
else()
  set(QU_BUILD_TESTS ON)
endif()

if(QU_BUILD_TESTS OR QU_FUZZ)
  enable_testing() # here, at the top, so CTest finds the tests of every folder
endif()

if(QU_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# qu_test(<name> SOURCES ... | SCRIPT <file.py> [ARGS ...]
#         [LIBS ...] [DEFINES ...] [DEPENDS targets...] [TIMEOUT s] [LABELS ...] [LOCKS ...] [NATIVE] [DESKTOP])
# The one way a test is registered. The name says what the test needs (see the README):
#   test_<folder>[_<topic>]    portable: built and run natively and under Windows (NATIVE: natively only,
#                              for tests that call Linux tools or programs)
#   wintest_<folder>[_<topic>] Windows only, inside the test process
#   winrun_<folder>[_<topic>]  Windows only, starts a built program of ours and drives it from outside
# SOURCES build a GoogleTest executable; SCRIPT runs a Python script instead (ARGS after it).
# DEFINES and DEPENDS (executables only): compile definitions, and targets built before the test.
# DESKTOP: the test shows windows, clicks, types or reads the focus; such tests run one at a time
# (CTest resource lock `display`). LOCKS: further resources the test must not share while it runs.
function(qu_test name)
  cmake_parse_arguments(T "DESKTOP;NATIVE" "TIMEOUT;SCRIPT" "SOURCES;LIBS;LABELS;DEFINES;DEPENDS;ARGS;LOCKS" ${ARGN})
  if(name MATCHES "^win(test|run)_")
    set(on_windows ON)
  elseif(name MATCHES "^test_")
    set(on_windows OFF)
  else()
    message(FATAL_ERROR "qu_test(${name}): a test is named test_, wintest_ or winrun_")
  endif()
  if(NOT QU_BUILD_TESTS OR (on_windows AND NOT WIN32) OR (T_NATIVE AND WIN32))
    return()
  endif()
  if(T_SCRIPT)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${T_SCRIPT} ${T_ARGS}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  else()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name} PRIVATE QU_SOURCE_DIR="${QU_ROOT}" QU_BINARY_DIR="${CMAKE_BINARY_DIR}"
                               ${T_DEFINES})
    if(WIN32)
      target_compile_definitions(${name} PRIVATE QU_DIST_DIR="${QU_DIST_DIR}")
    endif()
    if(T_DEPENDS)
      add_dependencies(${name} ${T_DEPENDS})
    endif()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  set(locks ${T_LOCKS})
  if(T_DESKTOP)
    list(APPEND locks display)
  endif()
  if(locks)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
endfunction()

# qu_fuzzer(<name> SOURCES ... [LIBS ...] [SECONDS n] [SEEDS files or dir/...]): a libFuzzer target, run
# briefly by CTest from a corpus that starts with the given seeds.
function(qu_fuzzer name)
  if(NOT QU_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "SECONDS" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  if(F_SEEDS)
    file(COPY ${F_SEEDS} DESTINATION ${corpus})
  endif()
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${F_SECONDS} -rss_limit_mb=1024 -timeout=10 ${corpus})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

# qu_fuzz_instrument(<target>): a portable library built into a fuzzer needs the fuzzer's coverage too.
function(qu_fuzz_instrument target)
  if(QU_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  endif()
endfunction()

# qu_deliver(<target> [NAME file] [IN_PLACE]): after each build, a stripped copy of a Windows binary in
# dist/<win32|win64>/; its symbols stay in <name>.debug beside the build output (the copy names it in a
# debug link). IN_PLACE strips the build output itself (a binary whose bytes are embedded elsewhere)
# and adds no link: the stripped bytes are the deliverable.
function(qu_deliver target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(D "IN_PLACE" "NAME" "" ${ARGN})
  if(NOT D_NAME)
    set(D_NAME $<TARGET_FILE_NAME:${target}>)
  endif()
  set(symbols $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.debug)
  if(D_IN_PLACE)
    set(strip COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:${target}>
              COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${QU_DIST_DIR}/${D_NAME})
  else()
    set(strip COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${symbols} $<TARGET_FILE:${target}>
                      ${QU_DIST_DIR}/${D_NAME})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QU_DIST_DIR}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${symbols}
    ${strip}
    VERBATIM)
endfunction()

# qu_bench(<name> SOURCES ... [LIBS ...]): a benchmark program, built only in the bench preset.
function(qu_bench name)
  if(NOT QU_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  target_compile_definitions(${name} PRIVATE QU_SOURCE_DIR="${QU_ROOT}")
endfunction()

# qu_part_library(<name> [DEPS libs...]): the library of one folder of the system.
# Sources by place: *.cpp portable, win/*.cpp Windows only, posix/*.cpp native only. The folder's
# CMakeLists.txt names everything else it builds (programs, tests, fuzzers) itself.
function(qu_part_library name)
  cmake_parse_arguments(P "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    file(GLOB side CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/*.cpp)
  else()
    file(GLOB side CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/posix/*.cpp)
  endif()
  add_library(${name} STATIC ${sources} ${side})
  target_include_directories(${name} PUBLIC ${QU_ROOT})
  if(P_DEPS)
    target_link_libraries(${name} PUBLIC ${P_DEPS})
  endif()
  qu_fuzz_instrument(${name})
endfunction()
