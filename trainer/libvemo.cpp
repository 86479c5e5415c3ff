// The trainer. docs/algorithm.md derives what the code computes; the
// comments name its sections (1: the objective, 2: the schedule, 3: the
// converging method, 4: the duality gap, 5: numbers).
#include "libvemo.h"

#include "allocate.h"
#include "team_product.h"
#include "thread_team.h"

#include <cblas.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

// Element indices are 32-bit ints throughout: the caller guarantees that
// every element count (N*N, C*N, C*C) fits one. Sums run class by class on
// the outside and sample by sample inside (or as stated), so that results
// do not depend on anything but the inputs.

namespace {

// ---- Products ----

// D = A * B for a C x n matrix A and an n x m matrix B: in column slabs
// over the team, or in one call on the calling thread without one.
void product(Cthreadteam* team, const double* A, const double* B, double* D, int C, int n, int m)
{
    if (team != nullptr)
        team_product(*team, C, m, n, A, B, D);
    else
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, C, m, n,
                    1.0, A, C, B, n, 0.0, D, C);
}

// The N x N Gram matrix of one training call, the team its products are
// shared out over, and the count of those products.
struct Cgram {
    const double* K;
    int N;
    Cthreadteam* team;
    long long* products;
};

// D = A * K for a C x N matrix A.
void times_K(const Cgram& gram, const double* A, double* D, int C)
{
    product(gram.team, A, gram.K, D, C, gram.N, gram.N);
    ++*gram.products;
}

// ---- The regulariser (algorithm.md, sections 1.1 and 5) ----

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

// ---- The Newton operator (algorithm.md, section 1.3) ----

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

// H(A) in its two terms: HK = Psi(A K) and HQ = Q A. The caller combines
// them, so that each use keeps its own order of additions.
void newton_operator(const Csystem& s, const double* A, double* HK, double* HQ)
{
    times_K(s.gram, A, HK, s.C);
    curvature(s.P, HK, s.w, s.sigma, HK, s.C, s.N);
    regulariser_times(s.q, A, HQ, s.C, s.N);
}

// Out = A + B, returning the Frobenius norm of the sum.
double add_norm(const double* A, const double* B, double* Out, int C, int N)
{
    double sum = 0.0;
    for (int c = 0; c < C; c++)
        for (int j = 0; j < N; j++) {
            double v = A[c + j * C] + B[c + j * C];
            Out[c + j * C] = v;
            sum += v * v;
        }
    return std::sqrt(sum);
}

// Out = H^T(A) = Psi(A) K + Q A, the adjoint of H in the Frobenius inner
// product for a symmetric K (algorithm.md, section 2.4), returning its
// Frobenius norm; U and T are scratch.
double transposed_operator(const Csystem& s, const double* A, double* U, double* T, double* Out)
{
    curvature(s.P, A, s.w, s.sigma, U, s.C, s.N);
    times_K(s.gram, U, Out, s.C);
    regulariser_times(s.q, A, T, s.C, s.N);
    return add_norm(Out, T, Out, s.C, s.N);
}

// B = (P - Y) diag(w) + Q alpha, the gradient of the objective in the
// metric of K (algorithm.md, section 1.2).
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

// ---- The objective (algorithm.md, section 1.1) ----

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

// True when the objective L_new is not above L (a NaN never is).
bool no_rise(double L_new, double L)
{
    return L_new <= L;
}

// ---- The duality gap (algorithm.md, section 4) ----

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

// ---- Buffers, status and the record ----

// Frees each of a counted list of buffers (null entries are fine).
void release(void** buffers, int count)
{
    for (int i = 0; i < count; i++)
        std::free(buffers[i]);
}

bool all_allocated(void** buffers, int count)
{
    for (int i = 0; i < count; i++)
        if (buffers[i] == nullptr)
            return false;
    return true;
}

// True, with the trainer's status set to interrupted, when its interrupt
// check asks training to stop.
bool interrupt_requested(Clibvemo& t)
{
    if (t.interrupt_check == nullptr || !t.interrupt_check(t.interrupt_context))
        return false;
    t.status = Clibvemo::interrupted;
    return true;
}

// Index of the first non-finite row sum, or -1. K holds NaN or Inf exactly
// when one of its absolute row sums is not finite (or when a row's sum
// overflows, which no usable Gram matrix does).
int first_nonfinite(const double* r, int N)
{
    for (int i = 0; i < N; i++)
        if (!std::isfinite(r[i]))
            return i;
    return -1;
}

bool all_zero(const double* A, int n)
{
    for (int i = 0; i < n; i++)
        if (A[i] != 0.0)
            return false;
    return true;
}

bool all_finite(const double* A, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(A[i]))
            return false;
    return true;
}

