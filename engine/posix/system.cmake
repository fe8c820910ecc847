# The POSIX system layer; the mailslot client has its own sender thread.
target_sources(hxengine_system PRIVATE posix/system.cpp posix/logger_lock.cpp posix/names.cpp
                                       posix/mailslot.cpp posix/crypto.cpp)
target_link_libraries(hxengine_system PUBLIC Threads::Threads PRIVATE hxlink_common)
# SHA-256 and the kit signature's check come from the platform's own well-kept library rather
# than code of our own.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(hxengine_system PRIVATE OpenSSL::Crypto)
