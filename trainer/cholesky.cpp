#include "cholesky.h"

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
