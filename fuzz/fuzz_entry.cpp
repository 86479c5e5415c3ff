// libFuzzer target: decodes the fuzzer's bytes into 0 to 7 host arrays of
// any class and shape, options structs and texts among them (see
// encoding.h), calls mexFunction with one or two outputs through the
// stand-in host and checks what came back:
//   - after an "Error: " message the result is the 1 x 1 zero (and so is
//     info, when asked for);
//   - in quiet mode a refusal prints nothing, answers the zero and the
//     report status 'refused' with a message and a vemo: identifier;
//   - otherwise the result is a C x N double matrix, C the largest
//     truncated label, and info a report with a status word;
//   - one input is the settings query when it is the text 'defaults', and
//     otherwise sets nothing;
//   - every message is whole lines starting "Error: " or "Warning: ";
//   - every array the call created is either a result or destroyed;
//   - the inputs are unchanged (a symmetric K is trained on in place).
// Leaks of the module's own buffers are LeakSanitizer's to find.
#include "encoding.h"
#include "libvemo.h"
#include "problems.h"
#include "standin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>
#include <vector>

using namespace fuzz_encoding;

namespace {

// Sequential reader; reads past the end give 0.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
    double raw_double()
    {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; i++)
            bits |= static_cast<std::uint64_t>(next()) << (8 * i);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

double next_value(Bytes& in)
{
    switch (in.next() % 16) {
    case kZero: return 0.0;
    case kOne: return 1.0;
    case kMinusOne: return -1.0;
    case kNaN: return std::nan("");
    case kPlusInf: return HUGE_VAL;
    case kMinusInf: return -HUGE_VAL;
    case kHuge: return 1e308;
    case kMinusHuge: return -1e308;
    case kTwoPointNine: return 2.9;
    case kMinusTwoPointFive: return -2.5;
    case kDenormal: return 1e-310;
    case kIntMax: return 2147483647.0;
    case kSmallInt: return 1.0 + in.next() % 8;
    case kRawDouble: return in.raw_double();
    case kFraction: return in.next() / 16.0;
    default: return 3e9;
    }
}

mxArray* square_gram(Bytes& in, int N, bool symmetric)
{
    std::vector<double> K(static_cast<std::size_t>(N) * N);
    for (int j = 0; j < N; j++)
        for (int i = symmetric ? j : 0; i < N; i++) {
            double v = next_value(in);
            K[i + j * N] = v;
            if (symmetric)
                K[j + i * N] = v;
        }
    return standin_double(N, N, K);
}

// A positive definite Gram matrix, the kind of input training is meant for.
mxArray* kernel_gram(Bytes& in, int N)
{
    double width = 1.0 + in.next() % 32;
    return standin_double(N, N, vemo_test::line_gram(N, width));
}

mxArray* labels(Bytes& in, int N)
{
    std::vector<double> v(N);
    for (int j = 0; j < N; j++) {
        std::uint8_t b = in.next();
        v[j] = 1.0 + (b & 0x7f) % 6 + ((b & 0x80) ? 0.5 : 0.0);
    }
    return standin_double(N, 1, v);
}

mxArray* weights(Bytes& in, int N)
{
    bool row = in.next() & 1;
    std::vector<double> v(N);
    for (int j = 0; j < N; j++)
        v[j] = next_value(in);
    return row ? standin_double(1, N, v) : standin_double(N, 1, v);
}

mxArray* free_form(Bytes& in)
{
    static const StandinClass classes[kClassCount] = {
        StandinClass::Double, StandinClass::Single, StandinClass::Int32,
        StandinClass::Logical, StandinClass::Char, StandinClass::Cell};
    StandinClass cls = classes[in.next() % kClassCount];
    std::uint8_t flags = in.next();
    bool complex = (flags & 1) && (cls == StandinClass::Double || cls == StandinClass::Single);
    bool sparse = (flags & 2) && cls == StandinClass::Double;
    int ndims = 2 + in.next() % 2;
    std::vector<std::size_t> dims;
    std::size_t count = 1;
    for (int d = 0; d < ndims; d++) {
        std::size_t n = in.next() % (kMaxDim + 1);
        if (count * n > kMaxElements)
            n = count > 0 ? kMaxElements / count : n;
        dims.push_back(n);
        count *= n;
    }
    mxArray* a = standin_create(cls, dims, complex, sparse);
    if (cls == StandinClass::Double && !sparse) {
        double* p = mxGetPr(a);
        for (std::size_t i = 0; i < count; i++)
            p[i] = next_value(in);
    } else if (cls != StandinClass::Cell && cls != StandinClass::Double) {
        // (A sparse double has no stored entries: all zeros.)
        // Raw bytes: the module must never read them as doubles.
        std::size_t elem = cls == StandinClass::Single || cls == StandinClass::Int32 ? 4
                         : cls == StandinClass::Char ? 2 : 1;
        auto* p = reinterpret_cast<std::uint8_t*>(mxGetPr(a));
        for (std::size_t i = 0; i < count * elem; i++)
            p[i] = in.next();
    }
    return a;
}

mxArray* text(Bytes& in)
{
    return mxCreateString(kTexts[in.next() % kTextCount]);
}

mxArray* option_value(Bytes& in, int N)
{
    switch (in.next() % kOptionValueCount) {
    case kValueScalar: return standin_scalar(next_value(in));
    case kValueLogical: return standin_logical(in.next() & 1);
    case kValueText: return text(in);
    case kValueMatrix: {
        const int rows = 1 + in.next() % 8;
        std::vector<double> v(static_cast<std::size_t>(rows) * N);
        for (double& x : v)
            x = next_value(in);
        return standin_double(rows, N, v);
    }
    default: return free_form(in);
    }
}

mxArray* options(Bytes& in, int N)
{
    const int count = in.next() % 5;
    std::vector<std::string> names;
    std::vector<mxArray*> values;
    for (int f = 0; f < count; f++) {
        std::string name = kOptionNames[in.next() % kOptionNameCount];
        mxArray* value = option_value(in, N);
        // A struct has each name once (the module refuses the same option
        // under two spellings).
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            mxDestroyArray(value);
            continue;
        }
        names.push_back(name);
        values.push_back(value);
    }
    return standin_struct(names, values);
}

