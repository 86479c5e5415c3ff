// The one place the trainer takes memory from, BLIS's own requests
// included. Kept apart so that tests can link a replacement that fails on
// demand.
#ifndef VEMO_ALLOCATE_H
#define VEMO_ALLOCATE_H

#include <cstddef>

// malloc-compatible: the result is released with free(); null on failure.
void* vemo_allocate(std::size_t bytes);

// The same for the requests BLIS makes of its own (blis_memory.h), which
// the system serves before the module's reserve does.
void* vemo_allocate_for_blis(std::size_t bytes);

#endif