// Makes room for one more entry in the record, doubling its arrays when
// full. False when memory ran out (the record keeps what it had).
bool record_grow(Ctrain_record* rec)
{
    if (rec->steps < rec->capacity)
        return true;
    if (rec->capacity > 0x3fffffff)
        return false;
    const int capacity = rec->capacity > 0 ? 2 * rec->capacity : 4;
    const std::size_t n = static_cast<std::size_t>(capacity);
    // Each array is replaced only once all four could be grown.
    double* objective = static_cast<double*>(vemo_allocate(n * sizeof(double)));
    int* passes = static_cast<int*>(vemo_allocate(n * sizeof(int)));
    bool* capped = static_cast<bool*>(vemo_allocate(n * sizeof(bool)));
    int* halvings = static_cast<int*>(vemo_allocate(n * sizeof(int)));
    if (objective == nullptr || passes == nullptr || capped == nullptr || halvings == nullptr) {
        std::free(objective);
        std::free(passes);
        std::free(capped);
        std::free(halvings);
        return false;
    }
    for (int i = 0; i < rec->steps; i++) {
        objective[i] = rec->objective[i];
        passes[i] = rec->cg_passes[i];
        capped[i] = rec->cg_capped[i];
        halvings[i] = rec->halvings[i];
    }
    std::free(rec->objective);
    std::free(rec->cg_passes);
    std::free(rec->cg_capped);
    std::free(rec->halvings);
    rec->objective = objective;
    rec->cg_passes = passes;
    rec->cg_capped = capped;
    rec->halvings = halvings;
    rec->capacity = capacity;
    return true;
}

// Starts a record of a training whose first objective is L.
void record_start(Clibvemo& t, double L)
{
    if (t.record == nullptr)
        return;
    t.record->release();
    t.record->gradient_objective = L;
}

// Appends one Newton step to the record, when one is kept. False (status
// out_of_memory) when it could not grow.
bool record_step(Clibvemo& t, double L, int passes, bool capped, int halvings)
{
    Ctrain_record* rec = t.record;
    if (rec == nullptr)
        return true;
    if (!record_grow(rec)) {
        t.status = Clibvemo::out_of_memory;
        return false;
    }
    const int k = rec->steps++;
    rec->objective[k] = L;
    rec->cg_passes[k] = passes;
    rec->cg_capped[k] = capped;
    rec->halvings[k] = halvings;
    return true;
}

// Clears the results of the last training.
void begin_training(Clibvemo& t, Clibvemo::Status status)
{
    t.status = status;
    t.bad_row = -1;
    t.objective = NAN;
    t.gap = NAN;
    t.iterations = 0;
    t.products = 0;
    t.cg_passes = 0;
    t.cg_capped = false;
}

// ---- The problem's set-up, shared by both methods ----

// One-hot labels Y, the regulariser's diagonal q, and the largest absolute
// row sum g of K (its infinity norm, the step bound of algorithm.md,
// section 2.1), from the row sums r (N scratch). False, with the status
// set, when K holds NaN or Inf (bad_row names a row), is zero, is too
// small to train on, or the scratch could not be allocated.
bool set_up(Clibvemo& t, const Cgram& gram, const int* labels, double* Y, double* q,
            double* r, double* g)
{
    const int C = t.nclass;
    const int N = t.ndata;
    t.yconst(const_cast<int*>(labels), Y, C, N);
    if (!regulariser_diagonal(Y, labels, t.lambda, C, N, q)) {
        t.status = Clibvemo::out_of_memory;
        return false;
    }
    row_magnitudes(gram.team, gram.K, r, N);
    t.bad_row = first_nonfinite(r, N);
    if (t.bad_row >= 0) {
        t.status = Clibvemo::gram_not_finite;
        return false;
    }
    double largest = -1.0;
    for (int i = 0; i < N; i++)
        if (r[i] > largest)
            largest = r[i];
    // A zero K gives the bound 0 and an infinite step; a subnormal one
    // steps so far that every coefficient overflows.
    if (!(largest > 0.0)) {
        t.status = Clibvemo::gram_zero;
        return false;
    }
    if (largest < DBL_MIN) {
        t.status = Clibvemo::gram_tiny;
        return false;
    }
    *g = largest;
    return true;
}

// The end of a training that gave a model with objective L at alpha:
// records L; false (status not_finite) when the objective or a
// coefficient is not finite.
bool finish_training(Clibvemo& t, double L)
{
    t.objective = L;
    if (!std::isfinite(L) || !all_finite(t.alpha, t.nclass * t.ndata)) {
        t.status = Clibvemo::not_finite;
        return false;
    }
    return true;
}

