# cmake -DREADELF=<readelf> -DMODULE=<dir>/<name>.mex[a64> [-DSKIP=<rules>]
#       -P check_module.cmake
#
# Holds one module file to what its host needs of it. The host follows from
# the suffix: .mex is for GNU Octave, .mexa64 for MATLAB. Rules:
#
#   exports  the dynamic symbol table defines exactly mexFunction and
#            mexVersion, both under the symbol version MEX
#   needed   DT_NEEDED names glibc's libraries and at most libgcc_s.so.1,
#            and, for MATLAB, libmx.so and libmex.so (for Octave neither);
#            no RPATH or RUNPATH
#   host     the unversioned undefined symbols are exactly the host names
#            this module calls, as host_imports.cmake finds them in
#            host/mexapi.h for this host (besides the weak references every
#            shared object carries)
#   glibc    no symbol version above GLIBC_2.28 (the oldest glibc of the
#            Linux systems MATLAB supports) or GCC_7.0.0 (libgcc_s)
#   cxx      no libstdc++ version (GLIBCXX, CXXABI) and no libstdc++.so.6
#   blas     no BLAS name imported or exported
#   openmp   no OpenMP runtime needed and no OpenMP name imported
#   unwind   the frame of mexFunction has no personality routine and no
#            landing pad: the host's interrupt, an exception GNU Octave
#            raises in a function mexFunction calls once the call's work
#            is released, unwinds it without running any code of the
#            module
#
# SKIP lists rules not to apply. Every failing rule is reported, then the
# script fails.
cmake_policy(SET CMP0057 NEW)
set(glibc_floor 2.28)
set(libgcc_floor 7.0.0)
set(glibc_libraries libc.so.6 libm.so.6 libpthread.so.0 libdl.so.2 librt.so.1 ld-linux-x86-64.so.2)
# Weak references the compiler's start files and the C++ runtime put in
# every shared object, which may stay unresolved: profiling, transactional
# memory (_ITM_*, and the _ZGTt* clones of the C++ runtime), the handler of
# a pure virtual call.
set(weak_references "^(__gmon_start__|_ITM_[A-Za-z0-9_]+|_ZGTt[A-Za-z0-9_]+|__cxa_pure_virtual)$")

get_filename_component(module_name ${MODULE} NAME_WE)
get_filename_component(suffix ${MODULE} LAST_EXT)
if(suffix STREQUAL ".mexa64")
  set(host matlab)
elseif(suffix STREQUAL ".mex")
  set(host octave)
else()
  message(FATAL_ERROR "${MODULE}: not a .mex or .mexa64 file")
endif()

set(failures "")
macro(fail rule text)
  if(NOT "${rule}" IN_LIST SKIP)
    list(APPEND failures "[${rule}] ${text}")
  endif()
endmacro()

function(read_elf option out)
  execute_process(COMMAND ${READELF} ${option} -W ${MODULE}
    OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} ${option} failed on ${MODULE}: ${err}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The host names expected of this module.
include(${CMAKE_CURRENT_LIST_DIR}/host_imports.cmake)
vemo_host_imports(${module_name} ${host} expected)
if(NOT expected)
  message(FATAL_ERROR "host/mexapi.h declares no host function that ${module_name} calls")
endif()

