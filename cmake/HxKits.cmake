# What a release hands out: `cmake --install` and CPack. Windows: a ZIP for users (the program and
# its library), one for support staff (viewer and simulator) and a developer kit of the library.
# Linux: one tar.gz with the program, its library, the viewer and the simulator. Every kit is
# flat (the program finds its library and files beside itself) and its binaries are stripped.
set(HX_KIT_TEXT ${PROJECT_SOURCE_DIR}/packaging)

# Read-mes are shipped with Windows line ends.
function(hx_kit_text source dest component)
  get_filename_component(name ${source} NAME)
  configure_file(${HX_KIT_TEXT}/${source} ${CMAKE_BINARY_DIR}/kit-text/${component}/${name} @ONLY
                 NEWLINE_STYLE WIN32)
  install(FILES ${CMAKE_BINARY_DIR}/kit-text/${component}/${name} DESTINATION ${dest}
          COMPONENT ${component})
endfunction()

if(WIN32)
  if(NOT TARGET KPKN63Update OR NOT TARGET HxLinkKit OR NOT TARGET TraceScope
     OR NOT TARGET kplogger-sim)
    return()
  endif()
  # Version resources of the library and the viewer (the program's is in its own script).
  target_sources(HxLinkKit PRIVATE ${PROJECT_SOURCE_DIR}/res/HxLinkKit.rc)
  target_sources(TraceScope PRIVATE ${PROJECT_SOURCE_DIR}/res/TraceScope.rc)

  install(TARGETS KPKN63Update HxLinkKit RUNTIME DESTINATION . COMPONENT user)
  hx_kit_text(win-user/Readme.txt . user)

  install(TARGETS TraceScope kplogger-sim RUNTIME DESTINATION . COMPONENT support)
  hx_kit_text(win-support/Readme.txt . support)

  install(TARGETS HxLinkKit RUNTIME DESTINATION bin COMPONENT devkit
                            ARCHIVE DESTINATION lib COMPONENT devkit)
  install(FILES ${PROJECT_SOURCE_DIR}/link/HxLinkKit.h DESTINATION include COMPONENT devkit)
  hx_kit_text(devkit/Readme.txt . devkit)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL user support devkit)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(hx_arch win64)
  else()
    set(hx_arch win32)
  endif()
  set(CPACK_ARCHIVE_USER_FILE_NAME KPKN63Update-${PROJECT_VERSION}-${hx_arch})
  set(CPACK_ARCHIVE_SUPPORT_FILE_NAME KPKN63Update-support-${PROJECT_VERSION}-${hx_arch})
  set(CPACK_ARCHIVE_DEVKIT_FILE_NAME HxLinkKit-devkit-${PROJECT_VERSION}-${hx_arch})
else()
  if(NOT TARGET KPKN63Update OR NOT TARGET HxLinkKit OR NOT TARGET TraceScope
     OR NOT TARGET kplogger-sim)
    return()
  endif()
  install(TARGETS KPKN63Update HxLinkKit TraceScope kplogger-sim
          RUNTIME DESTINATION . LIBRARY DESTINATION . COMPONENT linux)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME KPKN63Update-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CPACK_PACKAGE_NAME KPKN63Update)
set(CPACK_PACKAGE_VENDOR "ORVANT Corporation")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/kits)
include(CPack)

# The kits are made once per test run; the kit tests unpack and run them.
if(HX_BUILD_TESTS AND NOT HX_FUZZ AND NOT HX_SANITIZE)
  add_test(NAME kits.pack
           COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}
                   ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
  set_tests_properties(kits.pack PROPERTIES FIXTURES_SETUP hx-kits TIMEOUT 300 LABELS "${HX_E2E_LABELS}")
endif()
