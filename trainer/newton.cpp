// The converging method against its problem interface (newton.h;
// docs/algorithm.md, section 3).
#include "newton.h"

#include "libvemo.h"
#include "set_up.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace vemo {

namespace {

bool interrupt_polled(const Cnewton_settings& set, Cnewton_state& st)
{
    if (set.interrupt_check == nullptr || !set.interrupt_check(set.interrupt_context))
        return false;
    st.status = Clibvemo::interrupted;
    return true;
}

} // namespace

void newton_state_start(Cnewton_state& st, double J, Clibvemo::Status status)
{
    st.J = J;
    st.gap = NAN;
    st.gap_before = INFINITY;
    st.flat = false;
    st.iterations = 0;
    st.cg_passes = 0;
    st.cg_capped = false;
    st.fresh = true;
    st.gradients = 0;
    st.rescorings = 0;
    st.status = status;
}

bool Cnewton_work::allocate(int n, int m, bool preconditioned)
{
    double** values[] = {&B, &X, &R, &D, &HD};
    double** images[] = {&BK, &XK, &RK, &DK, &HDK};
    bool ok = true;
    for (double** a : values)
        ok = (*a = Clibvemo::malloc_double(n)) != nullptr && ok;
    for (double** a : images)
        ok = (*a = Clibvemo::malloc_double(m)) != nullptr && ok;
    if (preconditioned) {
        ok = (Z = Clibvemo::malloc_double(n)) != nullptr && ok;
        ok = (ZK = Clibvemo::malloc_double(m)) != nullptr && ok;
    }
    return ok;
}

void Cnewton_work::release()
{
    void* buffers[] = {B, BK, X, XK, R, RK, Z, ZK, D, DK, HD, HDK};
    vemo::release(buffers, sizeof(buffers) / sizeof(buffers[0]));
    B = BK = X = XK = R = RK = Z = ZK = D = DK = HD = HDK = nullptr;
}

// ---- The solve ----

bool solve_done(double rr, double rr_stop)
{
    return rr <= rr_stop;
}

// Z = M^-1 R with its image, and <R, Z>; without a preconditioner Z is R.
double preconditioned_residual(Cnewton_problem& p, Ccg_state& s, Cnewton_work& w, double rr)
{
    if (!s.preconditioned) {
        s.Z = w.R;
        s.ZK = w.RK;
        return rr;
    }
    s.Z = w.Z;
    s.ZK = w.ZK;
    return p.inner(w.R, w.Z, w.ZK);
}

// Conjugate gradients in the metric, in which H is self-adjoint and
// positive semi-definite (section 3.1), from X = 0 with R = B. R's, D's,
// Z's and X's images are carried beside them, so that each pass costs one
// image, that of H(D). The passes stop once <R, R> <= forcing^2 <B, B>
// (section 3.2), at maxit passes, or when D has no curvature left. The
// metric is found not positive semi-definite when <B, B> or <H(D), H(D)>,
// each from a fresh image, is negative beyond rounding.
Solve cg_begin(Cnewton_problem& p, Ccg_state& s, Cnewton_work& w, double forcing, int maxit,
               int* passes, bool* capped)
{
    *passes = 0;
    *capped = false;
    for (int i = 0; i < p.n; i++) {
        w.R[i] = w.B[i];
        w.X[i] = 0.0;
    }
    for (int i = 0; i < p.m; i++) {
        w.RK[i] = w.BK[i];
        w.XK[i] = 0.0;
    }
    const double bb = p.inner(w.R, w.R, w.RK);
    if (!std::isfinite(bb))
        return Solve::not_finite;
    if (bb < -p.rounding(w.B))
        return Solve::not_psd;
    s.rr = p.measure(w.R, w.RK);
    s.rr_stop = forcing * forcing * s.rr;
    s.maxit = maxit;
    s.preconditioned = w.Z != nullptr && p.precondition(w.R, w.RK, w.Z, w.ZK);
    s.rz = preconditioned_residual(p, s, w, bb);
    for (int i = 0; i < p.n; i++)
        w.D[i] = s.Z[i];
    for (int i = 0; i < p.m; i++)
        w.DK[i] = s.ZK[i];
    return maxit > 0 && s.rz > 0.0 ? Solve::more : Solve::done;
}

Solve cg_move(Cnewton_problem& p, Ccg_state& s, Cnewton_work& w, int* passes, bool* capped)
{
    p.hessian(w.D, w.DK, w.HD);
    const double dHd = p.inner(w.HD, w.D, w.DK);
    if (!std::isfinite(dHd))
        return Solve::not_finite;
    if (!(dHd > 0.0))
        return Solve::done;
    s.a = s.rz / dHd;
    for (int i = 0; i < p.n; i++)
        w.X[i] = w.X[i] + s.a * w.D[i];
    for (int i = 0; i < p.m; i++)
        w.XK[i] = w.XK[i] + s.a * w.DK[i];
    ++*passes;
    if (*passes == s.maxit) {
        *capped = true;
        return Solve::done;
    }
    return Solve::more;
}

