// The training objective restricted to models on m centres
// (docs/algorithm.md, section 6).
//
// A model on centres z_1..z_m has the class scores f_c(x) = sum_i
// beta(c, i) k(x, z_i); trained on N weighted points, its objective is
//   J(beta) = sum_j w_j (lse(F_j) - F(y_j, j)) + 1/2 sum_c q_c beta_c Kd beta_c^T,
// F = beta K_mn, Kd = K_mm + delta I (delta: the least jitter that makes the
// centres' Gram matrix factor, L L^T = Kd). The problem is solved in the
// whitened coordinates theta = beta L, where it is a multinomial logistic
// regression on the features Phi = K_nm L^-T with the ridge q_c |theta_c|^2:
// strongly convex, with the exact duality gap sum_c |g_c|^2 / (2 q_c) of
// its gradient g. Its Newton systems are preconditioned by
// M = mu L^T L + qbar I, the Nystrom approximation of the loss's curvature
// (mu: its mean weight over points and classes, per centre) plus the
// regulariser.
//
// Matrices in theta (theta, the gradient, directions) are C x m; scores,
// probabilities and curvature terms are C x N. Counts of points are 64-bit.
// Of C x N arrays this class holds one (V); the training beside it holds
// three (the scores F of the point and XF of the direction, and the
// probabilities P): a trial point's scores are made column by column.
#ifndef VEMO_CENTRES_H
#define VEMO_CENTRES_H

#include "centre_kernel.h"

class Cthreadteam;

// A product with K_mn: F = A K_mn (A C x m, F C x N), then map on each
// block of columns, then G = V K_mn^T (V C x N, G C x m); without A only
// the second, without V only the first. Made fused, one evaluation of
// each block of K_mn serves both.
struct Ccentres_product {
    const double* A = nullptr;
    double* F = nullptr;
    column_map map = nullptr;
    void* map_data = nullptr;
    const double* V = nullptr;
    double* G = nullptr;
};

// What the Hessian's curvature map reads and writes: Psi(DF) into V,
// column by column, from the probabilities P and the weights w.
struct Ccurvature_map {
    const double* P;
    const double* DF;
    const double* w;
    double* V;
    int C;
};

class Ccentres {
public:
    int C;
    int m;
    long long N;
    const int* labels;      // N, 1-based (the caller's)
    const double* weight;   // N (the caller's)
    double lambda;
    Ccentre_kernel* kernel; // set up by the caller
    Cthreadteam* team;      // null: the calling thread alone
    // A cross-validation fold: the points j with fold[j] == held_out are
    // not among its training points (their weights must be 0): q counts
    // the training points alone. fold null: every point trains.
    const int* fold;
    int held_out;

    double* q;        // C regulariser weights (lambda / N) * (points of class c)
    double* L;        // m x m lower factor of K_mm + delta I (upper part zero)
    double delta;     // the jitter added to K_mm's diagonal
    double* S;        // m x m, L^T L (lower part)
    double* R;        // m x m lower factor of the preconditioner mu S + qbar I
    double mu;        // mu of R; 0 while there is none (no preconditioning)
    double* beta;     // C x m scratch
    double* V;        // C x N scratch
    double* G;        // C x m scratch
    double* column;   // C scratch (the scores of one trial point)
    int factorisations;  // of the preconditioner
    bool owns_factor;    // L and S are its own (not another problem's)
    Ccurvature_map curvature;  // the map of the last hessian_product

    Ccentres();
    ~Ccentres();
    Ccentres(const Ccentres&) = delete;
    Ccentres& operator=(const Ccentres&) = delete;
    void release();

    enum Setup { ready, no_memory, not_psd, bad_scale, interrupted };
    // q, the factor L of the centres' Gram matrix (the least jitter delta of
    // m eps max K_mm(i, i) times a power of 100 that lets it factor, up to
    // 1e-4 max K_mm(i, i)), and S. not_psd when even that does not factor;
    // bad_scale when a diagonal entry is not a positive finite number, or
    // the largest so large that its jitter overflows (a kernel the
    // arithmetic cannot compute); interrupted when the kernel's interrupt
    // check answered true (polled before each factorisation).
    // With factored (a problem of the same centres and kernel, set up,
    // which outlives this one's use of them): its L, S and delta are
    // shared, not computed again.
    Setup set_up(const Ccentres* factored = nullptr);

