# Link needs of the Win32 system layer (shell path functions, message boxes, the string table),
# attached once the engine's directory has defined its targets.
cmake_language(DEFER CALL target_link_libraries hxengine_system PUBLIC hxstrings shlwapi user32)
