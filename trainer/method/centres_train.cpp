// The converging method on the restricted problem of the models on centres
// (docs/algorithm.md, section 6): the restricted objective in the
// whitened coordinates theta as a Cnewton_problem, whose metric is the
// plain Frobenius one (a direction is its own image, no product) and whose
// solves are preconditioned by the Nystrom factor of Ccentres.
#include "centres.h"

#include "allocate.h"
#include "libvemo.h"
#include "newton.h"
#include "training.h"
#include "thread_team.h"

#include <cblas.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>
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
// accepted; the scores XF of the line search's direction. Three C x N
// arrays. Its products, all with K_mn, are those of the gradient, of H(D),
// and of the scores of a point or a direction, each left pending as a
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
    double* XF = nullptr;
    double trial_step = 0.0;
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
        double** large[] = {&F, &P, &XF};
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
        double* all[] = {theta, F, P, thetaT, XF, q_asked};
        for (double* a : all)
            std::free(a);
        theta = F = P = thetaT = XF = q_asked = nullptr;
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
        return pending(p.hessian_product(P, D, HD), Then::hessian);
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
        const Clibvemo::Status status[] = {Clibvemo::optimal, Clibvemo::out_of_memory, Clibvemo::not_psd,
                                           Clibvemo::not_finite, Clibvemo::interrupted};
        t.status = status[s];
        return false;
    }
    return minimise_set_up_centres(t, p, nullptr);
}

bool minimise_set_up_centres(Clibvemo& t, Ccentres& p, double* P)
{
    begin_training(t, Clibvemo::optimal);
    Ccentres_problem q(p, t);
    Cnewton_work w;
    if (!q.allocate() || !w.allocate(q.n, q.m, true)) {
        t.status = Clibvemo::out_of_memory;
        w.release();
        return false;
    }
    Cnewton_state st{};
    newton_state_start(st, t.status);
    bool ok = newton_minimise(q, newton_settings(t), st, w);
    take_results(t, st);
    if (t.record != nullptr)
        t.record->continuation = st.stages;
    if (ok)
        p.coefficients(q.theta, t.alpha);
    if (ok && P != nullptr)
        for (long long i = 0; i < q.CN; i++)
            P[i] = q.P[i];
    t.products = p.kernel->products;
    if (ok)
        ok = finish_training(t, st.J);
    // A product cut short by the interrupt leaves scores that are not meant
    // to be read, whatever the method made of them.
    if (p.kernel->interrupted()) {
        t.status = Clibvemo::interrupted;
        ok = false;
    }
    w.release();
    return ok;
}

namespace vemo {
namespace {

// One problem of a lockstep run.
struct Crun {
    Clibvemo* t;
    Ccentres* p;
    Ccentres_problem* q;
    Cnewton_work w;
    Cnewton_state st;
};

struct Cadvance_round {
    Crun* runs;
    const int* order;
    const Cnewton_settings* set;
};

void advance_part(void* data, int k)
{
    const Cadvance_round& r = *static_cast<const Cadvance_round*>(data);
    Crun& run = r.runs[r.order[k]];
    newton_advance(*run.q, *r.set, run.st, run.w);
}

} // namespace
} // namespace vemo

bool minimise_centres_together(Clibvemo* const* t, Ccentres* const* problem, double* const* P, int count,
                               Cthreadteam* team, bool (*interrupt_check)(void*), void* interrupt_context,
                               long long* passes, int* stages)
{
    *passes = 0;
    Crun* runs = new (std::nothrow) Crun[count]();
    int* order = static_cast<int*>(std::malloc(static_cast<std::size_t>(count) * sizeof(int)));
    Ckernel_request* request =
        static_cast<Ckernel_request*>(std::malloc(static_cast<std::size_t>(count) * sizeof(Ckernel_request)));
    bool ok = runs != nullptr && order != nullptr && request != nullptr;
    for (int k = 0; k < count && ok; k++) {
        Crun& r = runs[k];
        r.t = t[k];
        r.p = problem[k];
        begin_training(*r.t, Clibvemo::optimal);
        r.q = new (std::nothrow) Ccentres_problem(*r.p, *r.t);
        ok = r.q != nullptr && r.q->allocate() && r.w.allocate(r.q->n, r.q->m, true);
        if (ok)
            newton_state_start(r.st, r.t->status);
    }
    // The settings of every run; the driver polls the interrupt itself.
    const Cnewton_settings set = driven_settings(*t[0]);
    Cthreadteam single(1);
    Cthreadteam& workers = team != nullptr ? *team : single;
    bool interrupted = false;
    if (ok) {
        for (int k = 0; k < count; k++)
            order[k] = k;
        Cadvance_round round{runs, order, &set};
        workers.run(count, advance_part, &round);
        for (;;) {
            int waiting = 0;
            for (int k = 0; k < count; k++)
                if (runs[k].st.phase != Phase::ended && runs[k].st.waiting)
                    order[waiting++] = k;
            if (waiting == 0)
                break;
            if (interrupt_check != nullptr && interrupt_check(interrupt_context)) {
                interrupted = true;
                break;
            }
            for (int i = 0; i < waiting; i++) {
                const Crun& r = runs[order[i]];
                const Ccentres_product& x = r.q->wait;
                request[i] = Ckernel_request{x.A, x.F, x.map, x.map_data, x.V, x.G, r.p->C};
                r.t->products += (x.A != nullptr ? 1 : 0) + (x.V != nullptr ? 1 : 0);
            }
            problem[0]->kernel->products_of(team, request, waiting);
            ++*passes;
            workers.run(waiting, advance_part, &round);
        }
    }
    bool all = ok && !interrupted;
    for (int k = 0; k < count && runs != nullptr; k++) {
        Crun& r = runs[k];
        Clibvemo& tr = *t[k];
        if (!ok || r.q == nullptr) {
            tr.status = Clibvemo::out_of_memory;
        } else if (interrupted && r.st.phase != Phase::ended) {
            tr.status = Clibvemo::interrupted;
            all = false;
        } else {
            take_results(tr, r.st);
            if (stages != nullptr)
                stages[k] = r.st.stages;
            bool gave = r.st.ok;
            if (gave) {
                r.p->coefficients(r.q->theta, tr.alpha);
                if (P[k] != nullptr)
                    for (long long i = 0; i < r.q->CN; i++)
                        P[k][i] = r.q->P[i];
                gave = finish_training(tr, r.st.J);
            }
            all = all && gave;
        }
        r.w.release();
        delete r.q;
    }
    if (runs == nullptr)
        for (int k = 0; k < count; k++)
            t[k]->status = Clibvemo::out_of_memory;
    delete[] runs;
    std::free(order);
    std::free(request);
    return all;
}
