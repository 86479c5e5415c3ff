/*
 * Builds the small host arrays that a call answers with. struct_of takes over every value given to
 * it, report_struct feeds it three strings, and answer_refusal fills the output slots with that
 * report or with zeros from scalar_of.
 */
#include "host_arrays.h"

mxArray* scalar_of(double value)
{
    mxArray* a = mxCreateDoubleMatrix(1, 1, mxREAL);
    if (a != nullptr)
        mxGetPr(a)[0] = value;
    return a;
}

mxArray* struct_of(const char** names, mxArray** values, int nfields)
{
    mxArray* s = mxCreateStructMatrix(1, 1, nfields, names);
    bool complete = s != nullptr;
    // Runs on after a failure, because each value must either join the struct or be destroyed;
    // stopping early would leak the later ones.
    for (int f = 0; f < nfields; f++) {
        if (values[f] == nullptr)
            complete = false;
        else if (s == nullptr)
            mxDestroyArray(values[f]);
        else
            mxSetField(s, 0, names[f], values[f]);
    }
    // Destroying the struct also frees the fields already set in it.
    if (!complete && s != nullptr) {
        mxDestroyArray(s);
        return nullptr;
    }
    return s;
}

mxArray* report_struct(const char* status, const char* message, const char* identifier)
{
    const char* names[] = {"status", "message", "identifier"};
    mxArray* values[] = {mxCreateString(status), mxCreateString(message), mxCreateString(identifier)};
    return struct_of(names, values, 3);
}

void answer_refusal(const Reporter& rep, int nlhs, mxArray* plhs[], int info_slot)
{
    // With nlhs 0 the first slot is still filled.
    const int slots = nlhs > 1 ? nlhs : 1;
    for (int k = 0; k < slots; k++) {
        if (k == info_slot && rep.quiet) {
            plhs[k] = report_struct("refused", rep.text, rep.identifier != nullptr ? rep.identifier : "");
            if (plhs[k] != nullptr)
                continue;
            // No report to carry the message: it is printed instead.
            mexPrintf("Error: %s\n", rep.text);
        }
        plhs[k] = scalar_of(0.0);
    }
}

bool check_output_count(int nlhs, int most, const char* what, Reporter& rep)
{
    if (nlhs <= most)
        return true;
    report_refusal(rep, "vemo:tooManyOutputs", "%s; %d were requested.", what, nlhs);
    return false;
}
