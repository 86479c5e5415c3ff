// Declarations of the host (MEX) API functions this project calls. They are
// resolved from the host process when the module is loaded: from MATLAB or
// GNU Octave, or from a stand-in host when tests run.
//
// This file decides the names the module imports. Both hosts take and
// return 64-bit sizes (std::size_t) in the forms used here, but they export
// them under different names:
//
// - GNU Octave exports every function under its plain name.
// - MATLAB's default MEX API (the one its mex command builds against,
//   -R2017b) names the 64-bit-size form of some functions with the suffix
//   _730: mxCreateDoubleMatrix_730, mxGetNumberOfDimensions_730. The others
//   (mxGetPr, mxGetM, mexPrintf, ...) keep their plain names there.
//
// A module built for MATLAB is compiled with VEMO_HOST_MATLAB defined; each
// declaration that MATLAB names differently carries that name with
// VEMO_MATLAB_NAME. Calling code uses the plain names for both hosts.
// Adding a host function is one declaration here, with VEMO_MATLAB_NAME
// when MATLAB's name is not the plain one.
#ifndef VEMO_MEXAPI_H
#define VEMO_MEXAPI_H

#include <csignal>
#include <cstddef>

#ifdef VEMO_HOST_MATLAB
#define VEMO_MATLAB_NAME(name) __asm__(name)
#else
#define VEMO_MATLAB_NAME(name)
#endif

extern "C" {

struct mxArray_tag;
typedef struct mxArray_tag mxArray;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;
// The class of a numeric array; the module creates doubles only.
typedef enum { mxDOUBLE_CLASS = 6 } mxClassID;

double* mxGetPr(const mxArray* a);
std::size_t mxGetM(const mxArray* a);
std::size_t mxGetN(const mxArray* a);
std::size_t mxGetNumberOfDimensions(const mxArray* a) VEMO_MATLAB_NAME("mxGetNumberOfDimensions_730");
std::size_t mxGetNumberOfElements(const mxArray* a);
// The sizes of an array's mxGetNumberOfDimensions dimensions.
const std::size_t* mxGetDimensions(const mxArray* a) VEMO_MATLAB_NAME("mxGetDimensions_730");
bool mxIsDouble(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsSparse(const mxArray* a);
bool mxIsChar(const mxArray* a);
bool mxIsLogical(const mxArray* a);
bool mxIsStruct(const mxArray* a);
// The data of a logical array, one byte (0 or 1) per element.
unsigned char* mxGetLogicals(const mxArray* a);
// The text of a char array as a C string in buffer (size bytes, the
// terminating null included): 0 when it fit, else nonzero.
int mxGetString(const mxArray* a, char* buffer, std::size_t size) VEMO_MATLAB_NAME("mxGetString_730");

// Struct arrays: the field count, the name of field number f (0-based), and
// the value of that field in element index (null where it was never set).
int mxGetNumberOfFields(const mxArray* s);
const char* mxGetFieldNameByNumber(const mxArray* s, int f);
mxArray* mxGetFieldByNumber(const mxArray* s, std::size_t index, int f) VEMO_MATLAB_NAME("mxGetFieldByNumber_730");

mxArray* mxCreateDoubleMatrix(std::size_t m, std::size_t n, mxComplexity flag) VEMO_MATLAB_NAME("mxCreateDoubleMatrix_730");
void mxDestroyArray(mxArray* a);
// A zero-filled array of ndim dimensions of the given sizes.
mxArray* mxCreateNumericArray(std::size_t ndim, const std::size_t* dims, mxClassID cls, mxComplexity flag) VEMO_MATLAB_NAME("mxCreateNumericArray_730");
// An m x n cell array, every cell empty; a cell set with mxSetCell then
// belongs to the cell array.
mxArray* mxCreateCellMatrix(std::size_t m, std::size_t n) VEMO_MATLAB_NAME("mxCreateCellMatrix_730");
void mxSetCell(mxArray* cells, std::size_t index, mxArray* value) VEMO_MATLAB_NAME("mxSetCell_730");

// An m x n struct array with the given field names, every field empty; a
// field set with mxSetField then belongs to the struct.
mxArray* mxCreateStructMatrix(std::size_t m, std::size_t n, int nfields, const char** names) VEMO_MATLAB_NAME("mxCreateStructMatrix_730");
void mxSetField(mxArray* s, std::size_t index, const char* name, mxArray* value) VEMO_MATLAB_NAME("mxSetField_730");
// A 1 x n char array holding the n characters of text.
mxArray* mxCreateString(const char* text);

int mexPrintf(const char* format, ...);
// Ends the call with an error of that identifier and text: it does not
// return, and the host assigns no output of the call.
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);

// The host's interrupt state, where the host has one. These are weak
// references: where the host does not define the name, its address is
// null, and the module loads and runs without it.
#ifdef VEMO_HOST_MATLAB
// MATLAB (libut): true once Ctrl-C was pressed during the call.
bool utIsInterruptPending() __attribute__((weak));
#else
// GNU Octave (liboctave): positive once Ctrl-C was pressed;
// octave_signal_caught is set when any signal Octave handles (SIGTERM and
// SIGINT among them) is waiting to be handled, which octave_signal_hook
// then does, as Octave's own loops do. octave_handle_signal is the step
// of Octave's interrupt check (OCTAVE_QUIT) that acts on a pending
// interrupt: it runs the hook and, with an interrupt pending, raises
// Octave's interrupt, which unwinds the call back to Octave's prompt with
// no output assigned.
extern volatile std::sig_atomic_t octave_interrupt_state __attribute__((weak));
extern volatile std::sig_atomic_t octave_signal_caught __attribute__((weak));
extern void (*octave_signal_hook)() __attribute__((weak));
void octave_handle_signal() __attribute__((weak));
#endif

// What every module exports to its host.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
const char* mexVersion();
}

#endif
