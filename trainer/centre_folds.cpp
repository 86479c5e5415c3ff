#include "centre_folds.h"

#include "allocate.h"
#include "centre_kernel.h"
#include "centres.h"
#include "thread_team.h"

#include <cstddef>
#include <cstdlib>

namespace {

// One fold's view of the points: its classes, numbered in order, its
// labels in those numbers (held-out points keep a class of theirs, any:
// their weight is 0) and its weights.
struct Cfold_view {
    int classes;      // classes its training points have
    int* class_of;    // C: the class (0-based) of each of its numbers
    int* number;      // C: the number (1-based) of each class, 0 if absent
    int* labels;      // N
    double* weight;   // N
    double* P;        // classes x N probabilities of its last model

    bool allocate(int C, long long N)
    {
        class_of = static_cast<int*>(std::malloc(static_cast<std::size_t>(C) * sizeof(int)));
        number = static_cast<int*>(std::malloc(static_cast<std::size_t>(C) * sizeof(int)));
        labels = static_cast<int*>(vemo_allocate(static_cast<std::size_t>(N) * sizeof(int)));
        weight = static_cast<double*>(vemo_allocate(static_cast<std::size_t>(N) * sizeof(double)));
        P = static_cast<double*>(vemo_allocate(static_cast<std::size_t>(N) * C * sizeof(double)));
        return class_of != nullptr && number != nullptr && labels != nullptr && weight != nullptr &&
               P != nullptr;
    }
    void release()
    {
        std::free(class_of);
        std::free(number);
        std::free(labels);
        std::free(weight);
        std::free(P);
        class_of = number = labels = nullptr;
        weight = P = nullptr;
    }
};

void view_fold(const Ccentre_folds& t, int f, Cfold_view& v)
{
    const int C = t.nclass;
    const long long N = t.ndata;
    for (int c = 0; c < C; c++)
        v.number[c] = 0;
    long long n = 0;
    for (long long j = 0; j < N; j++)
        if (t.fold[j] != f) {
            v.number[t.labels[j] - 1] = 1;
            n++;
        }
    v.classes = 0;
    for (int c = 0; c < C; c++)
        if (v.number[c] != 0) {
            v.class_of[v.classes++] = c;
            v.number[c] = v.classes;
        }
    double total = 0.0, own = 0.0;
    if (t.weight != nullptr)
        for (long long j = 0; j < N; j++) {
            total += t.weight[j];
            if (t.fold[j] != f)
                own += t.weight[j];
        }
    const double scale = t.weight != nullptr ? total / own : 0.0;
    for (long long j = 0; j < N; j++) {
        const bool trains = t.fold[j] != f;
        const int k = v.number[t.labels[j] - 1];
        v.labels[j] = k > 0 ? k : 1;
        if (!trains)
            v.weight[j] = 0.0;
        else
            v.weight[j] = t.weight != nullptr ? t.weight[j] * scale : 1.0 / static_cast<double>(n);
    }
}

} // namespace

Ccentre_folds::Ccentre_folds()
    : nclass(0), ndata(0), ncentre(0), nfold(0), fold(nullptr), labels(nullptr), weight(nullptr),
      nlambda(0), lambdas(nullptr), tolerance(1e-6), max_iter(100), cg_iter(0), start(nullptr),
      kernel(nullptr), store(false), team(nullptr), interrupt_check(nullptr),
      interrupt_context(nullptr), alpha(nullptr), heldout(nullptr), result(nullptr),
      status(Clibvemo::optimal), jitter(0.0)
{
}

bool Ccentre_folds::train()
{
    const int C = nclass;
    const int m = ncentre;
    const long long N = ndata;
    const long long Cm = static_cast<long long>(C) * m;
    status = Clibvemo::optimal;
    kernel->C = C;
    if (!kernel->set_up(store, team != nullptr ? team->size : 1, team)) {
        status = Clibvemo::out_of_memory;
        return false;
    }
    // The centres' factor, made once: every fold and lambda takes it.
    Ccentres factor;
    factor.C = C;
    factor.m = m;
    factor.N = N;
    factor.labels = labels;
    factor.weight = weight;
    factor.kernel = kernel;
    const Ccentres::Setup s = factor.set_up();
    if (s != Ccentres::ready) {
        status = s == Ccentres::no_memory ? Clibvemo::out_of_memory : Clibvemo::not_psd;
        return false;
    }
    jitter = factor.delta;
    // Only its factors are kept: its C x N scratch goes.
    std::free(factor.V);
    factor.V = nullptr;
    Cfold_view v{};
    Clibvemo t(C, m);
    bool ok = v.allocate(C, N) && t.alpha != nullptr;
    if (!ok)
        status = Clibvemo::out_of_memory;
    Ccentres p;
    for (int f = 0; f < nfold && ok; f++) {
        view_fold(*this, f, v);
        const int Cf = v.classes;
        for (int l = 0; l < nlambda && ok; l++) {
            p.C = Cf;
            p.m = m;
            p.N = N;
            p.labels = v.labels;
            p.weight = v.weight;
            p.lambda = lambdas[l];
            p.kernel = kernel;
            p.team = team;
            p.fold = fold;
            p.held_out = f;
            kernel->C = Cf;
            ok = p.set_up(&factor) == Ccentres::ready;
            if (!ok) {
                status = Clibvemo::out_of_memory;
                break;
            }
            t.nclass = Cf;
            t.team = team;
            t.tolerance = tolerance;
            t.max_iter = max_iter;
            t.cg_iter = cg_iter;
            t.interrupt_check = interrupt_check;
            t.interrupt_context = interrupt_context;
            t.record = nullptr;
            // The start: the solution of the lambda before, else the
            // caller's rows of the fold's classes.
            const double* from = l > 0 ? alpha + (static_cast<long long>(l - 1) * nfold + f) * Cm
                                       : (start != nullptr ? start + f * Cm : nullptr);
            t.warm_start = from != nullptr;
            if (from != nullptr)
                for (int i = 0; i < m; i++)
                    for (int k = 0; k < Cf; k++)
                        t.alpha[k + static_cast<long long>(i) * Cf] =
                            from[v.class_of[k] + static_cast<long long>(i) * C];
            const long long before = kernel->products;
            const bool trained = minimise_set_up_centres(t, p, v.P);
            Cfold_result& r = result[f + static_cast<long long>(l) * nfold];
            r.status = t.status;
            r.objective = t.objective;
            r.gap = t.gap;
            r.iterations = t.iterations;
            r.products = kernel->products - before;
            if (!trained) {
                status = t.status;
                ok = false;
                break;
            }
            double* a = alpha + (static_cast<long long>(l) * nfold + f) * Cm;
            for (long long i = 0; i < Cm; i++)
                a[i] = 0.0;
            for (int i = 0; i < m; i++)
                for (int k = 0; k < Cf; k++)
                    a[v.class_of[k] + static_cast<long long>(i) * C] = t.alpha[k + static_cast<long long>(i) * Cf];
            double* h = heldout + static_cast<long long>(l) * C * N;
            for (long long j = 0; j < N; j++) {
                if (fold[j] != f)
                    continue;
                for (int c = 0; c < C; c++)
                    h[c + j * C] = 0.0;
                for (int k = 0; k < Cf; k++)
                    h[v.class_of[k] + j * C] = v.P[k + j * Cf];
            }
        }
    }
    p.release();
    v.release();
    kernel->C = C;
    return ok;
}
