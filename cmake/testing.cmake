# GoogleTest is compiled from Debian's sources in every build, so the Windows builds get
# their own copy built with the same cross compiler.
set(CC_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${CC_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# Natively every test finds the named objects (journal counter, mutexes) in a runtime folder of
# this build's own, so two builds' suites running at once on one machine (native beside asan,
# or two checkouts) never share a counter or a session key. Under Wine each prefix has its own.
set(CC_TEST_ENVIRONMENT ENVIRONMENT "CC_CLOCK_MODE=record")
if(NOT CMAKE_CROSSCOMPILING)
  set(CC_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/test-runtime)
  file(MAKE_DIRECTORY ${CC_TEST_RUNTIME_DIR})
  file(CHMOD ${CC_TEST_RUNTIME_DIR} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  # A property of its own: a list in one property does not survive test discovery.
  list(APPEND CC_TEST_ENVIRONMENT ENVIRONMENT_MODIFICATION "XDG_RUNTIME_DIR=set:${CC_TEST_RUNTIME_DIR}")
endif()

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
    set_tests_properties(${name} PROPERTIES TIMEOUT 900 ${CC_TEST_ENVIRONMENT} ${props})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${CC_BIN_DIR}
      PROPERTIES TIMEOUT 300 ${CC_TEST_ENVIRONMENT} ${props})
  endif()
endfunction()
