// The interrupt flag of the MATLAB-shaped stand-in host (libut.so), which
// MATLAB's Ctrl-C sets and which MEX modules read with
// utIsInterruptPending. A test sets it with utSetInterruptPending, as
// pressing Ctrl-C would.
#include "mexapi.h"

namespace {

bool g_pending = false;

} // namespace

extern "C" bool utIsInterruptPending()
{
    return g_pending;
}

// Sets the flag; answers its former value.
extern "C" bool utSetInterruptPending(bool pending)
{
    const bool was = g_pending;
    g_pending = pending;
    return was;
}
