// The converging method on the restricted problem of the models on
// centres (docs/algorithm.md, section 6): Newton's method in the whitened
// coordinates theta, each system solved by preconditioned conjugate
// gradients, a backtracking line search, stopped by the duality gap.
#include "centres.h"

#include "allocate.h"
#include "libvemo.h"
#include "thread_team.h"

#include <cblas.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>

namespace {

double* allocate_doubles(long long n)
{
    return static_cast<double*>(vemo_allocate(static_cast<std::size_t>(n) * sizeof(double)));
}

double dot(const double* a, const double* b, long long n)
{
    double s = 0.0;
    for (long long i = 0; i < n; i++)
        s += a[i] * b[i];
    return s;
}

bool interrupted(Clibvemo& t)
{
    if (t.interrupt_check != nullptr && t.interrupt_check(t.interrupt_context)) {
        t.status = Clibvemo::interrupted;
        return true;
    }
    return false;
}

bool record(Clibvemo& t, double J, int passes, bool capped, int halvings)
{
    Ctrain_record* rec = t.record;
    if (rec == nullptr)
        return true;
    if (rec->steps == rec->capacity) {
        const int cap = rec->capacity == 0 ? 16 : 2 * rec->capacity;
        void* o = std::realloc(rec->objective, cap * sizeof(double));
        if (o != nullptr) rec->objective = static_cast<double*>(o);
        void* p = std::realloc(rec->cg_passes, cap * sizeof(int));
        if (p != nullptr) rec->cg_passes = static_cast<int*>(p);
        void* c = std::realloc(rec->cg_capped, cap * sizeof(bool));
        if (c != nullptr) rec->cg_capped = static_cast<bool*>(c);
        void* h = std::realloc(rec->halvings, cap * sizeof(int));
        if (h != nullptr) rec->halvings = static_cast<int*>(h);
        if (o == nullptr || p == nullptr || c == nullptr || h == nullptr) {
            t.status = Clibvemo::out_of_memory;
            return false;
        }
        rec->capacity = cap;
    }
    const int k = rec->steps++;
    rec->objective[k] = J;
    rec->cg_passes[k] = passes;
    rec->cg_capped[k] = capped;
    rec->halvings[k] = halvings;
    return true;
}

// The working storage: theta, its scores F and probabilities P, a trial
// point beside them, the gradient, the Newton direction X with its scores,
// and the solver's residual, preconditioned residual, direction (with its
// scores) and Hessian product.
struct Cwork {
    double *theta, *F, *P, *thetaT, *FT, *PT, *g, *X, *XF, *r, *z, *D, *DF, *HD;
    bool allocate(long long Cm, long long CN)
    {
        double** small[] = {&theta, &thetaT, &g, &X, &r, &z, &D, &HD};
        double** large[] = {&F, &P, &FT, &PT, &XF, &DF};
        bool ok = true;
        for (double** a : small)
            ok = (*a = allocate_doubles(Cm)) != nullptr && ok;
        for (double** a : large)
            ok = (*a = allocate_doubles(CN)) != nullptr && ok;
        return ok;
    }
    void release()
    {
        double* all[] = {theta, F, P, thetaT, FT, PT, g, X, XF, r, z, D, DF, HD};
        for (double* a : all)
            std::free(a);
    }
};

double forcing_term(double gap, double J, double tol)
{
    if (!std::isfinite(gap) || !(J > 0.0) || !(gap > 0.0))
        return 0.5;
    return std::fmin(0.5, std::fmax(std::sqrt(gap / J), std::sqrt(tol * J / gap)));
}

// Preconditioned conjugate gradients on H X = g from X = 0, carrying the
// scores X Phi^T; stops once <r, M^-1 r> <= forcing^2 <g, M^-1 g>, at
// maxit passes, or without curvature. False on interrupt or a value that
// is not finite (status set).
bool solve(Clibvemo& t, Ccentres& p, Cwork& w, double forcing, int* passes, bool* capped)
{
    const long long Cm = static_cast<long long>(p.C) * p.m;
    const long long CN = static_cast<long long>(p.C) * p.N;
    for (long long i = 0; i < Cm; i++) {
        w.X[i] = 0.0;
        w.r[i] = w.g[i];
    }
    for (long long i = 0; i < CN; i++)
        w.XF[i] = 0.0;
    p.precondition(w.r, w.z);
    for (long long i = 0; i < Cm; i++)
        w.D[i] = w.z[i];
    double rz = dot(w.r, w.z, Cm);
    const double stop = forcing * forcing * rz;
    *passes = 0;
    *capped = false;
    for (int k = 0; k < t.cg_iter && rz > 0.0; k++) {
        if (interrupted(t))
            return false;
        p.hessian(w.P, w.D, w.DF, w.HD);
        const double dHd = dot(w.D, w.HD, Cm);
        if (!std::isfinite(dHd)) {
            t.status = Clibvemo::not_finite;
            return false;
        }
        if (!(dHd > 0.0))
            break;
        const double a = rz / dHd;
        for (long long i = 0; i < Cm; i++) {
            w.X[i] += a * w.D[i];
            w.r[i] -= a * w.HD[i];
        }
        for (long long i = 0; i < CN; i++)
            w.XF[i] += a * w.DF[i];
        *passes = k + 1;
        p.precondition(w.r, w.z);
        const double rz_next = dot(w.r, w.z, Cm);
        if (rz_next <= stop)
            break;
        if (k + 1 == t.cg_iter) {
            *capped = true;
            break;
        }
        const double beta = rz_next / rz;
        for (long long i = 0; i < Cm; i++)
            w.D[i] = w.z[i] + beta * w.D[i];
        rz = rz_next;
    }
    return true;
}

// The first t of 1, 1/2, ... (at most max_backtracks halvings) with
// J(theta - t X) <= J - 1e-4 t <g, X>, or no higher than J where that
// decrease is below J's rounding; 0 when none. The trial point holds it.
double line_search(Clibvemo& t, Ccentres& p, Cwork& w, double J, double slope, int* halvings,
                   double* J_new)
{
    const long long Cm = static_cast<long long>(p.C) * p.m;
    const long long CN = static_cast<long long>(p.C) * p.N;
    const double resolution = 4.0 * DBL_EPSILON * std::fabs(J);
    double step = 1.0;
    for (*halvings = 0;; ++*halvings, step *= 0.5) {
        for (long long i = 0; i < Cm; i++)
            w.thetaT[i] = w.theta[i] - step * w.X[i];
        for (long long i = 0; i < CN; i++)
            w.FT[i] = w.F[i] - step * w.XF[i];
        const double J_trial = p.objective(w.thetaT, w.FT, w.PT);
        const double wanted = 1e-4 * step * slope;
        if (J_trial <= J - wanted || (wanted <= resolution && J_trial <= J)) {
            *J_new = J_trial;
            return step;
        }
        if (*halvings == Clibvemo::max_backtracks)
            return 0.0;
    }
    (void)t;
}

// J, g and the gap at theta from its scores F (P from F).
bool evaluate(Clibvemo& t, Ccentres& p, Cwork& w, double* J)
{
    *J = p.objective(w.theta, w.F, w.P);
    p.gradient(w.theta, w.P, w.g);
    t.gap = p.gap(w.g);
    if (std::isfinite(*J) && !std::isnan(t.gap))
        return true;
    t.status = Clibvemo::not_finite;
    return false;
}

bool newton(Clibvemo& t, Ccentres& p, Cwork& w)
{
    const long long Cm = static_cast<long long>(p.C) * p.m;
    double J = 0.0;
    if (!evaluate(t, p, w, &J))
        return false;
    if (t.record != nullptr)
        t.record->gradient_objective = J;
    bool flat = false;
    double gap_before = INFINITY;
    bool recomputed = false;  // F recomputed from theta since the last step
    for (;;) {
        const bool certified = !std::isinf(t.gap);
        Clibvemo::Status stop = Clibvemo::optimal;
        bool done = true;
        if (t.gap <= t.tolerance * std::fabs(J))
            stop = Clibvemo::optimal;
        else if (flat && !(t.gap < gap_before))
            stop = certified ? Clibvemo::stalled : Clibvemo::no_certificate;
        else if (t.iterations >= t.max_iter)
            stop = certified ? Clibvemo::iteration_cap : Clibvemo::no_certificate;
        else
            done = false;
        if (done) {
            // The certificate is of the returned coefficients: F once more
            // from theta, and the gap of that F; go on if it misses.
            if (!recomputed) {
                p.scores(w.theta, w.F);
                recomputed = true;
                if (!evaluate(t, p, w, &J))
                    return false;
                if (stop == Clibvemo::optimal && !(t.gap <= t.tolerance * std::fabs(J)))
                    continue;
            }
            t.status = stop;
            t.objective = J;
            return true;
        }
        if (interrupted(t) || !p.update_preconditioner(w.P))
            return false;
        gap_before = t.gap;
        int passes = 0, halvings = 0;
        bool capped = false;
        if (!solve(t, p, w, forcing_term(t.gap, J, t.tolerance), &passes, &capped))
            return false;
        t.iterations++;
        t.cg_passes = passes;
        t.cg_capped = capped;
        const double slope = dot(w.g, w.X, Cm);
        double J_new = J;
        const double step = slope > 0.0 ? line_search(t, p, w, J, slope, &halvings, &J_new) : 0.0;
        if (!record(t, J_new, passes, capped, halvings))
            return false;
        if (!(step > 0.0)) {
            flat = true;
            gap_before = -1.0;  // stops at once
            continue;
        }
        flat = !(J_new < J);
        std::swap(w.theta, w.thetaT);
        std::swap(w.F, w.FT);
        std::swap(w.P, w.PT);
        J = J_new;
        recomputed = false;
        p.gradient(w.theta, w.P, w.g);
        t.gap = p.gap(w.g);
        if (std::isnan(t.gap)) {
            t.status = Clibvemo::not_finite;
            return false;
        }
    }
}

} // namespace

