# nlohmann-json, header-only: natively its installed package; when cross-building, its headers
# alone from the host's package, so that the host's /usr/include never reaches the cross compiler.
if(TARGET nlohmann_json::nlohmann_json)
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  find_path(HX_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
            NO_DEFAULT_PATH)
  if(NOT HX_NLOHMANN_JSON_DIR)
    message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
  endif()
  set(hx_json_include ${CMAKE_BINARY_DIR}/include/_nlohmann_json)
  file(MAKE_DIRECTORY ${hx_json_include})
  file(CREATE_LINK ${HX_NLOHMANN_JSON_DIR}/nlohmann ${hx_json_include}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${hx_json_include})
else()
  find_package(nlohmann_json 3.10 REQUIRED CONFIG)
endif()
