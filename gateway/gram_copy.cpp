#include "gram_copy.h"

#include <atomic>
#include <cstring>

namespace {

// Both passes work in square tiles, so that the row and the column side of
// a tile stay in cache together.
constexpr int kTile = 64;

struct SymmetryScan {
    const double* K;
    int N;
    std::atomic<bool> symmetric;
};

// Tile column t against every tile below the diagonal in it: K(i, j) with
// j in the tile column and i > j, against K(j, i). Stops at the first
// difference anywhere.
void scan_tile_column(void* data, int t)
{
    SymmetryScan& s = *static_cast<SymmetryScan*>(data);
    const double* K = s.K;
    const int N = s.N;
    const int jb = t * kTile;
    for (int ib = jb; ib < N && s.symmetric.load(std::memory_order_relaxed); ib += kTile)
        for (int j = jb; j < jb + kTile && j < N; j++)
            for (int i = (ib == jb ? j + 1 : ib); i < ib + kTile && i < N; i++)
                if (std::memcmp(&K[i + j * N], &K[j + i * N], sizeof(double)) != 0) {
                    s.symmetric.store(false, std::memory_order_relaxed);
                    return;
                }
}

struct Transpose {
    const double* K;
    double* copy;
    int N;
};

// Columns t * kTile onward (one tile wide) of the copy: the transpose of K,
// or with halve_sum its symmetric part (K + K') / 2.
template <bool halve_sum>
void copy_tile_column(void* data, int t)
{
    const Transpose& s = *static_cast<const Transpose*>(data);
    const int N = s.N;
    const int jb = t * kTile;
    for (int ib = 0; ib < N; ib += kTile)
        for (int j = jb; j < jb + kTile && j < N; j++)
            for (int i = ib; i < ib + kTile && i < N; i++)
                s.copy[i + j * N] =
                    halve_sum ? (s.K[i + j * N] + s.K[j + i * N]) * 0.5 : s.K[j + i * N];
}

int tile_count(int N)
{
    return (N + kTile - 1) / kTile;
}

} // namespace

bool is_symmetric(Cthreadteam& team, const double* K, int N)
{
    SymmetryScan s{K, N, {true}};
    team.run(tile_count(N), scan_tile_column, &s);
    return s.symmetric.load();
}

void transpose_copy(Cthreadteam& team, const double* K, double* copy, int N)
{
    Transpose s{K, copy, N};
    team.run(tile_count(N), copy_tile_column<false>, &s);
}

void symmetric_part(Cthreadteam& team, const double* K, double* copy, int N)
{
    Transpose s{K, copy, N};
    team.run(tile_count(N), copy_tile_column<true>, &s);
}
