#include "octave_host.h"

#include <cstring>

const Host& octave_host()
{
    static const Host h = [] {
        Host o;
        o.create = mxCreateDoubleMatrix;
        o.data = mxGetPr;
        o.rows = mxGetM;
        o.columns = mxGetN;
        o.destroy = mxDestroyArray;
        o.take_output = standin_take_output;
        o.create_calls = standin_create_calls;
        return o;
    }();
    return h;
}

namespace {

Array owned(mxArray* a)
{
    return Array(a, ArrayDeleter{mxDestroyArray});
}

} // namespace

Array matrix(std::size_t m, std::size_t n, const std::vector<double>& values)
{
    return matrix(octave_host(), m, n, values);
}

Array column(const std::vector<double>& values)
{
    return matrix(values.size(), 1, values);
}

Array row(const std::vector<double>& values)
{
    return matrix(1, values.size(), values);
}

Array scalar(double value)
{
    return owned(standin_scalar(value));
}

Array empty(std::size_t m, std::size_t n)
{
    return owned(standin_create(StandinClass::Double, {m, n}));
}

Array of_class(StandinClass cls, const std::vector<std::size_t>& dims, bool complex, bool sparse)
{
    return owned(standin_create(cls, dims, complex, sparse));
}

Array unbacked(const std::vector<std::size_t>& dims)
{
    return owned(standin_unbacked(dims));
}

Array options(const std::vector<std::pair<std::string, mxArray*>>& fields)
{
    std::vector<std::string> names;
    std::vector<mxArray*> values;
    for (const auto& f : fields) {
        names.push_back(f.first);
        values.push_back(f.second);
    }
    return owned(standin_struct(names, values));
}

std::vector<double> values_of(const mxArray* a)
{
    return values_of(octave_host(), a);
}

bool is_zero_result(const mxArray* a)
{
    const double zero = 0.0;
    return a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a) &&
           mxGetNumberOfDimensions(a) == 2 && mxGetM(a) == 1 && mxGetN(a) == 1 &&
           std::memcmp(mxGetPr(a), &zero, sizeof zero) == 0;
}
