// The kernel logistic objective's pieces (docs/algorithm.md, sections 1, 4
// and 5). Element indices are 32-bit ints throughout: the caller
// guarantees that every element count (N*N, C*N, C*C) fits one.
#include "objective.h"

#include "avx512_product.h"
#include "kernel_set.h"
#include "libvemo.h"
#include "team_product.h"

#include <cblas.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace vemo {

namespace {

// sigma_j = sum_c P(c, j) * A(c, j): the probability-weighted column mean.
void project(const double* P, const double* A, double* sigma, int C, int N)
{
    for (int j = 0; j < N; j++) {
        double s = 0.0;
        for (int c = 0; c < C; c++)
            s += P[c + j * C] * A[c + j * C];
        sigma[j] = s;
    }
}

} // namespace

// ---- Products ----

void product(Cthreadteam* team, const double* A, double* At, const double* B, double* D, int C,
             int n, int m)
{
    transpose_operand(A, At, C, n);
    if (team != nullptr)
        team_product(*team, C, m, n, At, B, D);
    else
        product_columns(C, n, At, B, D, 0, m);
}

// D = A * K for a C x N matrix A.
void times_K(const Cgram& gram, const double* A, double* D, int C)
{
    if (gram.source != nullptr)
        gram.source->product(gram.source->context, A, D, C);
    else if (gram.own && kernel_set_own_products())
        avx512_gram_product(gram.team, C, gram.N, A, gram.K, D, gram.partials, false);
    else
        product(gram.team, A, gram.At, gram.K, D, C, gram.N, gram.N);
    ++*gram.products;
}

// ---- The regulariser (sections 1.1 and 5) ----

// q = the diagonal of Q = (lambda/N) Y Y^T, which is diagonal because Y is
// one-hot: q_c = (lambda/N) * (samples of class c). For C <= N it is read
// off the product Y Y^T (C x C scratch, no more than alpha's size), so that
// it carries that product's rounding of the scaled sum, as the schedule's
// coefficients expect bit for bit; for C > N, where C x C storage would
// outgrow O(C N), it is computed directly, which can differ from the
// product's in the last bit. False when the scratch could not be
// allocated.
bool regulariser_diagonal(const double* Y, const int* labels, double lambda, int C, int N,
                          double* q)
{
    if (C <= N) {
        double* Q = Clibvemo::malloc_double(C * C);
        if (Q == nullptr)
            return false;
        for (int i = 0; i < C * C; i++)
            Q[i] = 0.0;
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, C, C, N,
                    lambda / static_cast<double>(N), Y, C, Y, C, 0.0, Q, C);
        for (int c = 0; c < C; c++)
            q[c] = Q[c + c * C];
        std::free(Q);
        return true;
    }
    for (int c = 0; c < C; c++)
        q[c] = 0.0;
    for (int j = 0; j < N; j++)
        q[labels[j] - 1] += 1.0;
    for (int c = 0; c < C; c++)
        q[c] = (lambda / static_cast<double>(N)) * q[c];
    return true;
}

// D = Q A for the diagonal Q (entries q) and a C x N matrix A: row c of A
// times q_c, which is what the product of the full C x C matrix gives,
// each entry being one product added to zeros.
void regulariser_times(const double* q, const double* A, double* D, int C, int N)
{
    for (int j = 0; j < N; j++)
        for (int c = 0; c < C; c++)
            D[c + j * C] = q[c] * A[c + j * C];
}


// U = Psi(A): U(c, j) = (A(c, j) - sigma_j) * w_j * P(c, j), the weighted
// softmax curvature applied column by column (U may be A).
void curvature(const double* P, const double* A, const double* w,
               double* sigma, double* U, int C, int N)
{
    project(P, A, sigma, C, N);
    for (int j = 0; j < N; j++)
        for (int c = 0; c < C; c++)
            U[c + j * C] = (A[c + j * C] - sigma[j]) * w[j] * P[c + j * C];
}


// H(A) in its two terms: HK = Psi(A K) and HQ = Q A. The caller combines
// them, so that each use keeps its own order of additions.
void newton_operator(const Csystem& s, const double* A, double* HK, double* HQ)
{
    times_K(s.gram, A, HK, s.C);
    curvature(s.P, HK, s.w, s.sigma, HK, s.C, s.N);
    regulariser_times(s.q, A, HQ, s.C, s.N);
}


// B = (P - Y) diag(w) + Q alpha, the gradient of the objective in the
// metric of K (section 1.2).
void metric_gradient(const double* P, const double* Y, const double* w, const double* q,
                     const double* alpha, double* B, int C, int N)
{
    regulariser_times(q, alpha, B, C, N);
    for (int j = 0; j < N; j++)
        for (int c = 0; c < C; c++) {
            int i = c + j * C;
            B[i] = (P[i] - Y[i]) * w[j] + B[i];
        }
}

