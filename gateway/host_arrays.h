// Host arrays the module entries answer with: each made whole or not at
// all, so that a host running out of memory leaves nothing behind.
#ifndef VEMO_HOST_ARRAYS_H
#define VEMO_HOST_ARRAYS_H

#include "mexapi.h"
#include "report.h"

// A 1 x 1 real double array holding value, or null.
mxArray* scalar_of(double value);

// A 1 x 1 struct whose field names[f] holds values[f] (each then owned by
// the struct), or null when the host could not create it or one of the
// values was null (every value given is then destroyed).
mxArray* struct_of(const char** names, mxArray** values, int nfields);

// The report of a call: a 1 x 1 struct of status, message and identifier
// (texts), or null.
mxArray* report_struct(const char* status, const char* message, const char* identifier);

// The answer to a refused call: a 1 x 1 zero in each output asked for (in
// the first when none was), but in quiet mode the report of the refusal
// (status "refused") in slot info_slot, or, when the host could not create
// it, the zero there and the refusal printed.
void answer_refusal(const Reporter& rep, int nlhs, mxArray* plhs[], int info_slot);

// The refusal vemo:tooManyOutputs when more than most outputs were asked
// for: "<what>; <nlhs> were requested.", what saying which outputs the
// call has. False then, with nothing answered yet.
bool check_output_count(int nlhs, int most, const char* what, Reporter& rep);

#endif
