# Cross build for Windows (x86_64) with Debian's mingw-w64, posix thread model (std::thread, GoogleTest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${HX_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${HX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# No extra runtime DLLs beside the programs: only system DLLs are imported.
# No link time in the headers either: the same sources give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
# Programs of this build run under wine64, in a prefix kept in the build tree (see wine-run.sh;
# `cmake/wine-run.sh --stop <build dir>` ends its wineserver and display after a test run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --build ${CMAKE_BINARY_DIR})
