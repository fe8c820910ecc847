# The POSIX mailslot client: its own file, beside the rest of the system layer.
target_sources(hxengine_system PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/mailslot_posix.cpp)
