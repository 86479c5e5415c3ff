// Host entry of the module vemo_train:
//
//   [alpha, info] = vemo_train(K, labels [, lambda [, newton_iter [, weights [, options]]]])
//   settings = vemo_train('defaults')
//
// One path for every call: the inputs are read and checked
// (train_inputs.cpp), the output arrays made, the model the call names
// trained (one problem on K by the method the options name, the schedule
// unless options.Method is 'converge'; the folds of options.Folds; a model
// on options.Centers, here in train_centres.cpp; or the centres' folds),
// and the call answered once: its C x N coefficients (C x m on centres, x F
// with folds) and, when asked for, a struct reporting the training. Every
// refusal goes through the call's reporter: one "Error: " line and a 1 x 1
// zero (for each output asked for), or, in quiet mode, the zero and a
// report that says why; nothing is allocated before the inputs passed. A
// host interrupt ends the call with no output assigned.
#include "gram_copy.h"
#include "host_arrays.h"
#include "host_interrupt.h"
#include "input_checks.h"
#include "mexapi.h"
#include "options.h"
#include "report.h"
#include "train_centres.h"
#include "train_inputs.h"
#include "train_options.h"
#include "train_progress.h"
#include "train_request.h"
#include "train_report.h"
#include "train_settings.h"
#include "train_status.h"

#include "blis_memory.h"
#include "kernel_set.h"
#include "folds.h"
#include "libvemo.h"
#include "thread_policy.h"
#include "thread_team.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool vemo_train(double* out, double* K, int* labels, Clibvemo& trainer);
double* return_V(double* v, mxArray** out);

