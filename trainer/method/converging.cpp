// The converging method on the full kernel model (docs/algorithm.md,
// section 3): minimise, which runs newton_minimise on the problem of
// kernel_problem.h.
#include "libvemo.h"

#include "kernel_problem.h"
#include "newton.h"
#include "objective.h"
#include "training.h"


using namespace vemo;

// The converging method (algorithm.md, section 3): the set-up, then
// newton_minimise from the start until a stop of section 3.3.
bool Clibvemo::minimise(double* K, int* labels)
{
    begin_training(*this, optimal);
    Ckernel_problem p(*this, K, labels);
    Cnewton_work w;
    if (!p.allocate()) {
        status = out_of_memory;
        p.release();
        return false;
    }
    bool ok = set_up(*this, p.gram, labels, p.Y, p.q, p.r, &p.g);
    if (ok && (!p.build_preconditioner() || !w.allocate(p.n, p.m, p.ny.m > 0))) {
        status = out_of_memory;
        ok = false;
    }
    Cnewton_state st{};
    newton_state_start(st, status);
    if (ok) {
        ok = newton_minimise(p, newton_settings(*this), st, w);
        take_results(*this, st);
        if (record != nullptr) {
            record->gradients = st.gradients;
            record->rescorings = st.rescorings;
            record->continuation = st.stages;
        }
    }
    if (ok)
        ok = finish_training(*this, st.J);
    w.release();
    p.release();
    return ok;
}
