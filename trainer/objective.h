// The kernel logistic objective's pieces, shared by both methods: the
// products with K, the regulariser, the Newton operator, the objective at a
// point and the duality gap (docs/algorithm.md, sections 1, 4 and 5).
//
// Every C x N matrix is column-major, element (c, j) at c + j * C. Sums run
// class by class on the outside and sample by sample inside (or as
// stated), so that results depend on nothing but the inputs.
#ifndef VEMO_OBJECTIVE_H
#define VEMO_OBJECTIVE_H

class Cthreadteam;

namespace vemo {

// ---- Products ----

// D = A * B for a C x n matrix A and an n x m matrix B, A transposed into
// the scratch At (n x C) first (team_product.h): in column slabs over the
// team, or in one call of the same form on the calling thread without one.
void product(Cthreadteam* team, const double* A, double* At, const double* B, double* D, int C,
             int n, int m);

// Products with a Gram matrix that a problem does not hold as a matrix of
// its own: the problem of one fold of a cross-validation, whose K(tr, tr)
// is a part of the K that all folds share (trainer/method/folds.h).
// product(context, A, D, C) sets D = A * K for a C x N matrix A; bound is
// at least the largest absolute row sum of K, which its caller has
// checked (finite, not zero, not subnormal). The problem's K is
// whole(points, points), whole of leading dimension ld, for what reads
// entries of K (the landmarks of the preconditioner).
struct Cgram_source {
    void (*product)(void* context, const double* A, double* D, int C);
    void* context;
    double bound;
    const double* whole;
    int ld;
    const int* points;
};

// The N x N Gram matrix of one training call, the team its products are
// shared out over, the count of those products, and the C x N scratch of
// their left operand (product). With a source, K is not read: the source
// makes the products and gives the bound.
//
// own: the converging method's products, which run the module's own kernel
// where the kernel set is "avx512" (avx512_product.h; kernel_set.h), and
// BLIS elsewhere. partials: with own, the half read's partial sums
// (avx512_partials(C, N) doubles), given only for a K that is exactly
// symmetric; null for the single pass.
struct Cgram {
    const double* K;
    int N;
    Cthreadteam* team;
    long long* products;
    double* At;
    const Cgram_source* source = nullptr;
    bool own = false;
    double* partials = nullptr;
};

// D = A * K for a C x N matrix A, counted.
void times_K(const Cgram& gram, const double* A, double* D, int C);

// ---- The regulariser (sections 1.1 and 5) ----

// q = the C diagonal entries of Q = (lambda/N) Y Y^T. False when its
// scratch could not be allocated.
bool regulariser_diagonal(const double* Y, const int* labels, double lambda, int C, int N,
                          double* q);
// D = Q A: row c of A times q_c.
void regulariser_times(const double* q, const double* A, double* D, int C, int N);

// ---- The Newton operator (section 1.3) ----

// U = Psi(A): U(c, j) = (A(c, j) - sigma_j) * w_j * P(c, j), with
// sigma_j = sum_c P(c, j) A(c, j) into sigma (U may be A).
void curvature(const double* P, const double* A, const double* w, double* sigma, double* U,
               int C, int N);

// What applying the Newton operator H(A) = Psi(A K) + Q A needs at the
// current probabilities, and its scratch.
struct Csystem {
    const double* P;
    const double* q;
    const double* w;
    Cgram gram;
    double* sigma;  // N
    int C, N;
};

// H(A) in its two terms: HK = Psi(A K) (one product) and HQ = Q A.
void newton_operator(const Csystem& s, const double* A, double* HK, double* HQ);

// B = (P - Y) diag(w) + Q alpha, the gradient in the metric of K
// (section 1.2).
void metric_gradient(const double* P, const double* Y, const double* w, const double* q,
                     const double* alpha, double* B, int C, int N);

// ---- The objective (section 1.1) ----

// Softmax of one column of C scores in place, shifted by the column
// maximum (into *shift); answers the sum of exponentials it divided by.
double softmax_column(double* col, int C, double* shift);

// On entry P holds the scores F = alpha K; on return the probabilities
// softmax(F). Answers the objective at alpha, from F alone.
double softmax_objective(double* P, const double* alpha, const double* q, const int* labels,
                         const double* w, int C, int N);

// ---- Sums and the duality gap (section 4) ----

// sum_j A(c, j) * B(c, j) for row c.
double row_dot(const double* A, const double* B, int c, int C, int N);
// sum over all entries of A .* B, class by class outside.
double dot(const double* A, const double* B, int C, int N);

// A bound on the rounding of sum_j x(c, j) (x K)(c, j) for row c of x,
// with g the largest absolute row sum of K (section 3.1).
double metric_rounding(const double* x, int c, double g, int C, int N);
// The same bound for all rows of x together.
double metric_rounding_all(const double* x, double g, int C, int N);

// True when row c of A is zero.
bool zero_row(const double* A, int c, int C, int N);

// The gap sum_c (1 / (2 q_c)) B_c K B_c^T from the metric gradient B and
// BK = B K: +Inf for a class with q_c = 0 and a non-zero row of B, 0 for a
// sum negative within rounding, NaN beyond it or when not a number.
double gap_from(const double* B, const double* BK, const double* q, double g, int C, int N);

} // namespace vemo

#endif