namespace {

// The output that reports the call, info.
constexpr int kInfoSlot = 1;

// The results of a training that could not have its memory.
constexpr Result kNoMemory{Clibvemo::out_of_memory, -1, NAN, 0, 0};

// Gives the trainer of one problem on K its weights, settings and start.
void set_parameters(const Request& r, const double* weights, Clibvemo& trainer)
{
    for (int j = 0; j < r.N; j++)
        trainer.weight[j] = weights[j];
    set_module_settings(trainer, r.settings);
    trainer.want_gap = r.options.certificate;
    // Only the converging method starts where it is told to.
    trainer.warm_start = r.settings.method == Clibvemo::converging && r.options.start != nullptr;
    if (trainer.warm_start)
        for (int i = 0; i < r.C * r.N; i++)
            trainer.alpha[i] = r.options.start[i];
}

// ---- Refusals found by the training ----

// The message for a Gram matrix whose row bad_row of the matrix trained
// on has a non-finite sum of magnitudes: names the first non-finite entry
// of K as given that went into that row, or says that the sum overflows.
// The matrix trained on is K, its transpose (schedule) or its symmetric
// part (converge) when K is not symmetric.
void report_nonfinite(const Request& r, int bad_row, Reporter& rep)
{
    const int N = r.N;
    const bool both = !r.K_symmetric && r.settings.method == Clibvemo::converging;
    for (int k = 0; k < N; k++)
        for (int side = 0; side < (both ? 2 : 1); side++) {
            const bool row = r.K_symmetric || (both && side == 0);
            const int i = row ? bad_row : k;
            const int j = row ? k : bad_row;
            const double x = r.K[i + static_cast<std::size_t>(j) * N];
            if (!std::isfinite(x)) {
                report_refusal(rep, "vemo:notFinite", "Gram matrix (input 1) must be finite; K(%d, %d) is %g.",
                               i + 1, j + 1, x);
                return;
            }
        }
    report_refusal(rep, "vemo:badScale",
                   "Gram matrix (input 1) is too large: the sum of the magnitudes in %s %d%s overflows; "
                   "rescale K, for instance K / max(abs(K(:))).",
                   r.K_symmetric || both ? "row" : "column", bad_row + 1,
                   both ? " of (K + K')/2" : "");
}

// The refusal of a training that gave no model (and was not interrupted).
void report_no_model(const Request& r, const Result& res, Reporter& rep)
{
    if (r.Z != nullptr) {
        report_centres_no_model(r, res.status, rep);
        return;
    }
    switch (res.status) {
    case Clibvemo::gram_not_finite:
        report_nonfinite(r, res.bad_row, rep);
        return;
    case Clibvemo::gram_zero:
        report_refusal(rep, "vemo:gramZero", "Gram matrix (input 1) is all zeros.");
        return;
    case Clibvemo::gram_tiny:
        report_refusal(rep, "vemo:badScale",
                       "Gram matrix (input 1) is too small to train on: every sum of the magnitudes in a "
                       "row is below %g (subnormal); rescale K, for instance K / max(abs(K(:))).",
                       DBL_MIN);
        return;
    case Clibvemo::not_psd:
        report_refusal(rep, "vemo:notPSD",
                       "Gram matrix (input 1)%s is not positive semi-definite: the converging method "
                       "found a direction of negative curvature, so the objective has no minimum; use "
                       "the Gram matrix of a positive semi-definite kernel, or add a small multiple of "
                       "the identity to K.",
                       r.K_symmetric ? "" : ", trained on as its symmetric part (K + K')/2,");
        return;
    case Clibvemo::not_finite:
        report_refusal(rep, "vemo:badScale",
                       "Training met a non-finite value and gave no model: the problem's scale overflows "
                       "the arithmetic; rescale K and the weights%s, for instance K / max(abs(K(:))) and "
                       "weights / sum(weights).",
                       r.options.start != nullptr ? " (and options.Start)" : "");
        return;
    default:
        report_refusal(rep, "vemo:outOfMemory", "Not enough memory to train on %d samples of %d classes.",
                       r.N, r.C);
        return;
    }
}

// The outcome of a training that gave no model: an interrupt, or else a
// refusal, reported.
Outcome outcome_without_model(const Request& r, const Result& res, Reporter& rep)
{
    if (res.status == Clibvemo::interrupted)
        return Outcome::interrupted;
    report_no_model(r, res, rep);
    return Outcome::refused;
}

void warn_weights_ignored(const Request& r, Reporter& rep)
{
    report_warning(rep, "vemo:weightsIgnored",
                   "Numbers of importance weight is wrong. We set weight = ones(%d, 1).", r.N);
}

// The options given that the schedule does not read, named in a warning.
void warn_options_ignored(const Request& r, Reporter& rep)
{
    const unsigned bits[] = {kIgnoredStart, kIgnoredTolerance, kIgnoredMaxIter};
    const char* names[] = {"Start", "Tolerance", "MaxIterations"};
    const char* given[3];
    int n = 0;
    for (int k = 0; k < 3; k++)
        if (r.options.ignored & bits[k])
            given[n++] = names[k];
    if (n == 1)
        report_warning(rep, "vemo:optionIgnored",
                       "options.%s (input 6) has no effect with Method 'schedule' and is ignored.",
                       given[0]);
    else if (n == 2)
        report_warning(rep, "vemo:optionIgnored",
                       "options.%s and options.%s (input 6) have no effect with Method 'schedule' and "
                       "are ignored.", given[0], given[1]);
    else if (n == 3)
        report_warning(rep, "vemo:optionIgnored",
                       "options.%s, options.%s and options.%s (input 6) have no effect with Method "
                       "'schedule' and are ignored.", given[0], given[1], given[2]);
}

// Every warning of a training that gave a model.
void warn_after_training(const Request& r, Reporter& rep)
{
    if (r.weights_ignored)
        warn_weights_ignored(r, rep);
    if (r.options.ignored != 0)
        warn_options_ignored(r, rep);
}

// ---- The training ----

// The one problem on a Gram matrix: alpha C x N.
void train_gram(Request& r, mxArray* alpha, Ctraining& t)
{
    const int N = r.N;
    const int C = r.C;
    // The team of this call, made once the host can no longer abort it:
    // its threads end before the call returns.
    Cthreadteam team(team_size_for(C, N, N));

    // A symmetric K is trained on as given; otherwise the one copy holds
    // the matrix the method trains on.
    r.K_symmetric = is_symmetric(team, r.K, N);
    double* K_copy = r.K_symmetric ? nullptr : Clibvemo::malloc_double(N * N);
    int* labels = Clibvemo::malloc_int(N);
    double* weights = Clibvemo::malloc_double(N);
    Clibvemo trainer(C, N);
    trainer.team = &team;
    // BLIS's memory for the team's products, last: when the call's own
    // buffers are short, BLIS is not grown for nothing.
    Cblisreserve blis;

    const bool allocated = (r.K_symmetric || K_copy != nullptr) && labels != nullptr &&
                           weights != nullptr && trainer.weight != nullptr && trainer.alpha != nullptr &&
                           blis.obtain(team.size, C, N, N);
    bool ok = false;
    if (allocated) {
        const double* K = r.K;
        if (!r.K_symmetric) {
            if (r.settings.method == Clibvemo::converging)
                symmetric_part(team, r.K, K_copy, N);
            else
                transpose_copy(team, r.K, K_copy, N);
            K = K_copy;
        }
        for (int j = 0; j < N; j++)
            labels[j] = static_cast<int>(r.label_values[j]);
        for (int j = 0; j < N; j++)
            weights[j] = r.weights != nullptr ? r.weights[j] : 1.0 / static_cast<double>(N);
        set_parameters(r, weights, trainer);
        // K as given when symmetric, else its symmetric part: for the
        // converging method exactly symmetric either way.
        trainer.symmetric_K = r.K_symmetric || r.settings.method == Clibvemo::converging;
        trainer.interrupt_check = host_interrupt_pending;
        trainer.record = r.want_info || r.options.verbose ? &t.record : nullptr;
        Train_progress progress;
        if (r.options.verbose) {
            progress_start(progress, "vemo_train", &t.record, nullptr);
            trainer.interrupt_check = progress_and_interrupt;
            trainer.interrupt_context = &progress;
        }
        ok = vemo_train(mxGetPr(alpha), const_cast<double*>(K), labels, trainer);
    }
    t.ok = ok;
    t.res = result_of(trainer, allocated);
    std::free(K_copy);
    std::free(labels);
    std::free(weights);
    blis.release();
}

// Every fold of options.Folds on a Gram matrix in lockstep, with every
// column of the weights: alpha C x N x F (x G with G > 1 columns),
// heldout C x N (x G).
void train_gram_folds(Request& r, mxArray* alpha, mxArray* heldout, Ctraining& t)
{
    const int N = r.N;
    const int C = r.C;
    const int F = r.options.nfold;
    const int G = r.nweight;
    const int P = F * G;  // the problems, at most INT_MAX / 2 (settle_weight_columns)
    const int stacked_rows = (P < Cfolds::max_live ? P : Cfolds::max_live) * C;
    Cthreadteam team(team_size_for(stacked_rows, N, N));
    r.K_symmetric = is_symmetric(team, r.K, N);
    double* K_copy = r.K_symmetric ? nullptr : Clibvemo::malloc_double(N * N);
    int* labels = Clibvemo::malloc_int(N);
    int* folds = Clibvemo::malloc_int(N);
    t.result = static_cast<Cfold_result*>(std::malloc(static_cast<std::size_t>(P) * sizeof(Cfold_result)));
    // BLIS's memory for the stacked products, last (as for one problem).
    Cblisreserve blis;
    const bool allocated = (r.K_symmetric || K_copy != nullptr) && labels != nullptr && folds != nullptr &&
                           t.result != nullptr && blis.obtain(team.size, stacked_rows, N, N);
    Cfolds trainer;
    bool ok = false;
    if (allocated) {
        if (!r.K_symmetric)
            symmetric_part(team, r.K, K_copy, N);
        for (int j = 0; j < N; j++) {
            labels[j] = static_cast<int>(r.label_values[j]);
            folds[j] = static_cast<int>(r.options.folds[j]) - 1;
        }
        trainer.nclass = C;
        trainer.ndata = N;
        trainer.nfold = F;
        trainer.fold = folds;
        trainer.labels = labels;
        trainer.weight = r.weights;
        trainer.nweight = G;
        set_module_settings(trainer, r.settings);
        trainer.start = r.options.start;
        trainer.team = &team;
        trainer.interrupt_check = host_interrupt_pending;
        trainer.alpha = mxGetPr(alpha);
        trainer.heldout = mxGetPr(heldout);
        trainer.result = t.result;
        ok = trainer.train(r.K_symmetric ? r.K : K_copy);
    }
    t.ok = ok;
    t.res = Result{allocated ? trainer.status : Clibvemo::out_of_memory, trainer.bad_row, NAN, 0, 0};
    std::free(K_copy);
    std::free(labels);
    std::free(folds);
    blis.release();
}

// Trains the model the request names into alpha (and heldout, with folds).
void train_model(Request& r, mxArray* alpha, mxArray* heldout, Ctraining& t)
{
    if (r.Z != nullptr && r.options.folds != nullptr)
        train_centre_folds(r, alpha, heldout, t);
    else if (r.Z != nullptr)
        train_on_centres(r, alpha, t);
    else if (r.options.folds != nullptr)
        train_gram_folds(r, alpha, heldout, t);
    else
        train_gram(r, alpha, t);
}

// ---- The answer ----

// The layers of a training with folds: the columns of the weights, or on
// centres the lambdas of options.LambdaPath.
int fold_layers(const Request& r)
{
    if (r.Z == nullptr)
        return r.nweight;
    return r.options.lambda_path != nullptr ? r.options.npath : 1;
}

// The coefficients: C x N for one problem, C x m on centres, with folds
// C x (N or m) x F, and x the layers when there are more than one (on
// centres: whenever a path is given).
mxArray* create_alpha(const Request& r)
{
    const std::size_t C = static_cast<std::size_t>(r.C);
    const std::size_t n = static_cast<std::size_t>(r.Z != nullptr ? r.m : r.N);
    if (r.options.folds == nullptr)
        return mxCreateDoubleMatrix(C, n, mxREAL);
    const std::size_t dims[4] = {C, n, static_cast<std::size_t>(r.options.nfold),
                                 static_cast<std::size_t>(fold_layers(r))};
    const bool layered = r.Z != nullptr ? r.options.lambda_path != nullptr : r.nweight > 1;
    return mxCreateNumericArray(layered ? 4 : 3, dims, mxDOUBLE_CLASS, mxREAL);
}

// With folds, the held-out probabilities: C x N, x the layers as alpha.
mxArray* create_heldout(const Request& r)
{
    const std::size_t dims[3] = {static_cast<std::size_t>(r.C), static_cast<std::size_t>(r.N),
                                 static_cast<std::size_t>(fold_layers(r))};
    const bool layered = r.Z != nullptr ? r.options.lambda_path != nullptr : r.nweight > 1;
    return mxCreateNumericArray(layered ? 3 : 2, dims, mxDOUBLE_CLASS, mxREAL);
}

// The report of the training t (heldout, with folds, is the struct's once
// given). message and identifier: a warning kept in quiet mode, or "".
mxArray* training_info(const Request& r, const Ctraining& t, mxArray* heldout, const char* message,
                       const char* identifier)
{
    const int F = r.options.nfold;
    if (r.Z == nullptr && r.options.folds == nullptr)
        return converging_info(t.record, t.res, message, identifier, r.settings.method);
    if (r.Z == nullptr)
        return folds_info_struct(t.result, F, heldout, message, identifier, r.nweight);
    const char* names[] = {"storage", "jitter"};
    mxArray* values[] = {mxCreateString(t.stored ? "stored" : "blocks"), scalar_of(t.jitter)};
    if (r.options.folds == nullptr)
        return info_struct(t.record, t.res, Clibvemo::converging, message, identifier, names, values, 2);
    return folds_info_struct(t.result, F, heldout, message, identifier, fold_layers(r), names, values, 2);
}

// Answers a training: its refusal, or its warnings and, when asked for,
// its report in info. A warning is kept for the report in quiet mode, and
// printed only once the report exists otherwise, so that a call that fails
// to make it prints its refusal alone. heldout is destroyed or given to
// the report.
Outcome answer(const Request& r, const Ctraining& t, mxArray* heldout, Reporter& rep, mxArray** info)
{
    if (!t.ok) {
        if (heldout != nullptr)
            mxDestroyArray(heldout);
        return outcome_without_model(r, t.res, rep);
    }
    if (rep.quiet)
        warn_after_training(r, rep);
    if (r.want_info) {
        const bool kept = rep.quiet && rep.identifier != nullptr;
        *info = training_info(r, t, heldout, kept ? rep.text : "", kept ? rep.identifier : "");
        if (*info == nullptr) {
            report_no_model(r, kNoMemory, rep);
            return Outcome::refused;
        }
    } else if (heldout != nullptr) {
        mxDestroyArray(heldout);
    }
    if (!rep.quiet)
        warn_after_training(r, rep);
    return Outcome::trained;
}

// Trains on the request. On success out holds the coefficients (C x N;
// C x m on centres; C x N x F for folds) and, when asked for, info the
// report, and any warning is reported; on a refusal (reported) or an
// interrupt both are null. Either way nothing of the call is left
// allocated, and its threads have ended.
Outcome train_request(Request& r, Reporter& rep, mxArray** out, mxArray** info)
{
    *out = nullptr;
    *info = nullptr;
    // The host's arrays first: should the host abort the call here, nothing
    // of ours is held yet.
    mxArray* alpha = create_alpha(r);
    mxArray* heldout = alpha != nullptr && r.options.folds != nullptr ? create_heldout(r) : nullptr;
    if (alpha == nullptr || (r.options.folds != nullptr && heldout == nullptr)) {
        if (alpha != nullptr)
            mxDestroyArray(alpha);
        report_no_model(r, kNoMemory, rep);
        return Outcome::refused;
    }
    Ctraining t;
    train_model(r, alpha, heldout, t);
    const Outcome outcome = answer(r, t, heldout, rep, info);
    if (outcome != Outcome::trained) {
        mxDestroyArray(alpha);
        return outcome;
    }
    *out = alpha;
    return outcome;
}

// The whole call but the interrupt's end. Kept out of line so that no
// object of the call (the team, the trainer, the record) has its frame in
// mexFunction: when mexFunction ends the call through the host's
// interrupt, the unwinding passes through frames that hold nothing.
__attribute__((noinline)) Outcome train_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    // Quiet mode: asked for by the options, with the report taken.
    Reporter rep = make_reporter(nlhs == 2 && nrhs >= 6 && quiet_requested(prhs[5]));
    Request request;
    if (!check_output_count(nlhs, 2, "vemo_train has at most two outputs, [alpha, info]", rep) ||
        !read_request(nrhs, prhs, rep, &request)) {
        answer_refusal(rep, nlhs, plhs, kInfoSlot);
        return Outcome::refused;
    }
    request.want_info = nlhs >= 2;
    mxArray* out = nullptr;
    mxArray* info = nullptr;
    const Outcome outcome = train_request(request, rep, &out, &info);
    if (outcome == Outcome::trained) {
        plhs[0] = out;
        if (info != nullptr)
            plhs[1] = info;
    } else if (outcome == Outcome::refused) {
        answer_refusal(rep, nlhs, plhs, kInfoSlot);
    }
    return outcome;
}

