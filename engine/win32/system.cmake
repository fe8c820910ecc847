# The Win32 system layer: shell path functions, the string table, a named mutex, the writing hold.
target_sources(hxengine_system PRIVATE win32/system.cpp win32/logger_lock.cpp win32/writing_hold.cpp
                                       win32/crypto.cpp)
target_link_libraries(hxengine_system PUBLIC shlwapi user32 winmm hxclock hxplatform)
# SHA-256 and the kit signature's check come from the system's own provider rather than code of
# our own.
target_link_libraries(hxengine_system PRIVATE bcrypt)
