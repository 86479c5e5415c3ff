// Host entry of the module vemo_predict:
//
//   P = vemo_predict(alpha, Kt)
//   [P, classes] = vemo_predict(alpha, Kt)
//   [P, classes, info] = vemo_predict(alpha, Kt, options)
//
// alpha is the C x N result of vemo_train, Kt the N x M kernel values between
// the N training points and M new points. P is the C x M matrix of class
// probabilities (column-wise softmax of alpha * Kt); classes is the 1 x M row
// of predicted class numbers; info reports the call. options is a struct
// whose one field, Quiet, asks for quiet mode. Every refusal goes through
// the call's reporter: one "Error: " line and a 1 x 1 zero in each
// requested output, or, quiet and with info asked for, the zeros and info
// saying why; nothing is allocated before the inputs passed. A host
// interrupt during the product ends the call, once the product is done,
// with no output assigned.
#include "host_arrays.h"
#include "host_interrupt.h"
#include "input_checks.h"
#include "mexapi.h"
#include "options.h"
#include "report.h"

#include "blis_memory.h"
#include "libvemo.h"
#include "thread_policy.h"
#include "thread_team.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace {

// Everything a call needs once its inputs have passed the checks.
struct Request {
    double* alpha;  // host data, C x N
    double* Kt;     // host data, N x M
    int C;
    int N;
    int M;
};

// How a call ended.
enum class Outcome { predicted, refused, interrupted };

// The output that reports the call, info.
constexpr int kInfoSlot = 2;

// True when rows * cols is a 32-bit element count, without computing a
// product that could wrap.
bool fits_elements(std::size_t rows, std::size_t cols)
{
    const std::size_t limit = static_cast<std::size_t>(Clibvemo::max_elements);
    return rows == 0 || (rows <= limit && cols <= limit / rows);
}

bool check_input(const mxArray* a, const char* what, const char* identifier, Reporter& rep)
{
    return check_real_double(a, what, identifier, rep) && check_matrix(a, what, identifier, rep) &&
           check_not_empty(a, what, identifier, rep);
}

bool check_size(std::size_t rows, std::size_t cols, const char* what, Reporter& rep)
{
    if (fits_elements(rows, cols))
        return true;
    report_refusal(rep, "vemo:tooLarge", "%s is %zu x %zu; at most %lld elements are supported.",
                   what, rows, cols, Clibvemo::max_elements);
    return false;
}

const char* const kOptionNames[] = {"Quiet"};
const Option_names kOptions{3, kOptionNames, 1};

bool read_options(const mxArray* a, Reporter& rep)
{
    const mxArray* value[1];
    bool quiet = false;
    return match_options(a, kOptions, value, rep) &&
           (value[0] == nullptr || read_flag(value[0], kOptions, "Quiet", &quiet, rep));
}

bool check_input_count(int nrhs, Reporter& rep)
{
    if (nrhs >= 2)
        return true;
    report_refusal(rep, "vemo:tooFewInputs",
                   "vemo_predict needs two inputs: P = vemo_predict(alpha, Kt), with alpha the C x N "
                   "result of vemo_train and Kt the N x M kernel values.");
    return false;
}

bool read_request(int nrhs, const mxArray* prhs[], Reporter& rep, Request* r)
{
    const char* alpha_name = "Coefficient matrix alpha (input 1)";
    const char* kt_name = "Kernel values Kt (input 2)";
    const mxArray* a = prhs[0];
    const mxArray* kt = prhs[1];
    if (!check_input(a, alpha_name, "vemo:badAlpha", rep) || !check_input(kt, kt_name, "vemo:badKt", rep))
        return false;
    const std::size_t C = mxGetM(a);
    const std::size_t N = mxGetN(a);
    const std::size_t M = mxGetN(kt);
    if (mxGetM(kt) != N) {
        report_refusal(rep, "vemo:sizeMismatch",
                       "Kt (input 2) has %zu rows but alpha (input 1) has %zu columns; "
                       "Kt must be N x M, one row per training point of alpha.",
                       mxGetM(kt), N);
        return false;
    }
    if (!check_size(C, N, alpha_name, rep) || !check_size(N, M, kt_name, rep) ||
        !check_size(C, M, "The probability matrix P (C x M)", rep))
        return false;
    if (nrhs >= 3 && !read_options(prhs[2], rep))
        return false;
    r->alpha = mxGetPr(a);
    r->Kt = mxGetPr(kt);
    r->C = static_cast<int>(C);
    r->N = static_cast<int>(N);
    r->M = static_cast<int>(M);
    return true;
}

