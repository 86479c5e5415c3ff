// The AVX-512 pieces of the module's own products (avx512_kernels.h).
//
// This file alone is compiled with AVX-512 and with contraction off
// (trainer/CMakeLists.txt): every multiply-add below is an explicit fused
// one, so the compiler can neither fuse nor split anything else. It
// includes no header with inline functions of its own (those would be
// emitted here with AVX-512 and could be taken by the linker for the rest
// of the module), and everything but the entries is internal.
//
// The micro-kernel is the outer-product form: a register tile of P x 8
// rows (classes) by W columns of the result, each step loading P vectors
// of one column of A and broadcasting W entries of K, each accumulator one
// chain of FMAs in the order of the steps.
#include "avx512_kernels.h"

#include <immintrin.h>

// GCC's broadcasts of 128 and 256 bits pass an undefined source for the
// lanes they overwrite, which it then warns of as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

typedef std::ptrdiff_t Index;

// Register tiles: P vectors of 8 rows by up to kWidth[P - 1] columns, 24
// accumulators at most (of the 32 registers).
constexpr int kMaxPanels = 4;
constexpr int kWidth[kMaxPanels] = {24, 12, 8, 6};
// Columns handled together by all register tiles (a multiple of every
// width), and steps of the single pass between two reloads of the tile.
constexpr int kChunk = 24;
constexpr int kSteps = 256;
// Columns of a tile of the half read swept by columns and then by rows
// while they are in cache.
constexpr int kStrip = 48;

inline __m512d load_rows(const double* p, bool masked, __mmask8 mask)
{
    return masked ? _mm512_maskz_loadu_pd(mask, p) : _mm512_loadu_pd(p);
}

inline void store_rows(double* p, __m512d v, bool masked, __mmask8 mask)
{
    if (masked)
        _mm512_mask_storeu_pd(p, mask, v);
    else
        _mm512_storeu_pd(p, v);
}

// D(0..8P-1, 0..W-1) (+)= sum over s = 0..steps-1, in order, of
// A(0..8P-1, s) * B(s, 0..W-1), where A(r, s) = A[r + s * lda], D(r, w) =
// D[r + w * ldd], and B(s, w) = B[s + w * ldb] (Rows false: the columns of
// a matrix) or B[w + s * ldb] (Rows true: its rows). With Masked, the last
// vector of rows is masked by mask (loads of A and D, stores of D); start:
// the chains begin at zero instead of D.
template <int P, int W, bool Rows, bool Masked>
inline void tile_chains(const double* A, Index lda, int steps, const double* B, Index ldb,
                        double* D, Index ldd, __mmask8 mask, bool start)
{
    __m512d acc[P][W];
#pragma GCC unroll 32
    for (int w = 0; w < W; w++)
#pragma GCC unroll 8
        for (int p = 0; p < P; p++)
            acc[p][w] = start ? _mm512_setzero_pd()
                              : load_rows(D + 8 * p + w * ldd, Masked && p == P - 1, mask);
    for (int s = 0; s < steps; s++) {
        __m512d a[P];
#pragma GCC unroll 8
        for (int p = 0; p < P; p++)
            a[p] = load_rows(A + 8 * p + s * lda, Masked && p == P - 1, mask);
#pragma GCC unroll 32
        for (int w = 0; w < W; w++) {
            const __m512d b = _mm512_set1_pd(Rows ? B[w + s * ldb] : B[s + w * ldb]);
#pragma GCC unroll 8
            for (int p = 0; p < P; p++)
                acc[p][w] = _mm512_fmadd_pd(a[p], b, acc[p][w]);
        }
    }
#pragma GCC unroll 32
    for (int w = 0; w < W; w++)
#pragma GCC unroll 8
        for (int p = 0; p < P; p++)
            store_rows(D + 8 * p + w * ldd, acc[p][w], Masked && p == P - 1, mask);
}

template <int P, int W, bool Rows>
void micro(const double* A, Index lda, int steps, const double* B, Index ldb, double* D, Index ldd,
           __mmask8 mask, bool start)
{
    if (mask == 0xff)
        tile_chains<P, W, Rows, false>(A, lda, steps, B, ldb, D, ldd, mask, start);
    else
        tile_chains<P, W, Rows, true>(A, lda, steps, B, ldb, D, ldd, mask, start);
}

