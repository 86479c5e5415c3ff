// docs/algorithm.md, section 6, derives what this computes.
#include "centres.h"

#include "allocate.h"
#include "cholesky.h"
#include "objective.h"

#include <cblas.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace {

double* allocate_doubles(long long n)
{
    // A negative count gives null and so ends as no_memory in set_up.
    if (n < 0)
        return nullptr;
    return static_cast<double*>(vemo_allocate(static_cast<std::size_t>(n) * sizeof(double)));
}

// X = B op(T)^-1 in place for the C x m matrix B and the lower m x m T:
// solves X op(T) = B.
void solve_right(const double* T, bool transposed, double* B, int C, int m)
{
    // The triangle is applied from the right because coefficients are stored with classes as rows
    // and centres as columns. B is overwritten by X.
    cblas_dtrsm(CblasColMajor, CblasRight, CblasLower, transposed ? CblasTrans : CblasNoTrans,
                CblasNonUnit, C, m, 1.0, T, m, B, C);
}

// The Hessian's curvature map (Ccurvature_map): Psi(DF) into V, column by
// column, as the blocks of DF are made.
void curvature_columns(void* data, long long first, long long last)
{
    const Ccurvature_map& c = *static_cast<const Ccurvature_map*>(data);
    const int C = c.C;
    for (long long j = first; j < last; j++) {
        const double* p = c.P + j * C;
        const double* a = c.DF + j * C;
        double* v = c.V + j * C;
        // The mean of the column under p. It is finished before v is written, because
        // hessian_product passes the same matrix as DF and V.
        double s = 0.0;
        for (int r = 0; r < C; r++)
            s += p[r] * a[r];
        // For p = (0.25, 0.75), a = (4, 0) and weight 1, s is 1 and v is (0.75, -0.75). When p
        // sums to 1 the column of v sums to 0.
        for (int r = 0; r < C; r++)
            v[r] = (a[r] - s) * c.w[j] * p[r];
    }
}

} // namespace

Ccentres::Ccentres()
    : C(0), m(0), N(0), labels(nullptr), weight(nullptr), lambda(0.0), kernel(nullptr),
      team(nullptr), fold(nullptr), held_out(-1), q(nullptr), L(nullptr), delta(0.0), S(nullptr),
      R(nullptr), mu(0.0), beta(nullptr), V(nullptr), G(nullptr), column(nullptr), factorisations(0),
      owns_factor(true), curvature{}
{
}

Ccentres::~Ccentres()
{
    release();
}

// L and S are freed by the object that made them; a problem that borrowed them just drops its
// pointers. Ownership then returns to its default for the next set_up.
void Ccentres::release()
{
    void* buffers[] = {q, R, beta, V, G, column};
    for (void* b : buffers)
        std::free(b);
    if (owns_factor) {
        std::free(L);
        std::free(S);
    }
    q = L = S = R = beta = V = G = column = nullptr;
    owns_factor = true;
}