    // beta = theta L^-1: the coefficients of the model on the centres.
    void coefficients(const double* theta, double* out);
    // F = theta L^-1 K_mn.
    void scores(const double* theta, double* F);
    // The objective at theta from its scores F; P receives the
    // probabilities (P may be F).
    double objective(const double* theta, const double* F, double* P) const;
    // The objective at theta from the scores F - step XF, made column by
    // column and not kept (the same values objective would compute from
    // them stored).
    double trial_objective(const double* theta, const double* F, const double* XF, double step);
    // P = the probabilities of the scores F, as objective makes them.
    void probabilities(const double* F, double* P) const;
    // g = (P - Y) diag(w) Phi + Q theta.
    void gradient(const double* theta, const double* P, double* g);
    // HD = Psi(D Phi^T) Phi + Q D, the Hessian at the probabilities P along D.
    // The scores of D, D Phi^T, are made block by block into V and mapped
    // there in place. One evaluation of K_mn.
    void hessian(const double* P, const double* D, double* HD);
    // The duality gap sum_c |g_c|^2 / (2 q_c) of the gradient g: +Inf when a
    // class with q_c = 0 has a non-zero row of g.
    double gap(const double* g) const;
    // The same three, each cut at its product with K_mn, so that a driver
    // can make the product (product(), or stacked with others): the
    // product's description, then the rest of the computation.
    Ccentres_product scores_product(const double* theta, double* F);
    Ccentres_product gradient_product(const double* P, double* g);
    void gradient_end(const double* theta, double* g);
    // (The scores of D are made in V and mapped there in place.)
    Ccentres_product hessian_product(const double* P, const double* D, double* HD);
    void hessian_end(const double* D, double* HD);
    void product(const Ccentres_product& x);
    // Refactors the preconditioner when the curvature weight at P has moved
    // by more than a factor 2 from the one factored (or none is). A factor
    // that does not exist leaves no preconditioner (mu = 0) until the next
    // refactoring.
    void update_preconditioner(const double* P);
    // z = r M^-1 (z may be r); z = r without a preconditioner.
    void precondition(const double* r, double* z) const;
};



class Clibvemo;

// Trains the model on centres of problem (its kernel described, neither
// set up yet) by the converging method, with K_mn stored when store is
// set: t carries the settings (tolerance, max_iter, cg_iter, warm_start,
// team, interrupt_check, record) and the results (status, objective, gap,
// iterations, products), with t.nclass = C and t.ndata = m, and t.alpha
// (C x m) the coefficients beta, read as the start with warm_start. False
// without a model: out_of_memory, not_psd (the centres' Gram matrix does
// not factor), not_finite or interrupted.
bool minimise_centres(Clibvemo& t, Ccentres& problem, bool store);

// The same on a problem whose kernel and Ccentres are set up already (the
// kernel with products of problem.C rows): the probabilities of the
// result's scores, C x N, into P when it is not null.
bool minimise_set_up_centres(Clibvemo& t, Ccentres& problem, double* P);

// The same on count problems at once (the folds of a cross-validation on
// one kernel, set up for products of `count` requests of at most its C
// rows), each as minimise_set_up_centres trains it alone, bit for bit: the
// converging method's driver takes each to the next product it waits for,
// the products of all that wait are made in one pass over K_mn's blocks
// (products_of), and they go on, each a part of the team's work. t[k]
// carries problem k's settings and results (t[k].products: its own),
// P[k] receives its probabilities. interrupt_check, polled before each
// pass, ends every run there (status interrupted). *passes counts the
// passes; stages (count entries, or null) receives each run's stages of
// the continuation in lambda. False when a run gave no model (its status
// in its t) or memory ran out (the status of every t not yet ended).
bool minimise_centres_together(Clibvemo* const* t, Ccentres* const* problem, double* const* P, int count,
                               Cthreadteam* team, bool (*interrupt_check)(void*), void* interrupt_context,
                               long long* passes, int* stages);
#endif
