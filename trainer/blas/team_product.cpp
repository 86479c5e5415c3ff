#include "team_product.h"

#include "avx512_product.h"
#include "kernel_set.h"
#include "thread_policy.h"

#include <cblas.h>

#include <cmath>
#include <cstddef>

namespace {

// Products of two or three rows are made as their transposes, chunk by
// chunk of columns: Dt = B(:, chunk)^T * At (w x M), then D(:, chunk) =
// Dt^T. Both forms put the columns of B in BLIS's dot-product kernels;
// with so few rows the transposed one streams each column of B once for
// all rows, which is about a third faster (BENCHMARKS.md). It rounds as
// the other form does but in the last columns of a whole product, which
// that one gives to narrower kernels. A chunk is at
// least 64 and fewer than 64 + kChunk columns wide (unless the whole range
// is narrower), so that no BLAS call gets a single column, which BLIS
// computes with other kernels; its transpose stays on the stack.
constexpr int kTransposedRows = 3;
constexpr int kChunk = 192;

void transposed_columns(int M, int K, const double* At, const double* B, double* D, int first,
                        int last)
{
    double Dt[(kChunk + 63) * kTransposedRows];
    for (int c0 = first; c0 < last;) {
        int w = last - c0 < kChunk + 64 ? last - c0 : kChunk;
        cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, w, M, K, 1.0,
                    B + static_cast<std::ptrdiff_t>(c0) * K, K, At, K, 0.0, Dt, w);
        for (int j = 0; j < w; j++)
            for (int i = 0; i < M; i++)
                D[i + static_cast<std::ptrdiff_t>(c0 + j) * M] = Dt[j + i * w];
        c0 += w;
    }
}

struct Slabs {
    int M, N, K;
    const double* At;
    const double* B;
    double* D;
    int width;   // columns of every slab but the last
    int count;
};

void product_slab(void* data, int part)
{
    const Slabs& s = *static_cast<const Slabs*>(data);
    const int first = part * s.width;
    const int last = part == s.count - 1 ? s.N : first + s.width;
    product_columns(s.M, s.K, s.At, s.B, s.D, first, last);
}

} // namespace

void product_columns(int M, int K, const double* At, const double* B, double* D, int first,
                     int last)
{
    if (M >= 2 && M <= kTransposedRows) {
        transposed_columns(M, K, At, B, D, first, last);
        return;
    }
    cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, M, last - first, K,
                1.0, At, K, B + static_cast<std::ptrdiff_t>(first) * K, K,
                0.0, D + static_cast<std::ptrdiff_t>(first) * M, M);
}

void team_product(Cthreadteam& team, int M, int N, int K, const double* At, const double* B,
                  double* D)
{
    Slabs s{M, N, K, At, B, D, slab_width(M, N, team.size), 1};
    s.count = N / s.width > 1 ? N / s.width : 1;
    team.run(s.count, product_slab, &s);
}

void transpose_operand(const double* A, double* At, int M, int K)
{
    for (int k = 0; k < K; k++)
        for (int i = 0; i < M; i++)
            At[k + static_cast<std::ptrdiff_t>(i) * K] = A[i + static_cast<std::ptrdiff_t>(k) * M];
}

void stacked_product(Cthreadteam& team, const double* K, int N, const Cstack_part* parts,
                     int count, double* St, double* SK)
{
    int R = 0;
    for (int p = 0; p < count; p++)
        R += parts[p].rows;
    // The module's own kernel takes the stack as it is (R x N), BLIS its
    // transpose (N x R), in the same storage; each row of the stack one
    // chain of its own, whatever the other folds' rows.
    const bool own = kernel_set_own_products();
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(R) * N;
    for (std::ptrdiff_t i = 0; i < size; i++)
        St[i] = 0.0;
    for (int p = 0, top = 0; p < count; top += parts[p].rows, p++) {
        const Cstack_part& part = parts[p];
        for (int c = 0; c < part.rows; c++)
            for (int k = 0; k < part.n; k++) {
                const std::ptrdiff_t at = own ? top + c + static_cast<std::ptrdiff_t>(part.points[k]) * R
                                              : part.points[k] + static_cast<std::ptrdiff_t>(top + c) * N;
                St[at] = part.A[c + static_cast<std::ptrdiff_t>(k) * part.rows];
            }
    }
    if (own)
        avx512_gram_product(&team, R, N, St, K, SK, nullptr, true);
    else
        team_product(team, R, N, N, St, K, SK);
    for (int p = 0, top = 0; p < count; top += parts[p].rows, p++) {
        const Cstack_part& part = parts[p];
        for (int k = 0; k < part.n; k++)
            for (int c = 0; c < part.rows; c++)
                part.D[c + static_cast<std::ptrdiff_t>(k) * part.rows] =
                    SK[top + c + static_cast<std::ptrdiff_t>(part.points[k]) * R];
    }
}

namespace {

struct RowBands {
    const double* K;
    double* r;
    int N;
    int bands;
};

// Rows first..last-1 of the row sums, swept column by column.
void row_band(void* data, int part)
{
    const RowBands& b = *static_cast<const RowBands*>(data);
    const int first = static_cast<int>(static_cast<long long>(b.N) * part / b.bands);
    const int last = static_cast<int>(static_cast<long long>(b.N) * (part + 1) / b.bands);
    for (int i = first; i < last; i++)
        b.r[i] = 0.0;
    for (int j = 0; j < b.N; j++)
        for (int i = first; i < last; i++)
            b.r[i] += std::fabs(b.K[i + j * b.N]);
}

} // namespace

void row_magnitudes(Cthreadteam* team, const double* K, double* r, int N)
{
    if (team == nullptr) {
        RowBands whole{K, r, N, 1};
        row_band(&whole, 0);
        return;
    }
    // Bands of at least 64 rows; a few per member, for members held up.
    int bands = team->size > 1 ? 4 * team->size : 1;
    if (bands > N / 64)
        bands = N / 64 > 1 ? N / 64 : 1;
    RowBands b{K, r, N, bands};
    team->run(bands, row_band, &b);
}
