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
# processes: simulators, the programs, kits), fuzz; and wine on every test of a Windows build.
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(HX_UNIT_LABELS unit wine)
  set(HX_E2E_LABELS e2e wine)
else()
  set(HX_UNIT_LABELS unit)
  set(HX_E2E_LABELS e2e)
endif()

# hx_add_gtest(name SOURCES ... LIBS ... [PROPERTIES ...]): one test executable, its cases
# discovered by CTest, each with the given test properties.
function(hx_add_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 LABELS "${HX_UNIT_LABELS}" ${A_PROPERTIES})
endfunction()
