// The mex functions of the MATLAB-shaped stand-in host (libmex.so): text
// goes to standard output, where MATLAB's command window would show it.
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
