# Defines the target vemo_blas: the CBLAS the trainer's products run on.
#
# BLIS is linked statically: a host such as Octave has already loaded its
# own BLAS, and a dynamically bound cblas_dgemm in the module would resolve
# to the host's copy instead of ours.
find_package(OpenMP REQUIRED COMPONENTS CXX)
find_package(Threads REQUIRED)

add_library(vemo_blas INTERFACE)

if(VEMO_BLAS STREQUAL "BLIS")
  find_path(BLIS_INCLUDE_DIR NAMES blis.h cblas.h
    PATHS /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/blis-openmp
    NO_DEFAULT_PATH)
  find_library(BLIS_STATIC_LIBRARY NAMES libblis.a
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/blis-openmp
    NO_DEFAULT_PATH)
  if(NOT BLIS_INCLUDE_DIR OR NOT BLIS_STATIC_LIBRARY)
    message(FATAL_ERROR "BLIS (OpenMP) not found: install the Debian package libblis-openmp-dev")
  endif()
  target_include_directories(vemo_blas SYSTEM INTERFACE ${BLIS_INCLUDE_DIR})
  target_compile_definitions(vemo_blas INTERFACE VEMO_BLAS_BLIS)
  target_link_libraries(vemo_blas INTERFACE ${BLIS_STATIC_LIBRARY} OpenMP::OpenMP_CXX Threads::Threads m)
elseif(VEMO_BLAS STREQUAL "OpenBLAS")
  find_path(OPENBLAS_INCLUDE_DIR NAMES cblas.h
    PATHS /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-pthread
          /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-openmp
    NO_DEFAULT_PATH)
  find_library(OPENBLAS_LIBRARY NAMES openblas)
  if(NOT OPENBLAS_INCLUDE_DIR OR NOT OPENBLAS_LIBRARY)
    message(FATAL_ERROR "OpenBLAS not found: install the Debian package libopenblas-dev")
  endif()
  target_include_directories(vemo_blas SYSTEM INTERFACE ${OPENBLAS_INCLUDE_DIR})
  target_link_libraries(vemo_blas INTERFACE ${OPENBLAS_LIBRARY} Threads::Threads m)
elseif(VEMO_BLAS STREQUAL "Reference")
  find_path(CBLAS_INCLUDE_DIR NAMES cblas.h cblas-netlib.h
    PATHS /usr/include /usr/include/${CMAKE_LIBRARY_ARCHITECTURE})
  find_library(CBLAS_LIBRARY NAMES cblas blas)
  if(NOT CBLAS_INCLUDE_DIR OR NOT CBLAS_LIBRARY)
    message(FATAL_ERROR "Reference CBLAS not found: install the Debian package libblas-dev")
  endif()
  target_include_directories(vemo_blas SYSTEM INTERFACE ${CBLAS_INCLUDE_DIR})
  target_link_libraries(vemo_blas INTERFACE ${CBLAS_LIBRARY} m)
else()
  message(FATAL_ERROR "VEMO_BLAS must be BLIS, OpenBLAS or Reference, not '${VEMO_BLAS}'")
endif()
