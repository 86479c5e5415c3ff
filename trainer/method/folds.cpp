// The folds of a cross-validation in lockstep (folds.h): one problem of
// kernel_problem.h per fold, each advanced by the converging method's
// state machine (newton_advance) to the next product it waits for, the
// pending products of all folds made together as one stacked product.
#include "folds.h"

#include "allocate.h"
#include "kernel_problem.h"
#include "newton.h"
#include "training.h"
#include "team_product.h"
#include "thread_team.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace vemo {

namespace {

// One fold's problem, trainer and method state.
struct Cfold {
    int fold = -1;           // f
    int column = 0;          // g: the column of weights it trains with
    int index = -1;          // f + F*g, its slice and result
    // The problem of its training points: their indices in K (ascending),
    // their labels as the fold's class numbers, the fold's classes as
    // classes of the whole problem (0-based), and per class of the whole
    // problem its number in the fold (0: the fold lacks it).
    int n = 0;
    int classes = 0;
    int* points = nullptr;
    int* labels = nullptr;
    int* class_of = nullptr;
    int* number = nullptr;
    double* scores = nullptr;    // classes: scratch of the held-out scores
    Clibvemo* trainer = nullptr;
    Ckernel_problem* problem = nullptr;
    Cnewton_work work;
    Cnewton_state state{};   // its run of the method
    bool finished = false;   // its result is written (finish_fold)
    bool gave_model = false; // and with a model
    Cgram_source source{};
};

bool allocate_fold(Cfold& d, int C, int N)
{
    d.points = Clibvemo::malloc_int(N);
    d.labels = Clibvemo::malloc_int(N);
    d.class_of = Clibvemo::malloc_int(C);
    d.number = Clibvemo::malloc_int(C);
    d.scores = Clibvemo::malloc_double(C);
    return d.points != nullptr && d.labels != nullptr && d.class_of != nullptr &&
           d.number != nullptr && d.scores != nullptr;
}

void release_fold(Cfold& d)
{
    if (d.problem != nullptr)
        d.problem->release();
    delete d.problem;
    delete d.trainer;
    d.work.release();
    void* buffers[] = {d.points, d.labels, d.class_of, d.number, d.scores};
    release(buffers, sizeof(buffers) / sizeof(buffers[0]));
    d = Cfold();
}

// Problem p's fold f = p mod F and column g = p / F; the fold's training
// points, its classes and labels.
void fold_points(const Cfolds& t, int p, Cfold& d)
{
    const int C = t.nclass;
    const int f = p % t.nfold;
    d.index = p;
    d.fold = f;
    d.column = p / t.nfold;
    d.n = 0;
    for (int j = 0; j < t.ndata; j++)
        if (t.fold[j] != f)
            d.points[d.n++] = j;
    for (int c = 0; c < C; c++)
        d.number[c] = 0;
    for (int k = 0; k < d.n; k++)
        d.number[t.labels[d.points[k]] - 1] = 1;
    d.classes = 0;
    for (int c = 0; c < C; c++)
        if (d.number[c] != 0) {
            d.class_of[d.classes++] = c;
            d.number[c] = d.classes;
        }
    for (int k = 0; k < d.n; k++)
        d.labels[k] = d.number[t.labels[d.points[k]] - 1];
}

// The fold's weights (its training points' weights scaled to the sum of
// all, or 1/n each), settings and start into its trainer.
void fold_settings(const Cfolds& t, Cfold& d)
{
    Clibvemo& tr = *d.trainer;
    if (t.weight == nullptr) {
        for (int k = 0; k < d.n; k++)
            tr.weight[k] = 1.0 / static_cast<double>(d.n);
    } else {
        const double* w = t.weight + static_cast<std::ptrdiff_t>(d.column) * t.ndata;
        double total = 0.0, own = 0.0;
        for (int j = 0; j < t.ndata; j++)
            total += w[j];
        for (int k = 0; k < d.n; k++)
            own += w[d.points[k]];
        const double scale = total / own;
        for (int k = 0; k < d.n; k++)
            tr.weight[k] = w[d.points[k]] * scale;
    }
    tr.lambda = t.lambda;
    tr.method = Clibvemo::converging;
    tr.tolerance = t.tolerance;
    tr.max_iter = t.max_iter;
    tr.cg_iter = t.cg_iter;
    tr.warm_start = t.start != nullptr;
    if (!tr.warm_start)
        return;
    const int C = t.nclass;
    const double* slice = t.start + static_cast<std::ptrdiff_t>(d.index) * C * t.ndata;
    for (int k = 0; k < d.n; k++)
        for (int c = 0; c < d.classes; c++)
            tr.alpha[c + static_cast<std::ptrdiff_t>(k) * d.classes] =
                slice[d.class_of[c] + static_cast<std::ptrdiff_t>(d.points[k]) * C];
}

// A fold problem's own product with K, made alone on the calling thread:
// its product() answers as the method expects, though the driver makes
// the pending products as stacked products instead.
struct Calone {
    const double* K;
    int N;
    Cfold* fold;
};

void product_alone(void* context, const double* A, double* D, int C)
{
    Calone& a = *static_cast<Calone*>(context);
    Cthreadteam single(1);
    double* S = Clibvemo::malloc_double(C * a.N);
    double* SK = Clibvemo::malloc_double(C * a.N);
    if (S != nullptr && SK != nullptr) {
        const Cstack_part part{C, a.fold->n, a.fold->points, A, D};
        stacked_product(single, a.K, a.N, &part, 1, S, SK);
    } else {
        for (int i = 0; i < C * a.fold->n; i++)
            D[i] = NAN;  // no model: the method finds the value not finite
    }
    std::free(S);
    std::free(SK);
}

// Sets up problem p = f + F*g in d: its problem, trainer, working storage
// and start. False (status out_of_memory) when memory ran out; the fold
// then holds what it could allocate, for release_fold.
bool begin_fold(const Cfolds& t, int p, Cfold& d, Calone* alone, double g,
                Clibvemo::Status* status)
{
    *status = Clibvemo::out_of_memory;
    if (!allocate_fold(d, t.nclass, t.ndata))
        return false;
    fold_points(t, p, d);
    d.trainer = new (std::nothrow) Clibvemo(d.classes, d.n);
    if (d.trainer == nullptr || d.trainer->weight == nullptr || d.trainer->alpha == nullptr)
        return false;
    fold_settings(t, d);
    Clibvemo& tr = *d.trainer;
    d.problem = new (std::nothrow) Ckernel_problem(tr, nullptr, d.labels);
    if (d.problem == nullptr || !d.problem->allocate())
        return false;
    alone->fold = &d;
    d.source = Cgram_source{product_alone, alone, g, alone->K, alone->N, d.points};
    d.problem->gram.source = &d.source;
    tr.status = Clibvemo::optimal;
    tr.products = 0;
    if (!set_up(tr, d.problem->gram, d.labels, d.problem->Y, d.problem->q, d.problem->r,
                &d.problem->g)) {
        *status = tr.status;
        return false;
    }
    // The preconditioner, as minimise builds it, from the fold's part of K.
    if (!d.problem->build_preconditioner() ||
        !d.work.allocate(d.problem->n, d.problem->m, d.problem->ny.m > 0))
        return false;
    newton_state_start(d.state, Clibvemo::optimal);
    return true;
}

// The method's settings of every fold: no interrupt check (the driver
// polls) and no record.
Cnewton_settings fold_method(const Cfolds& t)
{
    return Cnewton_settings{t.tolerance, t.max_iter, t.cg_iter, Clibvemo::max_backtracks,
                            nullptr, nullptr, nullptr};
}

// True when the fold's run has ended.
bool ended(const Cfold& d)
{
    return d.state.phase == Phase::ended;
}

// True when the fold waits for a product.
bool waits(const Cfold& d)
{
    return d.fold >= 0 && d.state.waiting;
}

// Runs the fold's method from the product it waited for (made now) to the
// next product it waits for, or to its end.
void advance(Cfold& d, const Cnewton_settings& set)
{
    newton_advance(*d.problem, set, d.state, d.work);
}

// The problem's model into slice d.index of the coefficients, and the
// probabilities of its fold's held-out points (in page d.column of the
// held-out probabilities): the softmax of A * K(tr, j), summed over the
// training points in order, over the fold's classes (0 for the
// classes it lacks).
void fold_results(const Cfolds& t, const double* K, const Cfold& d)
{
    const int C = t.nclass;
    const int N = t.ndata;
    const double* A = d.trainer->alpha;
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(C) * N;
    double* slice = t.alpha + d.index * size;
    for (std::ptrdiff_t i = 0; i < size; i++)
        slice[i] = 0.0;
    for (int k = 0; k < d.n; k++)
        for (int c = 0; c < d.classes; c++)
            slice[d.class_of[c] + static_cast<std::ptrdiff_t>(d.points[k]) * C] =
                A[c + static_cast<std::ptrdiff_t>(k) * d.classes];
    for (int j = 0; j < N; j++) {
        if (t.fold[j] != d.fold)
            continue;
        const double* column = K + static_cast<std::ptrdiff_t>(j) * N;
        for (int c = 0; c < d.classes; c++)
            d.scores[c] = 0.0;
        for (int k = 0; k < d.n; k++) {
            const double x = column[d.points[k]];
            const double* a = A + static_cast<std::ptrdiff_t>(k) * d.classes;
            for (int c = 0; c < d.classes; c++)
                d.scores[c] += a[c] * x;
        }
        Clibvemo::mlogistic(d.scores, d.classes, 1);
        double* out = t.heldout + (d.column * static_cast<std::ptrdiff_t>(N) + j) * C;
        for (int c = 0; c < C; c++)
            out[c] = 0.0;
        for (int c = 0; c < d.classes; c++)
            out[d.class_of[c]] = d.scores[c];
    }
}

// A fold's end: its result, and with a model its coefficients and
// held-out probabilities (d.gave_model).
void finish_fold(const Cfolds& t, const double* K, Cfold& d)
{
    Clibvemo& tr = *d.trainer;
    const Cnewton_state& st = d.state;
    take_results(tr, st);
    d.gave_model = st.ok && finish_training(tr, st.J);
    t.result[d.index] = Cfold_result{tr.status,   tr.objective, tr.gap,        tr.iterations,
                                    tr.products, st.gradients, st.passes,     st.rescorings,
                                    st.stages};
    if (d.gave_model)
        fold_results(t, K, d);
    d.finished = true;
}

// What the team's parts of one round share: the folds to advance, and
// what a fold that ends there writes its result into.
struct Cround {
    const Cfolds* t;
    const double* K;
    Cfold* folds;
    const int* order;
    Cnewton_settings set;
};

// A fold's part of a round: on to its next image, or to its end and its
// result.
void advance_part(void* data, int part)
{
    Cround& r = *static_cast<Cround*>(data);
    Cfold& d = r.folds[r.order[part]];
    advance(d, r.set);
    if (ended(d))
        finish_fold(*r.t, r.K, d);
}

} // namespace

} // namespace vemo

