// The host's interrupt (Ctrl-C) in the module entries: polled while a call
// works, and the way a call that saw it ends, with no output assigned, so
// that the caller's variables keep their values.
#ifndef VEMO_HOST_INTERRUPT_H
#define VEMO_HOST_INTERRUPT_H

// True once the host has an interrupt pending; the interrupt check of the
// trainer (its context is not read). In GNU Octave, a signal Octave handles
// is first handed to Octave's own response, as its own loops do: SIGTERM
// and SIGHUP end the process there (after Octave saved the workspace, if it
// is set to), SIGCHLD is reaped, and SIGINT becomes a pending interrupt. In
// MATLAB, utIsInterruptPending tells, where the host exports it.
bool host_interrupt_pending(void* context);

// Ends the call through the host, assigning no output: in GNU Octave by
// raising Octave's interrupt (octave_handle_signal, the step of Octave's
// own interrupt check that raises it), which Octave handles as any
// interrupted command; in MATLAB by mexErrMsgIdAndTxt with the identifier
// vemo:interrupted. Neither returns: they unwind or jump past the caller's
// frame. So the caller must hold nothing when it calls this: mexFunction
// calls it once every buffer of the call is released, every thread of its
// team joined and every host array it made destroyed. It returns only on a
// host without either mechanism; the caller then answers as after a
// refusal, and the host sees its interrupt once the call returns.
void end_by_host_interrupt(const char* module);

#endif
