// The one place the trainer takes memory from. Kept apart so that tests can
// link a replacement that fails on demand.
#ifndef VEMO_ALLOCATE_H
#define VEMO_ALLOCATE_H

#include <cstddef>

// malloc-compatible: the result is released with free(); null on failure.
void* vemo_allocate(std::size_t bytes);

#endif
