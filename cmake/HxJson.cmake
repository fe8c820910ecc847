# hx_json: nlohmann-json (Debian's nlohmann-json3-dev), header-only. Only its own folder is
# offered, through a link in the build tree, so a cross build never sees the host's other headers
# under /usr/include.
find_path(HX_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include /usr/local/include
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT HX_NLOHMANN_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev (scripts/install-deps.sh native)")
endif()
set(hx_json_root ${CMAKE_BINARY_DIR}/include/hx_json)
file(MAKE_DIRECTORY ${hx_json_root})
file(CREATE_LINK ${HX_NLOHMANN_JSON_INCLUDE}/nlohmann ${hx_json_root}/nlohmann SYMBOLIC)
add_library(hx_json INTERFACE)
target_include_directories(hx_json SYSTEM INTERFACE ${hx_json_root})