typedef void (*Micro)(const double*, Index, int, const double*, Index, double*, Index, __mmask8,
                      bool);

// The micro-kernels of every P and W (1..kWidth[P - 1]), for both forms,
// a table the compiler fills (no guard, no constructor at load time).
struct Kernels {
    Micro of[2][kMaxPanels][kChunk] = {};
};

template <int P, int W, bool Rows>
constexpr void fill(Kernels& k)
{
    if constexpr (W > 0) {
        k.of[Rows ? 1 : 0][P - 1][W - 1] = micro<P, W, Rows>;
        fill<P, W - 1, Rows>(k);
    }
}

constexpr Kernels all_kernels()
{
    Kernels k;
    fill<1, kWidth[0], false>(k);
    fill<2, kWidth[1], false>(k);
    fill<3, kWidth[2], false>(k);
    fill<4, kWidth[3], false>(k);
    fill<1, kWidth[0], true>(k);
    fill<2, kWidth[1], true>(k);
    fill<3, kWidth[2], true>(k);
    fill<4, kWidth[3], true>(k);
    return k;
}

constexpr Kernels kKernels = all_kernels();

inline Micro pick(bool rows, int panels, int width)
{
    return kKernels.of[rows ? 1 : 0][panels - 1][width - 1];
}

// ---- The grouped single pass ----

// G consecutive entries of a column of B, the same in each of the 8 / G
// parts of a vector (the last group masked to its `tail` entries).
template <int G>
inline __m512d group_of(const double* p)
{
    if constexpr (G == 2)
        return _mm512_broadcast_f64x2(_mm_loadu_pd(p));
    else if constexpr (G == 4)
        return _mm512_broadcast_f64x4(_mm256_loadu_pd(p));
    else
        return _mm512_loadu_pd(p);
}

template <int G>
inline __m512d tail_of(const double* p, int tail)
{
    const __mmask8 m = static_cast<__mmask8>((1u << tail) - 1);
    if constexpr (G == 2)
        return _mm512_broadcast_f64x2(_mm_maskz_loadu_pd(m, p));
    else if constexpr (G == 4)
        return _mm512_broadcast_f64x4(_mm256_maskz_loadu_pd(m, p));
    else
        return _mm512_maskz_loadu_pd(m, p);
}

// The steps s G .. s G + G - 1 of A's C rows (C G <= 8 contiguous entries
// from p, fewer in the last group: count) in the lanes of a group, lane
// c G + r holding A(c, s G + r); lanes past C are zero.
inline __m512d steps_of(const double* p, int count, __m512i order)
{
    const __mmask8 m = static_cast<__mmask8>((1u << count) - 1);
    return _mm512_permutexvar_pd(order, _mm512_maskz_loadu_pd(m, p));
}

// The order that puts a group of steps into its lanes: lane c G + r takes
// entry r C + c of the group's C G entries; lanes past C an entry past
// C G (zero; C G is at most 6 when C < 8 / G).
inline __m512i step_order(int C, int G)
{
    long long order[8];
    for (int lane = 0; lane < 8; lane++)
        order[lane] = lane / G < C ? (lane % G) * C + lane / G : 7;
    return _mm512_loadu_si512(order);
}