# DT_NEEDED, RPATH, RUNPATH.
read_elf(--dynamic dynamic)
set(needed "")
foreach(line IN LISTS dynamic)
  if(line MATCHES "\\(NEEDED\\) +Shared library: \\[(.*)\\]")
    list(APPEND needed ${CMAKE_MATCH_1})
  elseif(line MATCHES "\\((RPATH|RUNPATH)\\) +Library r[a-z]*path: \\[(.*)\\]")
    fail(needed "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
  endif()
endforeach()
foreach(lib IN LISTS needed)
  if(lib MATCHES "^lib(gomp|iomp5|omp)\\.so")
    fail(openmp "needs the OpenMP runtime ${lib}")
  elseif(lib MATCHES "^libstdc\\+\\+\\.so")
    fail(cxx "needs ${lib}")
  elseif(lib MATCHES "^lib(mx|mex)\\.so$" AND host STREQUAL "matlab")
  elseif(NOT lib IN_LIST glibc_libraries AND NOT lib STREQUAL "libgcc_s.so.1")
    fail(needed "needs ${lib}")
  endif()
endforeach()
if(host STREQUAL "matlab")
  foreach(lib libmx.so libmex.so)
    if(NOT lib IN_LIST needed)
      fail(needed "does not name ${lib} in DT_NEEDED")
    endif()
  endforeach()
endif()

# Dynamic symbols.
read_elf(--dyn-syms symbols)
set(rows 0)
set(imported "")
set(exported "")
set(entry_address "")
foreach(line IN LISTS symbols)
  # Num: Value Size Type Bind Vis Ndx Name
  if(NOT line MATCHES "^ *[0-9]+: +([0-9a-f]+) +[0-9a-fx]+ +([A-Z_]+) +([A-Z_]+) +([A-Z_]+) +([A-Z0-9_]+) *(.*)$")
    continue()
  endif()
  math(EXPR rows "${rows} + 1")
  set(value ${CMAKE_MATCH_1})
  set(type ${CMAKE_MATCH_2})
  set(bind ${CMAKE_MATCH_3})
  set(ndx ${CMAKE_MATCH_5})
  string(REGEX REPLACE " \\([0-9]+\\)$" "" symbol "${CMAKE_MATCH_6}")
  if(symbol STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "@.*$" "" name "${symbol}")
  set(version "")
  if(symbol MATCHES "@+(.+)$")
    set(version ${CMAKE_MATCH_1})
  endif()

  if(name MATCHES "^(cblas_|bli_|openblas|[sdcz](gemm|gemv|axpy|dot|scal)_?$)")
    fail(blas "BLAS name ${symbol} visible (${ndx})")
  endif()
  if(name MATCHES "^(GOMP_|omp_|kmp_|__kmpc_)" OR version MATCHES "^G?OMP_")
    fail(openmp "OpenMP name ${symbol} visible (${ndx})")
  endif()
  if(version MATCHES "^(GLIBCXX|CXXABI)_")
    fail(cxx "needs ${symbol}")
  endif()

  if(NOT ndx STREQUAL "UND")
    list(APPEND exported "${type} ${ndx} ${symbol}")
    if(name STREQUAL "mexFunction")
      set(entry_address ${value})
    endif()
  elseif(version MATCHES "^GLIBC_([0-9.]+)$")
    if(CMAKE_MATCH_1 VERSION_GREATER glibc_floor)
      fail(glibc "needs ${symbol}, above GLIBC_${glibc_floor}")
    endif()
  elseif(version MATCHES "^GCC_([0-9.]+)$")
    if(CMAKE_MATCH_1 VERSION_GREATER libgcc_floor)
      fail(glibc "needs ${symbol}, above GCC_${libgcc_floor}")
    endif()
  elseif(version STREQUAL "")
    if(bind STREQUAL "WEAK" AND name MATCHES "${weak_references}")
    else()
      list(APPEND imported ${name})
    endif()
  endif()
endforeach()
if(rows EQUAL 0)
  message(FATAL_ERROR "no dynamic symbols read from ${MODULE}")
endif()

# Exactly the two entries, under version MEX.
set(found_function FALSE)
set(found_version FALSE)
foreach(entry IN LISTS exported)
  if(entry MATCHES "^FUNC [0-9]+ mexFunction@@MEX$")
    set(found_function TRUE)
  elseif(entry MATCHES "^FUNC [0-9]+ mexVersion@@MEX$")
    set(found_version TRUE)
  elseif(entry STREQUAL "OBJECT ABS MEX")
    # the version definition itself
  else()
    fail(exports "exports ${entry}")
  endif()
endforeach()
if(NOT found_function OR NOT found_version)
  fail(exports "does not export mexFunction@@MEX and mexVersion@@MEX")
endif()

# Exactly the expected host names.
foreach(name IN LISTS imported)
  if(NOT name IN_LIST expected)
    fail(host "imports ${name}, not one of the ${host} names ${module_name} calls (host/mexapi.h)")
  endif()
endforeach()
foreach(name IN LISTS expected)
  if(NOT name IN_LIST imported)
    fail(host "does not import ${name}, one of the ${host} names ${module_name} calls (host/mexapi.h)")
  endif()
endforeach()

# The frame of mexFunction: the FDE that covers its address, and the CIE
# that FDE refers to, whose augmentation names a personality routine (P)
# and a language-specific data area (L) where the function has landing pads.
if(entry_address)
  # Only the CIE and FDE headers and the augmentation strings (the whole
  # dump is megabytes of unwinding rules).
  execute_process(COMMAND ${READELF} --debug-dump=frames -W ${MODULE}
    COMMAND grep -E " CIE| FDE |Augmentation:"
    OUTPUT_VARIABLE text RESULTS_VARIABLE rcs ERROR_VARIABLE err)
  if(NOT rcs STREQUAL "0;0")
    message(FATAL_ERROR "${READELF} --debug-dump=frames failed on ${MODULE}: ${err}")
  endif()
  string(REPLACE "\n" ";" frames "${text}")
  set(cie "")
  set(entry_cie "")
  foreach(line IN LISTS frames)
    if(line MATCHES "^([0-9a-f]+) [0-9a-f]+ [0-9a-f]+ CIE")
      set(cie ${CMAKE_MATCH_1})
    elseif(cie AND line MATCHES "^ +Augmentation: +\"([A-Za-z]*)\"")
      set(augmentation_${cie} "${CMAKE_MATCH_1}")
      set(cie "")
    elseif(line MATCHES "FDE cie=([0-9a-f]+) pc=([0-9a-f]+)\\.\\.([0-9a-f]+)")
      # Addresses of 16 hexadecimal digits each compare as text.
      if(NOT entry_address STRLESS CMAKE_MATCH_2 AND entry_address STRLESS CMAKE_MATCH_3)
        set(entry_cie ${CMAKE_MATCH_1})
      endif()
    endif()
  endforeach()
  if(NOT entry_cie)
    fail(unwind "no unwind entry covers mexFunction")
  elseif(NOT DEFINED augmentation_${entry_cie})
    fail(unwind "the unwind entry of mexFunction refers to an unknown CIE ${entry_cie}")
  elseif(augmentation_${entry_cie} MATCHES "[PL]")
    fail(unwind "mexFunction has landing pads (augmentation \"${augmentation_${entry_cie}}\"): an exception unwinding it runs module code")
  endif()
endif()

# The highest glibc version needed, from the version requirements.
read_elf(--version-info versions)
set(highest 0)
foreach(line IN LISTS versions)
  if(line MATCHES "Name: GLIBC_([0-9.]+) " AND CMAKE_MATCH_1 VERSION_GREATER highest)
    set(highest ${CMAKE_MATCH_1})
  endif()
endforeach()
if(highest VERSION_GREATER glibc_floor)
  fail(glibc "needs GLIBC_${highest}")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${MODULE} (${host}):\n  ${text}")
endif()
list(JOIN needed " " needed_text)
message(STATUS "${MODULE} (${host}): needs ${needed_text}; GLIBC_${highest} at most; "
               "exports mexFunction and mexVersion; imports the ${host} host names it calls")
