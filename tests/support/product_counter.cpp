#include "product_counter.h"

#include "team_product.h"

#include <chrono>

namespace {

int counted_size = -1;
long calls = 0;
double seconds = 0.0;

} // namespace

// The linker resolves the real team_product under this name.
void __real__Z12team_productR11CthreadteamiiiPKdS2_Pd(Cthreadteam& team, int M, int N, int K,
                                                     const double* A, const double* B, double* D)
    __asm__("__real__Z12team_productR11CthreadteamiiiPKdS2_Pd");

extern "C" void __wrap__Z12team_productR11CthreadteamiiiPKdS2_Pd(Cthreadteam& team, int M, int N,
                                                                  int K, const double* A,
                                                                  const double* B, double* D)
{
    if (N != counted_size || K != counted_size) {
        __real__Z12team_productR11CthreadteamiiiPKdS2_Pd(team, M, N, K, A, B, D);
        return;
    }
    auto start = std::chrono::steady_clock::now();
    __real__Z12team_productR11CthreadteamiiiPKdS2_Pd(team, M, N, K, A, B, D);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    calls++;
    seconds += took.count();
}

// The module's own products with K (avx512_product.h), the same way.
void __real__Z19avx512_gram_productP11CthreadteamiiPKdS2_PdS3_b(Cthreadteam* team, int C, int N,
                                                               const double* A, const double* K,
                                                               double* D, double* partials,
                                                               bool rows_apart)
    __asm__("__real__Z19avx512_gram_productP11CthreadteamiiPKdS2_PdS3_b");

extern "C" void __wrap__Z19avx512_gram_productP11CthreadteamiiPKdS2_PdS3_b(
    Cthreadteam* team, int C, int N, const double* A, const double* K, double* D, double* partials,
    bool rows_apart)
{
    if (N != counted_size) {
        __real__Z19avx512_gram_productP11CthreadteamiiPKdS2_PdS3_b(team, C, N, A, K, D, partials, rows_apart);
        return;
    }
    auto start = std::chrono::steady_clock::now();
    __real__Z19avx512_gram_productP11CthreadteamiiPKdS2_PdS3_b(team, C, N, A, K, D, partials, rows_apart);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    calls++;
    seconds += took.count();
}

void product_counter_reset(int n)
{
    counted_size = n;
    calls = 0;
    seconds = 0.0;
}

long product_counter_calls()
{
    return calls;
}

double product_counter_seconds()
{
    return seconds;
}