mxArray* next_input(Bytes& in, int N)
{
    switch (in.next() % kKindCount) {
    case kSymmetricGram: return square_gram(in, N, true);
    case kGram: return square_gram(in, N, false);
    case kKernelGram: return kernel_gram(in, N);
    case kLabels: return labels(in, N);
    case kWeights: return weights(in, N);
    case kScalar: return standin_scalar(next_value(in));
    case kOptions: return options(in, N);
    case kText: return text(in);
    default: return free_form(in);
    }
}

bool real_full_double(const mxArray* a)
{
    return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a) && mxGetNumberOfElements(a) > 0;
}

// Keeps each run short: labels that would be accepted but make C large are
// folded into 1..6 (keeping any fraction), and a Newton count above 4 that
// would be accepted becomes 4. Values the entry refuses are left alone.
void bound_training_cost(std::vector<mxArray*>& inputs)
{
    if (inputs.size() >= 2 && real_full_double(inputs[0]) && real_full_double(inputs[1])) {
        double N = static_cast<double>(std::max<std::size_t>(mxGetN(inputs[0]), 1));
        double max_class = std::min(std::floor(static_cast<double>(Clibvemo::max_elements) / N),
                                    static_cast<double>(Clibvemo::max_samples));
        double* v = mxGetPr(inputs[1]);
        for (std::size_t i = 0; i < mxGetNumberOfElements(inputs[1]); i++)
            if (v[i] >= 7.0 && v[i] < max_class + 1.0)
                v[i] = 1.0 + std::fmod(v[i], 6.0);
    }
    if (inputs.size() >= 4 && real_full_double(inputs[3])) {
        double* v = mxGetPr(inputs[3]);
        if (v[0] > 4.0 && v[0] < 2147483648.0)
            v[0] = 4.0;
    }
    // The converging method's iteration cap, likewise, at 20.
    if (inputs.size() >= 6 && mxIsStruct(inputs[5]) && mxGetNumberOfElements(inputs[5]) == 1)
        for (int f = 0; f < mxGetNumberOfFields(inputs[5]); f++) {
            mxArray* value = mxGetFieldByNumber(inputs[5], 0, f);
            if (strcasecmp(mxGetFieldNameByNumber(inputs[5], f), "maxiterations") == 0 &&
                value != nullptr && real_full_double(value) && mxGetNumberOfElements(value) == 1) {
                double* v = mxGetPr(value);
                if (v[0] > 20.0 && v[0] <= 2147483647.0 && v[0] == std::floor(v[0]))
                    v[0] = 20.0;
            }
        }
}

// The bytes of every input's double data, to show that the call wrote none.
std::vector<std::string> snapshot(const std::vector<mxArray*>& inputs)
{
    std::vector<std::string> copies;
    for (const mxArray* a : inputs) {
        std::string bytes;
        if (real_full_double(a))
            bytes.assign(reinterpret_cast<const char*>(mxGetPr(a)),
                         mxGetNumberOfElements(a) * sizeof(double));
        copies.push_back(bytes);
    }
    return copies;
}

[[noreturn]] void fail(const char* what, const std::string& output)
{
    std::fprintf(stderr, "oracle: %s\nmessages:\n%s\n", what, output.c_str());
    std::abort();
}

