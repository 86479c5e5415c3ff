# The source lists of the modules, in one place: the main build (trainer/,
# gateway/, the tests' copies of the modules) and the fuzz target (fuzz/)
# both take them from here. Paths are absolute.
get_filename_component(vemo_sources_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# The numeric core, and its allocation function apart (tests build a copy
# of the module with one that fails on demand).
set(VEMO_CORE_SOURCES trainer/libvemo.cpp trainer/objective.cpp trainer/set_up.cpp
  trainer/schedule.cpp trainer/newton.cpp trainer/converging.cpp trainer/nystrom.cpp trainer/folds.cpp
  trainer/team_product.cpp trainer/avx512_product.cpp trainer/avx512_kernels.cpp
  trainer/thread_policy.cpp
  trainer/thread_team.cpp trainer/kernel_set.cpp trainer/centre_kernel.cpp trainer/centres.cpp
  trainer/centres_train.cpp trainer/centre_folds.cpp trainer/cholesky.cpp trainer/blis_memory.cpp)
set(VEMO_ALLOCATE_SOURCES trainer/allocate.cpp)
# The one file compiled for AVX-512 (trainer/avx512_kernels.h): every target
# that compiles it gives it these options, and nothing else gets them, so
# that the module runs on processors without AVX-512 (or AVX2).
set(VEMO_AVX512_SOURCE ${vemo_sources_root}/trainer/avx512_kernels.cpp)
set(VEMO_AVX512_OPTIONS -mavx512f -mavx512dq -mavx512vl -mavx512bw -ffp-contract=off)
# What both entries share: the input checks, the reporter of refusals and
# warnings, the options struct, the host arrays they answer with and the
# host's interrupt.
set(VEMO_ENTRY_SOURCES gateway/input_checks.cpp gateway/report.cpp gateway/options.cpp
  gateway/host_arrays.cpp gateway/host_interrupt.cpp)
# Each module's entry.
set(VEMO_TRAIN_SOURCES gateway/vemo_train.cpp gateway/train_options.cpp gateway/gram_copy.cpp
  gateway/train_report.cpp gateway/train_centres.cpp gateway/train_progress.cpp ${VEMO_ENTRY_SOURCES})
set(VEMO_PREDICT_SOURCES gateway/vemo_predict.cpp ${VEMO_ENTRY_SOURCES})

foreach(list VEMO_CORE_SOURCES VEMO_ALLOCATE_SOURCES VEMO_ENTRY_SOURCES VEMO_TRAIN_SOURCES
        VEMO_PREDICT_SOURCES)
  list(TRANSFORM ${list} PREPEND ${vemo_sources_root}/)
endforeach()