// ---- The schedule (algorithm.md, section 2) ----

// One CGLS step: X += a D, R -= a V, answering the length of the step a D
// (its Frobenius norm, summed class by class outside).
double cgls_step(double a, const double* D, const double* V, double* X, double* R, int C, int N)
{
    double sum = 0.0;
    for (int c = 0; c < C; c++)
        for (int j = 0; j < N; j++) {
            int i = c + j * C;
            double step = a * D[i];
            X[i] = step + X[i];
            R[i] = R[i] - a * V[i];
            sum += step * step;
        }
    return std::sqrt(sum);
}

// The gradient step: eta = 1/g, shortened only where it would diverge.
// It multiplies the regulariser's part of each class row by
// 1 - step * q_c, so a step with eta * q_c >= 2 diverges whatever the data;
// only there does it shrink, to 1 / (g + max q_c), which keeps every such
// factor in [0, 1) and the data term's in the range eta keeps it in.
double gradient_step(double g, const double* q, int C)
{
    const double eta = 1.0 / g;
    double q_max = 0.0;
    for (int c = 0; c < C; c++)
        if (q[c] > q_max)
            q_max = q[c];
    return eta * q_max >= 2.0 ? 1.0 / (g + q_max) : eta;
}

// The starting point: the weighted, centred labels, times eta = 1/g.
void starting_point(const double* Y, const double* w, double g, double* alpha, int C, int N)
{
    const double eta = 1.0 / g;
    for (int j = 0; j < N; j++)
        for (int c = 0; c < C; c++) {
            int i = c + j * C;
            alpha[i] = (Y[i] * w[j] + (-1.0 / static_cast<double>(C))) * eta;
        }
}

// grad_iter steps alpha -= step * ((P - Y) diag(w) + Q alpha), each a
// gradient step in the metric of K (section 2.1); P and G are scratch.
// False on interrupt.
bool gradient_phase(Clibvemo& t, const Cgram& gram, const double* Y, const double* q,
                    double step, double* P, double* G)
{
    const int C = t.nclass;
    const int N = t.ndata;
    double* alpha = t.alpha;
    const double* w = t.weight;
    for (int it = 0; it < t.grad_iter; it++) {
        if (interrupt_requested(t))
            return false;
        times_K(gram, alpha, P, C);
        Clibvemo::mlogistic(P, C, N);
        regulariser_times(q, alpha, G, C, N);
        for (int j = 0; j < N; j++)
            for (int c = 0; c < C; c++) {
                int i = c + j * C;
                alpha[i] = alpha[i] - ((P[i] - Y[i]) * w[j] + G[i]) * step;
            }
    }
    return true;
}

// The first direction of the Newton phase (section 2.2): the centred
// labels over each sample's own-class probability, times -2/g^2, mapped
// through K: X = Z K, Z scratch. The own-class probability is read
// directly (section 5).
void newton_start(const Cgram& gram, const double* P, const double* Y, const int* labels,
                  double g, double* Z, double* X, int C, int N)
{
    const double h2 = g * g;
    for (int j = 0; j < N; j++) {
        const double own = P[(labels[j] - 1) + j * C];
        for (int c = 0; c < C; c++) {
            int i = c + j * C;
            Z[i] = ((-1.0 / static_cast<double>(C)) + Y[i]) * (-2.0 / h2) / own;
        }
    }
    times_K(gram, Z, X, C);
}

// Up to newton_iter Newton steps (section 2.3) from alpha, its
// probabilities P and objective *L: each solve starts from the last
// solution X, and its step alpha - t X takes the first t of 1, 1/2, 1/4,
// ... that does not raise the objective (the safeguard, section 2.5). A0 and
// P0 hold alpha and P while steps are tried. False when training ended
// without a model; on return P and *L belong to alpha.
bool newton_phase(Clibvemo& t, const Cgram& gram, const int* labels, const double* Y,
                  const double* q, double* P, double* X, double* A0, double* P0, double* L)
{
    const int C = t.nclass;
    const int N = t.ndata;
    double* alpha = t.alpha;
    for (int it = 0; it < t.newton_iter; it++) {
        if (!t.CG(P, const_cast<double*>(gram.K), const_cast<double*>(Y),
                  const_cast<double*>(q), C, N, X, t.cg_iter)) {
            t.status = Clibvemo::out_of_memory;
            return false;
        }
        if (t.status == Clibvemo::interrupted)
            return false;
        if (t.cg_capped)
            t.status = Clibvemo::pass_cap;
        t.iterations++;

        // Its product alpha K gives both the objective and the
        // probabilities the next solve needs.
        for (int i = 0; i < C * N; i++) {
            A0[i] = alpha[i];
            P0[i] = P[i];
        }
        double step = 1.0;
        int halvings = 0;
        double L_new = *L;
        bool accepted = false;
        for (;;) {
            for (int i = 0; i < C * N; i++)
                alpha[i] = A0[i] - step * X[i];
            times_K(gram, alpha, P, C);
            L_new = softmax_objective(P, alpha, q, labels, t.weight, C, N);
            if (no_rise(L_new, *L)) {
                accepted = true;
                break;
            }
            if (halvings == Clibvemo::max_halvings)
                break;
            if (interrupt_requested(t))
                return false;
            halvings++;
            step = 0.5 * step;
        }
        if (!accepted) {
            for (int i = 0; i < C * N; i++) {
                alpha[i] = A0[i];
                P[i] = P0[i];
            }
            L_new = *L;
        }
        if (!record_step(t, L_new, t.cg_passes, t.cg_capped, halvings))
            return false;
        if (!accepted) {
            t.status = Clibvemo::step_rejected;
            return true;
        }
        *L = L_new;
    }
    return true;
}