void check_messages(const std::string& output)
{
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            fail("a message does not end with a newline", output);
        if (output.compare(start, 7, "Error: ") != 0 && output.compare(start, 9, "Warning: ") != 0)
            fail("a message starts with neither \"Error: \" nor \"Warning: \"", output);
        start = end + 1;
    }
}

// The largest label truncated toward zero, over the first N label values.
std::size_t largest_label(const mxArray* labels, std::size_t N)
{
    const double* v = mxGetPr(labels);
    double C = 0.0;
    for (std::size_t j = 0; j < N; j++)
        if (v[j] > C)
            C = std::trunc(v[j]);
    return static_cast<std::size_t>(C);
}

bool is_zero(const mxArray* a)
{
    return a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a) && mxGetM(a) == 1 &&
           mxGetN(a) == 1 && mxGetPr(a)[0] == 0.0;
}

// The text of a field of a 1 x 1 struct, "" when there is none.
std::string field_text(const mxArray* s, const char* name)
{
    const mxArray* f = standin_field(s, name);
    return f != nullptr ? standin_string(f) : "";
}

void check_result(const std::vector<mxArray*>& inputs, int nlhs, mxArray* const* plhs,
                  const std::string& output)
{
    const mxArray* out = plhs[0];
    if (inputs.size() <= 1) {
        const bool query = inputs.size() == 1 && mxIsChar(inputs[0]) && standin_string(inputs[0]) == "defaults";
        if (query && nlhs == 1) {
            if (out == nullptr || standin_field(out, "lambda") == nullptr || !output.empty())
                fail("vemo_train('defaults') must answer the settings struct and print nothing", output);
        } else if (query) {
            if (!is_zero(out) || !is_zero(plhs[1]) || output.rfind("Error: ", 0) != 0)
                fail("vemo_train('defaults') with two outputs must be refused", output);
        } else if (out != nullptr || plhs[1] != nullptr || !output.empty()) {
            fail("with fewer than two inputs the call must set nothing and print nothing", output);
        }
        return;
    }
    if (out == nullptr)
        fail("no result", output);
    if (!mxIsDouble(out) || mxIsComplex(out) || mxIsSparse(out) || mxGetNumberOfDimensions(out) != 2)
        fail("the result is not a real full double matrix", output);
    const mxArray* info = nlhs >= 2 ? plhs[1] : nullptr;
    if (nlhs >= 2 && info == nullptr)
        fail("no report", output);
    if (info != nullptr && mxIsStruct(info) && field_text(info, "status") == "refused") {
        if (!output.empty() || !is_zero(out) || field_text(info, "message").empty() ||
            field_text(info, "identifier").rfind("vemo:", 0) != 0)
            fail("a quiet refusal must print nothing and report its message and identifier", output);
        return;
    }
    if (output.find("Error: ") != std::string::npos) {
        if (!is_zero(out) || (info != nullptr && !is_zero(info)))
            fail("after an error the result must be the 1 x 1 zero", output);
        return;
    }
    std::size_t N = mxGetN(inputs[0]);
    if (mxGetN(out) != N || mxGetM(out) != largest_label(inputs[1], N))
        fail("the result is not C x N", output);
    if (info != nullptr) {
        static const char* const words[] = {"short_steps", "pass_cap", "step_rejected", "optimal",
                                            "iteration_cap", "stalled", "no_certificate"};
        const std::string status = field_text(info, "status");
        if (std::find(std::begin(words), std::end(words), status) == std::end(words))
            fail("the report of a training has no status word", output);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The problems are tiny; a thread team would only slow each run down.
    setenv("VEMO_NUM_THREADS", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes in(data, size);
    const std::uint8_t counts = in.next();
    int nrhs = counts % (kMaxInputs + 1);
    int nlhs = (counts & 8) != 0 ? 2 : 1;
    int N = in.next() % (kMaxSize + 1);

    const std::size_t baseline = standin_live_arrays();
    std::vector<mxArray*> inputs;
    for (int i = 0; i < nrhs; i++)
        inputs.push_back(next_input(in, N));
    bound_training_cost(inputs);
    const std::vector<std::string> before = snapshot(inputs);

    std::vector<const mxArray*> prhs(inputs.begin(), inputs.end());
    mxArray* plhs[2] = {nullptr, nullptr};
    standin_take_output();
    mexFunction(nlhs, plhs, nrhs, prhs.data());
    std::string output = standin_take_output();

    check_messages(output);
    check_result(inputs, nlhs, plhs, output);
    if (snapshot(inputs) != before)
        fail("the call changed an input", output);

    mxDestroyArray(plhs[0]);
    mxDestroyArray(plhs[1]);
    for (mxArray* a : inputs)
        mxDestroyArray(a);
    if (standin_live_arrays() != baseline)
        fail("the call left host arrays alive", output);
    return 0;
}
