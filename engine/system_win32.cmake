# The Win32 system layer: shell path functions, message boxes, a named mutex, the writing hold.
target_sources(hxengine_system PRIVATE system_win32.cpp logger_lock_win32.cpp sha256_bcrypt.cpp
                                       writing_hold_win32.cpp)
target_link_libraries(hxengine_system PUBLIC shlwapi user32 winmm hxclock)
# SHA-256 comes from the system's own provider rather than code of our own.
target_link_libraries(hxengine_system PRIVATE bcrypt)