// D(0..C-1, 0..W-1) (leading dimension ldd) = A (C x n) times columns
// 0..W-1 of B (leading dimension ldb), G steps to a vector.
template <int W, int G>
void grouped(int C, int n, const double* A, const double* B, Index ldb, double* D, Index ldd)
{
    const int groups = n / G;
    const int tail = n - groups * G;
    const __m512i ord = step_order(C, G);
    __m512d acc[W];
#pragma GCC unroll 32
    for (int w = 0; w < W; w++)
        acc[w] = _mm512_setzero_pd();
    for (int s = 0; s < groups; s++) {
        const __m512d a = steps_of(A + static_cast<Index>(s) * G * C, G * C, ord);
#pragma GCC unroll 32
        for (int w = 0; w < W; w++)
            acc[w] = _mm512_fmadd_pd(a, group_of<G>(B + w * ldb + s * G), acc[w]);
    }
    if (tail > 0) {
        const __m512d a = steps_of(A + static_cast<Index>(groups) * G * C, tail * C, ord);
#pragma GCC unroll 32
        for (int w = 0; w < W; w++)
            acc[w] = _mm512_fmadd_pd(a, tail_of<G>(B + w * ldb + groups * G, tail), acc[w]);
    }
    for (int w = 0; w < W; w++) {
        double lane[8] = {};
        _mm512_storeu_pd(lane, acc[w]);
        for (int c = 0; c < C; c++) {
            const double* l = lane + c * G;
            double sum;
            if constexpr (G == 2)
                sum = l[0] + l[1];
            else if constexpr (G == 4)
                sum = (l[0] + l[1]) + (l[2] + l[3]);
            else
                sum = ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
            D[c + w * ldd] = sum;
        }
    }
}

// The rows of a tile of the half read in groups: R (the lanes of
// ceil(rows / G) vectors) (+)= A(:, 0..steps-1) times rows 0..rows-1 of B
// (leading dimension ldb) transposed, lane c G + r of vector w one chain
// for row w G + r and class c over the steps in order. The last vector's
// rows past `rows` are not read; start: the chains begin at zero.
template <int W, int G>
void grouped_rows(int C, int steps, const double* A, const double* B, Index ldb, double* R,
                  int last, bool start)
{
    // Lane c G + r takes A(c, s): entry c of the column.
    long long order[8];
    for (int lane = 0; lane < 8; lane++)
        order[lane] = lane / G < C ? lane / G : 7;
    const __m512i ord = _mm512_loadu_si512(order);
    const __mmask8 column = static_cast<__mmask8>((1u << C) - 1);
    __m512d acc[W];
#pragma GCC unroll 32
    for (int w = 0; w < W; w++)
        acc[w] = start ? _mm512_setzero_pd() : _mm512_loadu_pd(R + 8 * w);
    for (int s = 0; s < steps; s++) {
        const __m512d a =
            _mm512_permutexvar_pd(ord, _mm512_maskz_loadu_pd(column, A + static_cast<Index>(s) * C));
#pragma GCC unroll 32
        for (int w = 0; w < W; w++) {
            const double* b = B + w * G + s * ldb;
            const __m512d v = w == W - 1 && last < G ? tail_of<G>(b, last) : group_of<G>(b);
            acc[w] = _mm512_fmadd_pd(a, v, acc[w]);
        }
    }
#pragma GCC unroll 32
    for (int w = 0; w < W; w++)
        _mm512_storeu_pd(R + 8 * w, acc[w]);
}

typedef void (*GroupedRows)(int, int, const double*, const double*, Index, double*, int, bool);

typedef void (*Grouped)(int, int, const double*, const double*, Index, double*, Index);

struct GroupedKernels {
    Grouped of[3][kChunk] = {};  // G = 2, 4, 8
    GroupedRows rows[3][kChunk] = {};
};

template <int W, int G>
constexpr void fill_grouped(GroupedKernels& k)
{
    if constexpr (W > 0) {
        k.of[G == 2 ? 0 : G == 4 ? 1 : 2][W - 1] = grouped<W, G>;
        k.rows[G == 2 ? 0 : G == 4 ? 1 : 2][W - 1] = grouped_rows<W, G>;
        fill_grouped<W - 1, G>(k);
    }
}

constexpr GroupedKernels all_grouped()
{
    GroupedKernels k;
    fill_grouped<kChunk, 2>(k);
    fill_grouped<kChunk, 4>(k);
    fill_grouped<kChunk, 8>(k);
    return k;
}

constexpr GroupedKernels kGrouped = all_grouped();

// The rows of a product cut into groups of register tiles: group g covers
// vectors first[g]..first[g] + panels[g] - 1 of 8 rows.
struct Groups {
    int count = 0;
    int first[8];
    int panels[8];
    __mmask8 last_mask;  // of the last vector of rows (0xff when C is a multiple of 8)
    int vectors;
};

