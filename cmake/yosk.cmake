# Building blocks for the tree: every area of the app is a static module that
# libapp.so takes whole; tests link only the modules they exercise.

# yosk_module(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
function(yosk_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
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
function(yosk_test_time_limit test seconds)
  math(EXPR limit "${seconds} * ${YOSK_TEST_TIME_SCALE}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${limit})
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "YOSK_TEST_TIME_SCALE=${YOSK_TEST_TIME_SCALE}")
endfunction()

# yosk_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [FIXTURES ...] [TIMEOUT s])
# One GoogleTest binary, one CTest entry. LABELS: integration, audio, ui.
function(yosk_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS;FIXTURES;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/app ${PROJECT_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name})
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
