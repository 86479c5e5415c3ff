#include "train_inputs.h"

#include "input_checks.h"
#include "train_centres.h"
#include "train_options.h"

#include "libvemo.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace {

bool read_gram(const mxArray* a, Reporter& rep, Request* r)
{
    const char* what = "Gram matrix (input 1)";
    if (!check_real_double(a, what, "vemo:badGram", rep) || !check_matrix(a, what, "vemo:badGram", rep))
        return false;
    std::size_t rows = mxGetM(a);
    std::size_t cols = mxGetN(a);
    if (rows != cols) {
        report_refusal(rep, "vemo:notSquare", "Gram matrix should be symmetric.");
        return false;
    }
    // Two samples or fewer (an empty matrix included) are refused, as the
    // message says.
    if (cols <= 2) {
        report_refusal(rep, "vemo:tooSmall", "Gram matrix size should be greater than 2.");
        return false;
    }
    if (cols > static_cast<std::size_t>(Clibvemo::max_samples)) {
        report_refusal(rep, "vemo:tooLarge", "Gram matrix is %zu x %zu; at most %d x %d is supported.",
                       rows, cols, Clibvemo::max_samples, Clibvemo::max_samples);
        return false;
    }
    r->N = static_cast<int>(cols);
    r->K = mxGetPr(a);
    return true;
}

bool read_labels(const mxArray* a, Reporter& rep, Request* r)
{
    const char* what = "Labels (input 2)";
    if (!check_real_double(a, what, "vemo:badLabels", rep))
        return false;
    if (mxGetM(a) != static_cast<std::size_t>(r->N)) {
        report_refusal(rep, "vemo:labelCount", "Numbers of Training and label samples are not same!");
        return false;
    }
    // An N x 0 array has the right row count but no values to read.
    if (!check_not_empty(a, what, "vemo:badLabels", rep))
        return false;
    // C*N must stay a 32-bit element count, and C at most as large as N
    // may be.
    const long long max_class =
        std::min<long long>(Clibvemo::max_elements / r->N, Clibvemo::max_samples);
    const double* v = mxGetPr(a);
    int C = 0;
    for (int j = 0; j < r->N; j++) {
        double x = v[j];
        if (!(x >= 1.0) || std::isinf(x)) {
            report_refusal(rep, "vemo:badLabels",
                           "Label %d is %g; labels must be class numbers 1, 2, ..., C.", j + 1, x);
            return false;
        }
        if (x >= static_cast<double>(max_class) + 1.0) {
            report_refusal(rep, "vemo:badLabels",
                           "Label %d is %g; with %d samples the largest class number allowed is %lld.",
                           j + 1, x, r->N, max_class);
            return false;
        }
        if (x > static_cast<double>(C))
            C = static_cast<int>(x);
    }
    r->label_values = v;
    r->C = C;
    return true;
}

// The first element of an optional scalar input.
bool read_scalar(const mxArray* a, const char* what, const char* identifier, Reporter& rep,
                 double* value)
{
    if (!check_real_double(a, what, identifier, rep) || !check_not_empty(a, what, identifier, rep))
        return false;
    *value = mxGetPr(a)[0];
    return true;
}

bool read_lambda(const mxArray* a, Reporter& rep, Request* r)
{
    const char* what = "lambda (input 3)";
    double x = 0.0;
    if (!read_scalar(a, what, "vemo:badLambda", rep, &x))
        return false;
    if (!(x >= 0.0) || std::isinf(x)) {
        report_refusal(rep, "vemo:badLambda", "%s must be a finite number, not negative; it is %g.",
                       what, x);
        return false;
    }
    r->settings.lambda = x;
    return true;
}

