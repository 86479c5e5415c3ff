#include "train_options.h"

#include "input_checks.h"
#include "options.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

enum { kMethodOption, kToleranceOption, kMaxIterOption, kStartOption, kCertificateOption,
       kQuietOption, kCentersOption, kKernelOption, kWidthOption, kStorageOption, kFoldsOption,
       kLambdaPathOption, kVerboseOption, kOptionCount };
const char* const kOptionNames[kOptionCount] = {"Method", "Tolerance", "MaxIterations", "Start",
                                                "Certificate", "Quiet", "Centers", "Kernel",
                                                "Width", "KernelStorage", "Folds", "LambdaPath",
                                                "Verbose"};
const Option_names kOptions{6, kOptionNames, kOptionCount};

// A real double 1 x 1 array.
bool real_scalar(const mxArray* a, double* x)
{
    if (!mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a) || mxGetNumberOfElements(a) != 1)
        return false;
    *x = mxGetPr(a)[0];
    return true;
}

// A text option: the index of its value among choices (any case), or -1
// with the refusal reported.
int read_choice(const mxArray* a, const char* name, const char* const* choices, int count,
                const char* listed, Reporter& rep)
{
    char text[64];
    if (mxIsChar(a) && mxGetString(a, text, sizeof text) == 0) {
        // The whole text: a NUL inside it would end the C string early.
        const bool whole = std::strlen(text) == mxGetNumberOfElements(a);
        for (int k = 0; k < count && whole; k++)
            if (strcasecmp(text, choices[k]) == 0)
                return k;
        if (whole && printable(text))
            report_refusal(rep, "vemo:badOptions", "options.%s (input 6) must be %s; it is '%s'.",
                           name, listed, text);
        else
            report_refusal(rep, "vemo:badOptions",
                           "options.%s (input 6) must be %s; it is a text with unprintable characters.",
                           name, listed);
        return -1;
    }
    report_refusal(rep, "vemo:badOptions", "options.%s (input 6) must be the text %s.", name, listed);
    return -1;
}

bool read_method(const mxArray* a, Reporter& rep, Train_settings* s)
{
    const char* const choices[] = {"schedule", "converge"};
    const int k = read_choice(a, "Method", choices, 2, "'schedule' or 'converge'", rep);
    if (k < 0)
        return false;
    s->method = k == 0 ? Clibvemo::schedule : Clibvemo::converging;
    return true;
}

