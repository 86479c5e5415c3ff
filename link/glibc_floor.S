/*
 * The oldest glibc the modules load on is 2.28 (RHEL 8, the oldest Linux
 * system MATLAB supports). The glibc they are built against gives some
 * functions a newer default version: exp, log and pow GLIBC_2.29 (they no
 * longer go through the old error-handling wrapper), the pthread functions
 * GLIBC_2.34 (they moved from libpthread into libc). Every glibc since
 * 2.2.5 still exports the same functions under their first version, so the
 * module's references, from its own code and from the static libraries
 * linked into it, are bound to that version here.
 *
 * Each "bind name, version" line defines __wrap_<name>, a jump to
 * name@version. The build links each module with --wrap=<name> for every
 * bind line of this file, which turns the module's references to <name>
 * into references to __wrap_<name>. A function that must be added shows up
 * in the table check of the module files as a version above GLIBC_2.28. A
 * name without an old version (one the static C++ runtime may bring along,
 * such as arc4random) would need a definition of its own here, under a
 * __wrap_<name> label, which the build wraps too. The pthread functions
 * live in libpthread.so.0 before glibc 2.34, which the modules therefore
 * name as needed; a function of libdl would need libdl.so.2 named the same
 * way.
 */
        .macro bind name, version
        .text
        .globl __wrap_\name
        .hidden __wrap_\name
        .type __wrap_\name, @function
__wrap_\name:
        jmp \name\()_at_first_version@PLT
        .size __wrap_\name, . - __wrap_\name
        .symver \name\()_at_first_version, \name@\version
        .endm

        bind exp, GLIBC_2.2.5
        bind log, GLIBC_2.2.5
        bind pow, GLIBC_2.2.5
        bind pthread_create, GLIBC_2.2.5
        bind pthread_join, GLIBC_2.2.5
        bind pthread_once, GLIBC_2.2.5
        bind pthread_mutex_trylock, GLIBC_2.2.5
        bind pthread_barrier_init, GLIBC_2.2.5
        bind pthread_barrier_wait, GLIBC_2.2.5
        bind pthread_barrier_destroy, GLIBC_2.2.5

        .section .note.GNU-stack, "", @progbits
