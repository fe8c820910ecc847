# HxLinkKit::HxLinkKit, the KP/KN-63 USB link library of this kit. Point CMAKE_PREFIX_PATH (or
# HxLinkKit_DIR) at the kit's folder and call find_package(HxLinkKit).
include("${CMAKE_CURRENT_LIST_DIR}/HxLinkKitTargets.cmake")

# The exported target names MinGW's import library; Visual C++ and clang-cl link the one in
# Microsoft's format beside it, made from the same list of exports.
if(WIN32 AND NOT MINGW)
  get_filename_component(_hxlinkkit_root "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  get_target_property(_hxlinkkit_configs HxLinkKit::HxLinkKit IMPORTED_CONFIGURATIONS)
  foreach(_hxlinkkit_config IN LISTS _hxlinkkit_configs)
    set_property(TARGET HxLinkKit::HxLinkKit PROPERTY IMPORTED_IMPLIB_${_hxlinkkit_config}
                 "${_hxlinkkit_root}/lib/HxLinkKit.lib")
  endforeach()
  unset(_hxlinkkit_configs)
  unset(_hxlinkkit_config)
  unset(_hxlinkkit_root)
endif()
