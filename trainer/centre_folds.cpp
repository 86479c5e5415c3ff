/*
 * Trains the models of a cross-validation over a list of lambdas, with the centres factorised once
 * for all of them. Each fold gets its own view of the points, in which its training classes are
 * renumbered without gaps and the points it holds out weigh 0. For each lambda in turn, the
 * problems of all folds are minimised in one joint call, each starting from its own solution at
 * the lambda before. Solutions and held-out probabilities are then spread back over the full set
 * of classes, with zeros for classes a fold never trained on.
 */
#include "centre_folds.h"

#include "allocate.h"
#include "centre_kernel.h"
#include "centres.h"
#include "libvemo.h"
#include "thread_team.h"

#include <cstddef>
#include <cstdlib>
#include <new>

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

    // On failure the arrays already obtained stay in place, and the caller must still call
    // release().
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

// A status without a model.
bool is_failure(Clibvemo::Status s)
{
    return s == Clibvemo::out_of_memory || s == Clibvemo::not_psd || s == Clibvemo::not_finite ||
           s == Clibvemo::interrupted;
}

// Labels must lie in 1..C, as they index number directly. For example, with C = 3 and training
// points of classes 1 and 3 only, class_of becomes {0, 2}, number {1, 0, 2} and classes 2.
void view_fold(const Ccentre_folds& t, int f, Cfold_view& v)
{
    const int C = t.nclass;
    const long long N = t.ndata;
    for (int c = 0; c < C; c++)
        v.number[c] = 0;
    long long n = 0;
    for (long long j = 0; j < N; j++)
        if (t.fold[j] != f) {
            // A mere mark of presence for now; the loop over the classes below replaces it with
            // the class's number.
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
    // Brings the fold's training weights back to the sum of all weights: with a total of 10, of
    // which 8 train, each is multiplied by 1.25. Without given weights, the n training points
    // weigh 1/n each and sum to 1.
    const double scale = t.weight != nullptr ? total / own : 0.0;
    for (long long j = 0; j < N; j++) {
        const bool trains = t.fold[j] != f;
        const int k = v.number[t.labels[j] - 1];
        // A held-out point may belong to a class the fold never trains on; 1 keeps its label
        // within 1..classes.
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
      status(Clibvemo::optimal), jitter(0.0), passes(0)
{
}

// When a later lambda fails, false is returned but the alpha and heldout of the lambdas before it
// remain written.
bool Ccentre_folds::train()
{
    const int C = nclass;
    const int m = ncentre;
    const long long N = ndata;
    const long long Cm = static_cast<long long>(C) * m;
    const int F = nfold;
    status = Clibvemo::optimal;
    passes = 0;
    kernel->C = C;
    kernel->requests = F;
    if (!kernel->set_up(store, team != nullptr ? team->size : 1, team)) {
        status = Clibvemo::out_of_memory;
        return false;
    }
    // The centres' factor, made once: every fold and lambda shares it.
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
    // The factor is used until the end of the function, so it must not keep a pointer to freed
    // memory.
    factor.V = nullptr;

    // The trailing () zeroes the views: if a fold's allocation fails, the folds after it hold null
    // pointers, which release() can pass to free.
    Cfold_view* view = new (std::nothrow) Cfold_view[F]();
    Ccentres* problem = new (std::nothrow) Ccentres[F];
    // Zeroed, so that the clean-up can delete every entry, created or not.
    Clibvemo** t = static_cast<Clibvemo**>(std::calloc(static_cast<std::size_t>(F), sizeof(Clibvemo*)));
    Ccentres** pp = static_cast<Ccentres**>(std::malloc(static_cast<std::size_t>(F) * sizeof(Ccentres*)));
    double** Pp = static_cast<double**>(std::malloc(static_cast<std::size_t>(F) * sizeof(double*)));
    bool ok = view != nullptr && problem != nullptr && t != nullptr && pp != nullptr && Pp != nullptr;
    for (int f = 0; f < F && ok; f++) {
        ok = view[f].allocate(C, N);
        if (ok) {
            view_fold(*this, f, view[f]);
            // Created once per fold, outside the loop over lambdas, so that its alpha carries over
            // from one lambda to the next.
            t[f] = new (std::nothrow) Clibvemo(view[f].classes, m);
            ok = t[f] != nullptr && t[f]->alpha != nullptr;
        }
    }
    if (!ok)
        status = Clibvemo::out_of_memory;
    for (int l = 0; l < nlambda && ok; l++) {
        for (int f = 0; f < F && ok; f++) {
            const Cfold_view& v = view[f];
            const int Cf = v.classes;
            Ccentres& p = problem[f];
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
            if (p.set_up(&factor) != Ccentres::ready) {
                status = Clibvemo::out_of_memory;
                ok = false;
                break;
            }
            Clibvemo& tr = *t[f];
            tr.team = team;
            tr.tolerance = tolerance;
            tr.max_iter = max_iter;
            tr.cg_iter = cg_iter;
            tr.record = nullptr;
            // The start: the fold's solution of the lambda before (in
            // tr.alpha), else the caller's rows of the fold's classes.
            tr.warm_start = l > 0 || start != nullptr;
            // start holds one C x m matrix per fold. With C = 3, m = 10 and class_of {0, 2}, fold
            // 1's second class at centre 4 is read from 30 + 2 + 12 = 44 and goes to 1 + 4 * 2 =
            // 9.
            if (l == 0 && start != nullptr)
                for (int i = 0; i < m; i++)
                    for (int k = 0; k < Cf; k++)
                        tr.alpha[k + static_cast<long long>(i) * Cf] =
                            start[f * Cm + v.class_of[k] + static_cast<long long>(i) * C];
            pp[f] = &p;
            // The same buffer serves every lambda, so the held-out columns have to be copied out
            // before the next joint call.
            Pp[f] = v.P;
        }
        if (!ok)
            break;
        long long made = 0;
        const bool trained =
            minimise_centres_together(t, pp, Pp, F, team, interrupt_check, interrupt_context, &made);
        passes += made;
        // Recorded before the check for failure, so the caller can see how each fold ended at the
        // lambda that failed.
        for (int f = 0; f < F; f++) {
            const Clibvemo& tr = *t[f];
            Cfold_result& r = result[f + static_cast<long long>(l) * F];
            r.status = tr.status;
            r.objective = tr.objective;
            r.gap = tr.gap;
            r.iterations = tr.iterations;
            r.products = tr.products;
        }
        if (!trained) {
            status = Clibvemo::optimal;
            // The first failure in fold order becomes the overall status.
            for (int f = 0; f < F && status == Clibvemo::optimal; f++)
                if (is_failure(t[f]->status))
                    status = t[f]->status;
            // The joint call failed though no fold reports a failure: the status must still not
            // read as optimal.
            if (status == Clibvemo::optimal)
                status = Clibvemo::not_finite;
            ok = false;
            break;
        }
        for (int f = 0; f < F; f++) {
            const Cfold_view& v = view[f];
            const int Cf = v.classes;
            const Clibvemo& tr = *t[f];
            // The folds of one lambda lie side by side: with F = 5, fold 1 of lambda 2 is matrix
            // 11.
            double* a = alpha + (static_cast<long long>(l) * F + f) * Cm;
            for (long long i = 0; i < Cm; i++)
                a[i] = 0.0;
            for (int i = 0; i < m; i++)
                for (int k = 0; k < Cf; k++)
                    a[v.class_of[k] + static_cast<long long>(i) * C] = tr.alpha[k + static_cast<long long>(i) * Cf];
            // One C x N matrix per lambda, shared by the folds: each writes just the columns of
            // the points it holds out. A point whose fold number is outside 0..F-1 trains in every
            // fold, and its column is not written.
            double* h = heldout + static_cast<long long>(l) * C * N;
            for (long long j = 0; j < N; j++) {
                if (fold[j] != f)
                    continue;
                // Classes missing from the fold's training points keep probability 0.
                for (int c = 0; c < C; c++)
                    h[c + j * C] = 0.0;
                for (int k = 0; k < Cf; k++)
                    h[v.class_of[k] + j * C] = v.P[k + j * Cf];
            }
        }
    }
    // Reached after success and after a failure inside the loops alike, hence the tests for arrays
    // that were never allocated.
    for (int f = 0; f < F && t != nullptr; f++)
        delete t[f];
    for (int f = 0; f < F && view != nullptr; f++)
        view[f].release();
    delete[] problem;  // before the factor they share
    delete[] view;
    std::free(t);
    std::free(pp);
    std::free(Pp);
    kernel->requests = 1;
    return ok;
}