// The gap of the schedule's alpha (section 4), from its probabilities P:
// one product B K, none when a class without a bound shows at once; B and
// BK are scratch.
void schedule_gap(Clibvemo& t, const Cgram& gram, const double* P, const double* Y,
                  const double* q, double g, double* B, double* BK)
{
    const int C = t.nclass;
    const int N = t.ndata;
    metric_gradient(P, Y, t.weight, q, t.alpha, B, C, N);
    for (int c = 0; c < C; c++)
        if (q[c] == 0.0 && !zero_row(B, c, C, N)) {
            t.gap = INFINITY;
            return;
        }
    times_K(gram, B, BK, C);
    t.gap = gap_from(B, BK, q, g, C, N);
}

// ---- The converging method (algorithm.md, section 3) ----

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

// How a solve of the Newton system ended.
enum class Solve { done, not_psd, not_finite, interrupted };

// The working matrices of the solver in the metric of K: the residual R,
// the direction D, H(D), and R K, D K, H(D) K carried beside them.
struct Cmetric_work {
    double* R;
    double* RK;
    double* D;
    double* DK;
    double* HD;
    double* HDK;
};

// Solves H(X) = B approximately by conjugate gradients in the inner
// product <A, B>_K = tr(A K B^T), in which H is self-adjoint and positive
// semi-definite (section 3.1), from X = 0, with BK = B K given. R K, D K
// and X K are carried beside R, D and X, so that each pass costs one
// product with K, H(D) K. The passes stop once |R|_K <= forcing |B|_K
// (section 3.2), or at maxit passes (*capped), or when D has no curvature
// left. K is found not positive semi-definite when <B, B>_K or
// <H(D), H(D)>_K, each from a fresh product, is negative beyond rounding.
Solve metric_cg(Clibvemo& t, const Csystem& s, double g, const double* B, const double* BK,
                double forcing, int maxit, double* X, double* XK, const Cmetric_work& m,
                int* passes, bool* capped)
{
    const int C = s.C;
    const int N = s.N;
    const int n = C * N;
    *passes = 0;
    *capped = false;
    for (int i = 0; i < n; i++) {
        m.R[i] = B[i];
        m.RK[i] = BK[i];
        m.D[i] = B[i];
        m.DK[i] = BK[i];
        X[i] = 0.0;
        XK[i] = 0.0;
    }
    double rr = dot(m.R, m.RK, C, N);
    if (!std::isfinite(rr))
        return Solve::not_finite;
    if (rr < -metric_rounding_all(B, g, C, N))
        return Solve::not_psd;
    const double rr_stop = forcing * forcing * rr;
    for (int k = 0; k < maxit && rr > 0.0; k++) {
        if (interrupt_requested(t))
            return Solve::interrupted;
        // H(D) = Psi(D K) + Q D, from D K: no product.
        curvature(s.P, m.DK, s.w, s.sigma, m.HD, C, N);
        for (int j = 0; j < N; j++)
            for (int c = 0; c < C; c++) {
                int i = c + j * C;
                m.HD[i] = m.HD[i] + s.q[c] * m.D[i];
            }
        const double dHd = dot(m.HD, m.DK, C, N);
        if (!std::isfinite(dHd))
            return Solve::not_finite;
        if (!(dHd > 0.0))
            break;
        const double a = rr / dHd;
        for (int i = 0; i < n; i++) {
            X[i] = X[i] + a * m.D[i];
            XK[i] = XK[i] + a * m.DK[i];
        }
        *passes = k + 1;
        if (k + 1 == maxit) {
            *capped = true;
            break;
        }
        // R -= a H(D), and R K with it.
        times_K(s.gram, m.HD, m.HDK, C);
        if (dot(m.HD, m.HDK, C, N) < -metric_rounding_all(m.HD, g, C, N))
            return Solve::not_psd;
        for (int i = 0; i < n; i++) {
            m.R[i] = m.R[i] - a * m.HD[i];
            m.RK[i] = m.RK[i] - a * m.HDK[i];
        }
        const double rr_next = dot(m.R, m.RK, C, N);
        if (!std::isfinite(rr_next))
            return Solve::not_finite;
        if (rr_next <= rr_stop)
            break;
        // The next direction, conjugate to the last in the metric of K.
        const double beta = rr_next / rr;
        for (int i = 0; i < n; i++) {
            m.D[i] = m.R[i] + beta * m.D[i];
            m.DK[i] = m.RK[i] + beta * m.DK[i];
        }
        rr = rr_next;
    }
    return Solve::done;
}

