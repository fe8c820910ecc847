# After CPack has made the kits (still in its own folder, before they are copied to the output
# folder): SHA256SUMS in the output folder, in the form `sha256sum -c` reads there.
set(hx_sums "")
foreach(hx_kit IN LISTS CPACK_PACKAGE_FILES)
  file(SHA256 ${hx_kit} hx_hash)
  get_filename_component(hx_name ${hx_kit} NAME)
  string(APPEND hx_sums "${hx_hash}  ${hx_name}\n")
endforeach()
file(MAKE_DIRECTORY ${CPACK_OUTPUT_FILE_PREFIX})
file(WRITE ${CPACK_OUTPUT_FILE_PREFIX}/SHA256SUMS "${hx_sums}")
