# The POSIX stand-in backend of HxLinkKit (included by link/CMakeLists.txt on non-Windows builds).
set(HX_POSIX_BACKEND_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/posix_backend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix_enumeration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix_errors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix_handles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix_overlapped.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix_socket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix_standin.cpp)
list(APPEND HX_LINK_PLATFORM_SOURCES ${HX_POSIX_BACKEND_SOURCES})

# The backend on its own, for the tests that drive it without the core.
if(NOT TARGET hxlink_posix_backend)
  add_library(hxlink_posix_backend STATIC ${HX_POSIX_BACKEND_SOURCES})
  target_include_directories(hxlink_posix_backend PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  find_package(Threads REQUIRED)
  target_link_libraries(hxlink_posix_backend PUBLIC Threads::Threads)
endif()
