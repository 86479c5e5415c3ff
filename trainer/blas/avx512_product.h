// The module's own product kernel for the products A * K of the converging
// method with the training K (the gradient's image, the solver's passes,
// the stacked products of the folds, the rescoring), on processors whose
// operating system lets them run AVX-512 (kernel_set.h names the set
// "avx512"). Everything else stays with BLIS.
//
// Every entry of D = A * K is made of chains of fused multiply-adds in a
// fixed order, eight lanes to a 512-bit register, K's entries broadcast
// against columns of A (the outer-product form of GEMM micro-kernels, over
// K's contiguous columns). Two forms:
//
//   - the single pass: D(c, j) = the chain over k = 0..N-1 of
//     A(c, k) K(k, j), in that order; for up to four rows each vector holds
//     G = 8 / C' consecutive steps (C' = C rounded up to 1, 2 or 4), each
//     lane one chain over its steps and D(c, j) the sum of row c's G lanes
//     in a fixed tree (avx512_kernels.h). Its bits depend on A and K alone:
//     not on the team size, the slabs or the register tiles;
//   - the half read, for a K that is exactly symmetric: K is cut into a
//     fixed grid of nb x nb tiles of T rows (nb <= 16 and T from N alone);
//     only the tiles on and above the diagonal are read, each once, and
//     used while in cache for both D(:, J) += A(:, I) K_IJ (its columns)
//     and D(:, I) += A(:, J) K_IJ^T (its rows). Each tile's part goes into
//     partial sums of its own, chains over the tile's k in order; D(:, J)
//     is then the sum of block J's nb partials in the order of
//     I = 0..nb-1. Its bits do not depend on the team size either. The
//     partial sums take nb^2 * Cp * T (about nb * Cp * N) doubles, Cp = C
//     rounded up to 8: where the half read is taken (C <= 16, N >= 4096)
//     at most 16 * 16 / 4096 = 6.25 % of K's storage, and 16 * 8 / N of it
//     for C <= 8 (1.3 % at N = 10000).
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
