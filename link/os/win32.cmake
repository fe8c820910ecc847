# The Win32 backend of the link library: SetupAPI enumeration and file I/O on device paths.
# DllMain takes effect in HxLinkKit.dll only; programs linking the static library never call it.
list(APPEND HX_LINK_PLATFORM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32_backend.cpp
     ${CMAKE_CURRENT_LIST_DIR}/win32_io_bound.cpp
     ${CMAKE_CURRENT_LIST_DIR}/win32_dllmain.cpp)
list(APPEND HX_LINK_PLATFORM_LIBS setupapi)