// Without from it factors K_mm; with from it borrows L, S and delta and builds only its own counts
// and buffers, so from must stay alive as long as this object uses them.
Ccentres::Setup Ccentres::set_up(const Ccentres* from)
{
    release();
    factorisations = 0;
    const long long mm = static_cast<long long>(m) * m;
    q = allocate_doubles(C);
    // Set before the allocations, so that a release after a failure does not free what belongs to
    // from.
    owns_factor = from == nullptr;
    L = owns_factor ? allocate_doubles(mm) : from->L;
    S = owns_factor ? allocate_doubles(mm) : from->S;
    R = allocate_doubles(mm);
    beta = allocate_doubles(static_cast<long long>(C) * m);
    G = allocate_doubles(static_cast<long long>(C) * m);
    V = allocate_doubles(static_cast<long long>(C) * N);
    column = allocate_doubles(C);
    if (!q || !L || !S || !R || !beta || !G || !V || !column) {
        release();
        return no_memory;
    }
    for (int c = 0; c < C; c++)
        q[c] = 0.0;
    long long trained = 0;
    // Held-out points do not count, neither for their class nor in the total; their labels may be
    // placeholders.
    for (long long j = 0; j < N; j++)
        if (fold == nullptr || fold[j] != held_out) {
            q[labels[j] - 1] += 1.0;
            trained++;
        }
    // lambda times the class's share of the training points: with lambda 0.5 and 4 of 10 points in
    // the class, q is 0.2. A class without points gets 0.
    for (int c = 0; c < C; c++)
        q[c] = (lambda / static_cast<double>(trained)) * q[c];
    mu = 0.0;
    // The preconditioner is not borrowed: mu = 0 makes update_preconditioner build R for this
    // problem's own regulariser.
    if (from != nullptr) {
        delta = from->delta;
        return ready;
    }

    // K_mm, kept in S while L is tried with growing jitter.
    if (kernel->poll())
        return interrupted;
    kernel->centre_gram(S);
    const std::ptrdiff_t n = m;
    // A diagonal entry that is not a positive finite number (k(z, z) is 1
    // for rbf, at least 1 for linear) is a kernel the arithmetic cannot
    // compute: there is no jitter to grow.
    double top = 0.0;
    for (std::ptrdiff_t i = 0; i < n; i++) {
        // Written as a negated test so that NaN fails it too.
        if (!(S[i + i * n] > 0.0 && S[i + i * n] <= DBL_MAX))
            return bad_scale;
        top = std::fmax(top, S[i + i * n]);
    }
    delta = m * DBL_EPSILON * top;
    if (!(delta > 0.0) || !(1e-4 * top <= DBL_MAX))
        return bad_scale;
    bool factored = false;
    // Grows by 100 up to 1e-4 of the largest diagonal entry, with slight slack for rounding at the
    // limit. For m = 1000 and top = 1 it tries about 2.2e-13, 2.2e-11, 2.2e-9, 2.2e-7 and 2.2e-5.
    for (; delta <= 1e-4 * top * 1.0000001; delta *= 100.0) {
        if (kernel->poll())
            return interrupted;
        // Each try starts again from S, since the factorisation works in place.
        for (std::ptrdiff_t i = 0; i < n * n; i++)
            L[i] = S[i];
        for (std::ptrdiff_t i = 0; i < n; i++)
            L[i + i * n] += delta;
        if ((factored = cholesky_lower(L, m)))
            break;
    }
    if (!factored)
        return kernel->poll() ? interrupted : not_psd;
    // The copy of S left values above the diagonal. The triangular solves do not read them, but
    // the product below takes L as a full matrix.
    for (std::ptrdiff_t j = 1; j < n; j++)
        for (std::ptrdiff_t i = 0; i < j; i++)
            L[i + j * n] = 0.0;
    // S changes its meaning here, from K_mm to the lower triangle of L^T L. As K_mm with its
    // jitter is L L^T, this equals L^-1 K_mm K_mm L^-T, and update_preconditioner uses it in place
    // of the sum over all points.
    cblas_dsyrk(CblasColMajor, CblasLower, CblasTrans, m, m, 1.0, L, m, 0.0, S, m);
    mu = 0.0;
    return ready;
}

// Turns theta into coefficients on the centres, theta L^-1. Training works in theta, where the
// regulariser is a plain sum of squares.
void Ccentres::coefficients(const double* theta, double* out)
{
    const long long n = static_cast<long long>(C) * m;
    for (long long i = 0; i < n; i++)
        out[i] = theta[i];
    solve_right(L, false, out, C, m);
}

void Ccentres::scores(const double* theta, double* F)
{
    product(scores_product(theta, F));
}

// Prepares the product without making it, so that the products of several problems can share a
// pass. The result points into beta, which the next scores_product or hessian_product overwrites,
// so it must be carried out before then.
Ccentres_product Ccentres::scores_product(const double* theta, double* F)
{
    coefficients(theta, beta);
    Ccentres_product x;
    x.A = beta;
    x.F = F;
    return x;
}

// The kernel's single products work on kernel->C rows, so this route needs C to equal that. A fold
// with fewer classes has its products made through products_of, which takes the row count.
void Ccentres::product(const Ccentres_product& x)
{
    if (x.V == nullptr)
        kernel->forward(team, x.A, x.F);
    else if (x.A == nullptr)
        kernel->backward(team, x.V, x.G);
    else
        kernel->forward_backward(team, x.A, x.F, x.map, x.map_data, x.V, x.G);
}

