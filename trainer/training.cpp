// What both training methods share (training.h).
#include "training.h"

#include "allocate.h"
#include "team_product.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace vemo {

// Frees each of a counted list of buffers (null entries are fine).
void release(void** buffers, int count)
{
    for (int i = 0; i < count; i++)
        std::free(buffers[i]);
}

bool all_allocated(void** buffers, int count)
{
    for (int i = 0; i < count; i++)
        if (buffers[i] == nullptr)
            return false;
    return true;
}

// True, with the trainer's status set to interrupted, when its interrupt
// check asks training to stop.
bool interrupt_requested(Clibvemo& t)
{
    if (t.interrupt_check == nullptr || !t.interrupt_check(t.interrupt_context))
        return false;
    t.status = Clibvemo::interrupted;
    return true;
}

namespace {

// Index of the first non-finite row sum, or -1. K holds NaN or Inf exactly
// when one of its absolute row sums is not finite (or when a row's sum
// overflows, which no usable Gram matrix does).
int first_nonfinite(const double* r, int N)
{
    for (int i = 0; i < N; i++)
        if (!std::isfinite(r[i]))
            return i;
    return -1;
}

} // namespace

bool all_zero(const double* A, int n)
{
    for (int i = 0; i < n; i++)
        if (A[i] != 0.0)
            return false;
    return true;
}

bool all_finite(const double* A, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(A[i]))
            return false;
    return true;
}

namespace {

// Makes room for one more entry in the record, doubling its arrays when
// full. False when memory ran out (the record keeps what it had).
bool record_grow(Ctrain_record* rec)
{
    if (rec->steps < rec->capacity)
        return true;
    if (rec->capacity > 0x3fffffff)
        return false;
    const int capacity = rec->capacity > 0 ? 2 * rec->capacity : 4;
    const std::size_t n = static_cast<std::size_t>(capacity);
    // Each array is replaced only once all four could be grown.
    double* objective = static_cast<double*>(vemo_allocate(n * sizeof(double)));
    int* passes = static_cast<int*>(vemo_allocate(n * sizeof(int)));
    bool* capped = static_cast<bool*>(vemo_allocate(n * sizeof(bool)));
    int* halvings = static_cast<int*>(vemo_allocate(n * sizeof(int)));
    if (objective == nullptr || passes == nullptr || capped == nullptr || halvings == nullptr) {
        std::free(objective);
        std::free(passes);
        std::free(capped);
        std::free(halvings);
        return false;
    }
    for (int i = 0; i < rec->steps; i++) {
        objective[i] = rec->objective[i];
        passes[i] = rec->cg_passes[i];
        capped[i] = rec->cg_capped[i];
        halvings[i] = rec->halvings[i];
    }
    std::free(rec->objective);
    std::free(rec->cg_passes);
    std::free(rec->cg_capped);
    std::free(rec->halvings);
    rec->objective = objective;
    rec->cg_passes = passes;
    rec->cg_capped = capped;
    rec->halvings = halvings;
    rec->capacity = capacity;
    return true;
}
} // namespace

void record_start(Ctrain_record* rec, double L)
{
    if (rec == nullptr)
        return;
    rec->release();
    rec->gradient_objective = L;
}

bool record_append(Ctrain_record* rec, double L, int passes, bool capped, int halvings)
{
    if (rec == nullptr)
        return true;
    if (!record_grow(rec))
        return false;
    const int k = rec->steps++;
    rec->objective[k] = L;
    rec->cg_passes[k] = passes;
    rec->cg_capped[k] = capped;
    rec->halvings[k] = halvings;
    return true;
}

// Clears the results of the last training.
void begin_training(Clibvemo& t, Clibvemo::Status status)
{
    t.status = status;
    t.bad_row = -1;
    t.objective = NAN;
    t.gap = NAN;
    t.iterations = 0;
    t.products = 0;
    t.cg_passes = 0;
    t.cg_capped = false;
}

// One-hot labels Y, the regulariser's diagonal q, and the largest absolute
// row sum g of K (its infinity norm, the step bound of algorithm.md,
// section 2.1), from the row sums r (N scratch). False, with the status
// set, when K holds NaN or Inf (bad_row names a row), is zero, is too
// small to train on, or the scratch could not be allocated.
bool set_up(Clibvemo& t, const Cgram& gram, const int* labels, double* Y, double* q,
            double* r, double* g)
{
    const int C = t.nclass;
    const int N = t.ndata;
    t.yconst(const_cast<int*>(labels), Y, C, N);
    if (!regulariser_diagonal(Y, labels, t.lambda, C, N, q)) {
        t.status = Clibvemo::out_of_memory;
        return false;
    }
    if (gram.source != nullptr) {
        *g = gram.source->bound;
        return true;
    }
    return check_gram(gram.team, gram.K, N, r, g, &t.status, &t.bad_row);
}

bool check_gram(Cthreadteam* team, const double* K, int N, double* r, double* bound,
                Clibvemo::Status* status, int* bad_row)
{
    row_magnitudes(team, K, r, N);
    *bad_row = first_nonfinite(r, N);
    if (*bad_row >= 0) {
        *status = Clibvemo::gram_not_finite;
        return false;
    }
    double largest = -1.0;
    for (int i = 0; i < N; i++)
        if (r[i] > largest)
            largest = r[i];
    // A zero K gives the bound 0 and an infinite step; a subnormal one
    // steps so far that every coefficient overflows.
    if (!(largest > 0.0)) {
        *status = Clibvemo::gram_zero;
        return false;
    }
    if (largest < DBL_MIN) {
        *status = Clibvemo::gram_tiny;
        return false;
    }
    *bound = largest;
    return true;
}

// The end of a training that gave a model with objective L at alpha:
// records L; false (status not_finite) when the objective or a
// coefficient is not finite.
bool finish_training(Clibvemo& t, double L)
{
    t.objective = L;
    if (!std::isfinite(L) || !all_finite(t.alpha, t.nclass * t.ndata)) {
        t.status = Clibvemo::not_finite;
        return false;
    }
    return true;
}

} // namespace vemo
