# Cross build for 64-bit Windows.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HX_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
# Programs of this build run under wine64, in a prefix kept in the build tree (see wine-run.sh;
# `cmake/wine-run.sh --stop <build dir>` ends its wineserver and display after a test run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --build ${CMAKE_BINARY_DIR})
