#include "train_options.h"

#include "input_checks.h"
#include "options.h"

#include <cmath>
#include <cstddef>
#include <strings.h>

namespace {

enum { kMethodOption, kToleranceOption, kMaxIterOption, kStartOption, kCertificateOption,
       kQuietOption, kOptionCount };
const char* const kOptionNames[kOptionCount] = {"Method", "Tolerance", "MaxIterations", "Start",
                                                "Certificate", "Quiet"};
const Option_names kOptions{6, kOptionNames, kOptionCount};

// A real double 1 x 1 array.
bool real_scalar(const mxArray* a, double* x)
{
    if (!mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a) || mxGetNumberOfElements(a) != 1)
        return false;
    *x = mxGetPr(a)[0];
    return true;
}

bool read_method(const mxArray* a, Reporter& rep, Train_settings* s)
{
    char text[64];
    if (mxIsChar(a) && mxGetString(a, text, sizeof text) == 0) {
        if (strcasecmp(text, "schedule") == 0) {
            s->method = Clibvemo::schedule;
            return true;
        }
        if (strcasecmp(text, "converge") == 0) {
            s->method = Clibvemo::converging;
            return true;
        }
        report_refusal(rep, "vemo:badOptions",
                       "options.Method (input 6) must be 'schedule' or 'converge'; it is '%s'.", text);
        return false;
    }
    report_refusal(rep, "vemo:badOptions",
                   "options.Method (input 6) must be the text 'schedule' or 'converge'.");
    return false;
}

bool read_tolerance(const mxArray* a, Reporter& rep, Train_settings* s)
{
    double x = 0.0;
    if (!real_scalar(a, &x)) {
        report_refusal(rep, "vemo:badOptions", "options.Tolerance (input 6) must be a real double scalar.");
        return false;
    }
    if (!(x > 0.0) || std::isinf(x)) {
        report_refusal(rep, "vemo:badOptions",
                       "options.Tolerance (input 6) must be a finite number above 0; it is %g.", x);
        return false;
    }
    s->tolerance = x;
    return true;
}

bool read_max_iter(const mxArray* a, Reporter& rep, Train_settings* s)
{
    double x = 0.0;
    if (!real_scalar(a, &x)) {
        report_refusal(rep, "vemo:badOptions",
                       "options.MaxIterations (input 6) must be a real double scalar.");
        return false;
    }
    if (!(x >= 0.0 && x <= 2147483647.0) || x != std::floor(x)) {
        report_refusal(rep, "vemo:badOptions",
                       "options.MaxIterations (input 6) must be a whole number from 0 to 2147483647; "
                       "it is %g.", x);
        return false;
    }
    s->max_iter = static_cast<int>(x);
    return true;
}

bool read_start(const mxArray* a, int C, int N, Reporter& rep, Train_options* o)
{
    const char* what = "options.Start (input 6)";
    if (!check_real_double(a, what, "vemo:badOptions", rep) ||
        !check_matrix(a, what, "vemo:badOptions", rep))
        return false;
    if (mxGetM(a) != static_cast<std::size_t>(C) || mxGetN(a) != static_cast<std::size_t>(N)) {
        report_refusal(rep, "vemo:badOptions",
                       "%s is %zu x %zu; it must be C x N = %d x %d, the coefficients to start from.",
                       what, mxGetM(a), mxGetN(a), C, N);
        return false;
    }
    const double* v = mxGetPr(a);
    for (int j = 0; j < N; j++)
        for (int c = 0; c < C; c++) {
            const double x = v[c + static_cast<std::size_t>(j) * C];
            if (!std::isfinite(x)) {
                report_refusal(rep, "vemo:badOptions", "%s must be finite; Start(%d, %d) is %g.", what,
                               c + 1, j + 1, x);
                return false;
            }
        }
    o->start = v;
    return true;
}

} // namespace

bool read_train_options(const mxArray* a, int C, int N, Reporter& rep, Train_settings* s,
                        Train_options* o)
{
    const mxArray* value[kOptionCount];
    if (!match_options(a, kOptions, value, rep))
        return false;
    return (value[kMethodOption] == nullptr || read_method(value[kMethodOption], rep, s)) &&
           (value[kToleranceOption] == nullptr || read_tolerance(value[kToleranceOption], rep, s)) &&
           (value[kMaxIterOption] == nullptr || read_max_iter(value[kMaxIterOption], rep, s)) &&
           (value[kStartOption] == nullptr || read_start(value[kStartOption], C, N, rep, o)) &&
           (value[kCertificateOption] == nullptr ||
            read_flag(value[kCertificateOption], kOptions, "Certificate", &o->certificate, rep)) &&
           (value[kQuietOption] == nullptr || read_flag(value[kQuietOption], kOptions, "Quiet", &o->quiet, rep));
}
