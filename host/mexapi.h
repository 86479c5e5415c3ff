// Declarations of the host (MEX) API functions this project calls. They are
// resolved from the host process when the module is loaded: from MATLAB or
// GNU Octave, or from the stand-in host when tests run.
//
// Sizes are 64-bit. GNU Octave's API takes and returns 64-bit sizes; for
// MATLAB's 32-bit-compatible entry points the low half of each 64-bit
// register is the value, so one binary serves both hosts.
#ifndef VEMO_MEXAPI_H
#define VEMO_MEXAPI_H

#include <cstddef>

extern "C" {

struct mxArray_tag;
typedef struct mxArray_tag mxArray;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

double* mxGetPr(const mxArray* a);
std::size_t mxGetM(const mxArray* a);
std::size_t mxGetN(const mxArray* a);
std::size_t mxGetNumberOfDimensions(const mxArray* a);
std::size_t mxGetNumberOfElements(const mxArray* a);
bool mxIsDouble(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsSparse(const mxArray* a);

mxArray* mxCreateDoubleMatrix(std::size_t m, std::size_t n, mxComplexity flag);
void mxDestroyArray(mxArray* a);

int mexPrintf(const char* format, ...);

// What every module exports to its host.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
const char* mexVersion();
}

#endif
