// The options of vemo_train (its sixth input, an options struct): the
// training method and its settings.
#ifndef VEMO_TRAIN_OPTIONS_H
#define VEMO_TRAIN_OPTIONS_H

#include "mexapi.h"
#include "report.h"

#include "libvemo.h"

struct Train_options {
    Clibvemo::Method method;   // Method: 'schedule' or 'converge'
    double tolerance;          // Tolerance: the converging method's relative gap
    int max_iter;              // MaxIterations: its Newton iteration cap
    const double* start;       // Start: host data (C x N) it starts from, or null
    bool certificate;          // Certificate: the schedule computes the gap too
    bool quiet;                // Quiet (quiet_requested tells before the inputs are read)
};

// The settings of a call without options (train_settings.h).
Train_options default_train_options();

// Reads the options struct a of a call with C classes and N samples into
// *o, which holds the defaults for the options it does not give. False,
// with the refusal reported (vemo:badOptions), for a bad struct or value.
bool read_train_options(const mxArray* a, int C, int N, Reporter& rep, Train_options* o);

#endif