// The working storage of the converging method, owned by minimise: the
// current point (alpha is the trainer's; its scores F = alpha K, its
// probabilities P and objective J), a trial point AT, FT, PT beside it, the
// gradient B and B K, the Newton direction X and X K, the solver's
// matrices, and the set-up's Y, q and scratch.
struct Cconverging {
    double* F = nullptr;
    double* P = nullptr;
    double J = 0.0;
    double* AT = nullptr;
    double* FT = nullptr;
    double* PT = nullptr;
    double* B = nullptr;
    double* BK = nullptr;
    double* X = nullptr;
    double* XK = nullptr;
    Cmetric_work m{};
    double* Y = nullptr;
    double* q = nullptr;   // C
    double* r = nullptr;   // N
    double* sigma = nullptr;  // N

    bool allocate(int C, int N)
    {
        const int n = C * N;
        double** matrices[] = {&F, &P, &AT, &FT, &PT, &B, &BK, &X, &XK, &m.R, &m.RK,
                               &m.D, &m.DK, &m.HD, &m.HDK, &Y};
        bool ok = true;
        for (double** a : matrices)
            ok = (*a = Clibvemo::malloc_double(n)) != nullptr && ok;
        q = Clibvemo::malloc_double(C);
        r = Clibvemo::malloc_double(N);
        sigma = Clibvemo::malloc_double(N);
        return ok && q != nullptr && r != nullptr && sigma != nullptr;
    }
    void release()
    {
        void* buffers[] = {F, P, AT, FT, PT, B, BK, X, XK, m.R, m.RK, m.D, m.DK, m.HD,
                           m.HDK, Y, q, r, sigma};
        ::release(buffers, sizeof(buffers) / sizeof(buffers[0]));
    }
};

// The start: alpha as the caller filled it (one product for its scores),
// or 0 (no product); its probabilities and objective, recorded. False
// (status not_finite) when the objective is not finite.
bool converging_start(Clibvemo& t, const Cgram& gram, const int* labels, Cconverging& w)
{
    const int C = t.nclass;
    const int n = C * t.ndata;
    if (t.warm_start) {
        times_K(gram, t.alpha, w.F, C);
    } else {
        for (int i = 0; i < n; i++)
            t.alpha[i] = w.F[i] = 0.0;
    }
    for (int i = 0; i < n; i++)
        w.P[i] = w.F[i];
    w.J = softmax_objective(w.P, t.alpha, w.q, labels, t.weight, C, t.ndata);
    record_start(t, w.J);
    if (std::isfinite(w.J))
        return true;
    t.status = Clibvemo::not_finite;
    return false;
}

// The gradient B in the metric of K and B K, the first residual of the
// solve, and from them the gap (section 4.2) into t.gap. A zero B (one
// class, or no weight, at alpha = 0) needs no product. False, with the
// status set, when the gap shows a K that is not positive semi-definite
// or a value that is not finite.
bool gradient_and_gap(Clibvemo& t, const Cgram& gram, double g, Cconverging& w)
{
    const int C = t.nclass;
    const int N = t.ndata;
    metric_gradient(w.P, w.Y, t.weight, w.q, t.alpha, w.B, C, N);
    if (all_zero(w.B, C * N)) {
        for (int i = 0; i < C * N; i++)
            w.BK[i] = 0.0;
    } else {
        times_K(gram, w.B, w.BK, C);
    }
    t.gap = gap_from(w.B, w.BK, w.q, g, C, N);
    if (!std::isnan(t.gap))
        return true;
    t.status = all_finite(w.BK, C * N) ? Clibvemo::not_psd : Clibvemo::not_finite;
    return false;
}

