# HxLinkKit::HxLinkKit, the KP/KN-63 USB link library of this kit. Point CMAKE_PREFIX_PATH (or
# HxLinkKit_DIR) at the kit's folder and call find_package(HxLinkKit).
get_filename_component(_hxlinkkit_root "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET HxLinkKit::HxLinkKit)
  add_library(HxLinkKit::HxLinkKit SHARED IMPORTED)
  set_target_properties(HxLinkKit::HxLinkKit PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES "${_hxlinkkit_root}/include")
  if(WIN32)
    # MinGW links its own import library; Visual C++ and clang-cl the one in Microsoft's format.
    if(MINGW)
      set(_hxlinkkit_implib "${_hxlinkkit_root}/lib/libHxLinkKit.dll.a")
    else()
      set(_hxlinkkit_implib "${_hxlinkkit_root}/lib/HxLinkKit.lib")
    endif()
    set_target_properties(HxLinkKit::HxLinkKit PROPERTIES
                          IMPORTED_LOCATION "${_hxlinkkit_root}/bin/HxLinkKit.dll"
                          IMPORTED_IMPLIB "${_hxlinkkit_implib}")
    unset(_hxlinkkit_implib)
  else()
    set_target_properties(HxLinkKit::HxLinkKit PROPERTIES
                          IMPORTED_LOCATION "${_hxlinkkit_root}/lib/libHxLinkKit.so"
                          IMPORTED_SONAME "libHxLinkKit.so")
  endif()
endif()
unset(_hxlinkkit_root)
