#include "failing_allocate.h"

#include <atomic>

// Atomic: the folds of a cross-validation allocate on threads of their own.
namespace {

std::atomic<long> g_made{0};
std::atomic<long> g_refused{0};
std::atomic<long> g_fail_at{-1};
std::atomic<std::size_t> g_fail_from{0};
std::atomic<long> g_blis_made{0};
std::atomic<std::size_t> g_blis_bytes{0};
std::atomic<bool> g_blis_refused{false};

} // namespace

void allocations_reset(long fail_at)
{
    g_made = 0;
    g_refused = 0;
    g_fail_at = fail_at;
    g_fail_from = 0;
    g_blis_made = 0;
    g_blis_bytes = 0;
    g_blis_refused = false;
}

void allocations_fail_from(std::size_t bytes)
{
    g_fail_from = bytes;
}

long allocations_made()
{
    return g_made;
}

long allocations_refused()
{
    return g_refused;
}

extern "C" bool vemo_test_allocation_fails(std::size_t bytes)
{
    const bool fail = g_made++ == g_fail_at || (g_fail_from > 0 && bytes >= g_fail_from);
    if (fail)
        g_refused++;
    return fail;
}

void blis_allocations_refuse()
{
    g_blis_refused = true;
}

long blis_allocations_made()
{
    return g_blis_made;
}

std::size_t blis_allocation_bytes()
{
    return g_blis_bytes;
}

extern "C" bool vemo_test_blis_allocation_fails(std::size_t bytes)
{
    g_blis_made++;
    g_blis_bytes += bytes;
    return g_blis_refused;
}