// True, with the status set, when the method stops at the current point
// (section 3.3): the gap meets the tolerance; a step that left the
// objective J as it was (flat) did not lower the gap either; or max_iter
// iterations are made.
bool converged_or_capped(Clibvemo& t, double J, bool flat, double gap_before)
{
    const bool certified = !std::isinf(t.gap);
    // |J|: a minimum of 0 (no weight) can be reached as -0 or a rounding
    // below it.
    if (t.gap <= t.tolerance * std::fabs(J))
        t.status = Clibvemo::optimal;
    else if (flat && !(t.gap < gap_before))
        t.status = certified ? Clibvemo::stalled : Clibvemo::no_certificate;
    else if (t.iterations >= t.max_iter)
        t.status = certified ? Clibvemo::iteration_cap : Clibvemo::no_certificate;
    else
        return false;
    return true;
}

// The objective at alpha - t X, whose scores are F - t X K, into the trial
// point.
double trial_objective(const Clibvemo& t, const Cconverging& w, double step, const int* labels)
{
    const int n = t.nclass * t.ndata;
    for (int i = 0; i < n; i++) {
        w.AT[i] = t.alpha[i] - step * w.X[i];
        w.FT[i] = w.F[i] - step * w.XK[i];
        w.PT[i] = w.FT[i];
    }
    return softmax_objective(w.PT, w.AT, w.q, labels, t.weight, t.nclass, t.ndata);
}

// The backtracking line search (section 3.3): the first of t = 1, 1/2,
// 1/4, ... (at most max_backtracks halvings) whose objective satisfies
// the Armijo condition J(alpha - t X) <= J - c t <B, X>_K, with c = 1e-4,
// or, where that decrease is below the objective's rounding, does not
// exceed J. Answers the step, 0 when none was found; the trial point then
// holds the accepted step.
double line_search(const Clibvemo& t, const Cconverging& w, double slope, const int* labels,
                   int* halvings, double* J_new)
{
    const double c = 1e-4;
    const double resolution = 4.0 * DBL_EPSILON * std::fabs(w.J);
    double step = 1.0;
    for (*halvings = 0;; ++*halvings, step *= 0.5) {
        const double J_trial = trial_objective(t, w, step, labels);
        const double wanted = c * step * slope;
        if (J_trial <= w.J - wanted || (wanted <= resolution && J_trial <= w.J)) {
            *J_new = J_trial;
            return step;
        }
        if (*halvings == Clibvemo::max_backtracks)
            return 0.0;
    }
}

// The forcing term of the next solve (section 3.2), from the gap, the
// objective J and the tolerance: sqrt(gap / J), which tightens as the gap
// closes (the Newton steps then converge superlinearly), but no tighter
// than sqrt(tol J / gap), which is all the last step needs (the gap is
// quadratic in the gradient), and at most 1/2.
double forcing_term(double gap, double J, double tol)
{
    if (!std::isfinite(gap) || !(J > 0.0) || !(gap > 0.0))
        return 0.5;
    return std::fmin(0.5, std::fmax(std::sqrt(gap / J), std::sqrt(tol * J / gap)));
}

// How a Newton iteration of the converging method ended.
enum class Step { taken, stopped, failed };

// One Newton iteration from the current point, whose gradient and gap are
// in w and t.gap: the solve (section 3.1), the line search and the move
// (alpha -= t X, F -= t X K: no product), recorded; *flat tells whether it
// left the objective as it was. stopped (status stalled or no_certificate,
// alpha kept) when no step lowers the objective; failed, with the status
// set, when the solve found K not positive semi-definite, met a value
// that is not finite, was interrupted, or the record could not grow.
Step newton_iteration(Clibvemo& t, const Cgram& gram, const int* labels, double g, Cconverging& w,
                      bool* flat)
{
    const int C = t.nclass;
    const int N = t.ndata;
    const Csystem sys{w.P, w.q, t.weight, gram, w.sigma, C, N};
    const Solve solved = metric_cg(t, sys, g, w.B, w.BK, forcing_term(t.gap, w.J, t.tolerance),
                                   t.cg_iter, w.X, w.XK, w.m, &t.cg_passes, &t.cg_capped);
    if (solved != Solve::done) {
        if (solved == Solve::not_psd)
            t.status = Clibvemo::not_psd;
        else if (solved == Solve::not_finite)
            t.status = Clibvemo::not_finite;
        return Step::failed;
    }
    t.iterations++;

    int halvings = 0;
    double J_new = w.J;
    const double slope = dot(w.B, w.XK, C, N);
    const double step = slope > 0.0 ? line_search(t, w, slope, labels, &halvings, &J_new) : 0.0;
    if (!record_step(t, J_new, t.cg_passes, t.cg_capped, halvings))
        return Step::failed;
    if (!(step > 0.0)) {
        t.status = std::isinf(t.gap) ? Clibvemo::no_certificate : Clibvemo::stalled;
        return Step::stopped;
    }
    *flat = !(J_new < w.J);
    for (int i = 0; i < C * N; i++)
        t.alpha[i] = w.AT[i];
    std::swap(w.F, w.FT);
    std::swap(w.P, w.PT);
    w.J = J_new;
    return Step::taken;
}

} // namespace

