/*
 * Polls the host for a pending interrupt and ends a call through the host's own mechanism.
 * Optional host symbols are tested by address before use, so an absent one skips its step instead
 * of being called.
 */
#include "host_interrupt.h"

#include "mexapi.h"

bool host_interrupt_pending(void* context)
{
    (void)context;
#ifdef VEMO_HOST_MATLAB
    return &utIsInterruptPending != nullptr && utIsInterruptPending();
#else
    if (&octave_interrupt_state == nullptr)
        return false;
    if (octave_interrupt_state > 0)
        return true;
    if (&octave_signal_caught != nullptr && &octave_signal_hook != nullptr &&
        octave_signal_caught != 0 && octave_signal_hook != nullptr) {
        // Cleared before the hook runs, so that a signal caught meanwhile stays marked.
        octave_signal_caught = 0;
        octave_signal_hook();
    }
    return octave_interrupt_state > 0;
#endif
}

void end_by_host_interrupt(const char* module)
{
#ifdef VEMO_HOST_MATLAB
    mexErrMsgIdAndTxt("vemo:interrupted", "%s: interrupted (Ctrl-C); no result was returned.", module);
#else
    (void)module;
    if (&octave_handle_signal != nullptr && &octave_interrupt_state != nullptr &&
        octave_interrupt_state > 0)
        octave_handle_signal();
#endif
}
