# Test helpers shared by every folder under tests/.
find_package(GTest REQUIRED)
include(GoogleTest)

set(REEL_FIXTURE_DIR ${CMAKE_BINARY_DIR}/fixtures)

# reel_add_gtest(<name> SOURCES ... LIBS ...)
# Builds one GoogleTest program and registers its cases with CTest. Tests run
# headless (offscreen Qt platform) with the build tree as working directory.
function(reel_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} reel_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  # Only one variable: discovery flattens lists. The support library sets the
  # same default itself, and the folders come from compile definitions.
  set(env "QT_QPA_PLATFORM=offscreen")
  # LABELS is passed only when set: an empty value would swallow the next property.
  if(T_LABELS)
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}" LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  endif()
endfunction()