Solve cg_turn(Cnewton_problem& p, Ccg_state& s, Cnewton_work& w)
{
    if (p.inner(w.HD, w.HD, w.HDK) < -p.rounding(w.HD))
        return Solve::not_psd;
    for (int i = 0; i < p.n; i++)
        w.R[i] = w.R[i] - s.a * w.HD[i];
    for (int i = 0; i < p.m; i++)
        w.RK[i] = w.RK[i] - s.a * w.HDK[i];
    const double rr_next = p.measure(w.R, w.RK);
    if (!std::isfinite(rr_next))
        return Solve::not_finite;
    if (solve_done(rr_next, s.rr_stop))
        return Solve::done;
    if (s.preconditioned)
        p.precondition(w.R, w.RK, w.Z, w.ZK);
    const double rz_next =
        preconditioned_residual(p, s, w, s.preconditioned ? 0.0 : p.inner(w.R, w.R, w.RK));
    if (!std::isfinite(rz_next))
        return Solve::not_finite;
    // The next direction, conjugate to the last in the metric.
    const double beta = rz_next / s.rz;
    for (int i = 0; i < p.n; i++)
        w.D[i] = s.Z[i] + beta * w.D[i];
    for (int i = 0; i < p.m; i++)
        w.DK[i] = s.ZK[i] + beta * w.DK[i];
    s.rr = rr_next;
    s.rz = rz_next;
    return s.rz > 0.0 ? Solve::more : Solve::done;
}

Solve metric_cg(Cnewton_problem& p, const Cnewton_settings& set, Cnewton_work& w, double forcing,
                int* passes, bool* capped)
{
    Ccg_state s{};
    Solve r = cg_begin(p, s, w, forcing, set.cg_iter, passes, capped);
    while (r == Solve::more) {
        if (set.interrupt_check != nullptr && set.interrupt_check(set.interrupt_context))
            return Solve::interrupted;
        r = cg_move(p, s, w, passes, capped);
        if (r != Solve::more)
            break;
        p.image(w.HD, w.HDK);
        r = cg_turn(p, s, w);
    }
    return r;
}

// ---- The Newton iteration ----

// The forcing term (section 3.2): sqrt(gap / J), which tightens as the gap
// closes (the Newton steps then converge superlinearly), but no tighter
// than sqrt(tol J / gap), which is all the last step needs (the gap is
// quadratic in the gradient), and at most 1/2.
double forcing_term(double gap, double J, double tol)
{
    if (!std::isfinite(gap) || !(J > 0.0) || !(gap > 0.0))
        return 0.5;
    return std::fmin(0.5, std::fmax(std::sqrt(gap / J), std::sqrt(tol * J / gap)));
}

// The floor sqrt(tol J / gap) of the forcing term is the larger term
// exactly when gap <= sqrt(tol) J.
bool aims_at_tolerance(double gap, double J, double tol)
{
    return std::isfinite(gap) && J > 0.0 && gap <= std::sqrt(tol) * J;
}

bool rescore(Cnewton_problem& p, const Cnewton_settings& set, Cnewton_state& st)
{
    return rescored(set, st, p.rescore());
}

bool rescored(const Cnewton_settings& set, Cnewton_state& st, double J)
{
    st.rescorings++;
    st.fresh = true;
    st.J = J;
    Ctrain_record* rec = set.record;
    if (rec != nullptr) {
        if (rec->steps > 0)
            rec->objective[rec->steps - 1] = st.J;
        else
            rec->gradient_objective = st.J;
    }
    if (std::isfinite(st.J))
        return true;
    st.status = Clibvemo::not_finite;
    return false;
}

// The first of t = 1, 1/2, 1/4, ... (at most max_backtracks halvings)
// whose objective satisfies the Armijo condition J(x - t X) <= J - c t s,
// with c = 1e-4, or, where that decrease is below the objective's
// rounding, does not exceed J (section 3.3).
double line_search(Cnewton_problem& p, const Cnewton_work& w, double J, double slope,
                   int max_backtracks, int* halvings, double* J_new)
{
    const double c = 1e-4;
    const double resolution = 4.0 * DBL_EPSILON * std::fabs(J);
    double step = 1.0;
    for (*halvings = 0;; ++*halvings, step *= 0.5) {
        const double J_trial = p.trial(step, w.X, w.XK);
        const double wanted = c * step * slope;
        if (J_trial <= J - wanted || (wanted <= resolution && J_trial <= J)) {
            *J_new = J_trial;
            return step;
        }
        if (*halvings == max_backtracks)
            return 0.0;
    }
}

