# GoogleTest is compiled from Debian's sources in every build, so the Windows builds get
# their own copy built with the same cross compiler.
set(CC_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${CC_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# cc_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [PROPERTIES ...])
# One GoogleTest program; natively its cases are listed at test time.
function(cc_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/clock_guard.cpp)
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
  # GCC 12 at -O3 (the Release shipping build) takes libstdc++'s own string concatenation
  # for overlapping copies (its bug 105651); fixed in GCC 13.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE -Wno-restrict)
  endif()
  set(props "")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_PROPERTIES)
    list(APPEND props ${T_PROPERTIES})
  endif()
  # No test may ever set the machine's clock: the clock setter only records under this mode.
  if(CMAKE_CROSSCOMPILING)
    # Under Wine every process start costs about a second, so each program runs once as one
    # test (its failing cases are printed); natively every case is a test of its own.
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CC_BIN_DIR})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900 ENVIRONMENT "CC_CLOCK_MODE=record" ${props})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${CC_BIN_DIR}
      PROPERTIES TIMEOUT 300 ENVIRONMENT "CC_CLOCK_MODE=record" ${props})
  endif()
endfunction()
