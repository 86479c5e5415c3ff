/*
 * Dense products and row sums are cut into parts that a thread team runs, each part writing its
 * own columns or rows of the output, so the parts need no locking. The left operand of a product
 * is taken already transposed. Several coefficient blocks that share one kernel matrix can be
 * stacked into a single product, then scattered back to their owners.
 */
#include "team_product.h"

#include "thread_policy.h"

#include <cblas.h>

#include <cmath>
#include <cstddef>

namespace {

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
    // The last slab also takes the remainder: N = 100 at width 30 gives slabs of 30, 30 and 40
    // columns.
    const int last = part == s.count - 1 ? s.N : first + s.width;
    // With beta 0, D's previous contents are ignored, so callers need not clear it.
    cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, s.M, last - first, s.K,
                1.0, s.At, s.K, s.B + static_cast<std::ptrdiff_t>(first) * s.K, s.K,
                0.0, s.D + static_cast<std::ptrdiff_t>(first) * s.M, s.M);
}

} // namespace

void team_product(Cthreadteam& team, int M, int N, int K, const double* At, const double* B,
                  double* D)
{
    Slabs s{M, N, K, At, B, D, slab_width(M, N, team.size), 1};
    s.count = N / s.width > 1 ? N / s.width : 1;
    team.run(s.count, product_slab, &s);
}

// At is K x M, so each row of A becomes contiguous; it must not overlap A.
void transpose_operand(const double* A, double* At, int M, int K)
{
    for (int k = 0; k < K; k++)
        for (int i = 0; i < M; i++)
            At[k + static_cast<std::ptrdiff_t>(i) * K] = A[i + static_cast<std::ptrdiff_t>(k) * M];
}

// St (N x R) and SK (R x N) are the caller's scratch, R being the sum of the parts' rows.
void stacked_product(Cthreadteam& team, const double* K, int N, const Cstack_part* parts,
                     int count, double* St, double* SK)
{
    int R = 0;
    for (int p = 0; p < count; p++)
        R += parts[p].rows;
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(R) * N;
    // Samples outside a part's points must stay zero to contribute nothing to its rows.
    for (std::ptrdiff_t i = 0; i < size; i++)
        St[i] = 0.0;
    for (int p = 0, top = 0; p < count; top += parts[p].rows, p++) {
        const Cstack_part& part = parts[p];
        for (int c = 0; c < part.rows; c++) {
            double* row = St + static_cast<std::ptrdiff_t>(top + c) * N;
            for (int k = 0; k < part.n; k++)
                row[part.points[k]] = part.A[c + static_cast<std::ptrdiff_t>(k) * part.rows];
        }
    }
    team_product(team, R, N, N, St, K, SK);
    // Each part reads back only the columns at its own points.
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
    // Neighbouring bands share a bound, leaving no gap: N = 200 in 3 bands splits at 66 and 133.
    const int first = static_cast<int>(static_cast<long long>(b.N) * part / b.bands);
    const int last = static_cast<int>(static_cast<long long>(b.N) * (part + 1) / b.bands);
    for (int i = first; i < last; i++)
        b.r[i] = 0.0;
    // Each row is summed in column order within one band, so the band count does not change the
    // rounding.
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
