/*
 * Evaluates an rbf or linear kernel between m centres and N points and multiplies coefficient
 * matrices by it, from a stored matrix or from blocks made on the fly. set_up fixes the cut of the
 * columns, takes the buffers, computes the squared norms and, if asked, fills K_mn. The products
 * then go through products_of, which hands the parts to the team; passes_part sweeps its blocks
 * and collects V K_mn^T in a partial sum of its own. products_of adds these partials in part order
 * once the team is done. The members share the scratch slots, claimed through busy, and the
 * stopped flag, which makes them skip the blocks left.
 */
#include "centre_kernel.h"

#include "allocate.h"
#include "thread_team.h"

#include <cblas.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

double* allocate_doubles(long long n)
{
    // A negative count would turn into a huge size_t; null makes the caller treat it as memory
    // that ran out.
    if (n < 0)
        return nullptr;
    return static_cast<double*>(vemo_allocate(static_cast<std::size_t>(n) * sizeof(double)));
}

// Squared norms of the n rows of the n x d matrix A (leading dimension lda),
// summed coordinate by coordinate.
void row_norms(const double* A, long long n, long long lda, int d, double* out)
{
    for (long long i = 0; i < n; i++)
        out[i] = 0.0;
    // The coordinate is the outer loop because A is stored by columns, so the inner loop runs over
    // adjacent entries.
    for (int k = 0; k < d; k++)
        for (long long i = 0; i < n; i++) {
            const double a = A[i + k * lda];
            out[i] += a * a;
        }
}

// The kernel of the m rows of Z (squared norms zn) against cols rows of P
// (leading dimension ldp, squared norms pn) into out (m x cols): one
// product for the inner products, then the kernel entry by entry.
void kernel_block(Ckernel_kind kind, double width, const double* Z, int m, const double* zn,
                  const double* P, long long ldp, const double* pn, int d, int cols, double* out)
{
    // out first holds the inner products z_i . x_j, and the kernel then overwrites them in place.
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, m, cols, d, 1.0, Z, m, P,
                static_cast<int>(ldp), 0.0, out, m);
    const std::ptrdiff_t rows = m;
    if (kind == Ckernel_kind::linear) {
        // The added 1 acts as a constant feature, which gives the linear model an intercept.
        for (std::ptrdiff_t i = 0; i < rows * cols; i++)
            out[i] += 1.0;
        return;
    }
    // A squared distance below 0 is rounding, and clamped; one that is NaN
    // (norms that overflowed) stays NaN, so that training refuses it.
    const double scale = -1.0 / (2.0 * width * width);
    for (int j = 0; j < cols; j++) {
        double* col = out + j * rows;
        for (int i = 0; i < m; i++) {
            // |z - x|^2 from the norms and the inner product. For z = (1, 0) and x = (0, 1) it is
            // 1 + 1 - 0 = 2, which at width 1 gives exp(-1), about 0.368.
            double s = zn[i] + pn[j] - 2.0 * col[i];
            col[i] = std::exp((s < 0.0 ? 0.0 : s) * scale);
        }
    }
}

// The blocks of part p: first block, one past the last.
void part_blocks(const Ccentre_kernel& k, int p, long long* first, long long* last)
{
    // Rounded up, so a short last block counts: N = 1000 gives 4 blocks, the last of 232 columns.
    // Consecutive parts meet without gap or overlap; 100 blocks in 64 parts give part 0 block 0
    // and part 1 blocks 1 and 2.
    const long long blocks = (k.N + Ccentre_kernel::kBlockColumns - 1) / Ccentre_kernel::kBlockColumns;
    *first = blocks * p / k.parts;
    *last = blocks * (p + 1) / k.parts;
}

// Claims a free scratch block, trying the slots in turn until one is free. The acquire pairs with
// the release store at the end of passes_part, so the earlier user is done with the block before
// it is written again. It ends because slots is at least the team size given to set_up.
int take_slot(Ccentre_kernel& k)
{
    for (;;)
        for (int s = 0; s < k.slots; s++)
            if (!k.busy[s].exchange(true, std::memory_order_acquire))
                return s;
}

// Stores the blocks of part p into K_mn.
void store_part(void* data, int p)
{
    Ccentre_kernel& k = *static_cast<Ccentre_kernel*>(data);
    long long b0 = 0, b1 = 0;
    part_blocks(k, p, &b0, &b1);
    // After an interrupt the blocks left are not written, so K_mn may be read only while the
    // kernel has not been stopped.
    for (long long b = b0; b < b1 && !k.poll(); b++) {
        const long long first = b * Ccentre_kernel::kBlockColumns;
        const long long rest = k.N - first;
        const int cols = rest < Ccentre_kernel::kBlockColumns ? static_cast<int>(rest)
                                                              : Ccentre_kernel::kBlockColumns;
        k.block(first, cols, k.Kmn + first * k.m);
    }
}

// Without a team the parts run in order on the calling thread. The cut is the same in both cases,
// which keeps the results independent of the team.
void run_parts(Cthreadteam* team, int parts, team_task task, void* data)
{
    if (team != nullptr) {
        team->run(parts, task, data);
        return;
    }
    for (int p = 0; p < parts; p++)
        task(data, p);
}

} // namespace

