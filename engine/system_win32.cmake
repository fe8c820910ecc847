# The Win32 system layer: shell path functions, message boxes, a named mutex.
target_sources(hxengine_system PRIVATE system_win32.cpp logger_lock_win32.cpp)
target_link_libraries(hxengine_system PUBLIC shlwapi user32)
