// Calls a built vemo_predict module through the stand-in host, as MATLAB or
// Octave do: the file is loaded with dlopen and its mexFunction resolves
// every host function from the stand-in library.
#ifndef VEMO_TESTS_PREDICT_MODULE_CALL_H
#define VEMO_TESTS_PREDICT_MODULE_CALL_H

#include "standin.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct ArrayDeleter {
    void operator()(mxArray* a) const { mxDestroyArray(a); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// A real double m x n host array holding values (column-major).
Array matrix(std::size_t m, std::size_t n, const std::vector<double>& values);

// A zero-filled host array of any class and dimensions.
Array of_class(StandinClass cls, const std::vector<std::size_t>& dims,
               bool complex = false, bool sparse = false);

// What one call of mexFunction did.
struct Reply {
    static constexpr int kSlots = 4;
    bool set[kSlots] = {};      // plhs[k] was written
    Array out[kSlots];          // plhs[k] when written (may be null)
    std::string printed;        // everything mexPrintf printed
    std::size_t creates = 0;    // mxCreateDoubleMatrix calls made
};

// The module file at path, loaded once and kept for the whole test run.
class Module {
public:
    explicit Module(const char* path);

    // mexFunction(nlhs, plhs, inputs.size(), inputs); nlhs < Reply::kSlots.
    Reply call(int nlhs, const std::vector<const mxArray*>& inputs) const;

    // The address of an exported symbol, null when it is not exported.
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

// The values of a real double host array, column-major.
std::vector<double> values_of(const mxArray* a);

// True when a is a real double 1 x 1 array holding 0.
bool is_zero_result(const mxArray* a);

#endif