Groups groups_of(int C)
{
    Groups g;
    g.vectors = (C + 7) / 8;
    g.last_mask = static_cast<__mmask8>(C % 8 == 0 ? 0xff : (1u << (C % 8)) - 1);
    for (int v = 0; v < g.vectors;) {
        const int left = g.vectors - v;
        const int p = left <= kMaxPanels ? left : (left == 5 || left == 6 ? 3 : kMaxPanels);
        g.first[g.count] = v;
        g.panels[g.count] = p;
        g.count++;
        v += p;
    }
    return g;
}

inline __mmask8 mask_of(const Groups& g, int group)
{
    return g.first[group] + g.panels[group] == g.vectors ? g.last_mask : static_cast<__mmask8>(0xff);
}

inline int min_of(int a, int b)
{
    return a < b ? a : b;
}

} // namespace

// Groups of C > 64 rows (more than 8 vectors) are made 64 rows at a time.
void avx512_columns(int C, int n, const double* A, const double* B, Index ldb, double* D, int first,
                    int last)
{
    if (C > 64) {
        // Not used by the module's products (their C stays below 201):
        // bands of 64 rows would change A's leading dimension, so the
        // chains are made one band at a time through the same tiles.
        for (int c0 = 0; c0 < C; c0 += 64) {
            const int rows = min_of(64, C - c0);
            const Groups g = groups_of(rows);
            for (int k0 = 0; k0 < n; k0 += kSteps) {
                const int steps = min_of(kSteps, n - k0);
                for (int j0 = first; j0 < last; j0 += kChunk)
                    for (int q = 0; q < g.count; q++) {
                        const int P = g.panels[q];
                        const int W = kWidth[P - 1];
                        const int c = c0 + 8 * g.first[q];
                        for (int j = j0; j < min_of(j0 + kChunk, last); j += W) {
                            const int w = min_of(W, min_of(j0 + kChunk, last) - j);
                            pick(false, P, w)(A + c + static_cast<Index>(k0) * C, C, steps,
                                              B + k0 + j * ldb, ldb, D + c + static_cast<Index>(j) * C,
                                              C, mask_of(g, q), k0 == 0);
                        }
                    }
            }
        }
        return;
    }
    const Groups g = groups_of(C);
    for (int k0 = 0; k0 < n; k0 += kSteps) {
        const int steps = min_of(kSteps, n - k0);
        for (int j0 = first; j0 < last; j0 += kChunk) {
            const int end = min_of(j0 + kChunk, last);
            for (int q = 0; q < g.count; q++) {
                const int P = g.panels[q];
                const int W = kWidth[P - 1];
                const int c = 8 * g.first[q];
                for (int j = j0; j < end; j += W) {
                    const int w = min_of(W, end - j);
                    pick(false, P, w)(A + c + static_cast<Index>(k0) * C, C, steps, B + k0 + j * ldb,
                                      ldb, D + c + static_cast<Index>(j) * C, C, mask_of(g, q),
                                      k0 == 0);
                }
            }
        }
    }
}

int avx512_group(int C)
{
    return C == 1 ? 8 : C == 2 ? 4 : C <= 4 ? 2 : 1;
}

void avx512_grouped_columns(int C, int n, const double* A, const double* B, Index ldb, double* D,
                            int first, int last)
{
    const int G = avx512_group(C);
    const int g = G == 2 ? 0 : G == 4 ? 1 : 2;
    for (int j = first; j < last; j += kChunk) {
        const int w = min_of(kChunk, last - j);
        kGrouped.of[g][w - 1](C, n, A, B + j * ldb, ldb, D + static_cast<Index>(j) * C, C);
    }
}

