// An allocator for the module built by the allocation-failure tests: before
// each allocation it asks the test executable whether this one should fail.
// The question is resolved from the process at load, like the host API.
#include "allocate.h"

#include <cstdlib>

extern "C" bool vemo_fault_allocation_fails(std::size_t bytes);

void* vemo_allocate(std::size_t bytes)
{
    if (vemo_fault_allocation_fails(bytes))
        return nullptr;
    return std::malloc(bytes > 0 ? bytes : 1);
}
