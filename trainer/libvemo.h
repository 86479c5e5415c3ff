// Multiclass kernel logistic regression with per-sample importance weights.
//
// A Clibvemo holds one training problem: C classes, N samples, the training
// parameters, the sample weights and the C x N coefficient matrix alpha.
// Class scores of new points are alpha * Kt (Kt: N x M kernel values against
// the training samples); their probabilities are the column-wise softmax.
//
// Every matrix is a contiguous column-major array of doubles; element (r, c)
// of an R-row matrix is at r + c * R. Element counts (N*N, C*N, C*C) must fit
// a 32-bit int. The trainer assumes valid input (N >= 1, C >= 1, labels in
// 1..C); the caller does all input checking.
#ifndef VEMO_LIBVEMO_H
#define VEMO_LIBVEMO_H

class Cthreadteam;

// What a training run did, kept only when the caller asks for it (see
// Clibvemo::record). One entry per Newton step the trainer took a solve for,
// the last one included when its step was refused. The arrays grow as the
// steps are taken; release() frees them.
struct Ctrain_record {
    double gradient_objective;  // the objective after the gradient phase
                                // (minimise: at its start)
    int steps;                  // entries used in each array below
    int capacity;               // entries allocated in each array
    double* objective;          // the objective after the step
    int* cg_passes;             // solver passes of the step's solve
    bool* cg_capped;            // whether that solve stopped at its pass cap
    int* halvings;              // times the step was halved (the line search's
                                // backtracks)
    // minimise only (0 after train): the products B K of its gradients,
    // and the products alpha K that recomputed the scores of its point
    // (before every answer with a model, docs/algorithm.md, section 3.3).
    int gradients;
    int rescorings;
    // minimise only: the landmarks of its preconditioner (0: none), the
    // bytes it held, its factorisations, and whether a stalled solve made
    // the method go on without it (docs/algorithm.md, section 3.5).
    int landmarks;
    long long preconditioner_bytes;
    int factorisations;
    bool preconditioner_dropped;
    // minimise and the models on centres: the stages of the continuation
    // in lambda solved before the asked lambda (0: the method went at the
    // asked lambda at once; docs/algorithm.md, section 3.7).
    int continuation;

    Ctrain_record();
    ~Ctrain_record();
    Ctrain_record(const Ctrain_record&) = delete;
    Ctrain_record& operator=(const Ctrain_record&) = delete;
    void release();
};

class Clibvemo {
public:
    // How the last training ended. The first seven come with a model
    // (docs/algorithm.md, sections 2 and 3.3).
    enum Status {
        // train(), the schedule:
        short_steps,    // every Newton solve stopped on its step length
        pass_cap,       // some Newton solve stopped at its pass cap
        step_rejected,  // a Newton step raised the objective even when
                        // halved; alpha was kept and the phase ended there
        // minimise(), the converging method:
        optimal,        // gap <= tolerance * objective
        iteration_cap,  // max_iter Newton iterations without that
        stalled,        // the objective stopped falling before that
        no_certificate, // lambda = 0 or a class without samples: no gap
                        // exists; stopped at the cap or when the
                        // objective stopped falling
        // Either, without a model:
        interrupted,    // the interrupt check answered true
        gram_not_finite,  // K holds NaN or Inf (see bad_row)
        gram_zero,      // every entry of K is zero
        gram_tiny,      // every absolute row sum of K is below DBL_MIN
                        // (subnormal): the arithmetic cannot train on it
        not_psd,        // K is not positive semi-definite (minimise found
                        // a negative quadratic form beyond rounding)
        not_finite,     // a non-finite value arose during training
        out_of_memory   // working storage could not be allocated
    };

    // The two training methods: train() is the schedule, minimise() the
    // converging method. The trainer does not read `method`; it tells the
    // caller which of the two to call.
    enum Method { schedule, converging };

    // A Newton step that raises the objective is halved at most this many
    // times before the phase gives it up.
    static constexpr int max_halvings = 10;
    // The converging method's line search halves its step at most this
    // many times.
    static constexpr int max_backtracks = 30;

    // Largest element count of any matrix (N*N, C*N, C*C, and C*M, N*M in
    // test): element indices are 32-bit ints.
    static constexpr long long max_elements = 2147483647LL;
    // Largest N whose N x N Gram matrix stays within max_elements.
    static constexpr int max_samples = 46340;

    int nclass;       // C
    int ndata;        // N
    int grad_iter;    // gradient steps before the Newton phase
    int cg_iter;      // pass cap of the Newton-system solver (both methods)
    int newton_iter;  // Newton steps
    double cg_tol;    // the schedule's solver stops once a step is shorter
                      // than this
    double* weight;   // N per-sample weights, owned
    double lambda;    // regularisation constant
    double* alpha;    // C x N coefficients, owned
    // The thread team that train, minimise and CG share their products
    // with K out over: the caller's, not owned, for the length of its call.
    // Null (the default): they run on the calling thread alone.
    Cthreadteam* team;

