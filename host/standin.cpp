#include "standin.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

struct mxArray_tag {
    StandinClass cls;
    std::vector<std::size_t> dims;
    bool complex;
    bool sparse;
    std::vector<double> real;          // double data
    std::vector<double> imag;          // double imaginary part
    std::vector<unsigned char> bytes;  // data of every other class
};

namespace {

std::string g_output;
std::size_t g_live = 0;
int g_fail_create = -1;
std::size_t g_create_calls = 0;

std::size_t element_size(StandinClass cls)
{
    switch (cls) {
    case StandinClass::Double: return 8;
    case StandinClass::Single: return 4;
    case StandinClass::Int32: return 4;
    case StandinClass::Logical: return 1;
    case StandinClass::Char: return 2;
    case StandinClass::Cell: return sizeof(void*);
    }
    return 8;
}

std::size_t count_of(const std::vector<std::size_t>& dims)
{
    std::size_t n = 1;
    for (std::size_t d : dims)
        n *= d;
    return n;
}

} // namespace

mxArray* standin_create(StandinClass cls, const std::vector<std::size_t>& dims,
                        bool complex, bool sparse)
{
    mxArray* a = new mxArray;
    a->cls = cls;
    a->dims = dims;
    while (a->dims.size() < 2)
        a->dims.push_back(1);
    a->complex = complex;
    a->sparse = sparse;
    std::size_t n = count_of(a->dims);
    if (cls == StandinClass::Double && !sparse) {
        a->real.assign(n, 0.0);
        if (complex)
            a->imag.assign(n, 0.0);
    } else if (cls == StandinClass::Double) {
        // Sparse storage: only the nonzeros (none yet), as a real host
        // keeps it; reading it as a full matrix runs out of bounds.
        a->real.assign(1, 0.0);
    } else {
        a->bytes.assign(n * element_size(cls) * (complex ? 2 : 1) + 1, 0);
    }
    g_live++;
    return a;
}

mxArray* standin_double(std::size_t m, std::size_t n, const std::vector<double>& values)
{
    mxArray* a = standin_create(StandinClass::Double, {m, n});
    for (std::size_t i = 0; i < a->real.size() && i < values.size(); i++)
        a->real[i] = values[i];
    return a;
}

mxArray* standin_scalar(double value)
{
    return standin_double(1, 1, {value});
}

std::vector<double> standin_values(const mxArray* a)
{
    return a->real;
}

std::string standin_take_output()
{
    std::string s;
    s.swap(g_output);
    return s;
}

std::size_t standin_live_arrays()
{
    return g_live;
}

void standin_fail_create(int n)
{
    g_fail_create = n;
}

extern "C" {

double* mxGetPr(const mxArray* a)
{
    mxArray* m = const_cast<mxArray*>(a);
    if (m->cls == StandinClass::Double)
        return m->real.data();
    return reinterpret_cast<double*>(m->bytes.data());
}

std::size_t mxGetM(const mxArray* a)
{
    return a->dims[0];
}

std::size_t mxGetN(const mxArray* a)
{
    std::size_t n = 1;
    for (std::size_t i = 1; i < a->dims.size(); i++)
        n *= a->dims[i];
    return n;
}

std::size_t mxGetNumberOfDimensions(const mxArray* a)
{
    return a->dims.size();
}

std::size_t mxGetNumberOfElements(const mxArray* a)
{
    return count_of(a->dims);
}

bool mxIsDouble(const mxArray* a)
{
    return a->cls == StandinClass::Double;
}

bool mxIsComplex(const mxArray* a)
{
    return a->complex;
}

bool mxIsSparse(const mxArray* a)
{
    return a->sparse;
}

mxArray* mxCreateDoubleMatrix(std::size_t m, std::size_t n, mxComplexity flag)
{
    g_create_calls++;
    if (g_fail_create >= 0 && g_fail_create-- == 0)
        return nullptr;
    return standin_create(StandinClass::Double, {m, n}, flag == mxCOMPLEX);
}

void mxDestroyArray(mxArray* a)
{
    if (a == nullptr)
        return;
    g_live--;
    delete a;
}

int mexPrintf(const char* format, ...)
{
    char buffer[4096];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n > 0)
        g_output.append(buffer, static_cast<std::size_t>(n) < sizeof(buffer) ? n : sizeof(buffer) - 1);
    return n;
}

} // extern "C"

mxArray* standin_unbacked(const std::vector<std::size_t>& dims)
{
    mxArray* a = standin_create(StandinClass::Double, {1, 1});
    a->dims = dims;
    while (a->dims.size() < 2)
        a->dims.push_back(1);
    return a;
}

std::size_t standin_create_calls()
{
    return g_create_calls;
}