// The scalar form of kernel_block's formula, with the same clamp of a squared distance that
// rounding made negative.
double kernel_value(Ckernel_kind kind, double width, double inner, double a_norm, double b_norm)
{
    if (kind == Ckernel_kind::linear)
        return inner + 1.0;
    const double s = a_norm + b_norm - 2.0 * inner;
    return std::exp((s < 0.0 ? 0.0 : s) * (-1.0 / (2.0 * width * width)));
}

Ccentre_kernel::Ccentre_kernel()
    : kind(Ckernel_kind::rbf), width(1.0), X(nullptr), N(0), d(0), Z(nullptr), m(0), C(0),
      requests(1), Kmn(nullptr), x_norms(nullptr), z_norms(nullptr), parts(1), partials(nullptr), slots(0),
      scratch(nullptr), busy(nullptr), products(0), interrupt_check(nullptr),
      interrupt_context(nullptr), stopped(false), caller(pthread_self())
{
}

// Once set, stopped stays set until the next set_up. The callback runs on the caller's thread
// alone; the other members just see the flag. Relaxed order is enough because no other data is
// published through it.
bool Ccentre_kernel::poll()
{
    if (stopped.load(std::memory_order_relaxed))
        return true;
    if (interrupt_check == nullptr || !pthread_equal(pthread_self(), caller) ||
        !interrupt_check(interrupt_context))
        return false;
    stopped.store(true, std::memory_order_relaxed);
    return true;
}

Ccentre_kernel::~Ccentre_kernel()
{
    release();
}

void Ccentre_kernel::release()
{
    std::free(Kmn);
    std::free(x_norms);
    std::free(z_norms);
    std::free(partials);
    std::free(scratch);
    delete[] busy;
    Kmn = x_norms = z_norms = partials = scratch = nullptr;
    busy = nullptr;
}

bool Ccentre_kernel::set_up(bool store, int team_size, Cthreadteam* team)
{
    // Lets set_up be called again on the same object, with other sizes if need be.
    release();
    products = 0;
    caller = pthread_self();
    stopped.store(false, std::memory_order_relaxed);
    const long long blocks = (N + kBlockColumns - 1) / kBlockColumns;
    // Depends on N alone, not on the team. The order in which partial sums are added, and so their
    // rounding, would otherwise change with the number of threads.
    parts = blocks < kMaxParts ? static_cast<int>(blocks) : kMaxParts;
    // With no points there is still one empty part, so part_blocks does not divide by 0 and a
    // backward product gives zeros.
    if (parts < 1)
        parts = 1;
    slots = team_size > 1 ? team_size : 1;
    x_norms = allocate_doubles(N);
    z_norms = allocate_doubles(m);
    if (requests < 1)
        requests = 1;
    // One C x m sum for each pair of request and part, so that members add without locks. C and
    // requests must therefore be set before this call.
    partials = allocate_doubles(static_cast<long long>(requests) * parts * C * m);
    busy = new (std::nothrow) std::atomic<bool>[slots];
    bool ok = x_norms != nullptr && z_norms != nullptr && partials != nullptr && busy != nullptr;
    if (ok && store)
        ok = (Kmn = allocate_doubles(static_cast<long long>(m) * N)) != nullptr;
    // The slots are needed only when blocks are made on the fly; a stored K_mn is read in place.
    if (ok && !store)
        ok = (scratch = allocate_doubles(static_cast<long long>(slots) * m * kBlockColumns)) != nullptr;
    if (!ok) {
        release();
        return false;
    }
    for (int s = 0; s < slots; s++)
        busy[s].store(false);
    // The norms come before store_part, which reads them through block.
    row_norms(X, N, N, d, x_norms);
    row_norms(Z, m, m, d, z_norms);
    if (store)
        run_parts(team, parts, store_part, this);
    // True also when the interrupt stopped the filling of K_mn; the caller finds that out from
    // poll or interrupted.
    return true;
}

void Ccentre_kernel::block(long long first, int cols, double* out) const
{
    kernel_block(kind, width, Z, m, z_norms, X + first, N, x_norms + first, d, cols, out);
}

void Ccentre_kernel::centre_gram(double* Kmm) const
{
    // The centres take the place of the points here, so the leading dimension is m and all m
    // columns are made in one call.
    kernel_block(kind, width, Z, m, z_norms, Z, m, z_norms, d, m, Kmm);
    const std::ptrdiff_t n = m;
    for (std::ptrdiff_t j = 0; j < n; j++) {
        // The diagonal from the norm itself: exactly 1 for rbf.
        Kmm[j + j * n] = kernel_value(kind, width, z_norms[j], z_norms[j], z_norms[j]);
        // Copied from the lower triangle because entries (i, j) and (j, i) of the product may
        // round differently.
        for (std::ptrdiff_t i = j + 1; i < n; i++)
            Kmm[j + i * n] = Kmm[i + j * n];
    }
}