// classes(m) = 1-based row of the largest entry of column m of P; the first
// such row on ties. A column without a number (NaN throughout) gets NaN.
void fill_classes(const double* P, int C, int M, double* classes)
{
    for (int m = 0; m < M; m++) {
        const double* col = P + static_cast<std::ptrdiff_t>(m) * C;
        int best = -1;
        for (int c = 0; c < C; c++)
            if (!std::isnan(col[c]) && (best < 0 || col[c] > col[best]))
                best = c;
        classes[m] = best >= 0 ? static_cast<double>(best + 1) : col[0];
    }
}

// Computes the outputs into out[0] (P), out[1] (classes, when nout >= 2)
// and out[2] (info, when nout >= 3). On a refusal (out of memory, reported)
// or an interrupt nothing is left allocated and out is not written; the
// call's threads have ended either way.
Outcome predict_request(const Request& r, int nout, Reporter& rep, mxArray* out[3])
{
    // The host's arrays first: should the host abort the call here, nothing
    // of ours is held yet.
    mxArray* made[3] = {nullptr, nullptr, nullptr};
    made[0] = mxCreateDoubleMatrix(static_cast<std::size_t>(r.C), static_cast<std::size_t>(r.M), mxREAL);
    if (made[0] != nullptr && nout >= 2)
        made[1] = mxCreateDoubleMatrix(1, static_cast<std::size_t>(r.M), mxREAL);
    if (made[0] != nullptr && nout >= 3 && made[1] != nullptr)
        made[2] = report_struct("ok", "", "");
    bool ok = made[0] != nullptr && (nout < 2 || made[1] != nullptr) && (nout < 3 || made[2] != nullptr);

    bool interrupted = false;
    if (ok) {
        // The team of this call, made once the host can no longer abort
        // it: its threads end with this block.
        Cthreadteam team(team_size_for(r.C, r.M, r.N));
        Cblisreserve blis;
        double* probabilities =
            blis.obtain(team.size, r.C, r.M, r.N) ? Clibvemo::test(r.Kt, r.M, r.alpha, r.C, r.N, &team) : nullptr;
        blis.release();
        ok = probabilities != nullptr;
        // The product has no interrupt point of its own: an interrupt that
        // came during it is taken now.
        interrupted = ok && host_interrupt_pending(nullptr);
        if (ok && !interrupted) {
            const std::size_t count = static_cast<std::size_t>(r.C) * static_cast<std::size_t>(r.M);
            double* p = mxGetPr(made[0]);
            for (std::size_t i = 0; i < count; i++)
                p[i] = probabilities[i];
            if (made[1] != nullptr)
                fill_classes(p, r.C, r.M, mxGetPr(made[1]));
        }
        std::free(probabilities);
    }
    if (!ok || interrupted) {
        for (mxArray* a : made)
            if (a != nullptr)
                mxDestroyArray(a);
        if (interrupted)
            return Outcome::interrupted;
        report_refusal(rep, "vemo:outOfMemory", "Not enough memory to predict %d points of %d classes.",
                       r.M, r.C);
        return Outcome::refused;
    }
    for (int k = 0; k < 3; k++)
        out[k] = made[k];
    return Outcome::predicted;
}

// The whole call but the interrupt's end, out of line so that mexFunction's
// frame holds nothing when it ends the call through the host's interrupt.
__attribute__((noinline)) Outcome predict_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    // Quiet mode: asked for by the options, with the report taken.
    Reporter rep = make_reporter(nlhs == 3 && nrhs >= 3 && quiet_requested(prhs[2]));
    Request request;
    if (!check_input_count(nrhs, rep) ||
        !check_output_count(nlhs, 3, "vemo_predict has at most three outputs, [P, classes, info]", rep) ||
        !read_request(nrhs, prhs, rep, &request)) {
        answer_refusal(rep, nlhs, plhs, kInfoSlot);
        return Outcome::refused;
    }
    mxArray* out[3] = {nullptr, nullptr, nullptr};
    const Outcome outcome = predict_request(request, nlhs, rep, out);
    if (outcome == Outcome::refused) {
        answer_refusal(rep, nlhs, plhs, kInfoSlot);
    } else if (outcome == Outcome::predicted) {
        const int slots = nlhs > 1 ? nlhs : 1;
        for (int k = 0; k < slots; k++)
            plhs[k] = out[k];
    }
    return outcome;
}

} // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    // An interrupted call has released everything by now: it ends here,
    // through the host, with no output assigned.
    if (predict_call(nlhs, plhs, nrhs, prhs) == Outcome::interrupted) {
        end_by_host_interrupt("vemo_predict");
        Reporter rep = make_reporter(false);
        answer_refusal(rep, nlhs, plhs, kInfoSlot);
    }
}

extern "C" const char* mexVersion()
{
    return "MATLAB R14 native";
}
