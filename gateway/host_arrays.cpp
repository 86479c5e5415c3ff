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
    for (int f = 0; f < nfields; f++) {
        if (values[f] == nullptr)
            complete = false;
        else if (s == nullptr)
            mxDestroyArray(values[f]);
        else
            mxSetField(s, 0, names[f], values[f]);
    }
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
