// Cross-validation of a model on centres in one call: every fold of a
// fold vector, along a path of lambdas, on one kernel between the centres
// and the points, made (or set up for its blocks) once for the call.
//
// Fold f's problem is the centres' problem (centres.h) of its training
// points tr (every point not in fold f), as minimise_centres trains it on
// the points tr alone: the classes its training part has (a class it lacks
// gets a zero row of coefficients and probability 0), the weights of its
// training points scaled to the sum of all N (null: 1/n each, n the
// fold's training points), lambda, and the regulariser's counts of its
// training points. It runs on all N columns of K_mn with weight 0 at its
// held-out points, which add exact zeros to its sums, so that the scores
// of its last point give the held-out points' probabilities with no
// product of their own. Along the path each fold starts from its solution
// of the lambda before (the first from start, or 0). The folds of a
// lambda train in lockstep (minimise_centres_together): the products of
// all folds that wait for one are made in one pass over K_mn's blocks,
// each block made or read once for all, and every fold's result is, bit
// for bit, what it gives trained by itself on this kernel, at every team
// size.
#ifndef VEMO_CENTRE_FOLDS_H
#define VEMO_CENTRE_FOLDS_H

#include "folds.h"
#include "libvemo.h"

class Ccentre_kernel;
class Ccentres;
class Cthreadteam;
struct Cfold_view;

class Ccentre_folds {
public:
    // Folds training at once at most; the others as those end, each group
    // along the whole path.
    static constexpr int max_live = 32;

    int nclass;             // C: labels are 1..C
    long long ndata;        // N points
    int ncentre;            // m
    int nfold;              // F >= 2
    const int* fold;        // N fold numbers 0..F-1 (the caller's): every
                            // fold holds a point and leaves one to train on
    const int* labels;      // N labels 1..C (the caller's)
    const double* weight;   // N weights (the caller's), or null
    int nlambda;            // L >= 1
    const double* lambdas;  // L values, trained in this order
    double tolerance;
    int max_iter;
    int cg_iter;
    const double* start;    // C x m x F starting coefficients, or null
    // The kernel between the centres and the points, its problem set
    // (kind, width, X, N, d, Z, m) and not set up; store: K_mn is kept.
    Ccentre_kernel* kernel;
    bool store;
    Cthreadteam* team;
    bool (*interrupt_check)(void* context);
    void* interrupt_context;

    // The results, in the caller's buffers, written by train:
    double* alpha;          // C x m x F x L: fold f's coefficients at
                            // lambda l in slice (f, l), zero in the rows of
                            // classes its training part lacks
    double* heldout;        // C x N x L: the class probabilities of each
                            // point under the model of its fold
    Cfold_result* result;   // F x L entries, fold f of lambda l at f + l F

    // How the call ended: optimal when every fold gave a model at every
    // lambda; else the failure of the training that gave none
    // (out_of_memory, not_psd, not_finite, interrupted), where training
    // ends.
    Clibvemo::Status status;
    double jitter;          // delta of the centres' factor
    long long passes;       // passes over K_mn's columns made

    Ccentre_folds();

    // True when every fold gave a model at every lambda; false with status
    // set (the result buffers are then undefined).
    bool train();

private:
    // The folds first..first+count-1 (views, problems, trainers and result
    // pointers in the slots) at lambda l, together.
    bool train_lambda(int first, int count, int l, Cfold_view* view, Ccentres* problem, Clibvemo** t,
                      Ccentres** pp, double** Pp, const Ccentres& factor);
};

#endif
