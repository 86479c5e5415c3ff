// Matrix products shared out over a call's thread team.
#ifndef VEMO_TEAM_PRODUCT_H
#define VEMO_TEAM_PRODUCT_H

#include "thread_team.h"

// D = A * B for an M x K matrix A given as its transpose At (K x M), a
// K x N matrix B and the M x N result D, column-major with leading
// dimensions K, K and M. Each entry of D is then the dot product of two
// contiguous columns, At's and B's, which BLIS's dot-product kernels stream
// from memory much faster, for the few rows of a class count, than the
// product of A as stored (BENCHMARKS.md). The columns of B and D are cut
// into slabs (thread_policy.h), each one single-threaded cblas_dgemm,
// D(:, slab) = At^T * B(:, slab), handed out over the team; the result is
// the same bit for bit as one such call over all columns.
void team_product(Cthreadteam& team, int M, int N, int K, const double* At, const double* B,
                  double* D);

// At = the transpose of the M x K matrix A (At is K x M), the form of the
// left operand that team_product takes.
void transpose_operand(const double* A, double* At, int M, int K);

// Absolute row sums of the N x N matrix K: r_i = sum of |K(i, j)| over
// j = 0..N-1, in that order. Each part is a band of rows swept column by
// column, so K streams contiguously and every sum keeps its order whatever
// the team size; without a team (null) the calling thread sums alone.
void row_magnitudes(Cthreadteam* team, const double* K, double* r, int N);

#endif
