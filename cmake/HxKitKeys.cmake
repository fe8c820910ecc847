# The maker's public keys built into the programs: HX_KIT_KEYS names a file of PEM PUBLIC KEY
# blocks (P-256), turned into a source at configure time; a file that holds anything else stops
# the configure. Empty: no key is built in and no kit signature is looked at.
#
# Also a script: cmake -DHX_KIT_KEYS=FILE -DOUTPUT=FILE.cpp -P cmake/HxKitKeys.cmake (what the
# tests use to see a key file refused).

# hx_kit_keys_source(KEYFILE OUTPUT): OUTPUT, the source defining hx::BuiltInKitKeys(), from the
# keys in KEYFILE (none when empty).
function(hx_kit_keys_source keyfile output)
  set(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/..)
  set(HX_KIT_KEY_POINTS "")
  set(HX_KIT_KEY_COUNT 0)
  if(NOT keyfile STREQUAL "")
    find_package(Python3 COMPONENTS Interpreter REQUIRED)
    execute_process(COMMAND ${Python3_EXECUTABLE} ${root}/packaging/kit-keys.py ${keyfile}
                    RESULT_VARIABLE failed OUTPUT_VARIABLE points ERROR_VARIABLE why)
    if(failed)
      message(FATAL_ERROR "HX_KIT_KEYS: not a file of P-256 public keys: ${why}")
    endif()
    string(REGEX MATCHALL "P256PublicKey" found "${points}")
    list(LENGTH found HX_KIT_KEY_COUNT)
    set(HX_KIT_KEY_POINTS "${points}")
  endif()
  configure_file(${root}/engine/kit_keys.cpp.in ${output} @ONLY)
endfunction()

# hx_kit_keys_library(NAME KEYFILE [OBJECT]): a library of just hx::BuiltInKitKeys(). The
# programs link the STATIC one made from HX_KIT_KEYS; a program that is to carry other keys takes
# an OBJECT one among its own objects, whose definition then keeps the archive's out of the link.
function(hx_kit_keys_library name keyfile)
  set(kind STATIC)
  if(ARGN STREQUAL "OBJECT")
    set(kind OBJECT)
  endif()
  set(source ${CMAKE_BINARY_DIR}/generated/${name}/kit_keys.cpp)
  hx_kit_keys_source("${keyfile}" ${source})
  if(NOT keyfile STREQUAL "")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${keyfile})
  endif()
  add_library(${name} ${kind} ${source})
  hx_target_options(${name})
  target_link_libraries(${name} PUBLIC hxkitkeys_headers)
endfunction()

# hx_kit_key_program(NEW FROM KEYS DIR): program FROM built once more, from its own sources and
# libraries, carrying the keys of the OBJECT library KEYS instead of HX_KIT_KEYS; it gets FROM's
# file name, in folder DIR. The kit signature tests run such copies with a key of their own.
function(hx_kit_key_program new from keys dir)
  get_target_property(source_dir ${from} SOURCE_DIR)
  get_target_property(sources ${from} SOURCES)
  set(absolute "")
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<" OR IS_ABSOLUTE "${source}")
      list(APPEND absolute "${source}")
    else()
      list(APPEND absolute ${source_dir}/${source})
    endif()
  endforeach()
  add_executable(${new} ${absolute} $<TARGET_OBJECTS:${keys}>)
  foreach(property LINK_LIBRARIES COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES
                   LINK_OPTIONS WIN32_EXECUTABLE CXX_EXTENSIONS BUILD_RPATH)
    get_target_property(value ${from} ${property})
    if(value)
      set_property(TARGET ${new} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  set_target_properties(${new} PROPERTIES OUTPUT_NAME ${from} RUNTIME_OUTPUT_DIRECTORY ${dir})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  hx_kit_keys_source("${HX_KIT_KEYS}" "${OUTPUT}")
endif()
