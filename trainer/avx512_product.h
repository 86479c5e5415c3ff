// The module's own product kernel for the products A * K of the converging
// method with the training K (the gradient's image, the solver's passes,
// the stacked products of the folds, the rescoring), on processors whose
// operating system lets them run AVX-512 (kernel_set.h names the set
// "avx512"). Everything else stays with BLIS.
//
// Every entry of D = A * K is one chain of fused multiply-adds in a fixed
// order, eight classes to a 512-bit register, K's entries broadcast (the
// outer-product form of GEMM micro-kernels, over K's contiguous columns).
// Two forms:
//
//   - the single pass: D(c, j) = the chain over k = 0..N-1 of
//     A(c, k) K(k, j), in that order. Its bits do not depend on the team
//     size, the slabs, or any blocking: only on A and K;
//   - the half read, for a K that is exactly symmetric: K is cut into
//     fixed tiles of T x T (T from N alone); only the tiles on and above
//     the diagonal are read, each once, and used while in cache for both
//     D(:, J) += A(:, I) K_IJ (its columns) and D(:, I) += A(:, J) K_IJ^T
//     (its rows). Each tile's part goes into partial sums of its own, one
//     chain over the tile's k in order; D(:, J) is then the sum of the nb
//     partials of block J, added in the order of I = 0..nb-1. Its bits do
//     not depend on the team size either. The partial sums take nb * Cp * N
//     doubles (Cp = C rounded up to 8, nb = N / T <= 16): for N >= 2048
//     at most 16 * Cp / N of K's storage (under 7 % at C <= 8, N = 2000).
//
// Which form a product takes is fixed by C and N alone
// (avx512_half_read), as measured (BENCHMARKS.md).
#ifndef VEMO_AVX512_PRODUCT_H
#define VEMO_AVX512_PRODUCT_H

class Cthreadteam;

// Whether products with C rows and an N x N K take the half read when K is
// exactly symmetric.
bool avx512_half_read(int C, int N);

// Doubles of partial sums the half read of a product with C rows and an
// N x N K takes.
long long avx512_partials(int C, int N);

// D = A * B for the C x n matrix A as stored (column-major, C rows), the
// n x m matrix B and the C x m result D, over the team (null: the calling
// thread alone): the single pass.
void avx512_product(Cthreadteam* team, int C, int n, int m, const double* A, const double* B,
                    double* D);

// D = A * K for the C x N A as stored and an N x N K: the half read when
// partials (avx512_partials(C, N) doubles) is not null, which the caller
// passes only for a K that is exactly symmetric, and avx512_half_read(C, N);
// else the single pass. rows_apart: every row of D one chain of its own
// over k = 0..N-1, whatever the other rows (no half read, no groups of
// steps), as the stacked products of the folds need: a fold's rows then
// come out the same whichever folds share the product.
void avx512_gram_product(Cthreadteam* team, int C, int N, const double* A, const double* K,
                         double* D, double* partials, bool rows_apart);

// The half read whatever C and N (the benchmarks and tests compare the
// forms): K exactly symmetric, partials avx512_partials(C, N) doubles.
void avx512_half_product(Cthreadteam* team, int C, int N, const double* A, const double* K,
                         double* D, double* partials);

#endif