bool converged_or_capped(Cnewton_state& st, const Cnewton_settings& set)
{
    const bool certified = !std::isinf(st.gap);
    // |J|: a minimum of 0 (no weight) can be reached as -0 or a rounding
    // below it. There the gap equals J, and no relative test holds until
    // both underflow: a gap below the smallest normal double certifies.
    if (st.gap <= set.tolerance * std::fabs(st.J) || st.gap < DBL_MIN)
        st.status = Clibvemo::optimal;
    else if (st.flat && !(st.gap < st.gap_before))
        st.status = certified ? Clibvemo::stalled : Clibvemo::no_certificate;
    else if (st.iterations >= set.max_iter)
        st.status = certified ? Clibvemo::iteration_cap : Clibvemo::no_certificate;
    else
        return false;
    return true;
}

bool newton_gradient_begin(Cnewton_problem& p, Cnewton_state& st, Cnewton_work& w)
{
    st.gradients++;
    p.gradient(w.B);
    if (!all_zero(w.B, p.n))
        return true;
    for (int i = 0; i < p.m; i++)
        w.BK[i] = 0.0;
    return false;
}

bool newton_gradient_end(Cnewton_problem& p, Cnewton_state& st, Cnewton_work& w)
{
    st.gap = p.gap(w.B, w.BK);
    if (!std::isnan(st.gap))
        return true;
    st.status = all_finite(w.BK, p.m) ? Clibvemo::not_psd : Clibvemo::not_finite;
    return false;
}

Step newton_step(Cnewton_problem& p, const Cnewton_settings& set, Cnewton_state& st,
                 Cnewton_work& w)
{
    st.iterations++;
    int halvings = 0;
    double J_new = st.J;
    const double slope = p.inner(w.B, w.X, w.XK);
    const double step =
        slope > 0.0 ? line_search(p, w, st.J, slope, set.max_backtracks, &halvings, &J_new) : 0.0;
    if (!record_append(set.record, J_new, st.cg_passes, st.cg_capped, halvings)) {
        st.status = Clibvemo::out_of_memory;
        return Step::failed;
    }
    if (!(step > 0.0)) {
        st.status = std::isinf(st.gap) ? Clibvemo::no_certificate : Clibvemo::stalled;
        return Step::stopped;
    }
    st.flat = !(J_new < st.J);
    p.accept();
    st.J = J_new;
    st.fresh = false;
    return Step::taken;
}

// One Newton iteration from the current point, whose gradient and gap are
// in w and st: the solve, then newton_step. failed, with the status set,
// when the solve found the metric not positive semi-definite, met a value
// that is not finite, was interrupted, or the record could not grow.
Step newton_iteration(Cnewton_problem& p, const Cnewton_settings& set, Cnewton_state& st,
                      Cnewton_work& w)
{
    const double forcing = forcing_term(st.gap, st.J, set.tolerance);
    const Solve solved = metric_cg(p, set, w, forcing, &st.cg_passes, &st.cg_capped);
    if (solved == Solve::not_psd)
        st.status = Clibvemo::not_psd;
    else if (solved == Solve::not_finite)
        st.status = Clibvemo::not_finite;
    else if (solved == Solve::interrupted)
        st.status = Clibvemo::interrupted;
    if (solved != Solve::done)
        return Step::failed;
    return newton_step(p, set, st, w);
}

bool newton_minimise(Cnewton_problem& p, const Cnewton_settings& set, Cnewton_state& st,
                     Cnewton_work& w)
{
    for (;;) {
        if (interrupt_polled(set, st))
            return false;
        if (newton_gradient_begin(p, st, w))
            p.image(w.B, w.BK);
        if (!newton_gradient_end(p, st, w))
            return false;
        const Clibvemo::Status status = st.status;
        if (converged_or_capped(st, set) &&
            !(st.status == Clibvemo::stalled && p.drop_preconditioner())) {
            if (st.fresh)
                return true;
            // Checked again on the point's own image.
            if (!rescore(p, set, st))
                return false;
            continue;
        }
        st.status = status;  // a flat step's stall given up with the preconditioner
        st.gap_before = st.gap;
        const bool last = aims_at_tolerance(st.gap, st.J, set.tolerance);
        const Step taken = newton_iteration(p, set, st, w);
        if (taken == Step::failed)
            return false;
        if (taken == Step::stopped) {
            if (st.status == Clibvemo::stalled && p.drop_preconditioner()) {
                st.status = status;
                continue;
            }
            if (st.fresh)
                return true;
            // No step lowers the objective from the carried image: try
            // again from the point's own.
            if (!rescore(p, set, st))
                return false;
            continue;
        }
        if ((last || st.iterations >= set.max_iter) && !rescore(p, set, st))
            return false;
    }
}

} // namespace vemo