Clibvemo::Clibvemo(int nclass, int ndata)
    : nclass(nclass), ndata(ndata), grad_iter(50), cg_iter(ndata),
      newton_iter(1), cg_tol(0.001), weight(nullptr), lambda(0.00001),
      alpha(nullptr), team(nullptr), interrupt_check(nullptr), interrupt_context(nullptr),
      record(nullptr), method(schedule), tolerance(1e-6), max_iter(100), warm_start(false),
      want_gap(false), objective(NAN), gap(NAN), iterations(0), products(0),
      status(short_steps), bad_row(-1), cg_passes(0), cg_capped(false)
{
    weight = malloc_double(ndata);
    alpha = static_cast<double*>(vemo_allocate(
        static_cast<std::size_t>(static_cast<std::int64_t>(ndata)) * sizeof(double) *
        static_cast<std::size_t>(static_cast<std::int64_t>(nclass))));
    if (weight != nullptr)
        for (int j = 0; j < ndata; j++)
            weight[j] = 1.0 / static_cast<double>(ndata);
}

Clibvemo::~Clibvemo()
{
    std::free(weight);
    std::free(alpha);
}

Ctrain_record::Ctrain_record()
    : gradient_objective(0.0), steps(0), capacity(0), objective(nullptr),
      cg_passes(nullptr), cg_capped(nullptr), halvings(nullptr)
{
}

Ctrain_record::~Ctrain_record()
{
    release();
}

void Ctrain_record::release()
{
    std::free(objective);
    std::free(cg_passes);
    std::free(cg_capped);
    std::free(halvings);
    objective = nullptr;
    cg_passes = nullptr;
    cg_capped = nullptr;
    halvings = nullptr;
    steps = 0;
    capacity = 0;
}

double* Clibvemo::malloc_double(int n)
{
    if (n < 0)
        return nullptr;
    return static_cast<double*>(vemo_allocate(static_cast<std::size_t>(n) * sizeof(double)));
}

int* Clibvemo::malloc_int(int n)
{
    if (n < 0)
        return nullptr;
    return static_cast<int*>(vemo_allocate(static_cast<std::size_t>(n) * sizeof(int)));
}

void Clibvemo::yconst(int* labels, double* Y, int C, int N)
{
    for (int j = 0; j < N; j++)
        for (int c = 0; c < C; c++)
            Y[c + j * C] = (labels[j] - 1 == c) ? 1.0 : 0.0;
}

void Clibvemo::mlogistic(double* M, int C, int n)
{
    if (C <= 0)
        return;
    double shift = 0.0;
    for (int j = 0; j < n; j++)
        softmax_column(M + j * C, C, &shift);
}

double Clibvemo::norm(double* M, int C, int n)
{
    double sum = 0.0;
    for (int r = 0; r < C; r++)
        for (int k = 0; k < n; k++)
            sum += M[r + k * C] * M[r + k * C];
    return std::sqrt(sum);
}

// The schedule (algorithm.md, section 2).
bool Clibvemo::train(double* K, int* labels)
{
    const int C = nclass;
    const int N = ndata;
    begin_training(*this, short_steps);
    const Cgram gram{K, N, team, &products};

    double* Y = malloc_double(C * N);
    double* q = malloc_double(C);
    double* P = malloc_double(C * N);
    double* G = malloc_double(C * N);  // Q alpha; then the scaled labels Z
    double* r = malloc_double(N);
    double* X = malloc_double(C * N);
    double* A0 = malloc_double(C * N);
    double* P0 = malloc_double(C * N);
    void* buffers[] = {Y, q, P, G, r, X, A0, P0};
    const int nbuffers = sizeof(buffers) / sizeof(buffers[0]);
    double g = 0.0;
    if (!all_allocated(buffers, nbuffers)) {
        status = out_of_memory;
        release(buffers, nbuffers);
        return false;
    }
    if (!set_up(*this, gram, labels, Y, q, r, &g)) {
        release(buffers, nbuffers);
        return false;
    }

    starting_point(Y, weight, g, alpha, C, N);
    if (!gradient_phase(*this, gram, Y, q, gradient_step(g, q, C), P, G)) {
        release(buffers, nbuffers);
        return false;
    }
    times_K(gram, alpha, P, C);
    double L = softmax_objective(P, alpha, q, labels, weight, C, N);
    record_start(*this, L);

    newton_start(gram, P, Y, labels, g, G, X, C, N);
    bool ok = newton_phase(*this, gram, labels, Y, q, P, X, A0, P0, &L) &&
              finish_training(*this, L);
    if (ok && want_gap)
        schedule_gap(*this, gram, P, Y, q, g, A0, X);
    release(buffers, nbuffers);
    return ok;
}

