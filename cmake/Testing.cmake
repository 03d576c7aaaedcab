# Test helpers: GoogleTest executables that run under Wine, each test case a
# test of its own, inside the fixtures that start Wine and the HTTP server.
find_package(GTest CONFIG REQUIRED)
include(GoogleTest)

set(LODESTAR_TEST_HTTP_DIR "${CMAKE_BINARY_DIR}/test-http")
set(LODESTAR_TEST_ENVIRONMENT
  "LODESTAR_WINEPREFIX=${LODESTAR_WINEPREFIX}"
  "LODESTAR_WINE_ARCH=${LODESTAR_WINE_ARCH}"
  "LODESTAR_TEST_HTTP_DIR=${LODESTAR_TEST_HTTP_DIR}"
  "LODESTAR_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "LODESTAR_BINARY_DIR=${CMAKE_BINARY_DIR}")

# lodestar_add_gtest(NAME SOURCES ... [LIBRARIES ...] [TIMEOUT s])
# Test programs share the run's Xvfb display (see tools/wine-env).
function(lodestar_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} test_support GTest::gmock GTest::gtest_main)
  gtest_add_tests(TARGET ${name} SOURCES ${ARG_SOURCES} TEST_LIST cases)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # A case's filter that selects nothing (a renamed test, a dropped
  # instantiation) ends with exit code 0: that it ran nothing fails it.
  set_tests_properties(${cases} PROPERTIES
    ENVIRONMENT "${LODESTAR_TEST_ENVIRONMENT}"
    FIXTURES_REQUIRED "wine;http"
    FAIL_REGULAR_EXPRESSION "\\] 0 tests from 0 test suites ran"
    TIMEOUT ${ARG_TIMEOUT})
endfunction()

# lodestar_add_script_test(NAME COMMAND ...): a test run on the build machine
# (a Python or shell script), with the same environment and fixtures.
function(lodestar_add_script_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # A Python unittest selection (test names, -k) that selects nothing ends
  # with exit code 0 too: that it ran nothing fails it.
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${LODESTAR_TEST_ENVIRONMENT}"
    FIXTURES_REQUIRED "wine;http"
    FAIL_REGULAR_EXPRESSION "Ran 0 tests in [0-9]"
    TIMEOUT ${ARG_TIMEOUT})
endfunction()

# lodestar_add_static_test(NAME COMMAND ...): a check of the build's files that
# runs nothing under Wine (imports, resources, the skin archive), so it runs
# on every machine, also where this build's programs cannot.
function(lodestar_add_static_test name)
  cmake_parse_arguments(ARG "" "" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${LODESTAR_TEST_ENVIRONMENT}"
    LABELS static
    TIMEOUT 300)
endfunction()