bool minimise_centres(Clibvemo& t, Ccentres& p, bool store)
{
    t.status = Clibvemo::optimal;
    t.objective = NAN;
    t.gap = NAN;
    t.iterations = 0;
    t.products = 0;
    t.cg_passes = 0;
    t.cg_capped = false;
    const int team_size = t.team != nullptr ? t.team->size : 1;
    if (!p.kernel->set_up(store, team_size, t.team)) {
        t.status = Clibvemo::out_of_memory;
        return false;
    }
    const Ccentres::Setup s = p.set_up();
    if (s != Ccentres::ready) {
        t.status = s == Ccentres::no_memory ? Clibvemo::out_of_memory : Clibvemo::not_psd;
        return false;
    }
    Cwork w{};
    const long long Cm = static_cast<long long>(p.C) * p.m;
    if (!w.allocate(Cm, static_cast<long long>(p.C) * p.N)) {
        w.release();
        t.status = Clibvemo::out_of_memory;
        return false;
    }
    if (t.warm_start) {
        // theta = beta L.
        for (long long i = 0; i < Cm; i++)
            w.theta[i] = t.alpha[i];
        cblas_dtrmm(CblasColMajor, CblasRight, CblasLower, CblasNoTrans, CblasNonUnit, p.C, p.m, 1.0,
                    p.L, p.m, w.theta, p.C);
        p.scores(w.theta, w.F);
    } else {
        for (long long i = 0; i < Cm; i++)
            w.theta[i] = 0.0;
        for (long long i = 0; i < static_cast<long long>(p.C) * p.N; i++)
            w.F[i] = 0.0;
    }
    const bool ok = newton(t, p, w);
    if (ok)
        p.coefficients(w.theta, t.alpha);
    t.products = p.kernel->products;
    w.release();
    return ok;
}