namespace {

// The probabilities p of the C scores f, and the loss lse(f) - f(own).
// (p may be f.)
double column_loss(const double* f, double* p, int C, int own_class)
{
    // Read first, because with p equal to f the softmax overwrites the scores.
    const double own = f[own_class];
    if (p != f)
        for (int c = 0; c < C; c++)
            p[c] = f[c];
    double top;
    const double sum = vemo::softmax_column(p, C, &top);
    // The largest score is taken out before the exponentials and added back here, so large scores
    // do not overflow.
    return top + std::log(sum) - own;
}

// The regulariser 1/2 sum_c q_c |theta_c|^2.
double regulariser(const double* theta, const double* q, int C, int m)
{
    double J = 0.0;
    for (int c = 0; c < C; c++) {
        double s = 0.0;
        for (int i = 0; i < m; i++)
            s += theta[c + static_cast<std::ptrdiff_t>(i) * C] * theta[c + static_cast<std::ptrdiff_t>(i) * C];
        J += 0.5 * q[c] * s;
    }
    return J;
}

} // namespace

// Returns the objective and leaves the probabilities of all N points in P, including those of
// weight 0.
double Ccentres::objective(const double* theta, const double* F, double* P) const
{
    double J = 0.0;
    for (long long j = 0; j < N; j++) {
        const double loss = column_loss(F + j * C, P + j * C, C, labels[j] - 1);
        // Skipped rather than multiplied by 0, since an infinite or NaN loss at such a point would
        // turn the sum into NaN.
        if (weight[j] != 0.0)
            J += weight[j] * loss;
    }
    return J + regulariser(theta, q, C, m);
}

// The objective at scores F - step * XF, with no kernel product. theta must already be the point
// that step leads to, as it is used unchanged in the regulariser. column is overwritten, so two
// calls on one object must not overlap.
double Ccentres::trial_objective(const double* theta, const double* F, const double* XF, double step)
{
    double J = 0.0;
    double* f = column;
    for (long long j = 0; j < N; j++) {
        for (int c = 0; c < C; c++)
            f[c] = F[c + j * C] - step * XF[c + j * C];
        const double loss = column_loss(f, f, C, labels[j] - 1);
        if (weight[j] != 0.0)
            J += weight[j] * loss;
    }
    return J + regulariser(theta, q, C, m);
}

void Ccentres::probabilities(const double* F, double* P) const
{
    // The losses are dropped; the labels are still read and must be valid.
    for (long long j = 0; j < N; j++)
        column_loss(F + j * C, P + j * C, C, labels[j] - 1);
}

void Ccentres::gradient(const double* theta, const double* P, double* g)
{
    product(gradient_product(P, g));
    gradient_end(theta, g);
}

// Fills V with (P - Y) times the weights, Y being 1 at each point's own class. A point of weight 0
// gives a zero column when its probabilities are finite. V has to stay untouched until the product
// is made.
Ccentres_product Ccentres::gradient_product(const double* P, double* g)
{
    for (long long j = 0; j < N; j++)
        for (int c = 0; c < C; c++) {
            const long long i = c + j * C;
            V[i] = (P[i] - (labels[j] - 1 == c ? 1.0 : 0.0)) * weight[j];
        }
    Ccentres_product x;
    x.V = V;
    x.G = g;
    return x;
}

// Completes the product that gradient_product described: g must hold V K_mn^T on entry. The solve
// with L^T carries it over to theta, and then the regulariser's part is added.
void Ccentres::gradient_end(const double* theta, double* g)
{
    solve_right(L, true, g, C, m);
    for (int i = 0; i < m; i++)
        for (int c = 0; c < C; c++)
            g[c + static_cast<std::ptrdiff_t>(i) * C] += q[c] * theta[c + static_cast<std::ptrdiff_t>(i) * C];
}

void Ccentres::hessian(const double* P, const double* D, double* HD)
{
    product(hessian_product(P, D, HD));
    hessian_end(D, HD);
}

