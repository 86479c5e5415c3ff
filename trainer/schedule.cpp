// The schedule (docs/algorithm.md, section 2): gradient steps, then Newton
// steps each solved by CGLS and taken with the safeguard.
#include "libvemo.h"

#include "objective.h"
#include "training.h"

#include <cmath>

namespace vemo {

namespace {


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
// product for a symmetric K (section 2.4), returning its
// Frobenius norm; U and T are scratch.
double transposed_operator(const Csystem& s, const double* A, double* U, double* T, double* Out)
{
    curvature(s.P, A, s.w, s.sigma, U, s.C, s.N);
    times_K(s.gram, U, Out, s.C);
    regulariser_times(s.q, A, T, s.C, s.N);
    return add_norm(Out, T, Out, s.C, s.N);
}

// True when the objective L_new is not above L (a NaN never is).
bool no_rise(double L_new, double L)
{
    return L_new <= L;
}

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
        if (!record_append(t.record, L_new, t.cg_passes, t.cg_capped, halvings)) {
            t.status = Clibvemo::out_of_memory;
            return false;
        }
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

} // namespace

} // namespace vemo

using namespace vemo;

// The schedule (algorithm.md, section 2).
bool Clibvemo::train(double* K, int* labels)
{
    const int C = nclass;
    const int N = ndata;
    begin_training(*this, short_steps);

    double* At = malloc_double(C * N);  // the products' scratch
    const Cgram gram{K, N, team, &products, At};
    double* Y = malloc_double(C * N);
    double* q = malloc_double(C);
    double* P = malloc_double(C * N);
    double* G = malloc_double(C * N);  // Q alpha; then the scaled labels Z
    double* r = malloc_double(N);
    double* X = malloc_double(C * N);
    double* A0 = malloc_double(C * N);
    double* P0 = malloc_double(C * N);
    void* buffers[] = {At, Y, q, P, G, r, X, A0, P0};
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
    record_start(record, L);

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
    double* At = malloc_double(C * N);  // the products' scratch
    void* buffers[] = {R, D, S, V, U, Tq, sigma, At};
    const int nbuffers = sizeof(buffers) / sizeof(buffers[0]);
    if (!all_allocated(buffers, nbuffers)) {
        release(buffers, nbuffers);
        return false;
    }
    const Csystem sys{P, q, weight, Cgram{K, N, team, &products, At}, sigma, C, N};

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

