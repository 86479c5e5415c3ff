// Checks shared by the module entries: every refusal prints one "Error: "
// line to the command window and answers false.
#ifndef VEMO_INPUT_CHECKS_H
#define VEMO_INPUT_CHECKS_H

#include "mexapi.h"

#include <cstddef>

// Largest element count any matrix of the trainer may have (32-bit index).
constexpr long long kMaxElements = 2147483647LL;

// True when a is a real, full (not sparse) double array. `what` names the
// input in the message, for instance "Gram matrix (input 1)".
bool check_real_double(const mxArray* a, const char* what);

// True when a has at least one element.
bool check_not_empty(const mxArray* a, const char* what);

// True when a has exactly two dimensions.
bool check_matrix(const mxArray* a, const char* what);

// Stores the 1 x 1 zero result in out[0] and returns its data pointer (null
// if the host could not create it). The first argument is not read.
double* return_V(double* v, mxArray** out);

#endif
