# vemo_add_mex(<name> SOURCES <files...> [ALLOCATOR <object library>]
#              [OUTPUT_DIRECTORY <dir>])
#
# Builds <name>.mexa64, the file MATLAB loads, and puts a copy beside it as
# <name>.mex, the name Octave loads. The host API stays undefined and is
# resolved from the host at load; only mexFunction and mexVersion are
# exported (version MEX), and everything else, the trainer and the BLAS
# included, is local to the module.
set(VEMO_MEX_MAP ${CMAKE_CURRENT_LIST_DIR}/../gateway/mex.map)

function(vemo_add_mex name)
  cmake_parse_arguments(ARG "" "ALLOCATOR;OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
  if(NOT ARG_ALLOCATOR)
    set(ARG_ALLOCATOR vemo_allocate)
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
  set(target ${name}_mex)
  add_library(${target} MODULE ${ARG_SOURCES}
    $<TARGET_OBJECTS:vemo_core> $<TARGET_OBJECTS:${ARG_ALLOCATOR}>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/gateway)
  target_link_libraries(${target} PRIVATE vemo_core vemo_mexapi vemo_blas)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name} SUFFIX ".mexa64"
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    LINK_DEPENDS ${VEMO_MEX_MAP})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${VEMO_MEX_MAP}")
  if(NOT VEMO_SANITIZE)
    # The C++ runtime is linked in too, so that a host with an older
    # libstdc++ of its own (MATLAB ships one) can still load the module.
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
      $<TARGET_FILE:${target}> ${ARG_OUTPUT_DIRECTORY}/${name}.mex
    VERBATIM)
endfunction()