namespace {

// Several products in one pass: the requests and the kernel.
struct Cpasses {
    Ccentre_kernel* k;
    const Ckernel_request* request;
    int count;
};

// Part p of every request, block by block: each block made once, then
// each request's halves on it (the product with K_mn, the map between
// them, the partials of V K_mn^T).
void passes_part(void* data, int p)
{
    const Cpasses& pass = *static_cast<const Cpasses*>(data);
    Ccentre_kernel& k = *pass.k;
    const int m = k.m;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(k.C) * m;
    long long b0 = 0, b1 = 0;
    part_blocks(k, p, &b0, &b1);
    for (int r = 0; r < pass.count; r++) {
        const Ckernel_request& q = pass.request[r];
        if (q.V == nullptr)
            continue;
        double* partial = k.partials + (static_cast<std::ptrdiff_t>(r) * k.parts + p) * stride;
        // Cleared before any block is made, so the sums are defined even if an interrupt skips all
        // blocks. With rows below C the tail of the stride is left alone and not read.
        for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(q.rows) * m; i++)
            partial[i] = 0.0;
    }
    int slot = -1;
    double* own = nullptr;
    // One slot is held for all blocks of the part and given back at the end.
    if (k.Kmn == nullptr) {
        slot = take_slot(k);
        own = k.scratch + static_cast<std::ptrdiff_t>(slot) * m * Ccentre_kernel::kBlockColumns;
    }
    for (long long b = b0; b < b1 && !k.poll(); b++) {
        const long long first = b * Ccentre_kernel::kBlockColumns;
        const long long rest = k.N - first;
        const int cols = rest < Ccentre_kernel::kBlockColumns ? static_cast<int>(rest)
                                                              : Ccentre_kernel::kBlockColumns;
        const double* Kb = k.Kmn != nullptr ? k.Kmn + first * m : own;
        if (k.Kmn == nullptr)
            k.block(first, cols, own);
        // The order of the three steps matters: map reads the columns of F just made and may write
        // those of V used next. F and V may even be the same matrix.
        for (int r = 0; r < pass.count; r++) {
            const Ckernel_request& q = pass.request[r];
            const int C = q.rows;
            if (q.A != nullptr)
                cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, C, cols, m, 1.0, q.A, C, Kb, m, 0.0,
                            q.F + first * C, C);
            if (q.map != nullptr)
                q.map(q.map_data, first, first + cols);
            // The factor 1.0 on the target adds this block to the part's sum, whereas the product
            // for F above overwrites its columns.
            if (q.V != nullptr)
                cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, C, m, cols, 1.0, q.V + first * C, C,
                            Kb, m, 1.0, k.partials + (static_cast<std::ptrdiff_t>(r) * k.parts + p) * stride,
                            C);
        }
    }
    if (slot >= 0)
        k.busy[slot].store(false, std::memory_order_release);
}

} // namespace

// count must not exceed requests, nor any rows the C of set_up, since partials is sized by them.
// The G of each request is written after all parts have run, so G is not shared between threads.
void Ccentre_kernel::products_of(Cthreadteam* team, const Ckernel_request* request, int count)
{
    // Whoever makes the product becomes the thread that polls, even if another thread did the
    // set-up.
    caller = pthread_self();
    Cpasses pass{this, request, count};
    run_parts(team, parts, passes_part, &pass);
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(C) * m;
    for (int r = 0; r < count; r++) {
        const Ckernel_request& q = request[r];
        products += (q.A != nullptr ? 1 : 0) + (q.V != nullptr ? 1 : 0);
        if (q.V == nullptr)
            continue;
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(q.rows) * m;
        const double* base = partials + static_cast<std::ptrdiff_t>(r) * parts * stride;
        // Starts from part 0 and adds parts 1, 2 and so on, whatever order they finished in, which
        // fixes the rounding.
        for (std::ptrdiff_t i = 0; i < n; i++)
            q.G[i] = base[i];
        for (int p = 1; p < parts; p++) {
            const double* part = base + p * stride;
            for (std::ptrdiff_t i = 0; i < n; i++)
                q.G[i] += part[i];
        }
    }
}

void Ccentre_kernel::forward(Cthreadteam* team, const double* A, double* F)
{
    // The request takes the kernel's C as its row count, so A and F must have that many rows. A
    // matrix with fewer goes through products_of with its own rows.
    const Ckernel_request one{A, F, nullptr, nullptr, nullptr, nullptr, C};
    products_of(team, &one, 1);
}

void Ccentre_kernel::backward(Cthreadteam* team, const double* V, double* G)
{
    // With A null the pass skips the first product and uses V as given.
    const Ckernel_request one{nullptr, nullptr, nullptr, nullptr, V, G, C};
    products_of(team, &one, 1);
}

void Ccentre_kernel::forward_backward(Cthreadteam* team, const double* A, double* F, column_map map,
                                      void* map_data, const double* V, double* G)
{
    // One request with both halves, so a block that is not stored is evaluated once instead of
    // twice.
    const Ckernel_request one{A, F, map, map_data, V, G, C};
    products_of(team, &one, 1);
}
