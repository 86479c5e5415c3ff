// The converging method on the restricted problem of the models on centres
// (docs/algorithm.md, section 6): the restricted objective in the
// whitened coordinates theta as a Cnewton_problem, whose metric is the
// plain Frobenius one (a direction is its own image, no product) and whose
// solves are preconditioned by the Nystrom factor of Ccentres.
#include "centres.h"

#include "allocate.h"
#include "libvemo.h"
#include "newton.h"
#include "set_up.h"
#include "thread_team.h"

#include <cblas.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>

namespace vemo {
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

// The current point theta with its scores F and probabilities P, and a
// trial point thetaT beside it, whose scores F - step XF are made column by
// column where its objective is computed and again, the same, when it is
// accepted; the scores XF of the direction the line search tries, made
// once per direction. Three C x N arrays. Owns every array.
class Ccentres_problem : public Cnewton_problem {
public:
    Ccentres& p;
    long long Cm, CN;
    double* theta = nullptr;
    double* F = nullptr;
    double* P = nullptr;
    double* thetaT = nullptr;
    double* XF = nullptr;
    double trial_step = 0.0;
    bool direction_scored = false;

    explicit Ccentres_problem(Ccentres& p)
        : Cnewton_problem(p.C * p.m, p.C * p.m), p(p), Cm(static_cast<long long>(p.C) * p.m),
          CN(static_cast<long long>(p.C) * p.N)
    {
    }
    ~Ccentres_problem() override { release(); }
    bool allocate()
    {
        double** small[] = {&theta, &thetaT};
        double** large[] = {&F, &P, &XF};
        bool ok = true;
        for (double** a : small)
            ok = (*a = allocate_doubles(Cm)) != nullptr && ok;
        for (double** a : large)
            ok = (*a = allocate_doubles(CN)) != nullptr && ok;
        return ok;
    }
    void release()
    {
        double* all[] = {theta, F, P, thetaT, XF};
        for (double* a : all)
            std::free(a);
        theta = F = P = thetaT = XF = nullptr;
    }
    // The objective at theta from its scores F (P from F).
    double objective() { return p.objective(theta, F, P); }

    // The gradient, with the preconditioner brought to the curvature at
    // this point for the solve that follows.
    void gradient(double* B) override
    {
        p.gradient(theta, P, B);
        p.update_preconditioner(P);
        direction_scored = false;
    }
    void image(const double* A, double* AK) override
    {
        for (long long i = 0; i < Cm; i++)
            AK[i] = A[i];
    }
    double gap(const double* B, const double*) override { return p.gap(B); }
    double inner(const double* A, const double* Z, const double*) override { return dot(A, Z, Cm); }
    // A sum of squares is never below 0.
    double rounding(const double*) override { return 0.0; }
    void hessian(const double* D, const double*, double* HD) override
    {
        p.hessian(P, D, HD);
    }
    bool precondition(const double* R, const double*, double* Z, double* ZK) override
    {
        if (!(p.mu > 0.0))
            return false;
        p.precondition(R, Z);
        for (long long i = 0; i < Cm; i++)
            ZK[i] = Z[i];
        return true;
    }
    // The scores of X are made at the first trial along it.
    double trial(double step, const double* X, const double*) override
    {
        if (!direction_scored) {
            p.scores(X, XF);
            direction_scored = true;
        }
        for (long long i = 0; i < Cm; i++)
            thetaT[i] = theta[i] - step * X[i];
        trial_step = step;
        return p.trial_objective(thetaT, F, XF, step);
    }
    // The last trial point: its scores made as trial made them.
    void accept() override
    {
        std::swap(theta, thetaT);
        for (long long i = 0; i < CN; i++)
            F[i] = F[i] - trial_step * XF[i];
        p.probabilities(F, P);
    }
    // F made again from theta.
    double rescore() override
    {
        p.scores(theta, F);
        return objective();
    }
};

} // namespace
} // namespace vemo

using namespace vemo;

bool minimise_centres(Clibvemo& t, Ccentres& p, bool store)
{
    begin_training(t, Clibvemo::optimal);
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
    return minimise_set_up_centres(t, p, nullptr);
}

bool minimise_set_up_centres(Clibvemo& t, Ccentres& p, double* P)
{
    begin_training(t, Clibvemo::optimal);
    Ccentres_problem q(p);
    Cnewton_work w;
    if (!q.allocate() || !w.allocate(q.n, q.m, true)) {
        t.status = Clibvemo::out_of_memory;
        w.release();
        return false;
    }
    if (t.warm_start) {
        // theta = beta L.
        for (long long i = 0; i < q.Cm; i++)
            q.theta[i] = t.alpha[i];
        cblas_dtrmm(CblasColMajor, CblasRight, CblasLower, CblasNoTrans, CblasNonUnit, p.C, p.m, 1.0,
                    p.L, p.m, q.theta, p.C);
        p.scores(q.theta, q.F);
    } else {
        for (long long i = 0; i < q.Cm; i++)
            q.theta[i] = 0.0;
        for (long long i = 0; i < q.CN; i++)
            q.F[i] = 0.0;
    }
    Cnewton_state st{};
    newton_state_start(st, q.objective(), t.status);
    record_start(t.record, st.J);
    bool ok = std::isfinite(st.J);
    if (!ok)
        t.status = Clibvemo::not_finite;
    if (ok) {
        const Cnewton_settings set{t.tolerance, t.max_iter, t.cg_iter, Clibvemo::max_backtracks,
                                   t.interrupt_check, t.interrupt_context, t.record};
        ok = newton_minimise(q, set, st, w);
        t.status = st.status;
        t.gap = st.gap;
        t.iterations = st.iterations;
        t.cg_passes = st.cg_passes;
        t.cg_capped = st.cg_capped;
    }
    if (ok)
        p.coefficients(q.theta, t.alpha);
    if (ok && P != nullptr)
        for (long long i = 0; i < q.CN; i++)
            P[i] = q.P[i];
    t.products = p.kernel->products;
    if (ok)
        ok = finish_training(t, st.J);
    w.release();
    return ok;
}
