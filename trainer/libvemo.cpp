// The trainer's object: construction, its record, allocation and the
// small helpers of its interface, and prediction. docs/algorithm.md
// derives what the methods compute; the comments name its sections (1:
// the objective, 2: the schedule, 3: the converging method, 4: the duality
// gap, 5: numbers). The files by concern:
//   objective.h/.cpp    the objective, its Newton operator and its gap;
//   training.h/.cpp       what both methods share: buffers, record, checks
//                       of K and the problem's set-up;
//   schedule.cpp        the schedule (train, CG);
//   newton.h/.cpp       the converging method against a problem interface;
//   converging.cpp      the full kernel model as that problem (minimise).
#include "libvemo.h"

#include "allocate.h"
#include "objective.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

Clibvemo::Clibvemo(int nclass, int ndata)
    : nclass(nclass), ndata(ndata), grad_iter(50), cg_iter(ndata),
      newton_iter(1), cg_tol(0.001), weight(nullptr), lambda(0.00001),
      alpha(nullptr), team(nullptr), interrupt_check(nullptr), interrupt_context(nullptr),
      record(nullptr), method(schedule), tolerance(1e-6), max_iter(100), warm_start(false),
      want_gap(false), symmetric_K(false), objective(NAN), gap(NAN), iterations(0), products(0),
      status(short_steps), bad_row(-1), cg_passes(0), cg_capped(false)
{
    weight = malloc_double(ndata);
    alpha = static_cast<double*>(vemo_allocate(
        static_cast<std::size_t>(static_cast<std::int64_t>(ndata)) * sizeof(double) *
        static_cast<std::size_t>(static_cast<std::int64_t>(nclass))));
    if (weight != nullptr)
        for (int j = 0; j < ndata; j++)
            weight[j] = 1.0 / static_cast<double>(ndata);
}

Clibvemo::~Clibvemo()
{
    std::free(weight);
    std::free(alpha);
}

Ctrain_record::Ctrain_record()
    : gradient_objective(0.0), steps(0), capacity(0), objective(nullptr),
      cg_passes(nullptr), cg_capped(nullptr), halvings(nullptr), gradients(0), rescorings(0),
      landmarks(0), preconditioner_bytes(0), factorisations(0), preconditioner_dropped(false),
      continuation(0)
{
}

Ctrain_record::~Ctrain_record()
{
    release();
}

void Ctrain_record::release()
{
    std::free(objective);
    std::free(cg_passes);
    std::free(cg_capped);
    std::free(halvings);
    objective = nullptr;
    cg_passes = nullptr;
    cg_capped = nullptr;
    halvings = nullptr;
    steps = 0;
    capacity = 0;
    gradients = 0;
    rescorings = 0;
    landmarks = 0;
    preconditioner_bytes = 0;
    factorisations = 0;
    preconditioner_dropped = false;
    continuation = 0;
}

double* Clibvemo::malloc_double(int n)
{
    if (n < 0)
        return nullptr;
    return static_cast<double*>(vemo_allocate(static_cast<std::size_t>(n) * sizeof(double)));
}

int* Clibvemo::malloc_int(int n)
{
    if (n < 0)
        return nullptr;
    return static_cast<int*>(vemo_allocate(static_cast<std::size_t>(n) * sizeof(int)));
}

void Clibvemo::yconst(int* labels, double* Y, int C, int N)
{
    for (int j = 0; j < N; j++)
        for (int c = 0; c < C; c++)
            Y[c + j * C] = (labels[j] - 1 == c) ? 1.0 : 0.0;
}

void Clibvemo::mlogistic(double* M, int C, int n)
{
    if (C <= 0)
        return;
    double shift = 0.0;
    for (int j = 0; j < n; j++)
        vemo::softmax_column(M + j * C, C, &shift);
}

double Clibvemo::norm(double* M, int C, int n)
{
    double sum = 0.0;
    for (int r = 0; r < C; r++)
        for (int k = 0; k < n; k++)
            sum += M[r + k * C] * M[r + k * C];
    return std::sqrt(sum);
}

double* Clibvemo::test(double* Kt, int M, double* A, int C, int N, Cthreadteam* team)
{
    double* result = malloc_double(C * M);
    double* At = malloc_double(C * N);  // A transposed, for the product
    if (result == nullptr || At == nullptr) {
        std::free(result);
        std::free(At);
        return nullptr;
    }
    vemo::product(team, A, At, Kt, result, C, N, M);
    std::free(At);
    mlogistic(result, C, M);
    return result;
}
