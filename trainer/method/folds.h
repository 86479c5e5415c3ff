// Cross-validation in lockstep (docs/algorithm.md, section 3.6): the
// problems of all folds of one lambda trained together by the converging
// method, on the one N x N Gram matrix that they share.
//
// Fold f's problem is that of its training points tr (every point not in
// fold f) trained alone on K(tr, tr), as Clibvemo::minimise trains it: the
// classes its training part has (a class it lacks gets a zero row of
// coefficients and probability 0), the weights of its training points,
// lambda. Each fold is a problem of its own (kernel_problem.h) with its own
// run of the converging method (newton.h): its Newton iterations, solver
// passes, forcing terms, line searches and certificate. The driver
// advances every fold by the method's state machine (newton_advance), as
// newton_minimise advances one problem, up to the next product with K it
// waits for; when every fold still running waits for one, it makes them
// all as one stacked product (team_product.h), each fold's rows masked to
// its own training points, and the folds then go on, each a part of the
// team's work, to their next product. A fold that has ended drops out of the
// stack, and a fold not yet begun (beyond max_live) takes its place. No
// part of K is copied.
//
// With G columns of weights, each fold is trained with each column: F*G
// problems of the one stack, in the same way.
//
// Every problem's computation is the same whatever the others do and however
// the team shares the work out, so the results are the same bit for bit at
// every team size.
#ifndef VEMO_FOLDS_H
#define VEMO_FOLDS_H

#include "libvemo.h"

class Cthreadteam;

// What the training of one fold gave.
struct Cfold_result {
    Clibvemo::Status status;
    double objective;
    double gap;
    int iterations;
    long long products;  // products with K made for this fold
    int gradients;       // the method's counts (newton.h's Cnewton_state)
    long long passes;
    int rescorings;
    int continuation;    // stages of the continuation in lambda (newton.h)
};

class Cfolds {
public:
    // Folds training at once at most; the others start as these end.
    static constexpr int max_live = 32;

    int nclass;             // C: labels are 1..C
    int ndata;              // N
    int nfold;              // F >= 2
    const int* fold;        // N fold numbers 0..F-1 (the caller's): every
                            // fold holds a point and leaves one to train on
    const int* labels;      // N labels 1..C (the caller's)
    // N x G weights (the caller's), G = nweight columns. The problems are
    // the F x G pairs (f, g), problem f + F*g: fold f trained with column g,
    // the column's weights of its training points scaled to the column's
    // sum of all N, so that every fold's weights sum as the given ones do;
    // null (with G = 1): 1/n each, n the fold's training points (the
    // weights vemo_train uses when given none). Each fold's training
    // weights of every column must not all be 0.
    const double* weight;
    int nweight;            // G >= 1 [1]
    double lambda;
    double tolerance;
    int max_iter;
    int cg_iter;
    const double* start;    // C x N x F x G starting coefficients (the
                            // caller's; problem (f, g) reads its rows and
                            // training points in slice f + F*g), or null:
                            // each problem starts from 0
    Cthreadteam* team;      // the products' team (the caller's), or null
    int live;               // problems training at once, 1..max_live [max_live]
    // Polled before each stacked product: true ends every fold's training
    // there (status interrupted).
    bool (*interrupt_check)(void* context);
    void* interrupt_context;

    // The results, in the caller's buffers, written by train:
    double* alpha;          // C x N x F x G: problem (f, g)'s coefficients
                            // in slice f + F*g, zero at the fold's own
                            // (held-out) points and in the rows of classes
                            // its training part lacks
    double* heldout;        // C x N x G: the class probabilities of each
                            // point under the model of its fold trained
                            // with column g, which did not see it
    Cfold_result* result;   // F x G entries, problem f + F*g's in f + F*g

    // How the call ended: optimal when every problem gave a model (each
    // problem's own status is in result); else the failure of the problem
    // that gave none (training ends there), a refusal of K, as
    // Clibvemo::minimise reports them, or interrupted.
    Clibvemo::Status status;
    int bad_row;            // with gram_not_finite, as Clibvemo's
    long long stacked;      // stacked products made

    Cfolds();

    // Trains every problem on the symmetric N x N K. True when every
    // problem gave a model; false, with status set, when K is not finite, zero or
    // subnormal, a fold gave no model, on interrupt, or when memory ran
    // out. The result buffers are undefined then.
    bool train(const double* K);
};

#endif
