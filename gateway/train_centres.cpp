#include "train_centres.h"
#include "train_request.h"

#include "host_arrays.h"
#include "host_interrupt.h"
#include "input_checks.h"
#include "train_progress.h"
#include "train_report.h"
#include "train_settings.h"

#include "blis_memory.h"
#include "centre_folds.h"
#include "centre_kernel.h"
#include "centres.h"
#include "libvemo.h"
#include "thread_policy.h"
#include "thread_team.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The first non-finite entry of the rows x cols matrix v, as its 1-based
// row and column; false when there is none.
bool first_non_finite(const double* v, std::size_t rows, std::size_t cols, std::size_t* i, std::size_t* j)
{
    for (std::size_t c = 0; c < cols; c++)
        for (std::size_t r = 0; r < rows; r++)
            if (!std::isfinite(v[r + c * rows])) {
                *i = r + 1;
                *j = c + 1;
                return true;
            }
    return false;
}

// The memory this process may still take, by the system's estimate
// (MemAvailable), in bytes; 0 when it cannot be read.
double available_bytes()
{
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr)
        return 0.0;
    char line[256];
    double kib = 0.0;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "MemAvailable: %lf kB", &kib) == 1)
            break;
    std::fclose(f);
    return kib * 1024.0;
}

// K_mn is stored when asked, or with 'auto' when it takes at most half of
// the memory available.
bool stores_kernel(const Train_options& o, int N, int m)
{
    return o.storage == Kernel_storage::stored ||
           (o.storage == Kernel_storage::automatic &&
            Ccentre_kernel::stored_bytes(N, m) <= 0.5 * available_bytes());
}

void describe_kernel(const Request& r, Ccentre_kernel& kernel)
{
    const Train_options& o = r.options;
    kernel.kind = o.kernel;
    kernel.width = o.width;
    kernel.X = r.K;
    kernel.N = r.N;
    kernel.d = r.d;
    kernel.Z = r.Z;
    kernel.m = r.m;
    kernel.C = r.C;
}

} // namespace

bool read_points(const mxArray* a, Reporter& rep, int* N, int* d)
{
    const char* what = "Points (input 1)";
    if (!check_real_double(a, what, "vemo:badGram", rep) || !check_matrix(a, what, "vemo:badGram", rep))
        return false;
    const std::size_t rows = mxGetM(a);
    const std::size_t cols = mxGetN(a);
    if (rows <= 2 || cols == 0) {
        report_refusal(rep, "vemo:tooSmall",
                       "Points (input 1) are %zu x %zu; a model on centres needs at least 3 points (rows) "
                       "of at least 1 coordinate.", rows, cols);
        return false;
    }
    if (rows > 2147483647u || cols > 2147483647u) {
        report_refusal(rep, "vemo:tooLarge", "Points (input 1) are %zu x %zu; at most 2147483647 of each "
                       "are supported.", rows, cols);
        return false;
    }
    std::size_t i = 0, j = 0;
    if (first_non_finite(mxGetPr(a), rows, cols, &i, &j)) {
        report_refusal(rep, "vemo:notFinite", "Points (input 1) must be finite; X(%zu, %zu) is %g.", i, j,
                       mxGetPr(a)[(i - 1) + (j - 1) * rows]);
        return false;
    }
    *N = static_cast<int>(rows);
    *d = static_cast<int>(cols);
    return true;
}

bool read_centres(const mxArray* a, int N, int d, Reporter& rep, const double** Z, int* m)
{
    const char* what = "options.Centers (input 6)";
    if (!check_real_double(a, what, "vemo:badCenters", rep) || !check_matrix(a, what, "vemo:badCenters", rep))
        return false;
    const std::size_t rows = mxGetM(a);
    const std::size_t cols = mxGetN(a);
    if (cols != static_cast<std::size_t>(d)) {
        report_refusal(rep, "vemo:badCenters",
                       "%s is %zu x %zu; its rows are centres of as many coordinates as the points, %d.",
                       what, rows, cols, d);
        return false;
    }
    if (rows > static_cast<std::size_t>(N)) {
        report_refusal(rep, "vemo:badCenters", "%s holds %zu centres; at most one per point, %d, are allowed.",
                       what, rows, N);
        return false;
    }
    const double* v = mxGetPr(a);
    std::size_t i = 0, j = 0;
    if (first_non_finite(v, rows, cols, &i, &j)) {
        report_refusal(rep, "vemo:badCenters", "%s must be finite; Centers(%zu, %zu) is %g.", what, i, j,
                       v[(i - 1) + (j - 1) * rows]);
        return false;
    }
    // No two centres equal: the rows in lexicographic order, neighbours compared.
    int* order = static_cast<int*>(std::malloc(rows * sizeof(int)));
    if (order == nullptr) {
        report_refusal(rep, "vemo:outOfMemory", "Not enough memory to check %zu centres.", rows);
        return false;
    }
    for (std::size_t r = 0; r < rows; r++)
        order[r] = static_cast<int>(r);
    auto compare = [&](int x, int y) {
        for (std::size_t c = 0; c < cols; c++) {
            const double a1 = v[x + c * rows], b1 = v[y + c * rows];
            if (a1 != b1)
                return a1 < b1;
        }
        return x < y;
    };
    std::sort(order, order + rows, compare);
    for (std::size_t r = 1; r < rows; r++) {
        bool same = true;
        for (std::size_t c = 0; c < cols && same; c++)
            same = v[order[r - 1] + c * rows] == v[order[r] + c * rows];
        if (same) {
            const int first = std::min(order[r - 1], order[r]) + 1;
            const int second = std::max(order[r - 1], order[r]) + 1;
            std::free(order);
            report_refusal(rep, "vemo:badCenters", "%s has centres %d and %d equal; each centre must be "
                           "a different point.", what, first, second);
            return false;
        }
    }
    std::free(order);
    *Z = v;
    *m = static_cast<int>(rows);
    return true;
}

