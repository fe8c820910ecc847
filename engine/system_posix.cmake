# The POSIX mailslot client: its own file, beside the rest of the system layer, with its sender
# thread.
find_package(Threads REQUIRED)
target_sources(hxengine_system PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/mailslot_posix.cpp)
target_link_libraries(hxengine_system PUBLIC Threads::Threads)
