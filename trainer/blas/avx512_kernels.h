// The AVX-512 pieces of the module's own products (avx512_product.h), the
// only code of the module compiled for AVX-512 (avx512_kernels.cpp, its own
// flags in trainer/CMakeLists.txt). Call them only where kernel_set.h says
// the processor runs them. Matrices are column-major; leading dimensions
// are in doubles.
#ifndef VEMO_AVX512_KERNELS_H
#define VEMO_AVX512_KERNELS_H

#include <cstddef>

// Columns first..last-1 of D = A * B: A is C x n (leading dimension C),
// B n x m (leading dimension ldb), D C x m (leading dimension C). Each entry
// the chain over k = 0..n-1 in order.
void avx512_columns(int C, int n, const double* A, const double* B, std::ptrdiff_t ldb,
                    double* D, int first, int last);

// The grouped single pass, for C <= 4 rows: each vector holds G = 8 / C'
// consecutive steps of C' rows (C' = C rounded up to 1, 2 or 4), so that
// at most a quarter of the lanes idle (C = 3) instead of up to 7 of 8. avx512_group(C) is G (1 for C > 4: no grouping).
int avx512_group(int C);

// Columns first..last-1 of D = A * B (as avx512_columns) in groups: each
// lane of D(:, j)'s register one chain over its steps in order, D(c, j) the
// sum of the G lanes of row c in a fixed tree.
void avx512_grouped_columns(int C, int n, const double* A, const double* B, std::ptrdiff_t ldb,
                            double* D, int first, int last);

// Tile (I, J) of the half read: the ni x nj block of K at rows i0.., columns
// j0.. (leading dimension ldk), against A (C x N, leading dimension C).
// col (Cp x nj, Cp = C rounded up to 8) = A(:, i0..) * tile, the chain over
// the tile's rows; row (Cp x ni), unless null, = A(:, j0..) * tile^T, the
// chain over its columns. Rows C..Cp-1 of col and row are left as they
// fall. For up to four rows both go in groups of steps (as
// avx512_grouped_columns), col's lanes summed, row's left as lanes: the
// entry (c, i) in lane c G + i % G of vector i / G.
void avx512_tile(int C, const double* A, const double* K, std::ptrdiff_t ldk, int i0, int ni,
                 int j0, int nj, double* col, double* row);

// D(:, first..last-1) = sum over b = 0..count-1, in that order, of
// parts[b](:, first - offset.. ), each part Cp x w (leading dimension Cp);
// D is C x m (leading dimension C). For up to four rows (avx512_group(C) >
// 1) the parts lanes_from.. are rows of tiles as avx512_tile leaves them in
// groups.
void avx512_sum(int C, int count, const double* const* parts, int lanes_from, int offset,
                double* D, int first, int last);

#endif