// ---- The settings query ----

bool is_defaults_query(const mxArray* a)
{
    char text[16];
    return mxIsChar(a) && mxGetM(a) == 1 && mxGetNumberOfElements(a) == 8 &&
           mxGetString(a, text, sizeof text) == 0 && std::strcmp(text, "defaults") == 0;
}

// vemo_train('defaults'): the module's settings as a struct.
void answer_defaults(int nlhs, mxArray* plhs[])
{
    Reporter rep = make_reporter(false);
    if (!check_output_count(nlhs, 1, "vemo_train('defaults') has one output, the struct of settings", rep)) {
        answer_refusal(rep, nlhs, plhs, kInfoSlot);
        return;
    }
    const char* names[] = {"lambda", "newton", "grad_iter", "cg_iter", "cg_tol", "method",
                           "tolerance", "max_iterations", "kernels"};
    mxArray* values[] = {scalar_of(kLambda),
                         scalar_of(kNewtonIter),
                         scalar_of(kGradIter),
                         scalar_of(kCgIter),
                         scalar_of(kCgTol),
                         mxCreateString(kMethod == Clibvemo::converging ? "converge" : "schedule"),
                         scalar_of(kTolerance),
                         scalar_of(kMaxIter),
                         mxCreateString(kernel_set_name())};
    plhs[0] = struct_of(names, values, sizeof(names) / sizeof(names[0]));
    if (plhs[0] == nullptr) {
        report_refusal(rep, "vemo:outOfMemory", "Not enough memory for the struct of settings.");
        return_V(nullptr, plhs);
    }
}

} // namespace

