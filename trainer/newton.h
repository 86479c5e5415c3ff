// The converging method, written once against a problem interface:
// Newton's method with an inexact inner solve by (preconditioned)
// conjugate gradients in the problem's metric, a backtracking line search
// and a stop on the problem's duality gap (docs/algorithm.md, section 3).
//
// The method sees a problem only through Cnewton_problem. The full kernel
// model (trainer/converging.cpp) is one such problem; another plugs in by
// deriving from Cnewton_problem and filling in its nine functions.
//
// Directions and their images. Every direction the method handles (the
// gradient B, the Newton direction X, the solver's residual R, its
// preconditioned residual Z, its direction D and H(D)) is a pair: its `n`
// values, in the shape of the coefficients, and its `m`-value image under
// the problem's metric (for the full model, X and X K, both C x N). The
// metric's inner product <A, Z> is computed from A, Z and the image of Z
// (inner). Images are carried beside the values through every linear
// combination, so that the only product the method asks for is image(),
// once for the gradient and once per solver pass, and the line search
// needs none.
//
// Choosing the metric and the image. The full model's metric is K's, so
// that its gradient B = (P - Y) diag(w) + Q alpha needs no product and its
// image X K is also the change of the scores along X. A model on m
// centres, scores alpha K_mn and regulariser 1/2 tr(Q alpha K_mm alpha^T),
// whose gradient in the metric of K_mm would need a solve with K_mm, can
// take the Frobenius metric, with the image of a C x m direction X being
// X K_mn and X K_mm side by side (its gradient and H(D) then make their
// own products with K_nm); inner, rounding, gap and trial are written for
// that choice. The method never looks inside an image.
//
// Driving one problem: newton_minimise. Driving several in lockstep (for
// instance cross-validation folds that share K, whose products are to be
// made as one stacked product): each problem has its own Cnewton_state,
// Cnewton_work and Ccg_state, and the driver calls the small functions
// below in the order newton_minimise does, making the products itself in
// between. The calls that need an image are exactly these:
//
//   newton_gradient_begin -> image(B) into BK -> newton_gradient_end
//   cg_begin; then while cg_move answers more:
//       image(HD) into HDK -> cg_turn
//   newton_step (no product)
//   rescore (its own product, where newton_minimise rescores)
//
// A driver that stacks products gathers B (or HD) of each problem still
// running into one buffer, makes one product, and scatters the results
// into each problem's BK (or HDK). Nothing else in the method depends on
// the other problems; each problem's statuses, iteration counts, forcing
// terms, line searches and certificates are its own.
#ifndef VEMO_NEWTON_H
#define VEMO_NEWTON_H

#include "libvemo.h"

namespace vemo {

// What the converging method needs of a problem. The problem owns its
// current point (and that point's scores, probabilities, ...), and a trial
// point beside it. Every function may be called only between start (the
// caller's, before newton_minimise) and the end of the run.
class Cnewton_problem {
public:
    int n;  // values in a direction
    int m;  // values in a direction's image

    Cnewton_problem(int n, int m) : n(n), m(m) {}
    virtual ~Cnewton_problem() {}
    Cnewton_problem(const Cnewton_problem&) = delete;
    Cnewton_problem& operator=(const Cnewton_problem&) = delete;

