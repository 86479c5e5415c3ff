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
// into slabs (thread_policy.h), each one single-threaded product_columns,
// D(:, slab) = At^T * B(:, slab), handed out over the team; the result is
// the same bit for bit as product_columns over all columns.
void team_product(Cthreadteam& team, int M, int N, int K, const double* At, const double* B,
                  double* D);

// Columns first..last-1 of that product on the calling thread: one
// cblas_dgemm, or, for two or three rows, a few of the transposed product,
// which BLIS's kernels make faster (team_product.cpp).
void product_columns(int M, int K, const double* At, const double* B, double* D, int first,
                     int last);

// At = the transpose of the M x K matrix A (At is K x M), the form of the
// left operand that team_product takes.
void transpose_operand(const double* A, double* At, int M, int K);

// One fold's rows in a stacked product with K: the fold's matrix A holds
// `rows` rows and one column for each of its n points, which are columns
// points[0..n-1] of K (0-based, ascending).
struct Cstack_part {
    int rows;
    int n;
    const int* points;
    const double* A;  // rows x n
    double* D;        // rows x n: the product at the fold's own points
};

// The products of several folds' matrices with one N x N K, made as one
// product of their stack: S = the parts' rows one above the other, each
// part's rows spread over the N columns of K with zeros at the points that
// are not its own (masked), SK = S * K over the team (team_product, S
// written as its transpose St), and each part's D = its rows of SK at its
// own points. Equivalently D = A * K(points, points) for every part, with
// K read once for all of them. St (N x rows) and SK (rows x N) are
// scratch, rows the sum of the parts' rows. Where the kernel set is
// "avx512" the product is the module's own single pass (avx512_product.h),
// St then holding S itself.
void stacked_product(Cthreadteam& team, const double* K, int N, const Cstack_part* parts,
                     int count, double* St, double* SK);

// Absolute row sums of the N x N matrix K: r_i = sum of |K(i, j)| over
// j = 0..N-1, in that order. Each part is a band of rows swept column by
// column, so K streams contiguously and every sum keeps its order whatever
// the team size; without a team (null) the calling thread sums alone.
void row_magnitudes(Cthreadteam* team, const double* K, double* r, int N);

#endif
