// The preconditioner of the converging method's Newton systems on the full
// kernel model (docs/algorithm.md, section 3.5): the Galerkin solve of the
// whole Newton system, classes coupled, on the span of m landmark samples,
// and the rest of the residual scaled as the randomized Nystrom
// preconditioners scale the complement of their range.
//
// The landmarks S are the pivots of a partial pivoted Cholesky
// factorisation of K, K ~ G G^T with G (N x m), taken until the largest
// diagonal entry d_res left of K - G G^T falls to a target or at a cap on
// m. K's columns at S are K_S = G L_SS^T, L_SS = G's rows at S (lower
// triangular in pivot order).
//
// For a residual R (C x N, image R K), with T = R G (C x m):
//   W     = A^-1 T            (vec over classes: the coupled Cm x Cm system)
//   A     = sum_j w_j S_j (x) g_j g_j^T + Q (x) I,
//           S_j = diag(p_j) - p_j p_j^T, g_j row j of G,
//   Z     = D^-1 R + Y E_S^T,  Y = (W - D^-1 T) L_SS^-1,
//   Z K   = D^-1 R K + Y K_S^T,
//   D     = diag_c(q_c + max_j h(c, j) d_res),  h(c, j) = w_j p(c, j) (1 - p(c, j)).
// The landmarks' span gets the Galerkin solve W (its image W G^T), the
// K-orthogonal complement of the span D^-1 times R's part there (its image
// D^-1 (R K - T G^T)). Self-adjoint and positive definite in <., .>_K:
//   <Z(R), R'>_K = T^T A^-1 T' + sum_c (R_c K R'_c^T - T_c T'_c^T) / d_c.
#ifndef VEMO_LANDMARK_PRECONDITIONER_H
#define VEMO_LANDMARK_PRECONDITIONER_H

class Cthreadteam;

struct Cnystrom {
    int N = 0;
    int m = 0;             // landmarks (0: none)
    int* S = nullptr;      // m landmark indices, in pivot order
    double* KS = nullptr;  // N x m: K's columns at S
    double* G = nullptr;   // N x m: the factor, K_S = G L_SS^T
    double* LSS = nullptr; // m x m: G's rows at S, lower triangular
    double eps = 0.0;      // d_res: the largest diagonal entry left
    double top = 0.0;      // K's largest diagonal entry

    // Pivots until the largest diagonal entry left is at most target, or
    // m_max landmarks. The N x N matrix factorised is K(points, points) of
    // a K with leading dimension ld (points null: K itself, ld = N), so
    // that a fold of a cross-validation factorises its part of the K that
    // all folds share; S and KS are in its own numbering. The updates of
    // each pivot's column are shared out over team (null: the calling
    // thread alone) in parts fixed by N, so the factor is the same bit for
    // bit at every team size. False when memory ran out (m is then 0).
    bool build(Cthreadteam* team, const double* K, int ld, const int* points, int N, double target,
               int m_max);
    void release();
    // Bytes held.
    long long bytes() const;
};

// The coupled landmark system of one point, its factor and the complement's
// scales, with the scratch of the solves.
struct Cnystrom_system {
    int C = 0;
    int m = 0;
    int N = 0;
    double* A = nullptr;  // Cm x Cm: the lower Cholesky factor of A, block (c, c')
                          // at rows c m.., columns c' m..
    double* d = nullptr;  // C: the complement's scales q_c + max_j h(c, j) d_res
    double* V = nullptr;  // workers x N x kPanel: the rebuild's scratch
    double* chol = nullptr; // the factorisation's scratch
    int* blocks = nullptr;  // the blocks (c, c'), c >= c', in the rebuild's order
    int workers = 0;        // the rebuild's fixed parts
    double* T = nullptr;  // m x C scratch of the solves (T^T = R G, then W, then Y)
    double* U = nullptr;  // m x C
    bool factored = false;

    // Columns of one item of the rebuild, and the most parts it is cut in.
    static constexpr int kPanel = 32;
    static constexpr int kMaxWorkers = 16;
    // The rebuild's parts for N samples (fixed by N alone).
    static int workers_for(int N);
    // Bytes held for C classes, N samples and m landmarks.
    static long long bytes_for(int C, int N, int m);

    // Storage for C classes and a landmark set; false when memory ran out.
    bool allocate(int C, const Cnystrom& ny);
    void release();
    // Bytes held (the factor, the scales, the scratch).
    long long bytes() const;
};

// The system at the point of probabilities P (C x N) and weights w: A and
// its factor, and D. Its dense work (the products making A, the
// factorisation) is shared out over team (null: the calling thread alone),
// in parts fixed by C, N and m: the same bit for bit at every team size.
// False (s.factored false) when A is not positive definite to the
// arithmetic.
bool nystrom_update(Cthreadteam* team, const Cnystrom& ny, const double* P, const double* w,
                    const double* q, Cnystrom_system& s);

// Z = M^-1 R and ZK = Z K for a C x N residual R with image RK, from the
// factored system (no product with K). The thin products and the solves
// with A's factor are shared out over team (null: the calling thread
// alone) in fixed parts: the same bit for bit at every team size.
void nystrom_apply(Cthreadteam* team, const Cnystrom& ny, Cnystrom_system& s, const double* R,
                   const double* RK, double* Z, double* ZK);

#endif
