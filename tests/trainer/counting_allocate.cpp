/*
 * Serves vemo_allocate from malloc while two file-level numbers count the requests and single out
 * the one that gets null.
 */
#include "allocate.h"
#include "counting_allocate.h"

#include <cstdlib>

namespace {

long g_made = 0;
long g_fail_at = -1;

}  // namespace

void allocations_reset(long fail_at)
{
    g_made = 0;
    g_fail_at = fail_at;
}

long allocations_made()
{
    return g_made;
}

void* vemo_allocate(std::size_t bytes)
{
    if (g_made++ == g_fail_at)
        return nullptr;
    // malloc(0) may return null, which would look like a refusal.
    return std::malloc(bytes > 0 ? bytes : 1);
}
