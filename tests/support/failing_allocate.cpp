// The allocator of code built for the allocation tests: each request first
// asks the test whether it should fail, BLIS's own requests included.
#include "allocate.h"
#include "failing_allocate.h"

#include <cstdlib>

void* vemo_allocate(std::size_t bytes)
{
    if (vemo_test_allocation_fails(bytes))
        return nullptr;
    return std::malloc(bytes > 0 ? bytes : 1);
}

void* vemo_allocate_for_blis(std::size_t bytes)
{
    if (vemo_test_blis_allocation_fails(bytes))
        return nullptr;
    return std::malloc(bytes > 0 ? bytes : 1);
}
