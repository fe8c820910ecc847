# What every target of ours is built with, and which headers it may see.
#
# The language and the warnings are set on our targets rather than on the directory, so that
# GoogleTest's sources (cross builds) and whoever adds this tree as a subdirectory keep their own.
add_library(hx_options INTERFACE)
target_compile_features(hx_options INTERFACE cxx_std_20)
set(hx_warnings -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(HX_WERROR)
  list(APPEND hx_warnings -Werror)
endif()
target_compile_options(hx_options INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${hx_warnings}>")
# GCC 12 at -O3 gives false -Wrestrict and -Warray-bounds reports inside libstdc++ on correct code
# (string operator+, vector::resize); later versions and the other build types do not.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(hx_options INTERFACE "$<$<CONFIG:Release>:-Wno-restrict;-Wno-array-bounds>")
endif()

# Reproducible binaries: neither the source nor the build folder's path goes into them (debug
# data, __FILE__). The later map is tried first: the build folder may lie inside the source tree.
target_compile_options(hx_options INTERFACE
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.;-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")

# hx_target_options(TARGET...): our standard (C++20, no compiler extensions) and warnings.
function(hx_target_options)
  foreach(target ${ARGN})
    target_link_libraries(${target} PRIVATE hx_options)
    set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  endforeach()
endfunction()

# Headers are included by their path from the top of the tree ("engine/frames.h"), and a target
# sees only the headers of the targets it links. Each target that offers headers gets an include
# folder of its own in the build tree, holding links to just those headers under their paths from
# the top; linking the target adds that folder. So an include that crosses the layers (the link
# library reaching into the engine, the engine into a host) fails to compile.
#
# hx_expose(TARGET PUBLIC|INTERFACE|PRIVATE PATH...): a PATH is a header, or a folder whose headers
# (*.h, *.inc, not those of its subfolders) are all offered.
# The links are made anew at each configure, so a header that was removed is gone from them too.
file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/include)
function(hx_expose target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  foreach(path ${ARGN})
    set(source ${PROJECT_SOURCE_DIR}/${path})
    if(IS_DIRECTORY ${source})
      file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${source}/*.h ${source}/*.inc)
    elseif(EXISTS ${source})
      set(headers ${path})
    else()
      message(FATAL_ERROR "hx_expose(${target}): ${path} does not exist")
    endif()
    foreach(header ${headers})
      get_filename_component(folder ${root}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# hx_generated_header(TARGET TEMPLATE PATH): TEMPLATE configured as the header PATH (from the top)
# in TARGET's include folder, for TARGET's users.
function(hx_generated_header target template path)
  set(root ${CMAKE_BINARY_DIR}/generated/include/${target})
  configure_file(${template} ${root}/${path} @ONLY)
  target_include_directories(${target} INTERFACE ${root})
endfunction()

# Tests and benchmarks stand above every layer: they see the whole tree.
add_library(hx_whole_tree INTERFACE)
target_include_directories(hx_whole_tree INTERFACE ${PROJECT_SOURCE_DIR})