    // Polled between solver passes, gradient steps and Newton iterations,
    // when set: an answer of true stops training at once (status
    // interrupted).
    bool (*interrupt_check)(void* context);
    void* interrupt_context;
    // When set, train() and minimise() fill it in (the caller owns it);
    // when null, no record is kept and nothing is spent on one.
    Ctrain_record* record;

    // Settings of the converging method (minimise) and of the certificate.
    Method method;      // the method the caller asked for [schedule]
    double tolerance;   // minimise stops when gap <= tolerance * objective [1e-6]
    int max_iter;       // minimise: Newton iteration cap [100]
    bool warm_start;    // minimise starts from alpha as filled in, else 0 [false]
    bool want_gap;      // train also computes the gap of its alpha (one
                        // product with K) [false]
    bool symmetric_K;   // minimise: the caller found K exactly symmetric, so
                        // that its products may read half of it
                        // (avx512_product.h) [false]

    // Results of the last training, set by train and minimise alike.
    double objective;   // the objective at the returned alpha
    double gap;         // duality gap at alpha (docs/algorithm.md): an upper
                        // bound on objective - min; +Inf when no bound
                        // exists (lambda = 0, a class without samples), NaN
                        // when not computed
    int iterations;     // Newton iterations made
    long long products; // products with K made

    Status status;    // set by train() and minimise()
    int bad_row;      // with gram_not_finite: a row of K whose sum of
                      // magnitudes is not finite (0-based)
    int cg_passes;    // passes of the last solve (CG or minimise's)
    bool cg_capped;   // that solve stopped at its pass cap

    // Allocates weight (filled with 1/N) and alpha (left undefined). If
    // either allocation fails, that pointer is null and the object must not
    // be trained; destroying it is always safe.
    Clibvemo(int nclass, int ndata);
    ~Clibvemo();
    Clibvemo(const Clibvemo&) = delete;
    Clibvemo& operator=(const Clibvemo&) = delete;

    // Fits alpha from the N x N Gram matrix K and the N labels (1-based):
    // grad_iter gradient steps, then up to newton_iter Newton-CG steps, each
    // taken only if it does not raise the training objective
    //   L(alpha) = sum_j w_j (-log P(y_j, j)) + 1/2 tr(Q alpha K alpha^T)
    // (halved up to max_halvings times until it does not; else the phase
    // ends). K and labels are not modified. Returns true when alpha holds
    // the fitted model; false, with alpha undefined, when K is not finite,
    // all zero or subnormal, when a non-finite value arose, on interrupt or
    // when memory ran out (status tells which). docs/algorithm.md, section 2.
    bool train(double* K, int* labels);

    // Minimises the same objective L by Newton's method, each Newton system
    // solved inexactly by conjugate gradients in the metric of K (at most
    // cg_iter passes), with a backtracking line search, until the duality
    // gap certifies gap <= tolerance * L, or max_iter iterations, or L
    // stops falling (status tells which; L never rises). Starts from 0, or
    // from alpha when warm_start is set. Same return convention as train;
    // also false (status not_psd) when K is found not positive
    // semi-definite. K must be symmetric. docs/algorithm.md, section 3.
    bool minimise(double* K, int* labels);

    // The schedule's solver: improves X (C x N) in place towards the
    // solution of the Newton system at the current alpha and probabilities
    // P, by at most maxit passes of conjugate gradients on the normal
    // equations (docs/algorithm.md, section 2.4); sets cg_passes and
    // cg_capped. q holds the C diagonal entries of the regulariser Q.
    // Returns false, with X unchanged, only when working storage could not
    // be allocated. On interrupt it stops between passes and sets status to
    // interrupted.
    bool CG(double* P, double* K, double* Y, double* q, int C, int N, double* X, int maxit);

    // Class probabilities (C x M, caller frees) of M new points with kernel
    // values Kt (N x M) under coefficients A (C x N), the product shared out
    // over team when one is given. Null if out of memory. Needs no trained
    // object: it reads only its arguments.
    static double* test(double* Kt, int M, double* A, int C, int N, Cthreadteam* team = nullptr);

    // One-hot labels: Y(c, j) = 1 when labels[j] - 1 == c, else 0.
    void yconst(int* labels, double* Y, int C, int N);
    // Column-wise softmax in place over a C x n matrix.
    static void mlogistic(double* M, int C, int n);
    // Frobenius norm of a C x n matrix.
    double norm(double* M, int C, int n);

    // Uninitialised arrays released with free(); null when out of memory.
    static double* malloc_double(int n);
    static int* malloc_int(int n);
};

#endif
