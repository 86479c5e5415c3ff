// Checks shared by the module entries: every refusal goes to the call's
// reporter as one "Error: " message, with the identifier the caller names,
// and the check answers false.
#ifndef VEMO_INPUT_CHECKS_H
#define VEMO_INPUT_CHECKS_H

#include "mexapi.h"
#include "report.h"

#include <cstddef>

// True when a is a real, full (not sparse) double array. `what` names the
// input in the message, for instance "Gram matrix (input 1)".
bool check_real_double(const mxArray* a, const char* what, const char* identifier, Reporter& rep);

// True when a has at least one element.
bool check_not_empty(const mxArray* a, const char* what, const char* identifier, Reporter& rep);

// True when a has exactly two dimensions.
bool check_matrix(const mxArray* a, const char* what, const char* identifier, Reporter& rep);

#endif
