// The Cholesky factor of a symmetric positive definite matrix, blocked on
// the BLAS's triangular solve and products (the models on centres need it
// for their preconditioner; docs/algorithm.md, section 6).
#ifndef VEMO_CHOLESKY_H
#define VEMO_CHOLESKY_H

// Overwrites the lower triangle of the n x n matrix A (column-major,
// leading dimension n) with L, A = L L^T; the strict upper triangle is
// left as it was. False when a pivot is not positive (A is not positive
// definite to the arithmetic), A then being partly overwritten.
bool cholesky_lower(double* A, int n);

#endif
