# Read by cpack before it installs and strips (CPACK_PROJECT_CONFIG_FILE): every time a kit carries
# is the commit's. SOURCE_DATE_EPOCH when set, else the time of the source tree's last commit; set
# for cpack's own steps too, so that strip writes it into the Windows headers it rewrites.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${CPACK_HX_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE hx_epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE hx_failed
                  ERROR_QUIET)
  if(hx_failed OR NOT hx_epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set and the commit's time cannot be read "
                        "(not a git checkout?): set SOURCE_DATE_EPOCH")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${hx_epoch})
endif()
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: $ENV{SOURCE_DATE_EPOCH}")
endif()