// Truncated toward zero; 0 or less (-Inf too) means no Newton step. NaN,
// +Inf and counts past the int range are refused: a count that large
// would never end.
bool read_newton_iter(const mxArray* a, Reporter& rep, Request* r)
{
    const char* what = "Newton iteration count (input 4)";
    double x = 0.0;
    if (!read_scalar(a, what, "vemo:badNewton", rep, &x))
        return false;
    if (!(x < 2147483648.0)) {
        report_refusal(rep, "vemo:badNewton",
                       "%s must be a number below 2147483648 (fractions are truncated; 0 or less: no "
                       "Newton step); it is %g.%s", what, x,
                       x > 0.0 ? " To train until the minimum is certified, use options.Method "
                                 "'converge' (input 6)." : "");
        return false;
    }
    r->settings.newton_iter = x > 0.0 ? static_cast<int>(x) : 0;
    return true;
}

// The N weights v of column g of the given G (G = 1: a vector): false,
// with the refusal reported, when one is negative or not finite, when all
// are zero or when their sum overflows.
bool check_weight_column(const double* v, int N, int g, int G, Reporter& rep)
{
    const char* what = "Importance weights (input 5)";
    double sum = 0.0;
    for (int j = 0; j < N; j++) {
        if (!(v[j] >= 0.0) || std::isinf(v[j])) {
            if (G > 1)
                report_refusal(rep, "vemo:badWeights",
                               "%s must be finite numbers, not negative; Weights(%d, %d) is %g.", what, j + 1,
                               g + 1, v[j]);
            else
                report_refusal(rep, "vemo:badWeights",
                               "%s must be finite numbers, not negative; weight %d is %g.", what, j + 1, v[j]);
            return false;
        }
        sum += v[j];
    }
    if (sum == 0.0) {
        if (G > 1)
            report_refusal(rep, "vemo:badWeights", "%s: column %d is all zero.", what, g + 1);
        else
            report_refusal(rep, "vemo:badWeights", "%s are all zero.", what);
        return false;
    }
    // The objective sums the weighted losses: a sum of weights beyond the
    // double range can only give an infinite objective.
    if (std::isinf(sum)) {
        if (G > 1)
            report_refusal(rep, "vemo:badScale",
                           "%s are too large: the sum of column %d overflows; rescale them, for instance "
                           "weights ./ max(weights).", what, g + 1);
        else
            report_refusal(rep, "vemo:badScale",
                           "%s are too large: their sum overflows; rescale them, for instance "
                           "weights / max(weights).", what);
        return false;
    }
    return true;
}

bool read_weights(const mxArray* a, Reporter& rep, Request* r)
{
    const char* what = "Importance weights (input 5)";
    if (!check_real_double(a, what, "vemo:badWeights", rep))
        return false;
    std::size_t rows = mxGetM(a);
    std::size_t cols = mxGetN(a);
    std::size_t n = static_cast<std::size_t>(r->N);
    if (rows == n && cols > 1 && n > 1 && mxGetNumberOfDimensions(a) == 2 &&
        cols <= static_cast<std::size_t>(INT_MAX / 2)) {
        // An N x G matrix is G settings of weights, one per column, which
        // options.Folds trains side by side; without Folds it is of the
        // wrong size. Either is settled once the options are read
        // (settle_weight_columns).
        r->weights = mxGetPr(a);
        r->nweight = static_cast<int>(cols);
        return true;
    }
    if (!((cols == n && rows == 1) || (cols == 1 && rows == n))) {
        // The default weights 1/N are used, as without this input; the
        // warning comes once the training is done.
        r->weights = nullptr;
        r->weights_ignored = true;
        return true;
    }
    if (!check_weight_column(mxGetPr(a), r->N, 0, 1, rep))
        return false;
    r->weights = mxGetPr(a);
    return true;
}

// A weight matrix is trained column by column with options.Folds on a
// Gram matrix: false, with the refusal reported, when a column is not a
// weight vector. Otherwise it is a weight vector of the wrong size, as
// any other: the weights 1/N and the warning.
bool settle_weight_columns(Request* r, Reporter& rep)
{
    if (r->nweight == 1)
        return true;
    if (r->options.folds == nullptr || r->options.centres != nullptr) {
        r->weights = nullptr;
        r->nweight = 1;
        r->weights_ignored = true;
        return true;
    }
    if (static_cast<long long>(r->options.nfold) * r->nweight > INT_MAX / 2) {
        report_refusal(rep, "vemo:badWeights",
                       "Importance weights (input 5) of %d columns with %d folds are more problems than "
                       "one call trains; give fewer columns.", r->nweight, r->options.nfold);
        return false;
    }
    for (int g = 0; g < r->nweight; g++)
        if (!check_weight_column(r->weights + static_cast<std::size_t>(g) * r->N, r->N, g, r->nweight, rep))
            return false;
    return true;
}

