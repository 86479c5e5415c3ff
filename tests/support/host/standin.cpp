#include "standin.h"

#include "call_end.h"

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
    std::vector<std::string> fields;   // struct: field names
    std::vector<mxArray*> values;      // struct: fields of each element, owned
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
    case StandinClass::Struct: return sizeof(void*);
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

mxArray* standin_logical(bool value)
{
    mxArray* a = standin_create(StandinClass::Logical, {1, 1});
    a->bytes[0] = value ? 1 : 0;
    return a;
}

mxArray* standin_struct(const std::vector<std::string>& names, const std::vector<mxArray*>& values)
{
    std::vector<const char*> n;
    for (const std::string& name : names)
        n.push_back(name.c_str());
    mxArray* s = mxCreateStructMatrix(1, 1, static_cast<int>(n.size()), n.data());
    for (std::size_t f = 0; f < names.size() && f < values.size(); f++)
        if (values[f] != nullptr)
            s->values[f] = values[f];
    return s;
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

const std::size_t* mxGetDimensions(const mxArray* a)
{
    return a->dims.data();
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

bool mxIsChar(const mxArray* a)
{
    return a->cls == StandinClass::Char;
}

bool mxIsLogical(const mxArray* a)
{
    return a->cls == StandinClass::Logical;
}

bool mxIsStruct(const mxArray* a)
{
    return a->cls == StandinClass::Struct;
}

unsigned char* mxGetLogicals(const mxArray* a)
{
    return a->cls == StandinClass::Logical ? const_cast<mxArray*>(a)->bytes.data() : nullptr;
}

// As the hosts do it: the characters in column-major order, as many as fit
// before the terminating null; 1 when the text did not fit or a is not
// char.
int mxGetString(const mxArray* a, char* buffer, std::size_t size)
{
    if (size == 0)
        return 1;
    buffer[0] = '\0';
    if (a->cls != StandinClass::Char)
        return 1;
    const std::size_t n = count_of(a->dims);
    std::size_t k = 0;
    for (; k < n && k + 1 < size; k++)
        buffer[k] = static_cast<char>(a->bytes[2 * k]);
    buffer[k] = '\0';
    return k == n ? 0 : 1;
}

int mxGetNumberOfFields(const mxArray* s)
{
    return s->cls == StandinClass::Struct ? static_cast<int>(s->fields.size()) : 0;
}

const char* mxGetFieldNameByNumber(const mxArray* s, int f)
{
    if (s->cls != StandinClass::Struct || f < 0 || f >= static_cast<int>(s->fields.size()))
        return nullptr;
    return s->fields[f].c_str();
}

mxArray* mxGetFieldByNumber(const mxArray* s, std::size_t index, int f)
{
    const std::size_t nfields = s->fields.size();
    if (s->cls != StandinClass::Struct || f < 0 || static_cast<std::size_t>(f) >= nfields ||
        index >= count_of(s->dims))
        return nullptr;
    return s->values[index * nfields + static_cast<std::size_t>(f)];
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
    for (mxArray* v : a->values)
        mxDestroyArray(v);
    g_live--;
    delete a;
}

mxArray* mxCreateNumericArray(std::size_t ndim, const std::size_t* dims, mxClassID cls, mxComplexity flag)
{
    g_create_calls++;
    if (g_fail_create >= 0 && g_fail_create-- == 0)
        return nullptr;
    if (cls != mxDOUBLE_CLASS)
        return nullptr;
    return standin_create(StandinClass::Double, std::vector<std::size_t>(dims, dims + ndim),
                          flag == mxCOMPLEX);
}

mxArray* mxCreateCellMatrix(std::size_t m, std::size_t n)
{
    mxArray* a = standin_create(StandinClass::Cell, {m, n});
    a->values.assign(m * n, nullptr);
    return a;
}

void mxSetCell(mxArray* cells, std::size_t index, mxArray* value)
{
    mxDestroyArray(cells->values[index]);
    cells->values[index] = value;
}

mxArray* mxCreateStructMatrix(std::size_t m, std::size_t n, int nfields, const char** names)
{
    mxArray* a = standin_create(StandinClass::Struct, {m, n});
    for (int f = 0; f < nfields; f++)
        a->fields.push_back(names[f]);
    a->values.assign(m * n * static_cast<std::size_t>(nfields), nullptr);
    return a;
}

void mxSetField(mxArray* s, std::size_t index, const char* name, mxArray* value)
{
    for (std::size_t f = 0; f < s->fields.size(); f++)
        if (s->fields[f] == name) {
            mxArray*& slot = s->values[index * s->fields.size() + f];
            mxDestroyArray(slot);
            slot = value;
            return;
        }
}

mxArray* mxCreateString(const char* text)
{
    std::size_t n = std::strlen(text);
    mxArray* a = standin_create(StandinClass::Char, {1, n});
    for (std::size_t i = 0; i < n; i++)
        a->bytes[2 * i] = static_cast<unsigned char>(text[i]);
    return a;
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

const mxArray* standin_field(const mxArray* a, const char* name)
{
    if (a->cls != StandinClass::Struct || a->values.size() < a->fields.size())
        return nullptr;
    for (std::size_t f = 0; f < a->fields.size(); f++)
        if (a->fields[f] == name)
            return a->values[f];
    return nullptr;
}

std::vector<std::string> standin_field_names(const mxArray* a)
{
    return a->fields;
}

std::string standin_string(const mxArray* a)
{
    std::string s;
    if (a->cls != StandinClass::Char)
        return s;
    for (std::size_t i = 0; i < count_of(a->dims); i++)
        s += static_cast<char>(a->bytes[2 * i]);
    return s;
}

#ifndef VEMO_HOST_MATLAB
namespace {

int g_interrupt_countdown = -1;

void standin_signal_hook()
{
    if (g_interrupt_countdown < 0)
        return;
    if (g_interrupt_countdown-- == 0)
        octave_interrupt_state = 1;
    else
        octave_signal_caught = 1;
}

} // namespace

extern "C" {
volatile std::sig_atomic_t octave_interrupt_state = 0;
volatile std::sig_atomic_t octave_signal_caught = 0;
void (*octave_signal_hook)() = standin_signal_hook;

// What Octave's does: the hook, then, with an interrupt pending, the
// interrupt raised (as an exception that unwinds to the caller of the
// module).
void octave_handle_signal()
{
    if (octave_signal_hook != nullptr)
        octave_signal_hook();
    if (octave_interrupt_state > 0) {
        octave_interrupt_state = -1;
        throw Standin_call_end{"interrupt", "", ""};
    }
}
}

void standin_interrupt_after(int polls)
{
    g_interrupt_countdown = polls;
    octave_interrupt_state = 0;
    octave_signal_caught = polls >= 0 ? 1 : 0;
}

int standin_interrupt_state()
{
    return octave_interrupt_state;
}
#endif
