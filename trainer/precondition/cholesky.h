// The Cholesky factor of a symmetric positive definite matrix, blocked on
// the BLAS's triangular solve and products (the models on centres need it
// for their preconditioner, docs/algorithm.md, section 6; the full model's
// landmark system, section 3.5, on the call's thread team).
#ifndef VEMO_CHOLESKY_H
#define VEMO_CHOLESKY_H

class Cthreadteam;

// Overwrites the lower triangle of the n x n matrix A (column-major,
// leading dimension n) with L, A = L L^T; the strict upper triangle is
// left as it was. False when a pivot is not positive (A is not positive
// definite to the arithmetic), A then being partly overwritten.
bool cholesky_lower(double* A, int n);

// The same factorisation with each block column's panel (the product
// taking the earlier columns off, the product with the inverse of the
// diagonal block's factor that replaces the triangular solve) cut into
// parts of a fixed number of rows and shared out over team (null: the
// calling thread alone). The parts do not depend on the team's size, so L
// is the same bit for bit at every size (it differs from cholesky_lower's
// in the last bits). Only cblas_dgemm is called, whose products of these
// shapes BLIS makes without packing blocks. The upper triangles of the
// diagonal blocks are overwritten. scratch: cholesky_scratch(n) doubles.
bool cholesky_lower(Cthreadteam* team, double* A, int n, double* scratch);
long long cholesky_scratch(int n);

#endif
