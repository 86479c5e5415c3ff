#include "input_checks.h"

bool check_real_double(const mxArray* a, const char* what, const char* identifier, Reporter& rep)
{
    if (mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a))
        return true;
    report_refusal(rep, identifier, "%s must be a real, full (not sparse) double array.", what);
    return false;
}

bool check_not_empty(const mxArray* a, const char* what, const char* identifier, Reporter& rep)
{
    if (mxGetNumberOfElements(a) > 0)
        return true;
    report_refusal(rep, identifier, "%s must not be empty.", what);
    return false;
}

bool check_matrix(const mxArray* a, const char* what, const char* identifier, Reporter& rep)
{
    if (mxGetNumberOfDimensions(a) == 2)
        return true;
    report_refusal(rep, identifier, "%s must be a 2-D matrix.", what);
    return false;
}