namespace {

double largest_magnitude(const double* v, std::size_t n)
{
    double top = 0.0;
    for (std::size_t i = 0; i < n; i++)
        top = std::max(top, std::fabs(v[i]));
    return top;
}

// The power of ten that brings top near 1.
int decade(double top)
{
    return static_cast<int>(std::ceil(std::log10(top)));
}

} // namespace

bool check_centre_scale(const double* X, int N, const double* Z, int m, int d, const Train_options& o,
                        Reporter& rep)
{
    const bool rbf = o.kernel == Ckernel_kind::rbf;
    const double bound = std::sqrt(DBL_MAX) / (2.0 * std::sqrt(static_cast<double>(d)));
    const char* what[] = {"Points (input 1)", "options.Centers (input 6)"};
    const char* own[] = {"points", "centres"};
    const char* others[] = {"centres", "points"};
    const double top[] = {largest_magnitude(X, static_cast<std::size_t>(N) * d),
                          largest_magnitude(Z, static_cast<std::size_t>(m) * d)};
    for (int k = 0; k < 2; k++)
        if (top[k] > bound) {
            report_refusal(rep, "vemo:badScale",
                           "%s: the coordinates of the %s reach %.3g in magnitude, so the kernel's %s "
                           "overflow; scale the %s down (divide them by 1e%d, say), the %s%s with them.",
                           what[k], own[k], top[k], rbf ? "squared distances" : "inner products", own[k],
                           decade(top[k]), others[k], rbf ? " and options.Width" : "");
            return false;
        }
    if (!rbf)
        return true;
    const double w = o.width;
    if (!(w * w >= DBL_MIN) || !(w * w <= DBL_MAX)) {
        const bool small = w < 1.0;
        report_refusal(rep, "vemo:badScale",
                       "options.Width (input 6) is %.3g, whose square %s, so the kernel "
                       "exp(-|x - z|^2 / (2 sigma^2)) %s; scale the width, the points and the centres "
                       "%s (%s them by 1e%d, say).",
                       w, small ? "underflows" : "overflows",
                       small ? "cannot be computed" : "is 1 everywhere", small ? "up" : "down",
                       small ? "multiply" : "divide", small ? -static_cast<int>(std::floor(std::log10(w))) : decade(w));
        return false;
    }
    return true;
}

void report_centres_no_model(const Request& r, Clibvemo::Status status, Reporter& rep)
{
    switch (status) {
    case Clibvemo::not_psd:
        report_refusal(rep, "vemo:badCenters",
                       "options.Centers (input 6): the centres' kernel matrix does not factor even with "
                       "1e-4 of its largest diagonal entry added: the centres are too close together for "
                       "the kernel; use fewer or more distinct centres.");
        return;
    case Clibvemo::not_finite:
        report_refusal(rep, "vemo:badScale",
                       "Training met a non-finite value and gave no model: the problem's scale overflows "
                       "the arithmetic; rescale the points and the weights%s, for instance "
                       "weights / sum(weights).",
                       r.options.start != nullptr ? " (and options.Start)" : "");
        return;
    default:
        report_refusal(rep, "vemo:outOfMemory",
                       "Not enough memory to train on %d samples of %d classes with %d centres.", r.N,
                       r.C, r.m);
        return;
    }
}