// With folds: false, with the refusal reported, when the training points
// of a fold (every sample not in it) all have weight 0 in some column,
// that is when the fold holds every non-zero weight of that column.
bool check_fold_weights(const Request& r, Reporter& rep)
{
    const int F = r.options.nfold;
    int* held = static_cast<int*>(std::calloc(static_cast<std::size_t>(F), sizeof(int)));
    if (held == nullptr) {
        report_refusal(rep, "vemo:outOfMemory", "Not enough memory to check the weights of %d folds.", F);
        return false;
    }
    int bad = -1, column = 0;
    for (int g = 0; g < r.nweight && bad < 0; g++) {
        const double* w = r.weights + static_cast<std::size_t>(g) * r.N;
        int nonzero = 0;
        for (int f = 0; f < F; f++)
            held[f] = 0;
        for (int j = 0; j < r.N; j++) {
            nonzero += w[j] != 0.0;
            held[static_cast<int>(r.options.folds[j]) - 1] += w[j] != 0.0;
        }
        for (int f = 0; f < F && bad < 0; f++)
            if (held[f] == nonzero) {
                bad = f;
                column = g;
            }
    }
    std::free(held);
    if (bad < 0)
        return true;
    if (r.nweight > 1)
        report_refusal(rep, "vemo:badWeights",
                       "Importance weights (input 5) of column %d of the training points of fold %d (every "
                       "sample not in it) are all zero.", column + 1, bad + 1);
    else
        report_refusal(rep, "vemo:badWeights",
                       "Importance weights (input 5) of the training points of fold %d (every sample not "
                       "in it) are all zero.", bad + 1);
    return false;
}

// Input k (0-based) is read when it is there; when options follow, an
// empty input 3, 4 or 5 ([]) stands for its default.
bool given(int nrhs, const mxArray* prhs[], int k)
{
    if (k >= nrhs)
        return false;
    return !(nrhs >= 6 && mxGetNumberOfElements(prhs[k]) == 0);
}

} // namespace

bool read_request(int nrhs, const mxArray* prhs[], Reporter& rep, Request* r)
{
    r->settings = kDefaults;
    r->weights = nullptr;
    r->nweight = 1;
    r->weights_ignored = false;
    r->options = kNoOptions;
    r->K = nullptr;
    r->Z = nullptr;
    const bool centres = nrhs >= 6 && centres_requested(prhs[5]);
    if (centres) {
        if (!read_points(prhs[0], rep, &r->N, &r->d))
            return false;
        r->K = mxGetPr(prhs[0]);
    }
    if ((!centres && !read_gram(prhs[0], rep, r)) || !read_labels(prhs[1], rep, r))
        return false;
    if (given(nrhs, prhs, 2) && !read_lambda(prhs[2], rep, r))
        return false;
    if (given(nrhs, prhs, 3) && !read_newton_iter(prhs[3], rep, r))
        return false;
    if (given(nrhs, prhs, 4) && !read_weights(prhs[4], rep, r))
        return false;
    r->options.nweight = centres ? 1 : r->nweight;
    if (nrhs >= 6 && !read_train_options(prhs[5], r->C, r->N, rep, &r->settings, &r->options))
        return false;
    if (!settle_weight_columns(r, rep))
        return false;
    if (centres && (!read_centres(r->options.centres, r->N, r->d, rep, &r->Z, &r->m) ||
                    !check_centre_scale(r->K, r->N, r->Z, r->m, r->d, r->options, rep)))
        return false;
    if (r->options.folds != nullptr && r->weights != nullptr && !check_fold_weights(*r, rep))
        return false;
    return true;
}
