# vemo_add_mex(<name> SOURCES <files...> [ALLOCATOR <object library>]
#              [OUTPUT_DIRECTORY <dir>] [OCTAVE_ONLY])
#
# Builds the module <name> from the same sources for each host:
#
# - <name>.mex (target <name>_mex), for GNU Octave: the host API under its
#   plain names, left undefined and resolved from the Octave process, which
#   exports them, at load.
# - <name>.mexa64 (target <name>_mexa64), for MATLAB: the names of MATLAB's
#   default MEX API (host/mexapi.h decides them), linked like MATLAB's own
#   mex command links, with --no-undefined against libmx.so and libmex.so,
#   so that the file needs those two libraries by name. The libraries linked
#   against are the link stubs of link/CMakeLists.txt, found with -L and -l,
#   so no path of the build machine ends up in the file.
#
# OCTAVE_ONLY builds the .mex alone (test copies of a module).
#
# Only mexFunction and mexVersion are exported (version MEX); everything
# else, the trainer and the BLAS included, is local to the module.
#
# Outside the sanitizer build the modules load on glibc 2.28 and later and
# need no C++ runtime: libstdc++ is linked in, libgcc_s.so.1 (on every
# Linux system, and shipped with MATLAB) is used shared, since the static
# libgcc's unwinder needs a glibc 2.35 function, and link/glibc_floor.S
# binds the references to newer glibc versions to the first version of the
# same function.
set(VEMO_MEX_MAP ${CMAKE_CURRENT_LIST_DIR}/mex.map)
set(VEMO_GLIBC_FLOOR ${CMAKE_CURRENT_LIST_DIR}/glibc_floor.S)

if(NOT VEMO_SANITIZE AND NOT TARGET vemo_glibc_floor)
  add_library(vemo_glibc_floor OBJECT ${VEMO_GLIBC_FLOOR})
  file(STRINGS ${VEMO_GLIBC_FLOOR} wrapped_lines REGEX "^( +bind [A-Za-z0-9_]+,|__wrap_[A-Za-z0-9_]+:)")
  set(VEMO_GLIBC_WRAP_OPTIONS "")
  foreach(line IN LISTS wrapped_lines)
    string(REGEX REPLACE "^( +bind |__wrap_)([A-Za-z0-9_]+)[,:].*" "\\2" name "${line}")
    list(APPEND VEMO_GLIBC_WRAP_OPTIONS "LINKER:--wrap=${name}")
  endforeach()
  set(VEMO_GLIBC_WRAP_OPTIONS ${VEMO_GLIBC_WRAP_OPTIONS} CACHE INTERNAL "")
endif()

# One flavour of a module: target <target>, file <name><suffix>.
function(vemo_add_mex_flavour target name suffix)
  cmake_parse_arguments(ARG "" "ALLOCATOR;OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES}
    $<TARGET_OBJECTS:vemo_core> $<TARGET_OBJECTS:${ARG_ALLOCATOR}>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/gateway)
  target_link_libraries(${target} PRIVATE vemo_core vemo_mexapi BLIS::BLIS)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name} SUFFIX ${suffix}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    SKIP_BUILD_RPATH ON
    LINK_DEPENDS ${VEMO_MEX_MAP})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${VEMO_MEX_MAP}")
  if(NOT VEMO_SANITIZE)
    # The C++ runtime is linked in too, so that a host with an older
    # libstdc++ of its own (MATLAB ships one) can still load the module; the
    # glibc references are bound as described above, and libpthread.so.0,
    # where glibc before 2.34 keeps the pthread functions, is named.
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:vemo_glibc_floor>)
    target_link_options(${target} PRIVATE -static-libstdc++ ${VEMO_GLIBC_WRAP_OPTIONS}
      "LINKER:--no-as-needed" "-l:libpthread.so.0")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VEMO_GLIBC_FLOOR})
  endif()
endfunction()

function(vemo_add_mex name)
  cmake_parse_arguments(ARG "OCTAVE_ONLY" "ALLOCATOR;OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
  if(NOT ARG_ALLOCATOR)
    set(ARG_ALLOCATOR vemo_allocate)
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
  set(common SOURCES ${ARG_SOURCES} ALLOCATOR ${ARG_ALLOCATOR} OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})

  vemo_add_mex_flavour(${name}_mex ${name} ".mex" ${common})

  if(NOT ARG_OCTAVE_ONLY)
    vemo_add_mex_flavour(${name}_mexa64 ${name} ".mexa64" ${common})
    target_compile_definitions(${name}_mexa64 PRIVATE VEMO_HOST_MATLAB)
    add_dependencies(${name}_mexa64 vemo_link_stub_mx vemo_link_stub_mex)
    target_link_options(${name}_mexa64 PRIVATE "LINKER:--no-undefined"
      "-L$<TARGET_FILE_DIR:vemo_link_stub_mx>")
    target_link_libraries(${name}_mexa64 PRIVATE -lmx -lmex)
  endif()
endfunction()