// The schedule's Newton-system solver: CGLS, conjugate gradients on the
// normal equations H^T H X = H^T B (algorithm.md, section 2.4).
bool Clibvemo::CG(double* P, double* K, double* Y, double* q, int C, int N, double* X, int maxit)
{
    cg_passes = 0;
    cg_capped = false;

    double* R = malloc_double(C * N);   // residual B - H(X)
    double* D = malloc_double(C * N);   // search direction
    double* S = malloc_double(C * N);   // H^T applied to the residual
    double* V = malloc_double(C * N);   // H applied to the direction
    double* U = malloc_double(C * N);   // curvature terms and products with K
    double* Tq = malloc_double(C * N);  // products with Q
    double* sigma = malloc_double(N);
    void* buffers[] = {R, D, S, V, U, Tq, sigma};
    const int nbuffers = sizeof(buffers) / sizeof(buffers[0]);
    if (!all_allocated(buffers, nbuffers)) {
        release(buffers, nbuffers);
        return false;
    }
    const Csystem sys{P, q, weight, Cgram{K, N, team, &products}, sigma, C, N};

    // R = B - H(X), and the first direction D = H^T(R).
    metric_gradient(P, Y, weight, q, alpha, R, C, N);
    newton_operator(sys, X, U, Tq);
    for (int i = 0; i < C * N; i++)
        R[i] = R[i] - U[i] - Tq[i];
    double gamma = transposed_operator(sys, R, U, Tq, D);

    // Stays true unless a test below ends the passes before the cap.
    cg_capped = true;
    for (int k = 0; k < maxit; k++) {
        if (interrupt_requested(*this)) {
            cg_capped = false;
            break;
        }
        cg_passes = k + 1;
        // V = H(D); the step a = |H^T R|^2 / |H D|^2. A zero or non-finite
        // |H D| means the system is solved (or the step is undefined): stop
        // rather than step by 0/0.
        newton_operator(sys, D, V, Tq);
        for (int i = 0; i < C * N; i++)
            V[i] = V[i] + Tq[i];
        const double nu = norm(V, C, N);
        if (!(nu > 0.0) || !std::isfinite(nu)) {
            cg_capped = false;
            break;
        }
        const double a = (gamma / nu) * (gamma / nu);

        // Stop once the step a D is shorter than cg_tol.
        if (cg_tol > cgls_step(a, D, V, X, R, C, N)) {
            cg_capped = false;
            break;
        }

        // The next direction, conjugate to the last: D = H^T(R) + beta D.
        const double gamma_next = transposed_operator(sys, R, U, Tq, S);
        const double beta = (gamma_next / gamma) * (gamma_next / gamma);
        for (int i = 0; i < C * N; i++)
            D[i] = beta * D[i] + S[i];
        gamma = gamma_next;
    }

    release(buffers, nbuffers);
    return true;
}

// The converging method (algorithm.md, section 3): the start, then Newton
// iterations until a stop of section 3.3.
bool Clibvemo::minimise(double* K, int* labels)
{
    begin_training(*this, optimal);
    const Cgram gram{K, ndata, team, &products};
    Cconverging w;
    double g = 0.0;
    if (!w.allocate(nclass, ndata)) {
        status = out_of_memory;
        w.release();
        return false;
    }
    bool ok = set_up(*this, gram, labels, w.Y, w.q, w.r, &g) && converging_start(*this, gram, labels, w);
    bool flat = false;  // the last step left the objective as it was
    double gap_before = INFINITY;
    while (ok) {
        if (interrupt_requested(*this) || !gradient_and_gap(*this, gram, g, w)) {
            ok = false;
            break;
        }
        if (converged_or_capped(*this, w.J, flat, gap_before))
            break;
        gap_before = gap;
        const Step taken = newton_iteration(*this, gram, labels, g, w, &flat);
        if (taken == Step::failed)
            ok = false;
        if (taken != Step::taken)
            break;
    }
    if (ok)
        ok = finish_training(*this, w.J);
    w.release();
    return ok;
}

double* Clibvemo::test(double* Kt, int M, double* A, int C, int N, Cthreadteam* team)
{
    double* result = malloc_double(C * M);
    if (result == nullptr)
        return nullptr;
    product(team, A, Kt, result, C, N, M);
    mlogistic(result, C, M);
    return result;
}
