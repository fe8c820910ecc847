# The POSIX system layer; the mailslot client has its own sender thread.
target_sources(hxengine_system PRIVATE system_posix.cpp logger_lock_posix.cpp posix_names.cpp
                                       mailslot_posix.cpp)
target_link_libraries(hxengine_system PUBLIC Threads::Threads PRIVATE hxlink_headers)
