// The allocator of the module copy built for the out-of-memory tests: each
// allocation first asks the test executable whether it should fail. The
// question is resolved from the process at load, like the host API.
#include "allocate.h"

#include <cstdlib>

extern "C" bool vemo_predict_allocation_fails(std::size_t bytes);

void* vemo_allocate(std::size_t bytes)
{
    if (vemo_predict_allocation_fails(bytes))
        return nullptr;
    return std::malloc(bytes > 0 ? bytes : 1);
}
