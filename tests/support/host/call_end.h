// How a stand-in host ends a call from inside one of its functions, as the
// real hosts do it: MATLAB's mexErrMsgIdAndTxt, which does not return, and
// GNU Octave's interrupt (octave_handle_signal with an interrupt pending),
// which raises Octave's interrupt exception. The stand-ins throw this
// object; it unwinds the module's frames back to the test harness, which
// catches it (module.cpp) and tells the test how the call ended.
#ifndef VEMO_STANDIN_CALL_END_H
#define VEMO_STANDIN_CALL_END_H

#include <string>

struct Standin_call_end {
    std::string how;         // "interrupt" (Octave) or "error" (mexErrMsgIdAndTxt)
    std::string identifier;  // the error's identifier
    std::string message;     // its text
};

#endif
