# The Win32 backend of the link library: SetupAPI enumeration and file I/O on device paths.
# DllMain takes effect in HxLinkKit.dll only; programs linking the static library never call it.
hx_link_objects(hxlink_win32_objects ${CMAKE_CURRENT_LIST_DIR}/backend.cpp
                ${CMAKE_CURRENT_LIST_DIR}/io_bound.cpp ${CMAKE_CURRENT_LIST_DIR}/dllmain.cpp)
set(HX_LINK_PLATFORM_OBJECTS hxlink_win32_objects)
set(HX_LINK_PLATFORM_LIBS setupapi)
