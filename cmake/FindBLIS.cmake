# FindBLIS: the static library of BLIS's single-threaded build (Debian
# package libblis-serial-dev) and its CBLAS header.
#
# Defines BLIS_FOUND, BLIS_INCLUDE_DIR, BLIS_STATIC_LIBRARY and, when found,
# the imported target BLIS::BLIS (include folder, library, threads, libm).
#
# BLIS::BLIS is not the package's file itself but a copy in the build
# directory whose references to malloc and free are renamed to
# vemo_blis_malloc and vemo_blis_free: BLIS ends the process when an
# allocation of its fails, so its memory goes through the trainer
# (trainer/blas/blis_memory.h), which defines the two. Every target that links
# BLIS::BLIS links the trainer's objects too.
#
# The modules link BLIS statically: a host such as Octave has already loaded
# its own BLAS, and a dynamically bound cblas_dgemm in a module would resolve
# to the host's copy instead. It is the single-threaded build: the trainer
# shares its products out over a thread team of its own, and the modules
# carry no OpenMP runtime.
find_path(BLIS_INCLUDE_DIR NAMES blis.h
  PATHS /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/blis-serial
  NO_DEFAULT_PATH)
find_library(BLIS_STATIC_LIBRARY NAMES libblis.a
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/blis-serial
  NO_DEFAULT_PATH)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(BLIS
  REQUIRED_VARS BLIS_STATIC_LIBRARY BLIS_INCLUDE_DIR
  REASON_FAILURE_MESSAGE "install the Debian package libblis-serial-dev (bash tools/deps.sh does)")

if(BLIS_FOUND AND NOT TARGET BLIS::BLIS)
  find_package(Threads REQUIRED)
  # The renamed copy, made again whenever the package's file changes.
  set(BLIS_ROUTED_LIBRARY ${CMAKE_BINARY_DIR}/blis/libblis.a)
  if(NOT EXISTS ${BLIS_ROUTED_LIBRARY} OR ${BLIS_STATIC_LIBRARY} IS_NEWER_THAN ${BLIS_ROUTED_LIBRARY})
    if(NOT CMAKE_OBJCOPY)
      message(FATAL_ERROR "objcopy (binutils) is needed to link BLIS")
    endif()
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/blis)
    execute_process(
      COMMAND ${CMAKE_OBJCOPY} --redefine-sym malloc=vemo_blis_malloc --redefine-sym free=vemo_blis_free
        ${BLIS_STATIC_LIBRARY} ${BLIS_ROUTED_LIBRARY}
      RESULT_VARIABLE objcopy_status)
    if(NOT objcopy_status EQUAL 0)
      file(REMOVE ${BLIS_ROUTED_LIBRARY})
      message(FATAL_ERROR "cannot rename BLIS's allocation functions in ${BLIS_STATIC_LIBRARY}")
    endif()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BLIS_STATIC_LIBRARY})
  add_library(BLIS::BLIS STATIC IMPORTED)
  set_target_properties(BLIS::BLIS PROPERTIES
    IMPORTED_LOCATION ${BLIS_ROUTED_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${BLIS_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "Threads::Threads;m")
endif()
