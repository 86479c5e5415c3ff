// The options of vemo_train (its sixth input, an options struct): the
// training method and its settings.
#ifndef VEMO_TRAIN_OPTIONS_H
#define VEMO_TRAIN_OPTIONS_H

#include "mexapi.h"
#include "report.h"
#include "train_settings.h"

#include "libvemo.h"

// The options that are not training settings (Method, Tolerance and
// MaxIterations set the call's Train_settings).
struct Train_options {
    const double* start;       // Start: host data (C x N) it starts from, or null
    bool certificate;          // Certificate: the schedule computes the gap too
    bool quiet;                // Quiet (quiet_requested tells before the inputs are read)
};

// The options of a call without options: no start, no certificate, not
// quiet.
constexpr Train_options kNoOptions{nullptr, false, false};

// Reads the options struct a of a call with C classes and N samples into
// *s (Method, Tolerance, MaxIterations) and *o, which hold the defaults for
// the options it does not give. False, with the refusal reported
// (vemo:badOptions), for a bad struct or value.
bool read_train_options(const mxArray* a, int C, int N, Reporter& rep, Train_settings* s,
                        Train_options* o);

#endif