    // B = the gradient of the objective at the current point in the
    // problem's metric (no product): dJ[X] = <B, X>.
    virtual void gradient(double* B) = 0;
    // AK = the image of A: the product (with K, for the full model).
    virtual void image(const double* A, double* AK) = 0;
    // The duality gap at the current point from its gradient B and B's
    // image: an upper bound on J - min J, +Inf when none exists, NaN when
    // the metric shows itself not positive semi-definite or a value is not
    // finite.
    virtual double gap(const double* B, const double* BK) = 0;
    // <A, Z> in the metric, from A, Z and Z's image ZK (the full model
    // reads A and ZK only: <A, Z>_K = sum A .* (Z K)).
    virtual double inner(const double* A, const double* Z, const double* ZK) = 0;
    // A bound on the rounding of inner(A, image(A)): a value below minus
    // this shows a metric that is not positive semi-definite.
    virtual double rounding(const double* A) = 0;
    // HD = H(D), the Hessian of the objective at the current point in the
    // metric applied to D, from D and its image DK: d2J[D, E] = <H(D), E>.
    // The full model needs no product here (H(D) = Psi(D K) + Q D); a
    // problem whose H(D) needs one makes it here, counted as its own.
    virtual void hessian(const double* D, const double* DK, double* HD) = 0;
    // Z = M^-1 R and its image ZK from R and its image RK: the solve with
    // the preconditioner M, self-adjoint and positive definite in the
    // metric (no product). False when the problem has no preconditioner:
    // Z and ZK are then not written and the method uses R and RK.
    virtual bool precondition(const double* R, const double* RK, double* Z, double* ZK) = 0;
    // The measure of a residual R (image RK) the solve's stop test reads:
    // by default <R, R>; a problem whose gap weighs the residual's parts
    // differently measures it as its gap would.
    virtual double measure(const double* R, const double* RK) { return inner(R, R, RK); }
    // Called where no step satisfied the line search while the solve
    // used a preconditioner: true when the problem gives it up, and the
    // method then goes on from the same point without it instead of
    // stopping (stalled).
    virtual bool drop_preconditioner() { return false; }
    // The objective at the current point minus step * X, X's image being
    // XK (no product); that point becomes the trial point.
    virtual double trial(double step, const double* X, const double* XK) = 0;
    // The trial point becomes the current point.
    virtual void accept() = 0;

    // The current point's scores (whatever the objective is computed
    // from besides the point), carried through the steps as the sum of
    // the steps' contributions (for the full model F - t X K), drift from
    // those of the point itself by rounding, far when the steps cancel.
    // rescore recomputes them from the point (one product for the full
    // model), brings what depends on them up to date and answers the
    // objective. The method calls it before it answers with a point whose
    // scores were carried.
    virtual double rescore() = 0;
};

// The method's settings, the same for every problem it runs on.
struct Cnewton_settings {
    double tolerance;  // stop when gap <= tolerance * |J|
    int max_iter;      // Newton iteration cap
    int cg_iter;       // pass cap of each solve
    int max_backtracks;  // halvings of the line search
    // Polled before each gradient and each solver pass when set: true
    // stops the run (status interrupted).
    bool (*interrupt_check)(void* context);
    void* interrupt_context;
    Ctrain_record* record;  // one entry per Newton step when set
};

// The progress and result of a run on one problem. Set J (the objective
// at the start) and status (the status to report when nothing else
// happens, normally optimal) before the run; newton_state_start does the
// rest.
struct Cnewton_state {
    double J;          // the objective at the current point
    double gap;        // the gap at the current point (NaN before one)
    double gap_before; // the gap before the last step
    bool flat;         // the last step left J as it was
    int iterations;    // Newton iterations made
    int cg_passes;     // passes of the last solve
    bool cg_capped;    // that solve stopped at its pass cap
    bool fresh;        // the current point's scores were computed from the
                       // point, not carried through a step
    int gradients;     // gradients made (each with its image, unless zero)
    int rescorings;    // rescore calls
    Clibvemo::Status status;
};

// Starts the state of a run from the objective J at the start, whose
// scores were computed from the point (scores of 0 are exact).
void newton_state_start(Cnewton_state& st, double J, Clibvemo::Status status);

// The working storage of a run on one problem: the gradient B, the Newton
// direction X, the solver's R, Z, D and H(D), each with its image (BK,
// XK, ...). Z and ZK only when the problem has a preconditioner.
struct Cnewton_work {
    double* B = nullptr;
    double* BK = nullptr;
    double* X = nullptr;
    double* XK = nullptr;
    double* R = nullptr;
    double* RK = nullptr;
    double* Z = nullptr;
    double* ZK = nullptr;
    double* D = nullptr;
    double* DK = nullptr;
    double* HD = nullptr;
    double* HDK = nullptr;

