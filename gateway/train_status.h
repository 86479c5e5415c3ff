// The one-word statuses of vemo_train's report: the trainer's status of a
// training that gave a model, as the report's status field names it.
// Benchmarks that print the module's words take them from here.
#ifndef VEMO_TRAIN_STATUS_H
#define VEMO_TRAIN_STATUS_H

#include "libvemo.h"

// The word for a status that gave a model; "" for any other.
inline const char* status_word(Clibvemo::Status status)
{
    switch (status) {
    case Clibvemo::short_steps: return "short_steps";
    case Clibvemo::pass_cap: return "pass_cap";
    case Clibvemo::step_rejected: return "step_rejected";
    case Clibvemo::optimal: return "optimal";
    case Clibvemo::iteration_cap: return "iteration_cap";
    case Clibvemo::stalled: return "stalled";
    case Clibvemo::no_certificate: return "no_certificate";
    default: return "";
    }
}

#endif