using namespace vemo;

Cfolds::Cfolds()
    : nclass(0), ndata(0), nfold(0), fold(nullptr), labels(nullptr), weight(nullptr),
      nweight(1), lambda(0.0), tolerance(1e-6), max_iter(100), cg_iter(0), start(nullptr), team(nullptr),
      live(max_live), interrupt_check(nullptr), interrupt_context(nullptr), alpha(nullptr), heldout(nullptr),
      result(nullptr), status(Clibvemo::optimal), bad_row(-1), stacked(0)
{
}

namespace {

// The driver's working storage: the live folds, the stack's parts and
// scratch, the row sums of K.
struct Cdriver {
    int live = 0;                 // fold slots
    Cfold* folds = nullptr;       // live of them
    Calone* alone = nullptr;      // live
    Cstack_part* parts = nullptr; // live
    int* order = nullptr;         // live: the slots of this round's parts, by fold
    double* S = nullptr;
    double* SK = nullptr;
    double* r = nullptr;          // N

    bool allocate(int slots, int C, int N)
    {
        live = slots;
        folds = new (std::nothrow) Cfold[slots];
        alone = static_cast<Calone*>(vemo_allocate(sizeof(Calone) * slots));
        parts = static_cast<Cstack_part*>(vemo_allocate(sizeof(Cstack_part) * slots));
        order = Clibvemo::malloc_int(slots);
        const std::size_t stack = static_cast<std::size_t>(slots) * C * N;
        S = static_cast<double*>(vemo_allocate(stack * sizeof(double)));
        SK = static_cast<double*>(vemo_allocate(stack * sizeof(double)));
        r = Clibvemo::malloc_double(N);
        return folds != nullptr && alone != nullptr && parts != nullptr && order != nullptr &&
               S != nullptr && SK != nullptr && r != nullptr;
    }

