// The converging method against its problem interface (newton.h;
// docs/algorithm.md, section 3): the solve, the line search, the stops, and
// their sequencing in one state machine, newton_advance.
#include "newton.h"

#include "libvemo.h"
#include "training.h"

#include <cfloat>
#include <cmath>

namespace vemo {

void newton_state_start(Cnewton_state& st, Clibvemo::Status status)
{
    st.J = NAN;
    st.gap = NAN;
    st.gap_before = INFINITY;
    st.flat = false;
    st.iterations = 0;
    st.cg_passes = 0;
    st.cg_capped = false;
    st.passes = 0;
    st.fresh = true;
    st.last = false;
    st.gradients = 0;
    st.rescorings = 0;
    st.stage = -1;
    st.stages = 0;
    st.slow = 0;
    st.judged = 0;
    st.status = status;
    st.phase = Phase::start;
    st.waiting = false;
    st.ok = false;
    st.cg = Ccg_state{};
    st.solve = Solve::done;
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

namespace {

// ---- The solve (section 3.1) ----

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
// image, that of H(D). The passes stop once measure(R) <= forcing^2
// measure(B) (section 3.2), at maxit passes, or when D has no curvature
// left. The metric is found not positive semi-definite when <B, B> or
// <H(D), H(D)>, each from a fresh image, is negative beyond rounding.
//
// The start, from R = B (and its image BK, which the gap read): more when
// a pass is to be made; done when none is (a zero gradient, maxit 0).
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

// The first half of a pass, H(D) made: the step a along D, X += a D with
// its image. more when the pass goes on (to the image of H(D)); done when
// D has no curvature left or the pass cap is reached (*capped).
Solve cg_move(Cnewton_problem& p, Ccg_state& s, Cnewton_work& w, int* passes, bool* capped)
{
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

// The second half of a pass, with HDK the image of HD: R -= a H(D), the
// stop test, the preconditioned residual and the next direction. more
// when another pass is to be made.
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
    if (rr_next <= s.rr_stop)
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

// ---- The line search and the stops (section 3.3) ----

// The first of t = 1, 1/2, 1/4, ... (at most max_backtracks halvings)
// whose objective satisfies the Armijo condition J(x - t X) <= J - c t s,
// with c = 1e-4, or, where that decrease is below the objective's
// rounding, does not exceed J. The step (0 when none was found), its
// halvings and the objective there (*J_new); the problem's trial point
// holds that step.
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

// The stop test at the current point: true, with the status set, when the
// gap meets the tolerance, when a flat step did not lower the gap either,
// or at the iteration cap.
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

bool interrupt_polled(const Cnewton_settings& set, Cnewton_state& st)
{
    if (set.interrupt_check == nullptr || !set.interrupt_check(set.interrupt_context))
        return false;
    st.status = Clibvemo::interrupted;
    return true;
}

// ---- The state machine's moves ----

// On to phase next, waiting for a product when the step asked for one.
bool ask(Cnewton_state& st, Phase next, bool waits)
{
    st.phase = next;
    st.waiting = waits;
    return waits;
}

// The run's end; ok: with a point to answer.
bool end(Cnewton_state& st, bool ok)
{
    st.phase = Phase::ended;
    st.ok = ok;
    return false;
}

// The point's scores made again from the point.
bool rescore(Cnewton_problem& p, Cnewton_state& st)
{
    return ask(st, Phase::rescored, p.rescore());
}

// J, the objective at the current point made again, as the record's last
// objective. False (status not_finite) when it is not finite.
bool record_objective(const Cnewton_settings& set, Cnewton_state& st, double J)
{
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

// The rescoring's bookkeeping once J is the objective from the new
// scores.
bool rescored(const Cnewton_settings& set, Cnewton_state& st, double J)
{
    st.rescorings++;
    st.fresh = true;
    return record_objective(set, st, J);
}

// ---- The continuation in lambda (section 3.7) ----

// The path starts once kSlowSteps Newton steps at the asked lambda, each
// from a gap above kFar J, failed to halve the gap.
constexpr double kFar = 1e3;
constexpr int kSlowSteps = 2;
// Its first stage brings the gap at the current point to about
// kStartRatio J, at most kMaxStage decades above the asked lambda; each
// stage after it one decade lower; the stages but the last are solved to
// a gap of kStageTolerance J.
constexpr double kStartRatio = 100.0;
constexpr int kMaxStage = 12;
constexpr double kStageTolerance = 1e-2;

// Whether the method at the asked lambda needs the path, from the gap of
// a new point: Newton's steps from far off converge when they halve the
// gap step after step; when they do not, the path starts.
bool path_needed(Cnewton_state& st)
{
    if (st.iterations > st.judged) {
        st.judged = st.iterations;
        if (st.gap > kFar * std::fabs(st.J) && !(st.gap <= 0.5 * st.gap_before))
            st.slow++;
    }
    return st.slow >= kSlowSteps;
}

// The path's first stage k (lambda 10^k times the asked): at alpha = 0
// the gap scales as 1 / lambda, so 10^k about gap / (kStartRatio J).
int first_stage(const Cnewton_state& st)
{
    const double k = std::ceil(std::log10(st.gap / (kStartRatio * std::fabs(st.J))));
    return static_cast<int>(std::fmax(1.0, std::fmin(k, kMaxStage)));
}

double stage_tolerance(const Cnewton_settings& set, const Cnewton_state& st)
{
    return st.stage > 0 ? kStageTolerance : set.tolerance;
}

// An intermediate stage ends at its loose tolerance, when it stalls, or
// at the iteration cap (the last stage then follows at once).
bool stage_done(const Cnewton_settings& set, const Cnewton_state& st)
{
    return st.gap <= kStageTolerance * std::fabs(st.J) ||
           (st.flat && !(st.gap < st.gap_before)) || st.iterations >= set.max_iter;
}

// The stage after this one.
int next_stage(const Cnewton_settings& set, const Cnewton_state& st)
{
    return st.iterations >= set.max_iter ? 0 : st.stage - 1;
}

// On to stage k from the current point: its regulariser and objective
// (no product: the scores stay); a gradient follows.
bool enter_stage(Cnewton_problem& p, const Cnewton_settings& set, Cnewton_state& st, int k)
{
    if (st.stage > 0)
        st.stages++;
    st.stage = k;
    p.regularise(k == 0 ? 1.0 : std::pow(10.0, k));
    st.flat = false;
    st.gap_before = INFINITY;
    st.phase = Phase::gradient;
    return record_objective(set, st, p.objective());
}

// A stop (st.status set) at the current point. Found on carried scores, it
// is checked again on the point's own (the run goes on from them). A
// stall after a preconditioned solve goes on without the preconditioner
// when the problem gives it up. Otherwise the run ends with the point.
// True when that waits for a product.
bool stop(Cnewton_problem& p, Cnewton_state& st)
{
    if (!st.fresh)
        return rescore(p, st);
    if (st.status == Clibvemo::stalled && st.cg.preconditioned && p.drop_preconditioner()) {
        st.status = Clibvemo::optimal;
        st.flat = false;
        st.phase = Phase::gradient;
        return false;
    }
    return end(st, true);
}

// The status of a solve that ended without its step.
Clibvemo::Status solve_failure(Solve s)
{
    if (s == Solve::not_psd)
        return Clibvemo::not_psd;
    if (s == Solve::interrupted)
        return Clibvemo::interrupted;
    return Clibvemo::not_finite;
}

} // namespace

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

// Each case is one step of the method; a step that waits for a product
// returns true with st.phase the step that completes it.
bool newton_advance(Cnewton_problem& p, const Cnewton_settings& set, Cnewton_state& st,
                    Cnewton_work& w)
{
    if (st.waiting) {
        p.finish();
        st.waiting = false;
    }
    for (;;) {
        switch (st.phase) {
        case Phase::start:
            if (ask(st, Phase::started, p.start()))
                return true;
            break;
        case Phase::started:
            st.J = p.objective();
            record_start(set.record, st.J);
            if (!std::isfinite(st.J)) {
                st.status = Clibvemo::not_finite;
                return end(st, false);
            }
            st.phase = Phase::gradient;
            break;
        case Phase::gradient:
            if (interrupt_polled(set, st))
                return end(st, false);
            st.gradients++;
            if (ask(st, Phase::gap, p.gradient(w.B, w.BK)))
                return true;
            break;
        case Phase::gap:
            st.gap = p.gap(w.B, w.BK);
            if (std::isnan(st.gap)) {
                // NaN from a negative measure (no minimum) or from terms that overflow.
                st.status = all_finite(w.BK, p.m) && std::isfinite(p.inner(w.B, w.B, w.BK))
                                ? Clibvemo::not_psd
                                : Clibvemo::not_finite;
                return end(st, false);
            }
            if (st.stage < 0 && std::isfinite(st.gap) && st.iterations < set.max_iter &&
                path_needed(st)) {
                // The path is chosen once; a problem that cannot scale its
                // regulariser goes on at the asked lambda.
                st.stage = 0;
                const int k = first_stage(st);
                if (p.regularise(std::pow(10.0, k))) {
                    if (!enter_stage(p, set, st, k))
                        return end(st, false);
                    break;
                }
            }
            if (st.stage > 0 && stage_done(set, st)) {
                if (!enter_stage(p, set, st, next_stage(set, st)))
                    return end(st, false);
                break;
            }
            if (st.stage <= 0 && converged_or_capped(st, set)) {
                if (stop(p, st))
                    return true;
                break;
            }
            st.gap_before = st.gap;
            {
                const double tol = stage_tolerance(set, st);
                st.last = st.stage <= 0 && aims_at_tolerance(st.gap, st.J, tol);
                st.cg = Ccg_state{};
                st.solve = cg_begin(p, st.cg, w, forcing_term(st.gap, st.J, tol), set.cg_iter,
                                    &st.cg_passes, &st.cg_capped);
            }
            st.phase = Phase::pass;
            break;
        case Phase::pass:
            if (st.solve == Solve::more) {
                if (interrupt_polled(set, st))
                    return end(st, false);
                if (ask(st, Phase::curvature, p.hessian(w.D, w.DK, w.HD)))
                    return true;
                break;
            }
            if (st.solve != Solve::done) {
                st.status = solve_failure(st.solve);
                return end(st, false);
            }
            st.passes += st.cg_passes;
            st.iterations++;
            // The line search's direction, when it is one of descent.
            if (p.inner(w.B, w.X, w.XK) > 0.0) {
                if (ask(st, Phase::search, p.direction(w.X, w.XK)))
                    return true;
            } else {
                st.phase = Phase::search;
            }
            break;
        case Phase::curvature:
            st.solve = cg_move(p, st.cg, w, &st.cg_passes, &st.cg_capped);
            if (st.solve == Solve::more && ask(st, Phase::turn, p.image(w.HD, w.HDK)))
                return true;
            if (st.solve != Solve::more)
                st.phase = Phase::pass;
            break;
        case Phase::turn:
            st.solve = cg_turn(p, st.cg, w);
            st.phase = Phase::pass;
            break;
        case Phase::search: {
            int halvings = 0;
            double J_new = st.J;
            const double slope = p.inner(w.B, w.X, w.XK);
            const double step =
                slope > 0.0
                    ? line_search(p, w, st.J, slope, set.max_backtracks, &halvings, &J_new)
                    : 0.0;
            if (!record_append(set.record, J_new, st.cg_passes, st.cg_capped, halvings)) {
                st.status = Clibvemo::out_of_memory;
                return end(st, false);
            }
            if (!(step > 0.0) && st.stage > 0) {
                // An intermediate stage that no step improves ends.
                if (!enter_stage(p, set, st, next_stage(set, st)))
                    return end(st, false);
                break;
            }
            if (!(step > 0.0)) {
                // No step lowers the objective: from carried scores, again
                // from the point's own.
                st.status = std::isinf(st.gap) ? Clibvemo::no_certificate : Clibvemo::stalled;
                if (stop(p, st))
                    return true;
                break;
            }
            st.flat = !(J_new < st.J);
            p.accept();
            st.J = J_new;
            st.fresh = false;
            // After a step expected to be the last, or the last the cap
            // allows, the stop test reads rescored scores.
            if (st.last || st.iterations >= set.max_iter) {
                if (rescore(p, st))
                    return true;
            } else {
                st.phase = Phase::gradient;
            }
            break;
        }
        case Phase::rescored:
            if (!rescored(set, st, p.objective()))
                return end(st, false);
            st.phase = Phase::gradient;
            break;
        case Phase::ended:
            return false;
        }
    }
}

bool newton_minimise(Cnewton_problem& p, const Cnewton_settings& set, Cnewton_state& st,
                     Cnewton_work& w)
{
    while (newton_advance(p, set, st, w))
        p.product();
    return st.ok;
}

Cnewton_settings newton_settings(const Clibvemo& t)
{
    return Cnewton_settings{t.tolerance, t.max_iter, t.cg_iter, Clibvemo::max_backtracks,
                            t.interrupt_check, t.interrupt_context, t.record};
}

Cnewton_settings driven_settings(const Clibvemo& t)
{
    Cnewton_settings set = newton_settings(t);
    set.interrupt_check = nullptr;
    set.interrupt_context = nullptr;
    set.record = nullptr;
    return set;
}

void take_results(Clibvemo& t, const Cnewton_state& st)
{
    t.status = st.status;
    t.gap = st.gap;
    t.iterations = st.iterations;
    t.cg_passes = st.cg_passes;
    t.cg_capped = st.cg_capped;
}

} // namespace vemo
