// The options of vemo_train (its sixth input, an options struct): the
// training method and its settings.
#ifndef VEMO_TRAIN_OPTIONS_H
#define VEMO_TRAIN_OPTIONS_H

#include "mexapi.h"
#include "report.h"
#include "train_settings.h"

#include "centre_kernel.h"
#include "libvemo.h"

// Where a model on centres keeps its kernel between centres and points.
enum class Kernel_storage { automatic, stored, blocks };

// The options that are not training settings (Method, Tolerance and
// MaxIterations set the call's Train_settings).
struct Train_options {
    const double* start;       // Start: host data (C x N) it starts from, or null
    bool certificate;          // Certificate: the schedule computes the gap too
    bool quiet;                // Quiet (quiet_requested tells before the inputs are read)
    // A model on centres (centres_requested tells before the inputs are read):
    const mxArray* centres;    // Centers: the host's m x d centres, or null
    Ckernel_kind kernel;       // Kernel: 'rbf' or 'linear'
    double width;              // Width: sigma of 'rbf' (0: not given)
    Kernel_storage storage;    // KernelStorage: 'auto', 'stored' or 'blocks'
    // The options given that the chosen method does not read (Start,
    // Tolerance and MaxIterations with 'schedule'), as bits of
    // kIgnoredStart, kIgnoredTolerance and kIgnoredMaxIter: a warning.
    unsigned ignored;
    // Cross-validation folds, every fold trained in one call:
    const double* folds;       // Folds: host data (N fold numbers 1..F), or null
    int nfold;                 // F, with folds
    bool verbose;              // Verbose: progress lines as the training goes
    // With Folds and Centers, the lambdas every fold trains along:
    const double* lambda_path; // LambdaPath: host data (its first value is lambda), or null
    int npath;                 // its length, with lambda_path
    int nweight;               // G, the columns of weights (input 5), set by
                               // the caller before the options are read:
                               // with folds Start is C x N x F x G
};

constexpr unsigned kIgnoredStart = 1, kIgnoredTolerance = 2, kIgnoredMaxIter = 4;

// The options of a call without options: no start, no certificate, not
// quiet, no centres, no folds.
constexpr Train_options kNoOptions{nullptr, false, false, nullptr, Ckernel_kind::rbf, 0.0,
                                   Kernel_storage::automatic, 0, nullptr, 0, false, nullptr, 0, 1};

// Reads the options struct a of a call with C classes and N samples into
// *s (Method, Tolerance, MaxIterations) and *o, which hold the defaults for
// the options it does not give. False, with the refusal reported
// (vemo:badOptions), for a bad struct or value. With Centers, Start is
// C x m, m the centres' count, and the method the converging one; the
// centres themselves are checked by the call. With Folds (refused as
// vemo:badFolds unless N fold numbers 1..F, F >= 2, each fold holding a
// sample and leaving at least 3 to train on), Start is C x N x F (x G with
// G = o->nweight > 1 columns of weights) and the method the converging one.
bool read_train_options(const mxArray* a, int C, int N, Reporter& rep, Train_settings* s,
                        Train_options* o);

// True when a is a 1 x 1 struct with a non-empty field Centers (in any
// case): input 1 is then the points, not a Gram matrix. Reports nothing.
bool centres_requested(const mxArray* a);

#endif