// ---- The objective (section 1.1) ----

// Softmax of one column of C scores in place, shifted by the column
// maximum so that exp cannot overflow (a NaN never becomes the maximum).
// Answers the sum of exp(col[c] - m) it divided by; shift receives m.
double softmax_column(double* col, int C, double* shift)
{
    double m = col[0];
    for (int c = 1; c < C; c++)
        if (col[c] > m)
            m = col[c];
    double sum = 0.0;
    for (int c = 0; c < C; c++) {
        col[c] = std::exp(col[c] - m);
        sum += col[c];
    }
    for (int c = 0; c < C; c++)
        col[c] = col[c] / sum;
    *shift = m;
    return sum;
}

// On entry P holds the scores F = alpha K; on return the probabilities
// softmax(F), bit for bit what mlogistic gives. Answers the training
// objective at alpha,
//   sum_j w_j (log sum_c exp F(c, j) - F(y_j, j)) + 1/2 sum (Q alpha) .* F,
// from F alone: Q is diagonal, so Q alpha needs no product.
double softmax_objective(double* P, const double* alpha, const double* q, const int* labels,
                         const double* w, int C, int N)
{
    double reg = 0.0;
    for (int c = 0; c < C; c++)
        for (int j = 0; j < N; j++)
            reg += q[c] * alpha[c + j * C] * P[c + j * C];
    double loss = 0.0;
    for (int j = 0; j < N; j++) {
        double* col = P + j * C;
        double own = col[labels[j] - 1];
        double m = 0.0;
        double sum = softmax_column(col, C, &m);
        loss += w[j] * ((std::log(sum) + m) - own);
    }
    return loss + 0.5 * reg;
}

// ---- The duality gap (section 4) ----

// sum_j A(c, j) * B(c, j) for row c.
double row_dot(const double* A, const double* B, int c, int C, int N)
{
    double s = 0.0;
    for (int j = 0; j < N; j++)
        s += A[c + j * C] * B[c + j * C];
    return s;
}

// A bound on the rounding error of sum_j x(c, j) (x K)(c, j) for row c of
// x, x K computed by a product with K (largest absolute row sum g):
// 4 N eps g max_j |x(c, j)| sum_j |x(c, j)|. A value more negative than
// this shows a K that is not positive semi-definite (section 3.1).
double metric_rounding(const double* x, int c, double g, int C, int N)
{
    double largest = 0.0, sum = 0.0;
    for (int j = 0; j < N; j++) {
        double a = std::fabs(x[c + j * C]);
        largest = std::fmax(largest, a);
        sum += a;
    }
    return 4.0 * N * DBL_EPSILON * g * largest * sum;
}

// True when row c of A is zero.
bool zero_row(const double* A, int c, int C, int N)
{
    for (int j = 0; j < N; j++)
        if (A[c + j * C] != 0.0)
            return false;
    return true;
}

// The gap from the metric gradient B and BK = B K:
//   gap = sum_c (1 / (2 q_c)) B_c K B_c^T,
// equal to J(alpha) minus the dual objective at U = (P - Y) diag(w), each
// term non-negative for a positive semi-definite K. A class with q_c = 0
// gives +Inf unless its row of B is zero (then it adds nothing). A sum
// negative within rounding is 0; beyond it (K is not positive
// semi-definite, so no bound exists), or not a number, NaN.
double gap_from(const double* B, const double* BK, const double* q, double g, int C, int N)
{
    double gap = 0.0;
    double rounding = 0.0;
    for (int c = 0; c < C; c++) {
        if (q[c] == 0.0) {
            if (!zero_row(B, c, C, N))
                return INFINITY;
            continue;
        }
        gap += row_dot(B, BK, c, C, N) / (2.0 * q[c]);
        rounding += metric_rounding(B, c, g, C, N) / (2.0 * q[c]);
    }
    if (gap >= 0.0)
        return gap;
    return -gap <= rounding ? 0.0 : NAN;
}

// sum over all entries of A .* B, class by class outside.
double dot(const double* A, const double* B, int C, int N)
{
    double s = 0.0;
    for (int c = 0; c < C; c++)
        s += row_dot(A, B, c, C, N);
    return s;
}

// The same bound as metric_rounding, for all rows of x together.
double metric_rounding_all(const double* x, double g, int C, int N)
{
    double s = 0.0;
    for (int c = 0; c < C; c++)
        s += metric_rounding(x, c, g, C, N);
    return s;
}

} // namespace vemo
