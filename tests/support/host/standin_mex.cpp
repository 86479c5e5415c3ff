// The mex functions of the MATLAB-shaped stand-in host (libmex.so): text
// goes to standard output, where MATLAB's command window would show it, and
// mexErrMsgIdAndTxt ends the call as MATLAB's does, without returning: it
// throws a Standin_call_end (call_end.h) back to the test harness.
#include "call_end.h"
#include "mexapi.h"

#include <cstdarg>
#include <cstdio>

extern "C" int mexPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
    return n;
}

extern "C" void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw Standin_call_end{"error", identifier, text};
}
