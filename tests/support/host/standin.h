// A stand-in for the MEX host, for tests: it implements the host API of
// mexapi.h in-process, so a built module can be loaded with dlopen and
// called as MATLAB or Octave would call it.
#ifndef VEMO_STANDIN_H
#define VEMO_STANDIN_H

#include "mexapi.h"

#include <cstddef>
#include <string>
#include <vector>

enum class StandinClass { Double, Single, Int32, Logical, Char, Cell, Struct };

// A new array of the given class and dimensions, zero-filled. Complex and
// sparse apply to Double (and Single for complex).
mxArray* standin_create(StandinClass cls, const std::vector<std::size_t>& dims,
                        bool complex = false, bool sparse = false);

// A real full double m x n array holding values (column-major, m*n of them).
mxArray* standin_double(std::size_t m, std::size_t n, const std::vector<double>& values);

// A real full double 1 x 1 array.
mxArray* standin_scalar(double value);

// A logical 1 x 1 array.
mxArray* standin_logical(bool value);

// A 1 x 1 struct whose fields are names, holding values (owned by it
// afterwards; a null value leaves its field unset).
mxArray* standin_struct(const std::vector<std::string>& names, const std::vector<mxArray*>& values);

// The values of a real double array, column-major.
std::vector<double> standin_values(const mxArray* a);

// Everything mexPrintf printed since the last call, which clears it.
std::string standin_take_output();

// The number of arrays created and not yet destroyed.
std::size_t standin_live_arrays();

// Makes the n-th following mxCreateDoubleMatrix call (0 = the next) return
// null, once; a negative n turns this off.
void standin_fail_create(int n);

// A real full double array that reports the given dimensions but holds a
// single element: for sizes too large to allocate, passed to an entry that
// must refuse them without reading their data (reading past the first
// element is then a heap overflow that the sanitizers report).
mxArray* standin_unbacked(const std::vector<std::size_t>& dims);

// The number of mxCreateDoubleMatrix calls since the process started,
// failed ones included.
std::size_t standin_create_calls();

// The field of a 1 x 1 struct array, null when it has none of that name
// (or is not a struct).
const mxArray* standin_field(const mxArray* a, const char* name);

// The field names of a struct array, in order.
std::vector<std::string> standin_field_names(const mxArray* a);

// The text of a char array (its characters below 256).
std::string standin_string(const mxArray* a);

// Simulates Ctrl-C in the host during the next call, as GNU Octave shows
// it: a signal is flagged as caught, and the polls-th call of Octave's
// signal hook (0 = the first) turns it into a pending interrupt; until
// then each call of the hook flags the signal again. A negative polls
// clears the interrupt state. As in Octave, octave_handle_signal with an
// interrupt pending sets the state to -1 (the interrupt is being handled)
// and raises the interrupt: here it throws a Standin_call_end
// (call_end.h) of how "interrupt".
void standin_interrupt_after(int polls);

// The host's interrupt state (positive: an interrupt is pending, -1: it
// was raised).
int standin_interrupt_state();

#endif
