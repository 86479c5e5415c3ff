/*
 * Reports the pace of a training from inside its interrupt check: progress_start must fill the
 * Train_progress before it is passed as context, and each later check compares the record and the
 * clock with it, then polls the host.
 */
#include "train_progress.h"

#include "host_interrupt.h"
#include "mexapi.h"

#include <chrono>
#include <cstdio>

namespace {

double seconds_now()
{
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

} // namespace

void progress_start(Train_progress& p, const char* module, const Ctrain_record* record,
                    const long long* products)
{
    p.module = module;
    p.record = record;
    p.products = products;
    p.start = seconds_now();
    p.last = p.start;
    p.shown = 0;
}

bool progress_and_interrupt(void* context)
{
    Train_progress& p = *static_cast<Train_progress*>(context);
    const double now = seconds_now();
    char made[48] = "";
    if (p.products != nullptr)
        std::snprintf(made, sizeof made, ", %lld products", *p.products);
    const int steps = p.record != nullptr ? p.record->steps : 0;
    // As shown starts at 0, passing this test implies a record and a valid index steps - 1. If
    // several steps finished since the last check, only the newest is printed.
    if (steps > p.shown) {
        p.shown = steps;
        p.last = now;
        mexPrintf("%s: Newton iteration %d, objective %.10g%s, %.1f s\n", p.module, steps,
                  p.record->objective[steps - 1], made, now - p.start);
    } else if (now - p.last >= 30.0) {
        p.last = now;
        mexPrintf("%s: in Newton iteration %d%s, %.1f s\n", p.module, steps + 1, made, now - p.start);
    }
    return host_interrupt_pending(nullptr);
}
