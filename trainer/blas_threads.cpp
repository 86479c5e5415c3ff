/*
 * Chooses a thread count for matrix products and hands it to BLIS. A count from the environment,
 * read afresh on each call, overrides both the affinity mask and the size cap. Without
 * VEMO_BLAS_BLIS the current count is 1 and setting it has no effect.
 */
#include "blas_threads.h"

#include <sched.h>

#include <cstdlib>

#ifdef VEMO_BLAS_BLIS
#include <blis.h>
#endif

namespace {

// A positive leading integer of an environment variable, or 0.
int env_threads(const char* name)
{
    const char* text = std::getenv(name);
    if (text == nullptr)
        return 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Overflow needs no separate check: strtol then returns LONG_MAX or LONG_MIN, both out of
    // range. Trailing text is accepted, so "4,2" gives 4.
    if (end == text || value < 1 || value > 4096)
        return 0;
    return static_cast<int>(value);
}

int affinity_threads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

// The user's explicit count, or 0.
int user_threads()
{
    int n = env_threads("BLIS_NUM_THREADS");
    return n > 0 ? n : env_threads("OMP_NUM_THREADS");
}

// Bytes of the large operand each thread should at least stream in one
// product.
constexpr long long kBytesPerThread = 2LL << 20;

} // namespace

int blas_threads_wanted()
{
    int n = user_threads();
    return n > 0 ? n : affinity_threads();
}

int blas_threads_for(long long elements)
{
    int user = user_threads();
    if (user > 0)
        return user;
    // Eight bytes per element, rounded down: 1000 x 1000 elements give 8000000 / 2097152 = 3
    // threads.
    long long useful = elements * 8 / kBytesPerThread;
    int all = affinity_threads();
    if (useful < 1)
        return 1;
    return useful < all ? static_cast<int>(useful) : all;
}

void blas_threads_set(int threads)
{
    if (threads < 1)
        threads = 1;
#ifdef VEMO_BLAS_BLIS
    bli_thread_set_num_threads(threads);
#endif
}

int blas_threads_current()
{
#ifdef VEMO_BLAS_BLIS
    long n = bli_thread_get_num_threads();
    return n > 0 ? static_cast<int>(n) : 1;
#else
    return 1;
#endif
}

// The count is saved before the body overwrites it, so nested scopes unwind correctly.
BlasSerialScope::BlasSerialScope() : saved_(blas_threads_current())
{
    blas_threads_set(1);
}

BlasSerialScope::~BlasSerialScope()
{
    blas_threads_set(saved_);
}
