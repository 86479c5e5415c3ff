// The converging method, written once against a problem interface:
// Newton's method with an inexact inner solve by (preconditioned)
// conjugate gradients in the problem's metric, a backtracking line search
// and a stop on the problem's duality gap (docs/algorithm.md, section 3).
//
// The method sees a problem only through Cnewton_problem. The full kernel
// model (trainer/method/kernel_problem.h) is one such problem, a model on centres
// (trainer/method/centres_train.cpp) another.
//
// Directions and their images. Every direction the method handles (the
// gradient B, the Newton direction X, the solver's residual R, its
// preconditioned residual Z, its direction D and H(D)) is a pair: its `n`
// values, in the shape of the coefficients, and its `m`-value image under
// the problem's metric (for the full model, X and X K, both C x N). The
// metric's inner product <A, Z> is computed from A, Z and the image of Z
// (inner). Images are carried beside the values through every linear
// combination, so that the full model's only products are the images of
// the gradient and of each pass's H(D) and the scores of a start or a
// rescoring; its line search needs none.
//
// Choosing the metric and the image. The full model's metric is K's, so
// that its gradient B = (P - Y) diag(w) + Q alpha needs no product and its
// image X K is also the change of the scores along X. A model on m
// centres takes the Frobenius metric in whitened coordinates: a direction
// is its own image, and its gradient, H(D) and the scores of the line
// search's direction make its products with K_mn. The method never looks
// inside an image.
//
// Products. Every product the method needs is asked for by one of the
// problem's steps that answer bool (start, gradient, hessian, image,
// direction, rescore): a step does what needs no product and answers true
// when it waits for one, which it then holds pending; the driver makes it
// (product(), or one stacked product of many problems' pending ones), and
// the method's next call of newton_advance completes the step (finish()).
// A step that answers false is complete. Each step waits for at most one
// product, so a problem whose gradient or H(D) needs a product of its own
// (a model on centres: products with K_mn) waits there, and a problem whose
// image is the product (the full model) waits at image().
//
// Driving. The method's sequencing is written once, in newton_advance: a
// state machine that takes one problem from where it stands to the next
// product it waits for, or to its end. newton_minimise drives one problem
// (each product made by p.product()); a lockstep driver (the folds of a
// cross-validation that share K, trainer/method/folds.cpp) advances every problem
// it holds, gathers the pending products of those that wait into one
// stacked product, scatters the results and advances them again. Nothing
// in the method depends on the other problems; each problem's statuses,
// iteration counts, forcing terms, line searches and certificates are its
// own.
#ifndef VEMO_NEWTON_H
#define VEMO_NEWTON_H

#include "libvemo.h"

namespace vemo {

// What the converging method needs of a problem. The problem owns its
// current point (and that point's scores, probabilities, ...), and a trial
// point beside it.
class Cnewton_problem {
public:
    int n;  // values in a direction
    int m;  // values in a direction's image

    Cnewton_problem(int n, int m) : n(n), m(m) {}
    virtual ~Cnewton_problem() {}
    Cnewton_problem(const Cnewton_problem&) = delete;
    Cnewton_problem& operator=(const Cnewton_problem&) = delete;

    // ---- The steps that may wait for a product (true: it is pending) ----

    // The start point (the caller's warm start, or 0) and its scores.
    virtual bool start() = 0;
    // B = the gradient of the objective at the current point in the
    // problem's metric (dJ[X] = <B, X>), and its image BK. A zero B has a
    // zero image and needs no product.
    virtual bool gradient(double* B, double* BK) = 0;
    // HD = H(D), the Hessian of the objective at the current point in the
    // metric applied to D, from D and its image DK: d2J[D, E] = <H(D), E>
    // (the full model needs no product: H(D) = Psi(D K) + Q D).
    virtual bool hessian(const double* D, const double* DK, double* HD) = 0;
    // AK = the image of A (for the full model, the product A K).
    virtual bool image(const double* A, double* AK) = 0;
    // Before a line search along -X (image XK): whatever its trials read
    // beside X and XK (a model on centres: the scores of X). None by
    // default.
    virtual bool direction(const double*, const double*) { return false; }
    // The current point's scores (whatever the objective is computed from
    // besides the point), carried through the steps as the sum of the
    // steps' contributions (for the full model F - t X K), drift from
    // those of the point itself by rounding, far when the steps cancel:
    // rescore makes them again from the point.
    virtual bool rescore() = 0;

    // Makes the pending product (a driver of one problem calls it).
    virtual void product() = 0;
    // Completes the step whose product has been made.
    virtual void finish() {}

    // ---- The steps that need no product ----

