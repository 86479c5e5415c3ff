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
// trial point beside it; the scores XF of the line search's direction.
// Its products, all with K_mn, are those of the gradient, of H(D), and of
// the scores of a point or a direction, each left pending as a
// Ccentres_product (wait) and completed by finish. Owns every array.
class Ccentres_problem : public Cnewton_problem {
public:
    Ccentres& p;
    const Clibvemo& t;
    long long Cm, CN;
    double* theta = nullptr;
    double* F = nullptr;
    double* P = nullptr;
    double* thetaT = nullptr;
    double* FT = nullptr;
    double* PT = nullptr;
    double* XF = nullptr;
    double* scratch = nullptr;  // C x N, the scores of a direction in hessian
    double* q_asked = nullptr;  // C: the regulariser of the asked lambda
    // The pending product, and the step that it completes: the gradient
    // into B and BK, H(D) into HD, or (none) scores.
    enum class Then { none, gradient, hessian };
    Ccentres_product wait;
    Then then = Then::none;
    double* B = nullptr;
    double* BK = nullptr;
    const double* D = nullptr;
    double* HD = nullptr;

    Ccentres_problem(Ccentres& p, const Clibvemo& t)
        : Cnewton_problem(p.C * p.m, p.C * p.m), p(p), t(t),
          Cm(static_cast<long long>(p.C) * p.m), CN(static_cast<long long>(p.C) * p.N)
    {
    }
    ~Ccentres_problem() override { release(); }
    bool allocate()
    {
        double** small[] = {&theta, &thetaT};
        double** large[] = {&F, &P, &FT, &PT, &XF, &scratch};
        bool ok = true;
        for (double** a : small)
            ok = (*a = allocate_doubles(Cm)) != nullptr && ok;
        for (double** a : large)
            ok = (*a = allocate_doubles(CN)) != nullptr && ok;
        ok = (q_asked = allocate_doubles(p.C)) != nullptr && ok;
        if (ok)
            for (int c = 0; c < p.C; c++)
                q_asked[c] = p.q[c];
        return ok;
    }
    void release()
    {
        double* all[] = {theta, F, P, thetaT, FT, PT, XF, scratch, q_asked};
        for (double* a : all)
            std::free(a);
        theta = F = P = thetaT = FT = PT = XF = scratch = q_asked = nullptr;
    }

    bool pending(const Ccentres_product& x, Then next)
    {
        wait = x;
        then = next;
        return true;
    }
    void product() override { p.product(wait); }
    void finish() override
    {
        if (then == Then::gradient) {
            p.gradient_end(theta, B);
            // The preconditioner brought to the curvature at this point
            // for the solve that follows.
            p.update_preconditioner(P);
            for (long long i = 0; i < Cm; i++)
                BK[i] = B[i];
        } else if (then == Then::hessian) {
            p.hessian_end(D, HD);
        }
        then = Then::none;
    }

    // The start: theta = beta L from the caller's beta, or 0.
    bool start() override
    {
        if (!t.warm_start) {
            for (long long i = 0; i < Cm; i++)
                theta[i] = 0.0;
            for (long long i = 0; i < CN; i++)
                F[i] = 0.0;
            return false;
        }
        for (long long i = 0; i < Cm; i++)
            theta[i] = t.alpha[i];
        cblas_dtrmm(CblasColMajor, CblasRight, CblasLower, CblasNoTrans, CblasNonUnit, p.C, p.m,
                    1.0, p.L, p.m, theta, p.C);
        return rescore();
    }
    // The objective at theta from its scores F (P from F).
    double objective() override { return p.objective(theta, F, P); }
    bool gradient(double* B_, double* BK_) override
    {
        B = B_;
        BK = BK_;
        return pending(p.gradient_product(P, B), Then::gradient);
    }
    bool image(const double* A, double* AK) override
    {
        for (long long i = 0; i < Cm; i++)
            AK[i] = A[i];
        return false;
    }
    bool hessian(const double* D_, const double*, double* HD_) override
    {
        D = D_;
        HD = HD_;
        return pending(p.hessian_product(P, D, scratch, HD), Then::hessian);
    }
    // The scores of X, which the trials read.
    bool direction(const double* X, const double*) override
    {
        return pending(p.scores_product(X, XF), Then::none);
    }
    bool rescore() override { return pending(p.scores_product(theta, F), Then::none); }

    double gap(const double* B_, const double*) override { return p.gap(B_); }
    double inner(const double* A, const double* Z, const double*) override { return dot(A, Z, Cm); }
    // The gap's own measure (algorithm.md, section 6.3): sum_c |R_c|^2 /
    // (2 q_c), or the plain |R|^2 when some q_c is 0.
    double measure(const double* R, const double*) override
    {
        double sum = 0.0;
        for (int c = 0; c < p.C; c++) {
            if (!(p.q[c] > 0.0))
                return dot(R, R, Cm);
            double s = 0.0;
            for (int i = 0; i < p.m; i++)
                s += R[c + static_cast<std::ptrdiff_t>(i) * p.C] * R[c + static_cast<std::ptrdiff_t>(i) * p.C];
            sum += s / (2.0 * p.q[c]);
        }
        return sum;
    }
    // A sum of squares is never below 0.
    double rounding(const double*) override { return 0.0; }
    bool precondition(const double* R, const double*, double* Z, double* ZK) override
    {
        if (!(p.mu > 0.0))
            return false;
        p.precondition(R, Z);
        for (long long i = 0; i < Cm; i++)
            ZK[i] = Z[i];
        return true;
    }
    double trial(double step, const double* X, const double*) override
    {
        for (long long i = 0; i < Cm; i++)
            thetaT[i] = theta[i] - step * X[i];
        for (long long i = 0; i < CN; i++)
            FT[i] = F[i] - step * XF[i];
        return p.objective(thetaT, FT, PT);
    }
    void accept() override
    {
        std::swap(theta, thetaT);
        std::swap(F, FT);
        std::swap(P, PT);
    }
    // q_c = scale times the asked q_c, and the preconditioner, whose
    // regulariser is their mean, factored again at the next gradient.
    bool regularise(double scale) override
    {
        for (int c = 0; c < p.C; c++)
            p.q[c] = scale == 1.0 ? q_asked[c] : scale * q_asked[c];
        p.mu = 0.0;
        return true;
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
    Ccentres_problem q(p, t);
    Cnewton_work w;
    if (!q.allocate() || !w.allocate(q.n, q.m, true)) {
        t.status = Clibvemo::out_of_memory;
        w.release();
        return false;
    }
    Cnewton_state st{};
    newton_state_start(st, t.status);
    const Cnewton_settings set{t.tolerance, t.max_iter, t.cg_iter, Clibvemo::max_backtracks,
                               t.interrupt_check, t.interrupt_context, t.record};
    bool ok = newton_minimise(q, set, st, w);
    t.status = st.status;
    t.gap = st.gap;
    t.iterations = st.iterations;
    t.cg_passes = st.cg_passes;
    t.cg_capped = st.cg_capped;
    if (t.record != nullptr)
        t.record->continuation = st.stages;
    if (ok)
        p.coefficients(q.theta, t.alpha);
    t.products = p.kernel->products;
    if (ok)
        ok = finish_training(t, st.J);
    w.release();
    return ok;
}
