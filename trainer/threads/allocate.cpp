#include "allocate.h"

#include <cstdlib>

void* vemo_allocate(std::size_t bytes)
{
    // malloc(0) may return null, which must not read as a failure.
    return std::malloc(bytes > 0 ? bytes : 1);
}

void* vemo_allocate_for_blis(std::size_t bytes)
{
    return std::malloc(bytes > 0 ? bytes : 1);
}
