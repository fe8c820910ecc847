# The POSIX stand-in backend of HxLinkKit (included by link/CMakeLists.txt on non-Windows builds).
hx_link_objects(hxlink_posix_objects
    ${CMAKE_CURRENT_LIST_DIR}/posix_backend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix_enumeration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix_errors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix_handles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix_overlapped.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix_socket.cpp)
# The stand-in's names and socket rules, shared with the simulator's device server.
hx_link_objects(hxlink_standin ${CMAKE_CURRENT_LIST_DIR}/posix_standin.cpp)
set(HX_LINK_PLATFORM_OBJECTS hxlink_posix_objects hxlink_standin)
set(HX_LINK_PLATFORM_LIBS Threads::Threads)

# The backend on its own, for the tests that drive it without the core.
add_library(hxlink_posix_backend STATIC $<TARGET_OBJECTS:hxlink_posix_objects>
                                        $<TARGET_OBJECTS:hxlink_standin>)
target_include_directories(hxlink_posix_backend PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(hxlink_posix_backend PUBLIC Threads::Threads)
