#include "cholesky.h"

#include "thread_team.h"

#include <cblas.h>

#include <cmath>
#include <cstddef>

namespace {

// Columns of one block of the factorisation.
constexpr int kBlock = 96;

// The unblocked factorisation of the b x b diagonal block at A (leading
// dimension lda), column by column.
bool factor_block(double* A, int b, int lda)
{
    for (int j = 0; j < b; j++) {
        double d = A[j + static_cast<std::ptrdiff_t>(j) * lda];
        for (int k = 0; k < j; k++) {
            const double l = A[j + static_cast<std::ptrdiff_t>(k) * lda];
            d -= l * l;
        }
        if (!(d > 0.0) || !std::isfinite(d))
            return false;
        const double pivot = std::sqrt(d);
        A[j + static_cast<std::ptrdiff_t>(j) * lda] = pivot;
        for (int i = j + 1; i < b; i++) {
            double s = A[i + static_cast<std::ptrdiff_t>(j) * lda];
            for (int k = 0; k < j; k++)
                s -= A[i + static_cast<std::ptrdiff_t>(k) * lda] * A[j + static_cast<std::ptrdiff_t>(k) * lda];
            A[i + static_cast<std::ptrdiff_t>(j) * lda] = s / pivot;
        }
    }
    return true;
}

} // namespace

// Left-looking by blocks of columns: block column k first takes the
// products of the columns before it off (a symmetric rank-k update of the
// diagonal block, a product for the panel below), then the diagonal block
// is factored and the panel solved against its transpose.
bool cholesky_lower(double* A, int n)
{
    const std::ptrdiff_t ld = n;
    for (int k = 0; k < n; k += kBlock) {
        const int b = n - k < kBlock ? n - k : kBlock;
        const int below = n - k - b;
        double* diag = A + k + k * ld;
        double* panel = A + (k + b) + k * ld;
        if (k > 0) {
            cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, b, k, -1.0, A + k, n, 1.0, diag, n);
            if (below > 0)
                cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, below, b, k, -1.0, A + k + b, n,
                            A + k, n, 1.0, panel, n);
        }
        if (!factor_block(diag, b, n))
            return false;
        if (below > 0)
            cblas_dtrsm(CblasColMajor, CblasRight, CblasLower, CblasTrans, CblasNonUnit, below, b, 1.0,
                        diag, n, panel, n);
    }
    return true;
}

namespace {

// Rows of one part of a panel in the team's factorisation.
constexpr int kPanelRows = 256;

struct Panel {
    double* A;
    int n, k, b, below;
    bool solve;          // the triangular solve, else the product
    const double* inv;   // b x b: the inverse of the diagonal block's factor
    double* out;         // (n - k - b) x b: the solve's result
};

void panel_part(void* data, int part)
{
    const Panel& p = *static_cast<const Panel*>(data);
    const std::ptrdiff_t ld = p.n;
    const int r0 = p.k + p.b + part * kPanelRows;
    const int rows = p.k + p.b + p.below - r0 < kPanelRows ? p.k + p.b + p.below - r0 : kPanelRows;
    double* panel = p.A + r0 + p.k * ld;
    if (p.solve)
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, rows, p.b, p.b, 1.0, panel, p.n, p.inv,
                    p.b, 0.0, p.out + (r0 - p.k - p.b), p.below);
    else
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, rows, p.b, p.k, -1.0, p.A + r0, p.n,
                    p.A + p.k, p.n, 1.0, panel, p.n);
}

void run_parts(Cthreadteam* team, int parts, team_task task, void* data)
{
    if (team != nullptr && team->size > 1 && parts > 1) {
        team->run(parts, task, data);
        return;
    }
    for (int p = 0; p < parts; p++)
        task(data, p);
}

// inv = L^-1 for the b x b lower triangular L at A (leading dimension
// lda), column by column (inv's strict upper triangle 0).
void invert_lower(const double* A, int b, int lda, double* inv)
{
    for (int j = 0; j < b; j++) {
        for (int i = 0; i < b; i++)
            inv[i + j * b] = 0.0;
        inv[j + j * b] = 1.0 / A[j + static_cast<std::ptrdiff_t>(j) * lda];
        for (int i = j + 1; i < b; i++) {
            double s = 0.0;
            for (int k = j; k < i; k++)
                s += A[i + static_cast<std::ptrdiff_t>(k) * lda] * inv[k + j * b];
            inv[i + j * b] = -s / A[i + static_cast<std::ptrdiff_t>(i) * lda];
        }
    }
}

} // namespace

long long cholesky_scratch(int n)
{
    // One block: no panel, no scratch.
    if (n <= kBlock)
        return 0;
    return static_cast<long long>(kBlock) * kBlock + static_cast<long long>(n - kBlock) * kBlock;
}

bool cholesky_lower(Cthreadteam* team, double* A, int n, double* scratch)
{
    const std::ptrdiff_t ld = n;
    double* inv = scratch;
    double* out = scratch != nullptr ? scratch + kBlock * kBlock : nullptr;
    for (int k = 0; k < n; k += kBlock) {
        const int b = n - k < kBlock ? n - k : kBlock;
        const int below = n - k - b;
        double* diag = A + k + k * ld;
        const int parts = (below + kPanelRows - 1) / kPanelRows;
        Panel p{A, n, k, b, below, false, inv, out};
        if (k > 0) {
            cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, b, b, k, -1.0, A + k, n, A + k, n,
                        1.0, diag, n);
            run_parts(team, parts, panel_part, &p);
        }
        if (!factor_block(diag, b, n))
            return false;
        if (below == 0)
            continue;
        // The panel times the inverse's transpose, then copied back.
        invert_lower(diag, b, n, inv);
        p.solve = true;
        run_parts(team, parts, panel_part, &p);
        for (int j = 0; j < b; j++)
            for (int i = 0; i < below; i++)
                A[k + b + i + (k + j) * ld] = out[i + static_cast<std::ptrdiff_t>(j) * below];
    }
    return true;
}
