// The module's own products (avx512_product.h): how they are cut into
// parts and shared over the team. The arithmetic is in avx512_kernels.cpp.
#include "avx512_product.h"

#include "avx512_kernels.h"
#include "thread_policy.h"
#include "thread_team.h"

#include <cstddef>

namespace {

// The half read: products of at most this many rows (above, the two forms
// are level) with a K of at least this order (at N = 2500 K sits largely
// in the caches, and the single pass is the faster), as measured
// (BENCHMARKS.md).
constexpr int kHalfReadRows = 16;
constexpr int kHalfReadOrder = 4096;
// Blocks of the half read's tiling: at most 16, of at least 128 rows.
constexpr int kMaxBlocks = 16;
constexpr int kMinBlock = 128;

// The fixed tiling of an N x N K: nb blocks of T rows (the last one
// shorter), from N alone.
struct Tiling {
    int nb;
    int T;
};

Tiling tiling_of(int N)
{
    int nb = N / kMinBlock;
    nb = nb < 1 ? 1 : nb > kMaxBlocks ? kMaxBlocks : nb;
    int T = (N + nb - 1) / nb;
    T = (T + 7) / 8 * 8;
    return {(N + T - 1) / T, T};
}

int rounded_rows(int C)
{
    return (C + 7) / 8 * 8;
}

// ---- The single pass ----

struct Slabs {
    int C, n, m;
    const double* A;
    bool grouped;  // a few rows: in groups of steps (avx512_kernels.h)
    const double* B;
    double* D;
    int width;
    int count;
};

void slab(void* data, int part)
{
    const Slabs& s = *static_cast<const Slabs*>(data);
    const int first = part * s.width;
    const int last = part == s.count - 1 ? s.m : first + s.width;
    if (s.grouped)
        avx512_grouped_columns(s.C, s.n, s.A, s.B, s.n, s.D, first, last);
    else
        avx512_columns(s.C, s.n, s.A, s.B, s.n, s.D, first, last);
}

// ---- The half read ----

struct Half {
    int C, N;
    const double* A;
    const double* K;
    double* D;
    double* partials;
    Tiling t;
    int Cp;
    int chunks;  // parts of each block's sum
};

// Partial sums of k-block `from` for column block `to`: Cp x T.
double* partial(const Half& h, int from, int to)
{
    return h.partials + (static_cast<std::ptrdiff_t>(from) * h.t.nb + to) * h.Cp * h.t.T;
}

int block_start(const Half& h, int b)
{
    return b * h.t.T;
}

int block_size(const Half& h, int b)
{
    const int end = (b + 1) * h.t.T;
    return (end < h.N ? end : h.N) - b * h.t.T;
}

// Tile u of those on and above the diagonal, row by row: (I, J), I <= J.
void tile(void* data, int u)
{
    const Half& h = *static_cast<const Half*>(data);
    int I = 0;
    while (u >= h.t.nb - I) {
        u -= h.t.nb - I;
        I++;
    }
    const int J = I + u;
    avx512_tile(h.C, h.A, h.K, h.N, block_start(h, I), block_size(h, I), block_start(h, J),
                block_size(h, J), partial(h, I, J), I == J ? nullptr : partial(h, J, I));
}

// Part p of the sums: chunk p % chunks of column block p / chunks.
void block_sum(void* data, int p)
{
    const Half& h = *static_cast<const Half*>(data);
    const int J = p / h.chunks;
    const int c = p % h.chunks;
    const int first = block_start(h, J);
    const int size = block_size(h, J);
    const double* parts[kMaxBlocks];
    for (int b = 0; b < h.t.nb; b++)
        parts[b] = partial(h, b, J);
    const int from = first + static_cast<int>(static_cast<long long>(size) * c / h.chunks);
    const int to = first + static_cast<int>(static_cast<long long>(size) * (c + 1) / h.chunks);
    avx512_sum(h.C, h.t.nb, parts, J + 1, first, h.D, from, to);
}

void run(Cthreadteam* team, int parts, team_task task, void* data)
{
    if (team != nullptr) {
        team->run(parts, task, data);
        return;
    }
    for (int p = 0; p < parts; p++)
        task(data, p);
}

} // namespace

bool avx512_half_read(int C, int N)
{
    return C <= kHalfReadRows && N >= kHalfReadOrder;
}

long long avx512_partials(int C, int N)
{
    const Tiling t = tiling_of(N);
    return static_cast<long long>(t.nb) * t.nb * rounded_rows(C) * t.T;
}

namespace {

// The single pass over the team's column slabs, in groups of steps or not.
void product_slabs(Cthreadteam* team, int C, int n, int m, const double* A, const double* B,
                   double* D, bool grouped)
{
    Slabs s{C, n, m, A, grouped, B, D, m, 1};
    if (team != nullptr) {
        s.width = slab_width(C, m, team->size);
        s.count = m / s.width > 1 ? m / s.width : 1;
    }
    run(team, s.count, slab, &s);
}

} // namespace

void avx512_product(Cthreadteam* team, int C, int n, int m, const double* A, const double* B,
                    double* D)
{
    product_slabs(team, C, n, m, A, B, D, avx512_group(C) > 1);
}

void avx512_gram_product(Cthreadteam* team, int C, int N, const double* A, const double* K,
                         double* D, double* partials, bool rows_apart)
{
    if (rows_apart)
        product_slabs(team, C, N, N, A, K, D, false);
    else if (partials == nullptr || !avx512_half_read(C, N))
        avx512_product(team, C, N, N, A, K, D);
    else
        avx512_half_product(team, C, N, A, K, D, partials);
}

void avx512_half_product(Cthreadteam* team, int C, int N, const double* A, const double* K,
                         double* D, double* partials)
{
    Half h{C, N, A, K, D, partials, tiling_of(N), rounded_rows(C), 4};
    run(team, h.t.nb * (h.t.nb + 1) / 2, tile, &h);
    run(team, h.t.nb * h.chunks, block_sum, &h);
}