Ctraining::Ctraining() : ok(false), res(kNoMemory), result(nullptr), stored(false), jitter(0.0) {}

Ctraining::~Ctraining()
{
    std::free(result);
}

Result result_of(const Clibvemo& trainer, bool allocated)
{
    return Result{allocated ? trainer.status : Clibvemo::out_of_memory, trainer.bad_row, trainer.gap,
                  trainer.iterations, trainer.products};
}

// Stores the 1 x 1 zero result in out[0] and returns its data pointer (null
// if the host could not create it). The first argument is not read.
double* return_V(double* v, mxArray** out)
{
    (void)v;
    out[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
    return out[0] != nullptr ? mxGetPr(out[0]) : nullptr;
}

// Trains by the trainer's method and copies the C x N coefficients into
// out. False when the trainer gave no model (trainer.status tells why).
bool vemo_train(double* out, double* K, int* labels, Clibvemo& trainer)
{
    const bool ok = trainer.method == Clibvemo::converging ? trainer.minimise(K, labels)
                                                           : trainer.train(K, labels);
    if (!ok)
        return false;
    const int C = trainer.nclass;
    const int N = trainer.ndata;
    for (int j = 0; j < N; j++)
        for (int c = 0; c < C; c++)
            out[c + j * C] = trainer.alpha[c + j * C];
    return true;
}

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nrhs <= 1) {
        if (nrhs == 1 && is_defaults_query(prhs[0]))
            answer_defaults(nlhs, plhs);
        else
            std::fwrite("Error: \n", 1, 8, stderr);
        return;
    }
    // An interrupted call has released everything by now: it ends here,
    // through the host, with no output assigned.
    if (train_call(nlhs, plhs, nrhs, prhs) == Outcome::interrupted) {
        end_by_host_interrupt("vemo_train");
        answer_refusal(make_reporter(false), nlhs, plhs, kInfoSlot);
    }
}

extern "C" const char* mexVersion()
{
    return "MATLAB R14 native";
}
