# The POSIX stand-in backend of HxLinkKit (included by link/CMakeLists.txt on non-Windows builds).
hx_link_objects(hxlink_posix_objects
    ${CMAKE_CURRENT_LIST_DIR}/backend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/enumeration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/overlapped.cpp
    ${CMAKE_CURRENT_LIST_DIR}/socket.cpp)
# The stand-in's names and socket rules, shared with the simulator's device server.
hx_link_objects(hxlink_standin ${CMAKE_CURRENT_LIST_DIR}/standin.cpp)
set(HX_LINK_PLATFORM_OBJECTS hxlink_posix_objects hxlink_standin)
set(HX_LINK_PLATFORM_LIBS Threads::Threads)

# The backend on its own, for the tests that drive it without the core.
add_library(hxlink_posix_backend STATIC $<TARGET_OBJECTS:hxlink_posix_objects>
                                        $<TARGET_OBJECTS:hxlink_standin>)
target_link_libraries(hxlink_posix_backend PUBLIC hxlink_internals Threads::Threads)

# The stand-in's names and socket rules (standin.h), for the simulator's device server and the
# station's port names.
add_library(hxlink_standin_rules INTERFACE)
hx_expose(hxlink_standin_rules INTERFACE link/os/posix/standin.h link/os/backend.h)
target_link_libraries(hxlink_standin_rules INTERFACE hxlink_common)