bool read_tolerance(const mxArray* a, Reporter& rep, Train_settings* s)
{
    double x = 0.0;
    if (!real_scalar(a, &x)) {
        report_refusal(rep, "vemo:badOptions", "options.Tolerance (input 6) must be a real double scalar.");
        return false;
    }
    // A relative gap of 1 or more certifies nothing: any point has one.
    if (!(x > 0.0 && x < 1.0)) {
        report_refusal(rep, "vemo:badOptions",
                       "options.Tolerance (input 6) must be a number above 0 and below 1; it is %g.", x);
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

// The sizes of a, as "3 x 40 x 5", into text.
void format_size(const mxArray* a, char* text, std::size_t size)
{
    const std::size_t* dims = mxGetDimensions(a);
    const std::size_t n = mxGetNumberOfDimensions(a);
    std::size_t used = 0;
    text[0] = '\0';
    for (std::size_t k = 0; k < n && used < size; k++) {
        const int w = std::snprintf(text + used, size - used, k == 0 ? "%zu" : " x %zu", dims[k]);
        if (w < 0)
            return;
        used += static_cast<std::size_t>(w);
    }
}

// C x N, or with F folds C x N x F, with G > 1 columns of weights too
// C x N x F x G.
bool start_has_size(const mxArray* a, int C, int N, int F, int G)
{
    const std::size_t n = mxGetNumberOfDimensions(a);
    const std::size_t* dims = mxGetDimensions(a);
    if (n != (F > 0 ? (G > 1 ? 4u : 3u) : 2u) || dims[0] != static_cast<std::size_t>(C) ||
        dims[1] != static_cast<std::size_t>(N))
        return false;
    return F == 0 || (dims[2] == static_cast<std::size_t>(F) && (G == 1 || dims[3] == static_cast<std::size_t>(G)));
}

bool read_start(const mxArray* a, int C, int N, Reporter& rep, Train_options* o)
{
    const char* what = "options.Start (input 6)";
    const int F = o->folds != nullptr ? o->nfold : 0;
    const int G = F > 0 && o->nweight > 1 ? o->nweight : 1;
    if (!check_real_double(a, what, "vemo:badOptions", rep) ||
        (F == 0 && !check_matrix(a, what, "vemo:badOptions", rep)))
        return false;
    if (!start_has_size(a, C, N, F, G)) {
        char size[96];
        format_size(a, size, sizeof size);
        if (G > 1)
            report_refusal(rep, "vemo:badOptions",
                           "%s is %s; with options.Folds and %d columns of weights it must be C x N x F x G "
                           "= %d x %d x %d x %d, the coefficients of each fold and column to start from.",
                           what, size, G, C, N, F, G);
        else if (F > 0)
            report_refusal(rep, "vemo:badOptions",
                           "%s is %s; with options.Folds it must be C x %s x F = %d x %d x %d, each "
                           "fold's coefficients to start from.", what, size, o->centres != nullptr ? "m" : "N",
                           C, N, F);
        else
            report_refusal(rep, "vemo:badOptions",
                           "%s is %s; it must be C x %s = %d x %d, the coefficients to start from.",
                           what, size, o->centres != nullptr ? "m" : "N", C, N);
        return false;
    }
    const double* v = mxGetPr(a);
    for (int f = 0; f < (F > 0 ? F * G : 1); f++)
        for (int j = 0; j < N; j++)
            for (int c = 0; c < C; c++) {
                const double x = v[c + (static_cast<std::size_t>(f) * N + j) * C];
                if (std::isfinite(x))
                    continue;
                if (G > 1)
                    report_refusal(rep, "vemo:badOptions", "%s must be finite; Start(%d, %d, %d, %d) is %g.",
                                   what, c + 1, j + 1, f % F + 1, f / F + 1, x);
                else if (F > 0)
                    report_refusal(rep, "vemo:badOptions", "%s must be finite; Start(%d, %d, %d) is %g.",
                                   what, c + 1, j + 1, f + 1, x);
                else
                    report_refusal(rep, "vemo:badOptions", "%s must be finite; Start(%d, %d) is %g.",
                                   what, c + 1, j + 1, x);
                return false;
            }
    o->start = v;
    return true;
}

// The fold numbers: N whole numbers 1..F, F >= 2, each fold holding a
// sample and leaving at least 3 to train on.
bool read_folds(const mxArray* a, int N, Reporter& rep, Train_options* o)
{
    const char* what = "options.Folds (input 6)";
    if (!check_real_double(a, what, "vemo:badFolds", rep))
        return false;
    const std::size_t n = static_cast<std::size_t>(N);
    if (mxGetNumberOfDimensions(a) != 2 ||
        !((mxGetM(a) == 1 && mxGetN(a) == n) || (mxGetM(a) == n && mxGetN(a) == 1))) {
        char size[96];
        format_size(a, size, sizeof size);
        report_refusal(rep, "vemo:badFolds",
                       "%s must be a vector of N = %d fold numbers, one per sample; it is %s.", what, N,
                       size);
        return false;
    }
    const double* v = mxGetPr(a);
    int F = 0;
    for (int j = 0; j < N; j++) {
        if (!(v[j] >= 1.0 && v[j] <= static_cast<double>(N)) || v[j] != std::floor(v[j])) {
            report_refusal(rep, "vemo:badFolds",
                           "%s must hold fold numbers 1, 2, ..., F; Folds(%d) is %g.", what, j + 1, v[j]);
            return false;
        }
        if (v[j] > F)
            F = static_cast<int>(v[j]);
    }
    if (F < 2) {
        report_refusal(rep, "vemo:badFolds",
                       "%s names a single fold; cross-validation needs at least 2.", what);
        return false;
    }
    int* size = static_cast<int*>(std::calloc(static_cast<std::size_t>(F), sizeof(int)));
    if (size == nullptr) {
        report_refusal(rep, "vemo:outOfMemory", "Not enough memory to read %s.", what);
        return false;
    }
    for (int j = 0; j < N; j++)
        size[static_cast<int>(v[j]) - 1]++;
    bool ok = true;
    for (int f = 0; f < F && ok; f++)
        if (size[f] == 0) {
            report_refusal(rep, "vemo:badFolds",
                           "%s names folds 1 to %d, but fold %d holds no sample; number the folds 1, "
                           "2, ..., F.", what, F, f + 1);
            ok = false;
        }
    for (int f = 0; f < F && ok; f++) {
        if (N - size[f] < 3) {
            report_refusal(rep, "vemo:badFolds",
                           "%s: fold %d holds %d of the %d samples, which leaves %d to train on; "
                           "training needs at least 3.", what, f + 1, size[f], N, N - size[f]);
            ok = false;
        }
    }
    std::free(size);
    if (!ok)
        return false;
    o->folds = v;
    o->nfold = F;
    return true;
}

bool read_kernel(const mxArray* a, Reporter& rep, Train_options* o)
{
    const char* const choices[] = {"rbf", "linear"};
    const int k = read_choice(a, "Kernel", choices, 2, "'rbf' or 'linear'", rep);
    if (k < 0)
        return false;
    o->kernel = k == 0 ? Ckernel_kind::rbf : Ckernel_kind::linear;
    return true;
}

bool read_storage(const mxArray* a, Reporter& rep, Train_options* o)
{
    const char* const choices[] = {"auto", "stored", "blocks"};
    const int k = read_choice(a, "KernelStorage", choices, 3, "'auto', 'stored' or 'blocks'", rep);
    if (k < 0)
        return false;
    o->storage = k == 0 ? Kernel_storage::automatic : k == 1 ? Kernel_storage::stored : Kernel_storage::blocks;
    return true;
}

bool read_width(const mxArray* a, Reporter& rep, Train_options* o)
{
    double x = 0.0;
    if (!real_scalar(a, &x) || !(x > 0.0) || std::isinf(x)) {
        report_refusal(rep, "vemo:badOptions",
                       "options.Width (input 6) must be a finite number above 0, the width sigma of "
                       "the 'rbf' kernel exp(-|x - z|^2 / (2 sigma^2)).");
        return false;
    }
    o->width = x;
    return true;
}

// The options of a model on centres, and the refusal of each of them
// without Centers.
bool read_centre_options(const mxArray* const* value, Reporter& rep, Train_settings* s,
                         Train_options* o)
{
    const int kernel_options[] = {kKernelOption, kWidthOption, kStorageOption};
    if (value[kCentersOption] == nullptr) {
        for (int k : kernel_options)
            if (value[k] != nullptr) {
                report_refusal(rep, "vemo:badOptions",
                               "options.%s (input 6) is an option of a model on centres; give "
                               "options.Centers too, with input 1 the points.", kOptionNames[k]);
                return false;
            }
        return true;
    }
    o->centres = value[kCentersOption];
    if (!(value[kKernelOption] == nullptr || read_kernel(value[kKernelOption], rep, o)) ||
        !(value[kWidthOption] == nullptr || read_width(value[kWidthOption], rep, o)) ||
        !(value[kStorageOption] == nullptr || read_storage(value[kStorageOption], rep, o)))
        return false;
    if (o->kernel == Ckernel_kind::rbf && o->width == 0.0) {
        report_refusal(rep, "vemo:badOptions",
                       "options.Width (input 6) is needed with the 'rbf' kernel of a model on centres: "
                       "the width sigma of exp(-|x - z|^2 / (2 sigma^2)).");
        return false;
    }
    if (value[kMethodOption] != nullptr && s->method != Clibvemo::converging) {
        report_refusal(rep, "vemo:badOptions",
                       "options.Method (input 6) must be 'converge' for a model on centres: it is "
                       "trained by the converging method alone.");
        return false;
    }
    s->method = Clibvemo::converging;
    return true;
}

// Folds of N points, which train by the converging method (the method
// when none is named).
bool read_fold_options(const mxArray* const* value, int N, Reporter& rep, Train_settings* s,
                       Train_options* o)
{
    if (value[kMethodOption] != nullptr && s->method != Clibvemo::converging) {
        report_refusal(rep, "vemo:badOptions",
                       "options.Method (input 6) must be 'converge' with options.Folds: every fold "
                       "is trained by the converging method.");
        return false;
    }
    if (!read_folds(value[kFoldsOption], N, rep, o))
        return false;
    s->method = Clibvemo::converging;
    return true;
}

// The path of lambdas of folds on centres: a real double vector of finite
// values >= 0 whose first is lambda (input 3).
bool read_lambda_path(const mxArray* a, double lambda, Reporter& rep, Train_options* o)
{
    const char* what = "options.LambdaPath (input 6)";
    if (o->folds == nullptr || o->centres == nullptr) {
        report_refusal(rep, "vemo:badOptions",
                       "%s trains the folds of a model on centres along a path of lambdas; give "
                       "options.Folds and options.Centers too.", what);
        return false;
    }
    if (!check_real_double(a, what, "vemo:badOptions", rep))
        return false;
    const std::size_t n = mxGetNumberOfElements(a);
    if (mxGetNumberOfDimensions(a) != 2 || (mxGetM(a) != 1 && mxGetN(a) != 1) || n == 0 ||
        n > 2147483647u) {
        char size[96];
        format_size(a, size, sizeof size);
        report_refusal(rep, "vemo:badOptions", "%s must be a non-empty vector of lambdas; it is %s.", what,
                       size);
        return false;
    }
    const double* v = mxGetPr(a);
    for (std::size_t k = 0; k < n; k++)
        if (!std::isfinite(v[k]) || v[k] < 0.0) {
            report_refusal(rep, "vemo:badOptions",
                           "%s must hold finite lambdas, not negative; LambdaPath(%zu) is %g.", what, k + 1,
                           v[k]);
            return false;
        }
    if (v[0] != lambda) {
        report_refusal(rep, "vemo:badOptions",
                       "%s starts at lambda (input 3), %g; its first value is %g.", what, lambda, v[0]);
        return false;
    }
    o->lambda_path = v;
    o->npath = static_cast<int>(n);
    return true;
}

} // namespace

bool centres_requested(const mxArray* a)
{
    if (a == nullptr || !mxIsStruct(a) || mxGetNumberOfElements(a) != 1)
        return false;
    const int nfields = mxGetNumberOfFields(a);
    for (int f = 0; f < nfields; f++)
        if (strcasecmp(mxGetFieldNameByNumber(a, f), "centers") == 0) {
            const mxArray* value = mxGetFieldByNumber(a, 0, f);
            return value != nullptr && mxGetNumberOfElements(value) > 0;
        }
    return false;
}

bool read_train_options(const mxArray* a, int C, int N, Reporter& rep, Train_settings* s,
                        Train_options* o)
{
    const mxArray* value[kOptionCount];
    if (!match_options(a, kOptions, value, rep))
        return false;
    if (!(value[kMethodOption] == nullptr || read_method(value[kMethodOption], rep, s)) ||
        !read_centre_options(value, rep, s, o))
        return false;
    // The folds are of the N points; Start's columns are the centres, with them.
    if (value[kFoldsOption] != nullptr && !read_fold_options(value, N, rep, s, o))
        return false;
    if (o->centres != nullptr)
        N = static_cast<int>(mxGetM(o->centres));
    if (value[kLambdaPathOption] != nullptr &&
        !read_lambda_path(value[kLambdaPathOption], s->lambda, rep, o))
        return false;
    if (s->method == Clibvemo::schedule)
        o->ignored = (value[kStartOption] != nullptr ? kIgnoredStart : 0u) |
                     (value[kToleranceOption] != nullptr ? kIgnoredTolerance : 0u) |
                     (value[kMaxIterOption] != nullptr ? kIgnoredMaxIter : 0u);
    return (value[kToleranceOption] == nullptr || read_tolerance(value[kToleranceOption], rep, s)) &&
           (value[kMaxIterOption] == nullptr || read_max_iter(value[kMaxIterOption], rep, s)) &&
           (value[kStartOption] == nullptr || read_start(value[kStartOption], C, N, rep, o)) &&
           (value[kCertificateOption] == nullptr ||
            read_flag(value[kCertificateOption], kOptions, "Certificate", &o->certificate, rep)) &&
           (value[kQuietOption] == nullptr || read_flag(value[kQuietOption], kOptions, "Quiet", &o->quiet, rep)) &&
           (value[kVerboseOption] == nullptr ||
            read_flag(value[kVerboseOption], kOptions, "Verbose", &o->verbose, rep));
}