    // False when some array could not be allocated (release frees the
    // others).
    bool allocate(int n, int m, bool preconditioned);
    void release();
};

// How a solve, or one call of its steps, ended.
enum class Solve { more, done, not_psd, not_finite, interrupted };

// The state of one solve of H(X) = B by conjugate gradients in the
// metric, from X = 0.
struct Ccg_state {
    double rr;       // measure(R) (the stop test's)
    double rz;       // <R, Z> (Z = R without a preconditioner)
    double rr_stop;  // the solve stops once rr <= rr_stop
    double a;        // the last step along D
    int maxit;       // pass cap
    bool preconditioned;
    const double* Z;   // Z and its image: the work's, or R and RK
    const double* ZK;
};

// ---- The solve (section 3.1) ----

// Starts a solve from X = 0 with R = B (and its image BK, which the gap
// made): more when a pass is to be made; done when none is (a zero
// gradient, maxit 0); not_psd or not_finite when <B, B> shows either.
Solve cg_begin(Cnewton_problem& p, Ccg_state& s, Cnewton_work& w, double forcing, int maxit,
               int* passes, bool* capped);
// The first half of a pass: H(D) from D and its image, the step a along
// D, X += a D with its image. more when the pass goes on (the caller then
// fills HDK with the image of HD and calls cg_turn); done when D has no
// curvature left or the pass cap is reached (*capped).
Solve cg_move(Cnewton_problem& p, Ccg_state& s, Cnewton_work& w, int* passes, bool* capped);
// The second half of a pass, with HDK the image of HD: R -= a H(D), the
// stop test, the preconditioned residual and the next direction. more
// when another pass is to be made.
Solve cg_turn(Cnewton_problem& p, Ccg_state& s, Cnewton_work& w);
// The whole solve on one problem: cg_begin, then passes with their
// products, polling the interrupt before each.
Solve metric_cg(Cnewton_problem& p, const Cnewton_settings& set, Cnewton_work& w, double forcing,
                int* passes, bool* capped);

// The stop test of a solve: the residual's measure at or below its bound.
bool solve_done(double rr, double rr_stop);

// ---- The Newton iteration (sections 3.2 and 3.3) ----

// The forcing term of the next solve from the gap, the objective J and the
// tolerance.
double forcing_term(double gap, double J, double tol);
// True when that forcing term is the one that aims the solve at the
// tolerance: the step after it is expected to be the last.
bool aims_at_tolerance(double gap, double J, double tol);

// The current point's scores recomputed from the point (p.rescore) and
// its objective into st.J, the record's last objective with it. False
// (status not_finite) when that objective is not finite.
bool rescore(Cnewton_problem& p, const Cnewton_settings& set, Cnewton_state& st);
// rescore's bookkeeping once the scores are recomputed and J is the
// objective from them: for a driver that makes the point's image itself
// (the lockstep folds), where newton_minimise calls rescore.
bool rescored(const Cnewton_settings& set, Cnewton_state& st, double J);

// The backtracking line search along -X from the objective J with slope
// s = <B, X>: the step (0 when none was found), its halvings and the
// objective there (*J_new); the problem's trial point holds that step.
double line_search(Cnewton_problem& p, const Cnewton_work& w, double J, double slope,
                   int max_backtracks, int* halvings, double* J_new);

// The stop test at the current point (section 3.3): true, with the status
// set, when the gap meets the tolerance, when a flat step did not lower the
// gap either, or at the iteration cap.
bool converged_or_capped(Cnewton_state& st, const Cnewton_settings& set);

// The gradient at the current point, into w.B; true when its image is
// needed (false: B is zero, and so is BK, which is filled in).
bool newton_gradient_begin(Cnewton_problem& p, Cnewton_state& st, Cnewton_work& w);
// The gap from B and BK into st.gap; false, with the status set, when it
// shows a metric that is not positive semi-definite or a value that is
// not finite.
bool newton_gradient_end(Cnewton_problem& p, Cnewton_state& st, Cnewton_work& w);

// How a Newton iteration ended.
enum class Step { taken, stopped, failed };

// After the solve: the line search along -X, the record, and the move to
// the new point. stopped (status stalled or no_certificate) when no step
// lowers the objective; failed (status out_of_memory) when the record
// could not grow.
Step newton_step(Cnewton_problem& p, const Cnewton_settings& set, Cnewton_state& st,
                 Cnewton_work& w);

// The method on one problem from its current point, whose objective is
// st.J: until a stop of section 3.3. True when the point is the method's
// result (status optimal, iteration_cap, stalled or no_certificate);
// false, with the status set, when the run ended without one. The
// objective and gap of a returned point are those of its scores computed
// from the point: a stop found on carried scores is checked again on
// rescored ones (and the method goes on when the check fails); after a
// step expected to be the last, or the last the cap allows, the scores
// are rescored at once.
bool newton_minimise(Cnewton_problem& p, const Cnewton_settings& set, Cnewton_state& st,
                     Cnewton_work& w);

} // namespace vemo

#endif
