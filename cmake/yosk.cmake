# Building blocks for the tree: every area of the app is a module that
# libapp.so takes whole; tests link only the modules they exercise.

# Unity builds: a module's or a test program's sources compile a few at a
# time as one unit, so the headers and templates they share (futures,
# streams, providers, gmock, Qt) are parsed and instantiated once per batch
# instead of once per file. A source that cannot share a unit is marked
# SKIP_UNITY_BUILD_INCLUSION beside its target.
set(YOSK_UNITY_BATCH 6 CACHE STRING "Sources per unit in unity builds")
include(${CMAKE_CURRENT_LIST_DIR}/unity_alone.cmake)
if(YOSK_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # In a unit, the included sources count as headers to GCC, which then warns
  # about every coroutine frame that holds a file-local type.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# Marks the listed sources of the calling folder that must compile alone.
function(yosk_unity_alone)
  foreach(source ${ARGN})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE full)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${full})
    if(relative IN_LIST YOSK_UNITY_ALONE)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# yosk_module(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
function(yosk_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} ${YOSK_MODULE_KIND} ${M_SOURCES})
  yosk_unity_alone(${M_SOURCES})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
    UNITY_BUILD ${YOSK_UNITY} UNITY_BUILD_BATCH_SIZE ${YOSK_UNITY_BATCH})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/app ${PROJECT_BINARY_DIR}/app)
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY YOSK_APP_MODULES ${name})
endfunction()

# How many times slower the sanitizer builds run real-time work: tests' time
# limits stretch by it, CTest's here and the process tests' scripts through
# YOSK_TEST_TIME_SCALE. The C++ tests' own limits take the same factors from
# testing/time_scale.h.
if(TSAN)
  set(YOSK_TEST_TIME_SCALE 5)
elseif(ASAN)
  set(YOSK_TEST_TIME_SCALE 2)
else()
  set(YOSK_TEST_TIME_SCALE 1)
endif()

# yosk_test_time_limit(<test> <seconds>): for a test added by hand, CTest's
# time-out stretched, and the factor for its script. Call after the test's
# ENVIRONMENT is set.
# The limit also ranks the test for CTest's scheduler: these are the suite's
# long runs (the program's process tests, the crash runs), and started first
# they no longer end the suite alone. Each runs the whole program (players,
# libmpv, Qt) beside a double or a sound server, more than one core's work
# under the sanitizers: counted as two of CTest's slots, so that a suite run
# with -j $(nproc) does not starve the players whose sound they check.
function(yosk_test_time_limit test seconds)
  math(EXPR limit "${seconds} * ${YOSK_TEST_TIME_SCALE}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${limit} PROCESSORS 2)
  yosk_test_starts_early(${test} ${seconds})
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "YOSK_TEST_TIME_SCALE=${YOSK_TEST_TIME_SCALE}")
endfunction()

# yosk_test_starts_early(<test> <seconds>): a test that runs for about that
# long starts among the first, the longest first, through the fixture
# yosk_long_runs (see the top level's CMakeLists.txt). Without it a long test
# that needs no fixture waited for every test that does.
function(yosk_test_starts_early test seconds)
  set_tests_properties(${test} PROPERTIES COST ${seconds})
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED yosk_long_runs)
endfunction()

# yosk_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [FIXTURES ...] [LAUNCHER cmd...] [TIMEOUT s])
# One GoogleTest binary, one CTest entry. LABELS: integration, audio, ui.
# LAUNCHER: a command the binary runs under (a service double of its own).
function(yosk_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS;FIXTURES;ENVIRONMENT;LAUNCHER" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  yosk_unity_alone(${T_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${YOSK_UNITY} UNITY_BUILD_BATCH_SIZE ${YOSK_UNITY_BATCH})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/app ${PROJECT_SOURCE_DIR})
  # A test program's own sources drive the code under test, which keeps its
  # level: optimising them was about half of their compile time.
  target_compile_options(${name} PRIVATE -O0)
  add_test(NAME ${name} COMMAND ${T_LAUNCHER} $<TARGET_FILE:${name}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${YOSK_TEST_TIME_SCALE}")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  if(T_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()