// The tile for up to four rows, in groups of G steps: its columns into
// col (Cp x nj, the chains' lanes summed), its rows into row as the lanes
// of grouped_rows, vector i / G for row i.
void grouped_tile(int C, const double* A, const double* K, Index ldk, int i0, int ni, int j0, int nj,
                  double* col, double* row)
{
    const int G = avx512_group(C);
    const int g = G == 2 ? 0 : G == 4 ? 1 : 2;
    const Index Cp = 8;
    const double* tile = K + i0 + j0 * ldk;
    for (int s0 = 0; s0 < nj; s0 += kStrip) {
        const int strip = min_of(kStrip, nj - s0);
        for (int j = 0; j < strip; j += kChunk) {
            const int w = min_of(kChunk, strip - j);
            kGrouped.of[g][w - 1](C, ni, A + static_cast<Index>(i0) * C, tile + (s0 + j) * ldk, ldk,
                                  col + (s0 + j) * Cp, Cp);
        }
        if (row == nullptr)
            continue;
        for (int i = 0; i < ni; i += kChunk * G) {
            const int rows = min_of(kChunk * G, ni - i);
            const int vectors = (rows + G - 1) / G;
            kGrouped.rows[g][vectors - 1](C, strip, A + static_cast<Index>(j0 + s0) * C,
                                          tile + i + s0 * ldk, ldk, row + 8 * (i / G),
                                          rows - (vectors - 1) * G, s0 == 0);
        }
    }
}

void avx512_tile(int C, const double* A, const double* K, Index ldk, int i0, int ni, int j0, int nj,
                 double* col, double* row)
{
    if (avx512_group(C) > 1) {
        grouped_tile(C, A, K, ldk, i0, ni, j0, nj, col, row);
        return;
    }
    const Groups g = groups_of(C);
    const Index Cp = 8 * g.vectors;
    const double* tile = K + i0 + j0 * ldk;
    for (int s0 = 0; s0 < nj; s0 += kStrip) {
        const int strip = min_of(kStrip, nj - s0);
        // The strip's columns: col(:, s0..) = A(:, i0..) * tile(:, s0..).
        for (int q = 0; q < g.count; q++) {
            const int P = g.panels[q];
            const int W = kWidth[P - 1];
            const int c = 8 * g.first[q];
            for (int j = 0; j < strip; j += W) {
                const int w = min_of(W, strip - j);
                pick(false, P, w)(A + c + static_cast<Index>(i0) * C, C, ni,
                                  tile + (s0 + j) * ldk, ldk, col + c + (s0 + j) * Cp, Cp,
                                  mask_of(g, q), true);
            }
        }
        if (row == nullptr)
            continue;
        // Its rows, while in cache: row(:, i) += A(:, j0 + s0..) * tile(i, s0..)^T.
        for (int q = 0; q < g.count; q++) {
            const int P = g.panels[q];
            const int W = kWidth[P - 1];
            const int c = 8 * g.first[q];
            for (int i = 0; i < ni; i += W) {
                const int w = min_of(W, ni - i);
                pick(true, P, w)(A + c + static_cast<Index>(j0 + s0) * C, C, strip,
                                 tile + i + s0 * ldk, ldk, row + c + i * Cp, Cp, mask_of(g, q),
                                 s0 == 0);
            }
        }
    }
}

void avx512_sum(int C, int count, const double* const* parts, int lanes_from, int offset, double* D,
                int first, int last)
{
    const Groups g = groups_of(C);
    const Index Cp = 8 * g.vectors;
    const int G = avx512_group(C);
    if (G > 1) {
        // Parts lanes_from.. hold lanes (grouped_rows): entry (c, i) in
        // lane c G + i % G of vector i / G.
        for (int j = first; j < last; j++) {
            const Index at = (j - offset) * Cp;
            const Index lane = 8 * ((j - offset) / G) + (j - offset) % G;
            for (int c = 0; c < C; c++) {
                double sum = 0.0;
                for (int b = 0; b < count; b++) {
                    const double v = b < lanes_from ? parts[b][at + c] : parts[b][lane + c * G];
                    sum = b == 0 ? v : sum + v;
                }
                D[static_cast<Index>(j) * C + c] = sum;
            }
        }
        return;
    }
    for (int j = first; j < last; j++) {
        const Index at = (j - offset) * Cp;
        for (int v = 0; v < g.vectors; v++) {
            __m512d s = _mm512_loadu_pd(parts[0] + at + 8 * v);
            for (int b = 1; b < count; b++)
                s = _mm512_add_pd(s, _mm512_loadu_pd(parts[b] + at + 8 * v));
            store_rows(D + static_cast<Index>(j) * C + 8 * v, s, v == g.vectors - 1,
                       v == g.vectors - 1 ? g.last_mask : static_cast<__mmask8>(0xff));
        }
    }
}
