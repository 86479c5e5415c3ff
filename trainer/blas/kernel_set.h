// The BLIS kernels every product of the module runs with.
//
// BLIS picks its kernels by the processor models it knows (a newer model
// gets its slow generic kernels) and lets the environment variable
// BLIS_ARCH_TYPE override that (an invalid value aborts the process). The
// module decides instead, once, from the processor's instruction sets:
//
//   - AVX2 and FMA (with the operating system saving the AVX state): the
//     kernels of BLIS's "zen" sub-configuration, the same on every such
//     processor, Intel or AMD, so that they all round alike. BLIS's AVX2
//     sets haswell, zen, zen2 and zen3 make the trainer's products (fewer
//     than 201 rows) with the same kernels and block sizes, so they run
//     equally fast and give the same bits; zen keeps its AVX2 kernels for
//     the matrix-vector products that a single class makes. The AVX-512 set
//     skx multiplies these shapes more slowly (BENCHMARKS.md) and is not
//     chosen;
//   - AVX-512 F, DQ, CD, BW and VL besides (the operating system saving its
//     state): "avx512", the module's own kernel (avx512_product.h) for the
//     converging method's products with the training K, and zen's kernels
//     for every other product (the schedule's, the small products, the
//     Cholesky factorisations, the centres' thin products, prediction);
//   - anything else: "generic".
//
// BLIS asks bli_arch_query_id for its sub-configuration whenever it looks
// up the context of a product (cblas_dgemm included); every link of the
// trainer wraps that function (--wrap, trainer/CMakeLists.txt) with the one
// in kernel_set.cpp, which answers with this choice. BLIS's own choice, and
// its reading of the environment, never run, and nothing outside the
// module's copy of BLIS sees the choice.
#ifndef VEMO_KERNEL_SET_H
#define VEMO_KERNEL_SET_H

// The name of the set the products run with: "avx512", or as BLIS names
// the sub-configuration "zen" or "generic" (or a set forced below).
const char* kernel_set_name();

// Whether the converging method's products with the training K run the
// module's own kernel (the set "avx512").
bool kernel_set_own_products();

// Whether this processor can run the named set of BLIS's x86-64 sets
// ("generic", "haswell", "zen", "zen2", "zen3" and "skx") or "avx512";
// false for an unknown name.
bool kernel_set_runs(const char* name);

// For tests and benchmarks only: the products from now on run the named
// set, if this processor can run it (false, and no change, otherwise). A
// null name goes back to the module's own choice. Call it while no product
// runs.
bool kernel_set_force(const char* name);

#endif