// One fused product: D's scores go into V, curvature_columns replaces them there with the weighted
// curvature, and V K_mn^T goes into HD. beta, V and curvature are in use until it has run, so no
// gradient may be prepared in between.
Ccentres_product Ccentres::hessian_product(const double* P, const double* D, double* HD)
{
    coefficients(D, beta);
    curvature = Ccurvature_map{P, V, weight, V, C};
    Ccentres_product x;
    x.A = beta;
    x.F = V;
    x.map = curvature_columns;
    x.map_data = &curvature;
    x.V = V;
    x.G = HD;
    return x;
}

// The same closing steps as gradient_end, with the direction D in place of theta.
void Ccentres::hessian_end(const double* D, double* HD)
{
    solve_right(L, true, HD, C, m);
    for (int i = 0; i < m; i++)
        for (int c = 0; c < C; c++)
            HD[c + static_cast<std::ptrdiff_t>(i) * C] += q[c] * D[c + static_cast<std::ptrdiff_t>(i) * C];
}

// Bounds how far the objective is above its minimum. The loss is convex and the regulariser has
// curvature q_c in row c, so the excess is at most the sum of |g_c|^2 / (2 q_c): 0.04 / (2 * 0.5)
// = 0.04 for a squared norm of 0.04 and q = 0.5.
double Ccentres::gap(const double* g) const
{
    double total = 0.0;
    for (int c = 0; c < C; c++) {
        double s = 0.0;
        for (int i = 0; i < m; i++)
            s += g[c + static_cast<std::ptrdiff_t>(i) * C] * g[c + static_cast<std::ptrdiff_t>(i) * C];
        // A row without regularisation gives no finite bound unless its gradient is 0, in which
        // case it adds nothing.
        if (q[c] > 0.0)
            total += s / (2.0 * q[c]);
        else if (s > 0.0)
            return INFINITY;
    }
    return total;
}

void Ccentres::update_preconditioner(const double* P)
{
    double curvature = 0.0;
    for (long long j = 0; j < N; j++)
        for (int c = 0; c < C; c++) {
            const double p = P[c + j * C];
            curvature += weight[j] * p * (1.0 - p);
        }
    // The weighted p (1 - p) averaged over the classes and spread over the m centres, because S is
    // built from the centres and not from the N points.
    const double wanted = curvature / (static_cast<double>(C) * m);
    // R is kept while the curvature stays within a factor of 2 of the one it was built with: at mu
    // = 0.4, from 0.2 to 0.8. A factorisation costs far more than a slightly stale preconditioner.
    if (mu > 0.0 && wanted <= 2.0 * mu && wanted >= 0.5 * mu)
        return;
    // One R serves all classes, so their regularisers are replaced by the mean.
    double qbar = 0.0;
    for (int c = 0; c < C; c++)
        qbar += q[c] / C;
    const std::ptrdiff_t n = m;
    double top = 0.0;
    for (std::ptrdiff_t i = 0; i < n; i++)
        top = std::fmax(top, S[i + i * n]);
    // A floor under the regulariser for lambda = 0 and for rounding.
    const double floor = m * DBL_EPSILON * wanted * top;
    // Only the lower triangle is filled, the part that the solves with R read.
    for (std::ptrdiff_t j = 0; j < n; j++)
        for (std::ptrdiff_t i = j; i < n; i++)
            R[i + j * n] = wanted * S[i + j * n] + (i == j ? qbar + floor : 0.0);
    factorisations++;
    // If R cannot be factored, mu = 0 turns preconditioning off and makes the next call try again.
    mu = cholesky_lower(R, m) && wanted > 0.0 ? wanted : 0.0;
}

// z = r (R R^T)^-1; r and z may be the same matrix.
void Ccentres::precondition(const double* r, double* z) const
{
    const long long n = static_cast<long long>(C) * m;
    if (z != r)
        for (long long i = 0; i < n; i++)
            z[i] = r[i];
    // Without a usable R the residual is passed on unchanged, as with the identity.
    if (!(mu > 0.0))
        return;
    // R^T is solved first and then R, since the inverse of R R^T applied from the right is R^-T
    // followed by R^-1.
    solve_right(R, true, z, C, m);
    solve_right(R, false, z, C, m);
}
