// The training settings of vemo_train, the module, written once: lambda and
// the Newton step count are its defaults for inputs 3 and 4, the method,
// tolerance and iteration cap those of its options struct (input 6), the
// others are fixed. vemo_train('defaults') answers them, and the .m layer
// asks for them there. The Clibvemo constructor's own defaults are for
// library use. Tests and benchmarks that train as the module does take
// them from here.
#ifndef VEMO_TRAIN_SETTINGS_H
#define VEMO_TRAIN_SETTINGS_H

#include "centre_folds.h"
#include "folds.h"
#include "libvemo.h"

// The schedule.
constexpr int kGradIter = 10;
constexpr int kNewtonIter = 3;
constexpr int kCgIter = 500;
constexpr double kCgTol = 0.001;
constexpr double kLambda = 0.01;

// The method of a call without options.Method, and the converging
// method's relative duality-gap tolerance and Newton iteration cap.
constexpr Clibvemo::Method kMethod = Clibvemo::schedule;
constexpr double kTolerance = 1e-6;
constexpr int kMaxIter = 100;

// What a call may set: lambda and the Newton step count (inputs 3 and 4),
// the method, its tolerance and its iteration cap (options.Method,
// Tolerance and MaxIterations).
struct Train_settings {
    double lambda;
    int newton_iter;
    Clibvemo::Method method;
    double tolerance;
    int max_iter;
};

// A call's settings before its inputs are read.
constexpr Train_settings kDefaults{kLambda, kNewtonIter, kMethod, kTolerance, kMaxIter};

// Gives trainer the module's fixed parameters and the settings s (its
// weights are left as they are).
inline void set_module_settings(Clibvemo& trainer, const Train_settings& s = kDefaults)
{
    trainer.grad_iter = kGradIter;
    trainer.cg_iter = kCgIter;
    trainer.cg_tol = kCgTol;
    trainer.lambda = s.lambda;
    trainer.newton_iter = s.newton_iter;
    trainer.method = s.method;
    trainer.tolerance = s.tolerance;
    trainer.max_iter = s.max_iter;
}

// Gives the folds of a cross-validation on a Gram matrix the module's pass
// cap and the settings s (the converging method's).
inline void set_module_settings(Cfolds& folds, const Train_settings& s)
{
    folds.lambda = s.lambda;
    folds.tolerance = s.tolerance;
    folds.max_iter = s.max_iter;
    folds.cg_iter = kCgIter;
}

// The same for the folds of a model on centres, whose lambdas are its path.
inline void set_module_settings(Ccentre_folds& folds, const Train_settings& s)
{
    folds.tolerance = s.tolerance;
    folds.max_iter = s.max_iter;
    folds.cg_iter = kCgIter;
}

#endif
