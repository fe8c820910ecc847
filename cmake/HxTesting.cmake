# GoogleTest: the installed package natively, Debian's shipped sources when cross-building.
if(CMAKE_CROSSCOMPILING)
  set(HX_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${HX_GTEST_SRC} ${CMAKE_BINARY_DIR}/_gtest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Labels: unit (GoogleTest cases: seconds in all, so `ctest -L unit` is the fast loop), e2e (real
# processes: simulators, the programs, kits), fuzz; and wine on a Windows build's checks of whole
# programs under wine. The cases get one label: gtest_discover_tests flattens a list of them.
set(HX_UNIT_LABELS unit)
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(HX_E2E_LABELS e2e wine)
else()
  set(HX_E2E_LABELS e2e)
endif()

# wine64 alone cannot run 32-bit programs: a 32-bit Windows build compiles its tests, and CTest
# lists one test that says why none of them runs. Testing stays off, so no other test is listed.
if(CMAKE_CROSSCOMPILING AND WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(HX_TESTS_RUN OFF)
  file(WRITE ${CMAKE_BINARY_DIR}/CTestTestfile.cmake
       "add_test(windows-i686.32-bit_tests_do_not_run_here sh -c \"echo '32-bit Windows tests do not run here: "
       "wine64 cannot run 32-bit programs; the tests are built, not run'; exit 77\")\n"
       "set_tests_properties(windows-i686.32-bit_tests_do_not_run_here PROPERTIES SKIP_RETURN_CODE 77)\n")
else()
  set(HX_TESTS_RUN ON)
  enable_testing()
endif()

# A cross build lists a test program's cases when it is built (under wine, without a display), so
# that listing the tests (`ctest -N`) starts nothing; a native build lists them before they run.
# The first listing also makes the wine prefix, which takes minutes on a loaded machine.
if(CMAKE_CROSSCOMPILING)
  set(HX_GTEST_DISCOVERY POST_BUILD)
  set(HX_GTEST_LIST_TIMEOUT 600)
else()
  set(HX_GTEST_DISCOVERY PRE_TEST)
  set(HX_GTEST_LIST_TIMEOUT 60)
endif()

# hx_discover_gtests(target UNIT|E2E [PROPERTIES ...]): the target's cases as CTest tests with the
# labels of that kind and the given test properties.
function(hx_discover_gtests target kind)
  cmake_parse_arguments(A "" "" "PROPERTIES" ${ARGN})
  if(HX_TESTS_RUN)
    # One label: a list here would be flattened into the properties and shift every later one.
    list(GET HX_${kind}_LABELS 0 label)
    gtest_discover_tests(${target} DISCOVERY_MODE ${HX_GTEST_DISCOVERY}
                         DISCOVERY_TIMEOUT ${HX_GTEST_LIST_TIMEOUT}
                         NO_PRETTY_TYPES NO_PRETTY_VALUES
                         PROPERTIES TIMEOUT 300 LABELS ${label} ${A_PROPERTIES})
  endif()
endfunction()

# hx_test_options(TARGET...): a test or benchmark target, built like ours, that sees the whole tree.
function(hx_test_options)
  hx_target_options(${ARGN})
  foreach(target ${ARGN})
    target_link_libraries(${target} PRIVATE hx_whole_tree)
  endforeach()
endfunction()

# hx_add_gtest(name SOURCES ... LIBS ... [PROPERTIES ...]): one test executable and its cases.
function(hx_add_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  hx_test_options(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest_main GTest::gmock)
  hx_discover_gtests(${name} UNIT PROPERTIES ${A_PROPERTIES})
endfunction()
