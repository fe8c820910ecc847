# After CPack has made the kits (still in its own folder, before they are copied to the output
# folder): each archive rewritten so that the same files give the same bytes, every time in it the
# commit's (SOURCE_DATE_EPOCH, which HxKitEpoch.cmake has set), then
# SHA256SUMS in the output folder, in the form `sha256sum -c` reads there.
execute_process(COMMAND ${CPACK_HX_PYTHON} -B ${CPACK_HX_SOURCE_DIR}/packaging/repack-kits.py
                        $ENV{SOURCE_DATE_EPOCH} ${CPACK_PACKAGE_FILES}
                RESULT_VARIABLE hx_failed)
if(hx_failed)
  message(FATAL_ERROR "The kits could not be repacked")
endif()
set(hx_sums "")
foreach(hx_kit IN LISTS CPACK_PACKAGE_FILES)
  file(SHA256 ${hx_kit} hx_hash)
  get_filename_component(hx_name ${hx_kit} NAME)
  string(APPEND hx_sums "${hx_hash}  ${hx_name}\n")
endforeach()
file(MAKE_DIRECTORY ${CPACK_OUTPUT_FILE_PREFIX})
file(WRITE ${CPACK_OUTPUT_FILE_PREFIX}/SHA256SUMS "${hx_sums}")
