#include "libvemo.h"

#include "allocate.h"
#include "team_product.h"
#include "thread_team.h"

#include <cblas.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

// Element indices are 32-bit ints throughout: the caller guarantees that
// every element count (N*N, C*N, C*C) fits one. Sums run class by class on
// the outside and sample by sample inside, so that results do not depend on
// anything but the inputs.

namespace {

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

// D = A * K for a C x N matrix A and the N x N Gram matrix K.
void times_K(Cthreadteam* team, const double* A, const double* K, double* D, int C, int N)
{
    product(team, A, K, D, C, N, N);
}

// D = L * A for a C x C matrix L (Q or E) and a C x N matrix A. Such a
// product is too small to share out: the calling thread makes it alone.
void left_times(const double* L, const double* A, double* D, int C, int N)
{
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, C, N, C,
                1.0, L, C, A, C, 0.0, D, C);
}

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

// The Newton operator H(A) = Psi(A K) + Q A in its two terms: HK = Psi(A K)
// and HQ = Q A. The caller combines them, so that each use keeps its own
// order of additions.
void newton_operator(Cthreadteam* team, const double* P, const double* K, const double* Q,
                     const double* w, const double* A, double* sigma, double* HK, double* HQ,
                     int C, int N)
{
    times_K(team, A, K, HK, C, N);
    curvature(P, HK, w, sigma, HK, C, N);
    left_times(Q, A, HQ, C, N);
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

// Out = H^T(A) = Psi(A) K + Q A, returning its Frobenius norm; U and T are
// scratch.
double transposed_operator(Cthreadteam* team, const double* P, const double* K, const double* Q,
                           const double* w, const double* A, double* sigma, double* U, double* T,
                           double* Out, int C, int N)
{
    curvature(P, A, w, sigma, U, C, N);
    times_K(team, U, K, Out, C, N);
    left_times(Q, A, T, C, N);
    return add_norm(Out, T, Out, C, N);
}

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
double softmax_objective(double* P, const double* alpha, const double* Q, const int* labels,
                         const double* w, int C, int N)
{
    double reg = 0.0;
    for (int c = 0; c < C; c++) {
        double q = Q[c + c * C];
        for (int j = 0; j < N; j++)
            reg += q * alpha[c + j * C] * P[c + j * C];
    }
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

namespace {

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

} // namespace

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

namespace {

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

} // namespace

bool Clibvemo::train(double* K, int* labels)
{
    const int C = nclass;
    const int N = ndata;
    const double* w = weight;
    status = short_steps;
    bad_row = -1;

    double* Y = malloc_double(C * N);
    double* Q = malloc_double(C * C);
    double* P = malloc_double(C * N);
    double* G = malloc_double(C * N);
    double* E = malloc_double(C * C);
    double* PY = malloc_double(C * N);
    double* r = malloc_double(N);
    double* Z = malloc_double(C * N);
    double* X = malloc_double(C * N);
    double* A0 = malloc_double(C * N);
    void* buffers[] = {Y, Q, P, G, E, PY, r, Z, X, A0};
    const int nbuffers = sizeof(buffers) / sizeof(buffers[0]);
    if (!all_allocated(buffers, nbuffers)) {
        release(buffers, nbuffers);
        status = out_of_memory;
        return false;
    }

    // One-hot labels and the regularisation matrix Q = (lambda/N) Y Y^T,
    // diagonal with (lambda/N) * (class size) on the diagonal.
    yconst(labels, Y, C, N);
    for (int i = 0; i < C * C; i++)
        Q[i] = 0.0;
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, C, C, N,
                lambda / static_cast<double>(N), Y, C, Y, C, 0.0, Q, C);

    // Step bound: the largest absolute row sum of K (its infinity norm).
    // The Newton phase takes the same bound from the same row sums, and a
    // row sum that is not finite shows a NaN or Inf in K.
    row_magnitudes(team, K, r, N);
    bad_row = first_nonfinite(r, N);
    if (bad_row >= 0) {
        release(buffers, nbuffers);
        status = gram_not_finite;
        return false;
    }
    double g = -1.0;
    for (int i = 0; i < N; i++)
        if (r[i] > g)
            g = r[i];
    // A zero K gives the bound 0 and an infinite step: no model at all.
    if (!(g > 0.0)) {
        release(buffers, nbuffers);
        status = gram_zero;
        return false;
    }
    const double eta = 1.0 / g;

    // The gradient step multiplies the regulariser's part of each class row
    // by 1 - step * Q(c, c), so a step with eta * Q(c, c) >= 2 diverges
    // whatever the data. Only there does it shrink, to 1 / (g + max Q(c, c)),
    // which keeps every such factor in [0, 1) and the data term's in the
    // range eta keeps it in.
    double q_max = 0.0;
    for (int c = 0; c < C; c++)
        if (Q[c + c * C] > q_max)
            q_max = Q[c + c * C];
    const double step = eta * q_max >= 2.0 ? 1.0 / (g + q_max) : eta;

    // Start from the weighted, centred labels.
    for (int j = 0; j < N; j++)
        for (int c = 0; c < C; c++) {
            int i = c + j * C;
            alpha[i] = (Y[i] * w[j] + (-1.0 / static_cast<double>(C))) * eta;
            G[i] = 0.0;
            P[i] = 0.0;
        }

    // Gradient phase: alpha -= step * ((P - Y) diag(w) + Q alpha).
    for (int it = 0; it < grad_iter; it++) {
        if (interrupt_requested(*this)) {
            release(buffers, nbuffers);
            return false;
        }
        times_K(team, alpha, K, P, C, N);
        mlogistic(P, C, N);
        left_times(Q, alpha, G, C, N);
        for (int j = 0; j < N; j++)
            for (int c = 0; c < C; c++) {
                int i = c + j * C;
                alpha[i] = alpha[i] - ((P[i] - Y[i]) * w[j] + G[i]) * step;
            }
    }
    times_K(team, alpha, K, P, C, N);
    double L = softmax_objective(P, alpha, Q, labels, w, C, N);
    if (record != nullptr) {
        record->release();
        record->gradient_objective = L;
    }

    // Newton phase. Starting direction: the centred labels divided by each
    // sample's own-class probability, scaled by 2/g^2 (g the step bound
    // above, the largest row sum) and mapped through K.
    for (int i = 0; i < C * C; i++)
        E[i] = 1.0;
    for (int i = 0; i < C * N; i++)
        PY[i] = P[i] * Y[i];
    const double h2 = g * g;
    left_times(E, PY, Z, C, N);
    for (int i = 0; i < C * N; i++)
        Z[i] = ((-1.0 / static_cast<double>(C)) + Y[i]) * (-2.0 / h2) / Z[i];
    times_K(team, Z, K, X, C, N);

    // X is not reset between steps: each solve starts from the last solution.
    bool ok = newton_phase(K, labels, Y, Q, P, X, A0, L);
    release(buffers, nbuffers);
    return ok;
}

bool Clibvemo::newton_phase(double* K, int* labels, double* Y, double* Q, double* P,
                            double* X, double* A0, double L)
{
    const int C = nclass;
    const int N = ndata;
    for (int it = 0; it < newton_iter; it++) {
        if (!CG(P, K, Y, Q, C, N, X, cg_iter)) {
            status = out_of_memory;
            return false;
        }
        if (status == interrupted)
            return false;
        if (cg_capped)
            status = pass_cap;

        // alpha - t X for t = 1, 1/2, 1/4, ...: the first that does not
        // raise the objective is the step. Its product alpha K gives both
        // the objective and the probabilities the next solve needs.
        for (int i = 0; i < C * N; i++)
            A0[i] = alpha[i];
        double t = 1.0;
        int halvings = 0;
        double L_new = L;
        bool accepted = false;
        for (;;) {
            for (int i = 0; i < C * N; i++)
                alpha[i] = A0[i] - t * X[i];
            times_K(team, alpha, K, P, C, N);
            L_new = softmax_objective(P, alpha, Q, labels, weight, C, N);
            if (no_rise(L_new, L)) {
                accepted = true;
                break;
            }
            if (halvings == max_halvings)
                break;
            if (interrupt_requested(*this))
                return false;
            halvings++;
            t = 0.5 * t;
        }
        if (!accepted) {
            for (int i = 0; i < C * N; i++)
                alpha[i] = A0[i];
            L_new = L;
        }
        if (record != nullptr) {
            if (!record_grow(record)) {
                status = out_of_memory;
                return false;
            }
            const int k = record->steps++;
            record->objective[k] = L_new;
            record->cg_passes[k] = cg_passes;
            record->cg_capped[k] = cg_capped;
            record->halvings[k] = halvings;
        }
        if (!accepted) {
            status = step_rejected;
            return true;
        }
        L = L_new;
    }
    return true;
}

bool Clibvemo::CG(double* P, double* K, double* Y, double* Q, int C, int N, double* X, int maxit)
{
    const double* w = weight;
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

    // Right-hand side B = (P - Y) diag(w) + Q alpha, the gradient.
    left_times(Q, alpha, R, C, N);
    for (int j = 0; j < N; j++)
        for (int c = 0; c < C; c++) {
            int i = c + j * C;
            R[i] = (P[i] - Y[i]) * w[j] + R[i];
        }

    // R = B - H(X).
    newton_operator(team, P, K, Q, w, X, sigma, U, Tq, C, N);
    for (int i = 0; i < C * N; i++)
        R[i] = R[i] - U[i] - Tq[i];

    // D = H^T(R).
    double gamma = transposed_operator(team, P, K, Q, w, R, sigma, U, Tq, D, C, N);

    // Stays true unless a test below ends the passes before the cap.
    cg_capped = true;
    for (int k = 0; k < maxit; k++) {
        if (interrupt_requested(*this)) {
            cg_capped = false;
            break;
        }
        cg_passes = k + 1;
        // V = H(D).
        newton_operator(team, P, K, Q, w, D, sigma, V, Tq, C, N);
        for (int i = 0; i < C * N; i++)
            V[i] = V[i] + Tq[i];

        // A zero or non-finite |H D| means the system is solved (or the
        // step is undefined): stop rather than step by 0/0.
        double nu = norm(V, C, N);
        if (!(nu > 0.0) || !std::isfinite(nu)) {
            cg_capped = false;
            break;
        }
        double a = (gamma / nu) * (gamma / nu);

        double sum = 0.0;
        for (int c = 0; c < C; c++)
            for (int j = 0; j < N; j++) {
                int i = c + j * C;
                double step = a * D[i];
                X[i] = step + X[i];
                R[i] = R[i] - a * V[i];
                sum += step * step;
            }
        double delta = std::sqrt(sum);
        if (cg_tol > delta) {
            cg_capped = false;
            break;
        }

        // S = H^T(R); the next direction is conjugate to the last.
        double gamma_next = transposed_operator(team, P, K, Q, w, R, sigma, U, Tq, S, C, N);
        double beta = (gamma_next / gamma) * (gamma_next / gamma);
        for (int i = 0; i < C * N; i++)
            D[i] = beta * D[i] + S[i];
        gamma = gamma_next;
    }

    release(buffers, nbuffers);
    return true;
}

bool Clibvemo::minimise(double* K, int* labels)
{
    return train(K, labels);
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