    // The objective at the current point from its scores (after start or
    // rescore), bringing what depends on them up to date.
    virtual double objective() = 0;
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
    // Z = M^-1 R and its image ZK from R and its image RK: the solve with
    // the preconditioner M, self-adjoint and positive definite in the
    // metric (no product). False when the problem has no preconditioner:
    // Z and ZK are then not written and the method uses R and RK.
    virtual bool precondition(const double* R, const double* RK, double* Z, double* ZK) = 0;
    // The measure of a residual R (image RK) the solve's stop test reads:
    // by default <R, R>; a problem whose gap weighs the residual's parts
    // differently measures it as its gap would.
    virtual double measure(const double* R, const double* RK) { return inner(R, R, RK); }
    // The objective at the current point minus step * X, X's image being
    // XK; that point becomes the trial point.
    virtual double trial(double step, const double* X, const double* XK) = 0;
    // The trial point becomes the current point.
    virtual void accept() = 0;
    // The regulariser scaled by `scale` times the asked one (lambda times
    // scale), for a stage of the continuation in lambda; 1 gives the asked
    // one back exactly. What depends on it is brought up to date by the
    // next gradient and objective. False (the default) when the problem
    // cannot scale it: the method then takes no continuation.
    virtual bool regularise(double) { return false; }
    // Called when the method stalls after a preconditioned solve: true
    // when the problem has given up its preconditioner, and the method then
    // goes on without it. By default it keeps it, and the method stops.
    virtual bool drop_preconditioner() { return false; }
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

// The method's settings of trainer t: its tolerance, iteration cap and
// pass cap, its interrupt check and its record.
Cnewton_settings newton_settings(const Clibvemo& t);

// The same for a run that a lockstep driver advances among others: no
// interrupt check (the driver polls) and no record.
Cnewton_settings driven_settings(const Clibvemo& t);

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

// Where a run stands: the step whose product it waits for, or the next
// step to take.
enum class Phase {
    start,      // the start point and its scores
    started,    // its scores are made: its objective
    gradient,   // a Newton iteration begins with the gradient
    gap,        // the gradient is made: the gap and the stop test
    pass,       // a solver pass is to be made, or the solve has ended
    curvature,  // H(D) is made: the first half of the pass
    turn,       // the image of H(D) is made: the second half of the pass
    search,     // the Newton direction is ready for its line search
    rescored,   // the point's scores are made again
    ended       // the run has stopped (ok: with a point to answer)
};

// The progress and result of a run on one problem (newton_state_start
// begins it).
struct Cnewton_state {
    double J;          // the objective at the current point
    double gap;        // the gap at the current point (NaN before one)
    double gap_before; // the gap before the last step
    bool flat;         // the last step left J as it was
    int iterations;    // Newton iterations made
    int cg_passes;     // passes of the last solve
    bool cg_capped;    // that solve stopped at its pass cap
    long long passes;  // passes of all solves
    bool fresh;        // the current point's scores were computed from the
                       // point, not carried through a step
    bool last;         // the solve under way aims at the tolerance
    int gradients;     // gradients made (each with its image, unless zero)
    int rescorings;    // rescore calls
    int stage;         // the continuation's stage: its lambda is the asked
                       // one times 10^stage (0: the path's last, at the
                       // asked lambda; -1: at the asked lambda, no path yet)
    int slow;          // Newton steps at the asked lambda, before any path,
    int judged;        // that did not halve the gap from far; the last
                       // iteration so judged
    int stages;        // stages of the continuation solved before the last
                       // (0: the method went at the asked lambda at once)
    Clibvemo::Status status;
    Phase phase;
    bool waiting;      // the problem holds a pending product
    bool ok;           // ended with a point to answer
    Ccg_state cg;      // the solve under way
    Solve solve;       // how its last step ended
};

// Begins a run: from the start point, with the status to report when
// nothing else happens (normally optimal).
void newton_state_start(Cnewton_state& st, Clibvemo::Status status);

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

// The forcing term of the next solve from the gap, the objective J and the
// tolerance (section 3.2).
double forcing_term(double gap, double J, double tol);
// True when that forcing term is the one that aims the solve at the
// tolerance: the step after it is expected to be the last.
bool aims_at_tolerance(double gap, double J, double tol);

// Copies the results of the run st back into its trainer t: the status,
// the gap, the Newton iterations and the last solve's passes.
void take_results(Clibvemo& t, const Cnewton_state& st);

// The method (sections 3.1 to 3.3), from where st stands: completes the
// step whose product was pending (made since the last call), then takes
// the steps of the method up to the next product the problem waits for
// (true: made by the driver before the next call) or to the run's end
// (false: st.phase is ended, st.ok tells whether with a point to answer,
// st.status how it ended). Until a stop of section 3.3: optimal,
// iteration_cap, stalled or no_certificate with a point; not_psd,
// not_finite, interrupted or out_of_memory without one. The objective and
// gap of a point answered are those of its scores computed from the
// point: a stop found on carried scores is checked again on rescored ones
// (and the method goes on when the check fails); after a step expected to
// be the last, or the last the cap allows, the scores are rescored at once.
bool newton_advance(Cnewton_problem& p, const Cnewton_settings& set, Cnewton_state& st,
                    Cnewton_work& w);

// The method on one problem, each product made by p.product(): true when
// the run ended with a point to answer.
bool newton_minimise(Cnewton_problem& p, const Cnewton_settings& set, Cnewton_state& st,
                     Cnewton_work& w);

} // namespace vemo

#endif
