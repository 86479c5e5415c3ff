// Calls a built module the way MATLAB or Octave call it: the module file is
// loaded with dlopen and its mexFunction resolves every host function from
// the host libraries already in the process. The host is either stand-in of
// host/: the Octave-shaped one linked into the test (octave_host.h), or the
// MATLAB-shaped libmx.so and libmex.so, loaded on their own (matlab_host).
// This file uses no host function directly, so that a test of the MATLAB
// shape does not put the Octave names into the process.
#ifndef VEMO_TESTS_SUPPORT_MODULE_H
#define VEMO_TESTS_SUPPORT_MODULE_H

#include "mexapi.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The host functions a test calls itself, from one host's libraries.
struct Host {
    mxArray* (*create)(std::size_t, std::size_t, mxComplexity) = nullptr;
    double* (*data)(const mxArray*) = nullptr;
    std::size_t (*rows)(const mxArray*) = nullptr;
    std::size_t (*columns)(const mxArray*) = nullptr;
    void (*destroy)(mxArray*) = nullptr;
    // What mexPrintf printed since the last call; null where the host
    // prints to standard output instead (MATLAB's libmex).
    std::string (*take_output)() = nullptr;
    // mxCreateDoubleMatrix calls so far; null where the host does not count.
    std::size_t (*create_calls)() = nullptr;
    // Struct and text arrays, for option structs; null in the Octave-shaped
    // host, whose tests make them with standin.h.
    mxArray* (*create_struct)(std::size_t, std::size_t, int, const char**) = nullptr;
    void (*set_field)(mxArray*, std::size_t, const char*, mxArray*) = nullptr;
    mxArray* (*create_string)(const char*) = nullptr;
    // MATLAB's interrupt flag (libut), as Ctrl-C sets it; null where the
    // host has none.
    bool (*set_interrupt_pending)(bool) = nullptr;
};

// The MATLAB-shaped stand-in: libmx.so and libmex.so in dir, loaded
// RTLD_LOCAL as MATLAB loads them, so that a module finds their functions
// only through its own DT_NEEDED entries, and libut.so, loaded into the
// global scope, where MATLAB has it. Loaded once per process.
const Host& matlab_host(const std::string& dir);

struct ArrayDeleter {
    void (*destroy)(mxArray*) = nullptr;
    void operator()(mxArray* a) const { destroy(a); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// A real double m x n array of the host holding values (column-major).
Array matrix(const Host& host, std::size_t m, std::size_t n, const std::vector<double>& values);

// A 1 x 1 struct array of the host, its fields names holding values (each
// then owned by the struct).
Array struct_of(const Host& host, const std::vector<std::string>& names, std::vector<Array> values);

// A char array of the host holding text.
Array text(const Host& host, const std::string& text);

// The values of a real double array of the host, column-major.
std::vector<double> values_of(const Host& host, const mxArray* a);

// The input arrays of one call, owned.
struct Inputs {
    std::vector<Array> arrays;

    Inputs& add(Array a);
    std::vector<const mxArray*> pointers() const;
};

enum class Stderr { Pass, Capture };

// What one call of mexFunction did.
struct Reply {
    static constexpr int kSlots = 4;
    bool set[kSlots] = {};    // plhs[k] was written
    Array out[kSlots];        // plhs[k] when written (may be null)
    std::string printed;      // everything mexPrintf printed
    std::string errout;       // bytes written to file descriptor 2, if captured
    std::size_t creates = 0;  // mxCreateDoubleMatrix calls made, where counted
    // How the host ended the call from inside a host function, "" when
    // mexFunction returned: "interrupt" (GNU Octave's interrupt raised) or
    // "error" (mexErrMsgIdAndTxt), with that error's identifier and text.
    std::string ended;
    std::string end_identifier;
    std::string end_message;
};

// A module file, loaded once the host is, and kept for the whole test run:
// a host does not unload a module between calls either (and BLIS keeps its
// memory pools for the life of the library, which after an unload would
// show up as leaks).
class Module {
public:
    Module(const Host& host, const std::string& path);

    // mexFunction(nlhs, plhs, inputs.size(), inputs), nlhs < Reply::kSlots.
    // With Capture, file descriptor 2 goes to a temporary file for the call
    // (a sanitizer report during the call would go there too, so only the
    // calls that check the stream capture it).
    Reply call(int nlhs, const std::vector<const mxArray*>& inputs, Stderr mode = Stderr::Pass) const;

    // The address dlsym finds for name in the module, null when not exported.
    void* symbol(const char* name) const;

    // The module's mexVersion(), or null if it is not exported.
    const char* version() const;

private:
    const Host& host_;
    void* handle_ = nullptr;
};

// The module at path in host, loaded on first use and kept.
const Module& loaded_module(const Host& host, const std::string& path);

// A new instance of the module at path in host, as a new process would
// load it: a copy of the file, loaded under a name of its own, so that its
// state (BLIS's memory pools among it) starts afresh. Kept, like
// loaded_module's, for the whole run.
const Module& fresh_module(const Host& host, const std::string& path);

#endif
