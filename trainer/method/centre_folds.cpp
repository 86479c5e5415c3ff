/*
 * Trains one model on centres for each fold of a cross-validation and each lambda of a path, and
 * gathers coefficients and held-out probabilities. train sets up the shared kernel and one
 * factorisation of the centres' matrix, then takes the folds in groups of at most max_live. For
 * each fold of a group view_fold renumbers the classes its training points have, and train_lambda
 * runs the group at one lambda after another, so that a trainer still holds its last solution when
 * the next lambda starts. Results go back from the fold's own class numbers to the caller's before
 * they are stored. The kernel has to be set up before the factor, and the factor has to outlive
 * the problems that borrow it.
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

// One fold's view of the points: its classes, numbered in order, its
// labels in those numbers (held-out points keep a class of theirs, any:
// their weight is 0) and its weights.
struct Cfold_view {
    // At most C. It is also the row count of the fold's packed matrices, so entry (c, j) of P is
    // at c + j * classes and not at c + j * C.
    int classes;      // classes its training points have
    int* class_of;    // C: the class (0-based) of each of its numbers
    // The inverse of class_of: for a class c that is present, class_of[number[c] - 1] is c.
    int* number;      // C: the number (1-based) of each class, 0 if absent
    int* labels;      // N
    double* weight;   // N
    double* P;        // classes x N probabilities of its last model

    // Sizes everything for C classes, the most a fold can have, so that one view serves fold after
    // fold. After a failure some pointers may be set and others null; release copes with both,
    // provided the view started zeroed.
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
        // Nulled so that a second release does nothing.
        class_of = number = labels = nullptr;
        weight = P = nullptr;
    }
};

namespace {

// A status without a model.
bool is_failure(Clibvemo::Status s)
{
    return s == Clibvemo::out_of_memory || s == Clibvemo::not_psd || s == Clibvemo::not_finite ||
           s == Clibvemo::interrupted;
}

// Fills v for fold f in passes over the points. With C = 3 and training labels 1 and 3 only,
// number becomes (1, 0, 2), class_of (0, 2) and classes 2; a held-out point of class 2 then has no
// number and is given label 1.
void view_fold(const Ccentre_folds& t, int f, Cfold_view& v)
{
    const int C = t.nclass;
    const long long N = t.ndata;
    for (int c = 0; c < C; c++)
        v.number[c] = 0;
    long long n = 0;
    for (long long j = 0; j < N; j++)
        if (t.fold[j] != f) {
            // A mark for now; the pass over the classes below replaces it with the class's number.
            v.number[t.labels[j] - 1] = 1;
            n++;
        }
    v.classes = 0;
    for (int c = 0; c < C; c++)
        if (v.number[c] != 0) {
            // classes is raised here first, so the number stored next is 1-based while class_of is
            // indexed from 0.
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
    // Brings the training weights up to the sum of all N weights: if they sum to 8 out of 10, each
    // is multiplied by 1.25. The 0 for null weights is not used.
    const double scale = t.weight != nullptr ? total / own : 0.0;
    for (long long j = 0; j < N; j++) {
        const bool trains = t.fold[j] != f;
        const int k = v.number[t.labels[j] - 1];
        // The label must be valid even at weight 0, because the loss reads the score of the
        // point's own class before the weight is looked at.
        v.labels[j] = k > 0 ? k : 1;
        if (!trains)
            v.weight[j] = 0.0;
        else
            v.weight[j] = t.weight != nullptr ? t.weight[j] * scale : 1.0 / static_cast<double>(n);
    }
}

} // namespace

// By default there are no weights, no start, no stored K_mn, no team and no interrupt. The sizes,
// folds, labels, lambdas, kernel and result buffers have to be set before train.
Ccentre_folds::Ccentre_folds()
    : nclass(0), ndata(0), ncentre(0), nfold(0), fold(nullptr), labels(nullptr), weight(nullptr),
      nlambda(0), lambdas(nullptr), tolerance(1e-6), max_iter(100), cg_iter(0), start(nullptr),
      kernel(nullptr), store(false), team(nullptr), interrupt_check(nullptr),
      interrupt_context(nullptr), alpha(nullptr), heldout(nullptr), result(nullptr),
      status(Clibvemo::optimal), jitter(0.0), passes(0)
{
}

// Sets up the group's problems, trains them in lockstep, records the statistics and then spreads
// the solutions into the caller's arrays. It relies on being called with l = 0, 1, 2 and so on for
// the same trainers, since l > 0 starts from what tr.alpha holds.
bool Ccentre_folds::train_lambda(int first, int count, int l, Cfold_view* view, Ccentres* problem,
                                 Clibvemo** t, Ccentres** pp, double** Pp, const Ccentres& factor)
{
    const int C = nclass;
    const int m = ncentre;
    const long long N = ndata;
    const long long Cm = static_cast<long long>(C) * m;
    const int F = nfold;
    for (int k = 0; k < count; k++) {
        const int f = first + k;
        const Cfold_view& v = view[k];
        const int Cf = v.classes;
        Ccentres& p = problem[k];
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
        // Run again at every lambda because the regulariser's counts are scaled by it. L, S and
        // delta are borrowed from factor, so K_mm is not factored again.
        if (p.set_up(&factor) != Ccentres::ready) {
            status = Clibvemo::out_of_memory;
            return false;
        }
        Clibvemo& tr = *t[k];
        tr.team = team;
        tr.tolerance = tolerance;
        tr.max_iter = max_iter;
        tr.cg_iter = cg_iter;
        tr.record = nullptr;
        // The start: the fold's solution of the lambda before (in
        // tr.alpha), else the caller's rows of the fold's classes.
        tr.warm_start = l > 0 || start != nullptr;
        if (l == 0 && start != nullptr)
            for (int i = 0; i < m; i++)
                for (int c = 0; c < Cf; c++)
                    tr.alpha[c + static_cast<long long>(i) * Cf] =
                        start[f * Cm + v.class_of[c] + static_cast<long long>(i) * C];
        pp[k] = &p;
        Pp[k] = v.P;
    }
    long long made = 0;
    int stages[max_live] = {};
    const bool trained = minimise_centres_together(t, pp, Pp, count, team, interrupt_check, interrupt_context,
                                                   &made, stages);
    passes += made;
    // Copied before the failure test, so the entries of a group that failed are written too.
    for (int k = 0; k < count; k++) {
        const Clibvemo& tr = *t[k];
        Cfold_result& r = result[first + k + static_cast<long long>(l) * F];
        r.status = tr.status;
        r.objective = tr.objective;
        r.gap = tr.gap;
        r.iterations = tr.iterations;
        r.products = tr.products;
        r.gradients = 0;  // the lockstep's counts are not kept per fold
        r.passes = 0;
        r.rescorings = 0;
        r.continuation = stages[k];
    }
    if (!trained) {
        status = Clibvemo::optimal;
        // Reports the first failing fold in slot order. If no fold has a failing status,
        // not_finite stands for the group.
        for (int k = 0; k < count && status == Clibvemo::optimal; k++)
            if (is_failure(t[k]->status))
                status = t[k]->status;
        if (status == Clibvemo::optimal)
            status = Clibvemo::not_finite;
        return false;
    }
    for (int k = 0; k < count; k++) {
        const int f = first + k;
        const Cfold_view& v = view[k];
        const int Cf = v.classes;
        const Clibvemo& tr = *t[k];
        double* a = alpha + (static_cast<long long>(l) * F + f) * Cm;
        // Clears the whole slice first, which leaves zero rows for the classes the fold lacks.
        for (long long i = 0; i < Cm; i++)
            a[i] = 0.0;
        for (int i = 0; i < m; i++)
            for (int c = 0; c < Cf; c++)
                a[v.class_of[c] + static_cast<long long>(i) * C] = tr.alpha[c + static_cast<long long>(i) * Cf];
        double* h = heldout + static_cast<long long>(l) * C * N;
        // Each point is in one fold, so over all groups each column of this lambda's slice is
        // written once, by the model that did not train on it.
        for (long long j = 0; j < N; j++) {
            if (fold[j] != f)
                continue;
            for (int c = 0; c < C; c++)
                h[c + j * C] = 0.0;
            for (int c = 0; c < Cf; c++)
                h[v.class_of[c] + j * C] = v.P[c + j * Cf];
        }
    }
    return true;
}

bool Ccentre_folds::train()
{
    const int C = nclass;
    const int m = ncentre;
    const long long N = ndata;
    const int F = nfold;
    status = Clibvemo::optimal;
    passes = 0;
    kernel->C = C;
    // Has to be set before set_up, which sizes the partial sums for this many products in one
    // pass.
    kernel->requests = F < max_live ? F : max_live;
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
        // Indexed by the value of Setup, so its order must follow that enum.
        const Clibvemo::Status of_setup[] = {Clibvemo::optimal, Clibvemo::out_of_memory, Clibvemo::not_psd,
                                             Clibvemo::not_finite, Clibvemo::interrupted};
        status = of_setup[s];
        return false;
    }
    jitter = factor.delta;
    // Only its factors are kept: its C x N scratch goes.
    std::free(factor.V);
    // Nulled because the factor's destructor frees V as well.
    factor.V = nullptr;

    // At most max_live folds at a time, each group along the whole path.
    const int slots = F < max_live ? F : max_live;
    // The parentheses zero the pointers, so release is valid on views whose allocate was not
    // reached.
    Cfold_view* view = new (std::nothrow) Cfold_view[slots]();
    Ccentres* problem = new (std::nothrow) Ccentres[slots];
    Clibvemo** t = static_cast<Clibvemo**>(std::calloc(static_cast<std::size_t>(slots), sizeof(Clibvemo*)));
    Ccentres** pp = static_cast<Ccentres**>(std::malloc(static_cast<std::size_t>(slots) * sizeof(Ccentres*)));
    double** Pp = static_cast<double**>(std::malloc(static_cast<std::size_t>(slots) * sizeof(double*)));
    bool ok = view != nullptr && problem != nullptr && t != nullptr && pp != nullptr && Pp != nullptr;
    for (int k = 0; k < slots && ok; k++)
        ok = view[k].allocate(C, N);
    if (!ok)
        status = Clibvemo::out_of_memory;
    for (int first = 0; first < F && ok; first += slots) {
        // With 70 folds and 32 slots the groups hold 32, 32 and 6 folds.
        const int count = F - first < slots ? F - first : slots;
        for (int k = 0; k < count && ok; k++) {
            view_fold(*this, first + k, view[k]);
            // A trainer is sized by its fold's class count, so each group needs new ones. The
            // first delete acts on the null pointers from calloc.
            delete t[k];
            t[k] = new (std::nothrow) Clibvemo(view[k].classes, m);
            ok = t[k] != nullptr && t[k]->alpha != nullptr;
        }
        if (!ok) {
            status = Clibvemo::out_of_memory;
            break;
        }
        for (int l = 0; l < nlambda && ok; l++)
            ok = train_lambda(first, count, l, view, problem, t, pp, Pp, factor);
    }
    // Reached after success and failure alike. The tests for null cover the arrays whose own
    // allocation failed.
    for (int k = 0; k < slots && t != nullptr; k++)
        delete t[k];
    for (int k = 0; k < slots && view != nullptr; k++)
        view[k].release();
    delete[] problem;  // before the factor they share
    delete[] view;
    std::free(t);
    std::free(pp);
    std::free(Pp);
    kernel->requests = 1;
    return ok;
}
