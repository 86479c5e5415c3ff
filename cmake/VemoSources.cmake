# The source lists of the modules, in one place: the main build (trainer/,
# gateway/, the tests' copies of the modules) and the fuzz target (fuzz/)
# both take them from here. Paths are absolute.
get_filename_component(vemo_sources_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# The folders of the numeric core: its object and schedule at the top, the
# converging method and its problems (method/), the preconditioners and
# factorisations (precondition/), the BLAS plumbing (blas/), the threads and
# the allocator (threads/). Each target that compiles against the core
# includes them all.
set(VEMO_TRAINER_INCLUDE_DIRS ${vemo_sources_root}/trainer ${vemo_sources_root}/trainer/method
  ${vemo_sources_root}/trainer/precondition ${vemo_sources_root}/trainer/blas
  ${vemo_sources_root}/trainer/threads)

# The numeric core, and its allocation function apart (tests build a copy
# of the module with one that fails on demand).
set(VEMO_CORE_SOURCES trainer/libvemo.cpp trainer/objective.cpp trainer/training.cpp
  trainer/schedule.cpp trainer/method/newton.cpp trainer/method/converging.cpp trainer/precondition/landmark_preconditioner.cpp trainer/method/folds.cpp
  trainer/blas/team_product.cpp trainer/blas/avx512_product.cpp trainer/blas/avx512_kernels.cpp
  trainer/threads/thread_policy.cpp
  trainer/threads/thread_team.cpp trainer/blas/kernel_set.cpp trainer/method/centre_kernel.cpp trainer/method/centres.cpp
  trainer/method/centres_train.cpp trainer/method/centre_folds.cpp trainer/precondition/cholesky.cpp trainer/blas/blis_memory.cpp)
set(VEMO_ALLOCATE_SOURCES trainer/threads/allocate.cpp)
# The one file compiled for AVX-512 (trainer/blas/avx512_kernels.h): every target
# that compiles it gives it these options, and nothing else gets them, so
# that the module runs on processors without AVX-512 (or AVX2).
set(VEMO_AVX512_SOURCE ${vemo_sources_root}/trainer/blas/avx512_kernels.cpp)
set(VEMO_AVX512_OPTIONS -mavx512f -mavx512dq -mavx512vl -mavx512bw -ffp-contract=off)
# What both entries share: the input checks, the reporter of refusals and
# warnings, the options struct, the host arrays they answer with and the
# host's interrupt.
set(VEMO_ENTRY_SOURCES gateway/input_checks.cpp gateway/report.cpp gateway/options.cpp
  gateway/host_arrays.cpp gateway/host_interrupt.cpp)
# Each module's entry.
set(VEMO_TRAIN_SOURCES gateway/vemo_train.cpp gateway/train_inputs.cpp gateway/train_options.cpp
  gateway/gram_copy.cpp gateway/train_report.cpp gateway/train_centres.cpp gateway/train_progress.cpp
  ${VEMO_ENTRY_SOURCES})
set(VEMO_PREDICT_SOURCES gateway/vemo_predict.cpp ${VEMO_ENTRY_SOURCES})

foreach(list VEMO_CORE_SOURCES VEMO_ALLOCATE_SOURCES VEMO_ENTRY_SOURCES VEMO_TRAIN_SOURCES
        VEMO_PREDICT_SOURCES)
  list(TRANSFORM ${list} PREPEND ${vemo_sources_root}/)
endforeach()
