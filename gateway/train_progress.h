// Progress lines of a long training (options.Verbose): one line a Newton
// iteration, and one at least every 30 seconds between them, printed by
// the host's mexPrintf as the training goes. They are the module's only
// output that is neither an error nor a warning, and only when asked for.
#ifndef VEMO_TRAIN_PROGRESS_H
#define VEMO_TRAIN_PROGRESS_H

#include "libvemo.h"

struct Train_progress {
    const char* module;             // names the lines
    const Ctrain_record* record;    // the training's record (its Newton steps)
    const long long* products;      // the products made so far, or null
    double start;                   // seconds of the clock at the start
    double last;                    // when a line was last printed
    int shown;                      // Newton steps already printed
};

// Starts the progress of a training whose record and product count are
// these (products may be null).
void progress_start(Train_progress& p, const char* module, const Ctrain_record* record,
                    const long long* products);

// The trainer's interrupt check with the progress lines: prints what is
// new (context: the Train_progress), then polls the host's interrupt.
bool progress_and_interrupt(void* context);

#endif
