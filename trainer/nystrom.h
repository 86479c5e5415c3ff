// The preconditioner of the converging method's Newton systems on the full
// kernel model when K is of low numerical rank (docs/algorithm.md,
// section 3.5): the exact solve, class by class, of the Newton system
// restricted to coefficients carried by m landmark samples.
//
// The landmarks S are the pivots of a partial pivoted Cholesky
// factorisation of K, taken until the largest diagonal entry eps left of
// K - K_S K_SS^-1 K_S^T falls to a target (or at a cap on m); the columns
// K_S (N x m) are kept. Once eps is at rounding level, every X has the
// same scores X K as a matrix carried by S: the landmarks see all of K.
// For a point with curvature weights h(c, j) = w_j P(c, j) (1 - P(c, j))
// the landmark system of class c is
//   A_c = K_S^T diag(h_c) K_S + q_c K_SS    (m x m),
// the Newton operator restricted to Y E_S^T for Y's row c (E_S: the
// columns of the identity at S), without the coupling between classes.
// The preconditioner answers Z = Y E_S^T with row c of Y equal to
// (R K_S)_c A_c^-1: self-adjoint and positive semi-definite in the metric
// of K, since <Z, R'>_K = (R K_S)_c A_c^-1 (R' K_S)_c^T, and its image
// Z K = Y K_S^T needs no product with K.
//
// A_c itself is not factorised: with K_SS near singular (K exhausted) and
// q_c small it is not positive definite to the arithmetic. With G the
// pivoted factor (N x m, K_S = G L_SS^T, L_SS = G's rows at S, lower
// triangular), A_c = L_SS M_c L_SS^T with M_c = G^T diag(h_c) G + q_c I,
// positive definite whenever q_c > 0; row c of Y is then
// (R G)_c M_c^-1 L_SS^-1.
#ifndef VEMO_NYSTROM_H
#define VEMO_NYSTROM_H

struct Cnystrom {
    int N = 0;
    int m = 0;             // landmarks (0: none)
    int* S = nullptr;      // m landmark indices, in pivot order
    double* KS = nullptr;  // N x m: K's columns at S
    double* G = nullptr;   // N x m: the factor, K_S = G L_SS^T
    double* LSS = nullptr; // m x m: G's rows at S, lower triangular
    double eps = 0.0;      // the largest diagonal entry left

    // Pivots until the largest diagonal entry left is at most target, or
    // m_max landmarks. The N x N matrix factorised is K(points, points) of
    // a K with leading dimension ld (points null: K itself, ld = N), so
    // that a fold of a cross-validation factorises its part of the K that
    // all folds share; S and KS are in its own numbering. False when
    // memory ran out (m is then 0).
    bool build(const double* K, int ld, const int* points, int N, double target, int m_max);
    void release();
};

// The Cholesky factors of the landmark systems A_c of the point whose
// curvature weights are h (C x N), class by class into A (C blocks of
// m x m, lower triangles; scratch: N x m). False when a system is not
// positive definite to the arithmetic.
bool nystrom_update(const Cnystrom& ny, const double* h, const double* q, double* A,
                    double* scratch, int C);

// Z = M^-1 R and ZK = Z K for a C x N residual R: Y E_S^T and Y K_S^T,
// row c of Y = (R K_S)_c A_c^-1 (A from nystrom_update). T and Y are
// C x m scratch.
void nystrom_apply(const Cnystrom& ny, const double* A, const double* R, double* Z, double* ZK,
                   double* T, double* Y, int C);

#endif
