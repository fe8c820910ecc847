# What a release hands out: `cmake --install` and CPack. Windows: a ZIP for users (the program and
# its library), one for support staff (viewer and simulator) and a developer kit of the library;
# each component's read-me has its own name, so one install of all three loses none. Linux: one
# tar.gz laid out as bin/, lib/, include/ and share/. Binaries are stripped; SHA256SUMS lists the
# kits beside them.
set(HX_KIT_TEXT ${PROJECT_SOURCE_DIR}/packaging)
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

# hx_kit_text(SOURCE DEST COMPONENT [NAME] [CRLF]): a text file of packaging/ into a kit, @VAR@s
# filled in; CRLF gives it Windows line ends.
function(hx_kit_text source dest component)
  cmake_parse_arguments(PARSE_ARGV 3 arg "CRLF" "NAME" "")
  get_filename_component(name ${source} NAME)
  if(arg_NAME)
    set(name ${arg_NAME})
  endif()
  # Filled in by hand: configure_file would leave the line ends of the values as they are.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${HX_KIT_TEXT}/${source})
  file(READ ${HX_KIT_TEXT}/${source} text)
  string(CONFIGURE "${text}" text @ONLY)
  string(REPLACE "\r\n" "\n" text "${text}")
  if(arg_CRLF)
    string(REPLACE "\n" "\r\n" text "${text}")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/kit-text/${component}/${name} "${text}")
  install(FILES ${CMAKE_BINARY_DIR}/kit-text/${component}/${name} DESTINATION ${dest}
          COMPONENT ${component})
endfunction()

# The library's header, CMake package and sample caller: lib/cmake/HxLinkKit gives
# find_package(HxLinkKit) the target HxLinkKit::HxLinkKit, exported from the install rule of the
# library that names the export set HxLinkKitTargets.
function(hx_kit_devkit_files component sample_dest)
  install(FILES ${PROJECT_SOURCE_DIR}/link/HxLinkKit.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT ${component})
  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/HxLinkKit)
  install(EXPORT HxLinkKitTargets NAMESPACE HxLinkKit:: DESTINATION ${package_dir}
          COMPONENT ${component})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/kit-text/HxLinkKitConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${HX_KIT_TEXT}/cmake/HxLinkKitConfig.cmake
                ${CMAKE_BINARY_DIR}/kit-text/HxLinkKitConfigVersion.cmake
          DESTINATION ${package_dir} COMPONENT ${component})
  install(FILES ${HX_KIT_TEXT}/sample/CMakeLists.txt ${HX_KIT_TEXT}/sample/hxlink_sample.c
          DESTINATION ${sample_dest} COMPONENT ${component})
endfunction()

if(NOT TARGET KPKN63Update OR NOT TARGET HxLinkKit OR NOT TARGET TraceScope
   OR NOT TARGET kplogger-sim OR NOT TARGET KPKN63Station)
  return()
endif()
# The calls, codes and frames of the library, one text for both kits' read-mes.
file(READ ${HX_KIT_TEXT}/devkit/calls.txt HX_LINK_CALLS)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${HX_KIT_TEXT}/devkit/calls.txt)

if(WIN32)
  # Version resources of every Windows binary, from one template.
  hx_version_resource(KPKN63Update KPKN63Update.exe "KP/KN-63 Update" VFT_APP)
  hx_version_resource(HxLinkKit HxLinkKit.dll "KP/KN-63 USB link library" VFT_DLL)
  hx_version_resource(TraceScope TraceScope.exe "KP/KN-63 trace viewer" VFT_APP)
  hx_version_resource(kplogger-sim kplogger-sim.exe "KP/KN-63 logger simulator" VFT_APP)
  hx_version_resource(KPKN63Station KPKN63Station.exe "KP/KN-63 update station" VFT_APP)

  # Each kit serves one architecture; its read-me names the systems it runs on.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(hx_arch win64)
    set(HX_USER_SYSTEMS "Windows 7 以降の64ビット版（32ビット版には win32 のキットをお使いください）")
  else()
    set(hx_arch win32)
    set(HX_USER_SYSTEMS "Windows 7 以降（32ビット版・64ビット版）")
  endif()
  install(TARGETS KPKN63Update KPKN63Station HxLinkKit RUNTIME DESTINATION . COMPONENT user)
  hx_kit_text(win-user/Readme.txt . user CRLF)

  install(TARGETS TraceScope kplogger-sim RUNTIME DESTINATION . COMPONENT support)
  hx_kit_text(win-support/Readme.txt . support NAME Readme-support.txt CRLF)

  install(TARGETS HxLinkKit EXPORT HxLinkKitTargets
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT devkit
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devkit)
  install(FILES ${HX_MSVC_IMPLIB} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devkit)
  hx_kit_devkit_files(devkit sample)
  hx_kit_text(devkit/Readme.txt . devkit NAME Readme-devkit.txt CRLF)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL user support devkit)
  set(CPACK_ARCHIVE_USER_FILE_NAME KPKN63Update-${PROJECT_VERSION}-${hx_arch})
  set(CPACK_ARCHIVE_SUPPORT_FILE_NAME KPKN63Update-support-${PROJECT_VERSION}-${hx_arch})
  set(CPACK_ARCHIVE_DEVKIT_FILE_NAME HxLinkKit-devkit-${PROJECT_VERSION}-${hx_arch})
else()
  install(TARGETS KPKN63Update KPKN63Station TraceScope kplogger-sim RUNTIME DESTINATION bin
          COMPONENT linux)
  install(TARGETS HxLinkKit EXPORT HxLinkKitTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT linux)
  hx_kit_devkit_files(linux share/KPKN63Update/sample)
  hx_kit_text(UpDateMng.txt share/KPKN63Update linux)
  hx_kit_text(linux/Readme.txt share/doc/KPKN63Update linux)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME KPKN63Update-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CPACK_PACKAGE_NAME KPKN63Update)
set(CPACK_PACKAGE_VENDOR "ORVANT Corporation")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/kits)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/HxKitSums.cmake)
# The post-pass repacks the archives reproducibly (packaging/repack-kits.py).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(CPACK_HX_PYTHON ${Python3_EXECUTABLE})
set(CPACK_HX_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/HxKitEpoch.cmake)
include(CPack)

# The kits are made once per test run; the kit tests unpack and run them.
if(HX_BUILD_TESTS AND NOT HX_FUZZ AND NOT HX_SANITIZE)
  add_test(NAME kits.pack
           COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}
                   ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
  set_tests_properties(kits.pack PROPERTIES FIXTURES_SETUP hx-kits TIMEOUT 300 LABELS "${HX_E2E_LABELS}")
endif()
