/*
 * Forwards each intercepted cblas_dgemm call unchanged to the real routine and adds matching ones
 * to file-wide totals, which stay at zero until a reset names the size to match.
 */
#include "dgemm_counter.h"

#include <cblas.h>

#include <chrono>

namespace {

// No valid product has a dimension of -1, so nothing is counted before the first reset.
int counted_size = -1;
long calls = 0;
double seconds = 0.0;

} // namespace

// The linker resolves the real BLIS routine under this name.
extern "C" void __real_cblas_dgemm(enum CBLAS_ORDER order, enum CBLAS_TRANSPOSE ta, enum CBLAS_TRANSPOSE tb,
                                   f77_int m, f77_int n, f77_int k, double alpha,
                                   const double* a, f77_int lda, const double* b, f77_int ldb,
                                   double beta, double* c, f77_int ldc);

extern "C" void __wrap_cblas_dgemm(enum CBLAS_ORDER order, enum CBLAS_TRANSPOSE ta, enum CBLAS_TRANSPOSE tb,
                                   f77_int m, f77_int n, f77_int k, double alpha,
                                   const double* a, f77_int lda, const double* b, f77_int ldb,
                                   double beta, double* c, f77_int ldc)
{
    // m is left out of the test, so the number of rows doesn't matter: after a reset to 2000, a 10
    // x 2000 result with k = 2000 counts, one with k = 10 doesn't.
    if (n != counted_size || k != counted_size) {
        __real_cblas_dgemm(order, ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
        return;
    }
    auto start = std::chrono::steady_clock::now();
    __real_cblas_dgemm(order, ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    // Elapsed wall time on a monotonic clock, not CPU time summed over threads.
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    calls++;
    seconds += took.count();
}

void dgemm_counter_reset(int n)
{
    counted_size = n;
    calls = 0;
    seconds = 0.0;
}

long dgemm_counter_calls()
{
    return calls;
}

double dgemm_counter_seconds()
{
    return seconds;
}