void train_on_centres(const Request& r, mxArray* alpha, Ctraining& t)
{
    const int N = r.N;
    const int C = r.C;
    const int m = r.m;
    const Train_options& o = r.options;
    Cthreadteam team(team_size_for(C, N, m));

    bool store = stores_kernel(o, N, m);
    int* labels = Clibvemo::malloc_int(N);
    // The caller's weights as they are; 1/N each made only when none are given.
    double* weights = r.weights == nullptr ? Clibvemo::malloc_double(N) : nullptr;
    Ccentre_kernel kernel;
    Ccentres problem;
    Clibvemo trainer(C, m);
    trainer.team = &team;
    // BLIS's memory, last (as on a Gram matrix), for products no larger in
    // any dimension than these: C x m by m x N and its transposes, the
    // kernel blocks (m x d by d x N) and the Cholesky factor's updates
    // (within m x m).
    Cblisreserve blis;
    const bool allocated = labels != nullptr && (r.weights != nullptr || weights != nullptr) &&
                           trainer.weight != nullptr &&
                           trainer.alpha != nullptr &&
                           blis.obtain(team.size, std::max(C, m), std::max(N, m), std::max({N, m, r.d}));
    bool ok = false;
    if (allocated) {
        for (int j = 0; j < N; j++)
            labels[j] = static_cast<int>(r.label_values[j]);
        if (r.weights == nullptr)
            for (int j = 0; j < N; j++)
                weights[j] = 1.0 / static_cast<double>(N);
        describe_kernel(r, kernel);
        problem.C = C;
        problem.m = m;
        problem.N = N;
        problem.labels = labels;
        problem.weight = r.weights != nullptr ? r.weights : weights;
        problem.lambda = r.settings.lambda;
        problem.kernel = &kernel;
        problem.team = &team;
        set_module_settings(trainer, r.settings);
        trainer.warm_start = o.start != nullptr;
        if (trainer.warm_start)
            for (int i = 0; i < C * m; i++)
                trainer.alpha[i] = o.start[i];
        trainer.interrupt_check = host_interrupt_pending;
        kernel.interrupt_check = host_interrupt_pending;
        trainer.record = r.want_info || o.verbose ? &t.record : nullptr;
        Train_progress progress;
        if (o.verbose) {
            progress_start(progress, "vemo_train", &t.record, &kernel.products);
            trainer.interrupt_check = progress_and_interrupt;
            trainer.interrupt_context = &progress;
        }
        ok = minimise_centres(trainer, problem, store);
        // 'auto' chose to store K_mn by the system's free memory, which an
        // address-space limit (ulimit -v) does not show: when the stored
        // kernel (or what follows it) could not be had, the blocks may.
        if (!ok && trainer.status == Clibvemo::out_of_memory && store &&
            o.storage == Kernel_storage::automatic) {
            store = false;
            ok = minimise_centres(trainer, problem, store);
        }
        if (ok)
            std::memcpy(mxGetPr(alpha), trainer.alpha, sizeof(double) * static_cast<std::size_t>(C) * m);
    }
    t.ok = ok;
    t.res = result_of(trainer, allocated);
    t.stored = store;
    t.jitter = problem.delta;
    std::free(labels);
    std::free(weights);
    kernel.release();
    problem.release();
    blis.release();
}

void train_centre_folds(const Request& r, mxArray* alpha, mxArray* heldout, Ctraining& t)
{
    const int N = r.N;
    const int C = r.C;
    const int m = r.m;
    const Train_options& o = r.options;
    const int F = o.nfold;
    const bool path = o.lambda_path != nullptr;
    const int L = path ? o.npath : 1;
    Cthreadteam team(team_size_for(C, N, m));
    const bool store = stores_kernel(o, N, m);
    int* labels = Clibvemo::malloc_int(N);
    int* folds = Clibvemo::malloc_int(N);
    double* lambdas = Clibvemo::malloc_double(L);
    t.result = static_cast<Cfold_result*>(
        std::malloc(static_cast<std::size_t>(F) * static_cast<std::size_t>(L) * sizeof(Cfold_result)));
    Ccentre_kernel kernel;
    Cblisreserve blis;
    const bool allocated = labels != nullptr && folds != nullptr && lambdas != nullptr && t.result != nullptr &&
                           blis.obtain(team.size, std::max(C, m), std::max(N, m), std::max({N, m, r.d}));
    Ccentre_folds trainer;
    bool ok = false;
    if (allocated) {
        for (int j = 0; j < N; j++) {
            labels[j] = static_cast<int>(r.label_values[j]);
            folds[j] = static_cast<int>(o.folds[j]) - 1;
        }
        for (int l = 0; l < L; l++)
            lambdas[l] = path ? o.lambda_path[l] : r.settings.lambda;
        describe_kernel(r, kernel);
        trainer.nclass = C;
        trainer.ndata = N;
        trainer.ncentre = m;
        trainer.nfold = F;
        trainer.fold = folds;
        trainer.labels = labels;
        trainer.weight = r.weights;
        trainer.nlambda = L;
        trainer.lambdas = lambdas;
        set_module_settings(trainer, r.settings);
        trainer.start = o.start;
        trainer.kernel = &kernel;
        trainer.store = store;
        trainer.team = &team;
        trainer.interrupt_check = host_interrupt_pending;
        trainer.alpha = mxGetPr(alpha);
        trainer.heldout = mxGetPr(heldout);
        trainer.result = t.result;
        ok = trainer.train();
    }
    t.ok = ok;
    t.res = Result{allocated ? trainer.status : Clibvemo::out_of_memory, -1, NAN, 0, 0};
    t.stored = store;
    t.jitter = trainer.jitter;
    std::free(labels);
    std::free(folds);
    std::free(lambdas);
    kernel.release();
    blis.release();
}