    void release()
    {
        if (folds != nullptr)
            for (int i = 0; i < live; i++)
                release_fold(folds[i]);
        delete[] folds;
        void* buffers[] = {alone, parts, order, S, SK, r};
        vemo::release(buffers, sizeof(buffers) / sizeof(buffers[0]));
    }
};

// The slots of the folds that wait for an image, ordered by fold, into
// order; their count.
int waiting_folds(const Cdriver& dr, int* order)
{
    int count = 0;
    for (int i = 0; i < dr.live; i++) {
        if (!waits(dr.folds[i]))
            continue;
        int k = count++;
        for (; k > 0 && dr.folds[order[k - 1]].index > dr.folds[i].index; k--)
            order[k] = order[k - 1];
        order[k] = i;
    }
    return count;
}

} // namespace

bool Cfolds::train(const double* K)
{
    status = Clibvemo::optimal;
    bad_row = -1;
    stacked = 0;
    const int most = live >= 1 && live < max_live ? live : max_live;
    const int problems = nfold * (nweight >= 1 ? nweight : 1);
    const int slots = problems < most ? problems : most;
    Cdriver dr;
    if (!dr.allocate(slots, nclass, ndata)) {
        dr.release();
        status = Clibvemo::out_of_memory;
        return false;
    }
    Cthreadteam single(1);
    Cthreadteam& products = team != nullptr ? *team : single;
    double g = 0.0;
    if (!check_gram(team, K, ndata, dr.r, &g, &status, &bad_row)) {
        dr.release();
        return false;
    }
    const Cnewton_settings set = fold_method(*this);
    int next = 0;        // the first fold not yet begun
    bool failed = false;
    for (int i = 0; i < slots; i++)
        dr.alone[i] = Calone{K, ndata, nullptr};
    for (;;) {
        // Every free slot takes the next fold, and every fold that has
        // ended gives its result and its slot.
        for (int i = 0; i < slots && !failed; i++) {
            Cfold& d = dr.folds[i];
            while (!failed && (d.fold < 0 || ended(d))) {
                if (d.fold >= 0) {
                    if (!d.finished)
                        finish_fold(*this, K, d);
                    if (!d.gave_model) {
                        status = d.trainer->status;
                        failed = true;
                    }
                    release_fold(d);
                }
                if (failed || next == problems)
                    break;
                Clibvemo::Status why = Clibvemo::optimal;
                if (!begin_fold(*this, next++, d, &dr.alone[i], g, &why)) {
                    status = why;
                    failed = true;
                    break;
                }
                advance(d, set);
            }
        }
        if (failed)
            break;
        const int count = waiting_folds(dr, dr.order);
        if (count == 0)
            break;
        if (interrupt_check != nullptr && interrupt_check(interrupt_context)) {
            status = Clibvemo::interrupted;
            failed = true;
            break;
        }
        for (int k = 0; k < count; k++) {
            const Cfold& d = dr.folds[dr.order[k]];
            dr.parts[k] = Cstack_part{d.classes, d.n, d.points, d.problem->wait_A,
                                      d.problem->wait_AK};
            ++d.trainer->products;
        }
        stacked_product(products, K, ndata, dr.parts, count, dr.S, dr.SK);
        stacked++;
        Cround round{this, K, dr.folds, dr.order, set};
        products.run(count, advance_part, &round);
    }
    dr.release();
    return !failed;
}
