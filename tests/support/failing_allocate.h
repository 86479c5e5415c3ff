// Allocations of the code under test, counted and refused on request. The
// code under test is built with failing_allocate.cpp as its allocator;
// allocation_control.cpp, in the test executable, keeps the count and
// decides. A module copy resolves the question from the executable at load
// (which is linked with its symbols exported), like the host API.
#ifndef VEMO_TESTS_SUPPORT_FAILING_ALLOCATE_H
#define VEMO_TESTS_SUPPORT_FAILING_ALLOCATE_H

#include <cstddef>

// Starts counting afresh and turns off every refusal but this one: request
// number fail_at (0-based) fails. A negative fail_at refuses nothing. BLIS's
// own requests are counted apart (below), and no longer refused.
void allocations_reset(long fail_at);

// Refuses every request of at least bytes from now on; 0 turns this off.
void allocations_fail_from(std::size_t bytes);

// Requests since the last reset, and how many of them were refused.
long allocations_made();
long allocations_refused();

// The requests BLIS makes of its own (trainer/blas/blis_memory.h) from now on
// are all refused, as a system out of memory refuses them; the module's
// reserve must then meet them.
void blis_allocations_refuse();

// BLIS's own requests since the last reset, and the bytes they asked for.
long blis_allocations_made();
std::size_t blis_allocation_bytes();

// The questions the allocator asks before each request, the module's and
// BLIS's own.
extern "C" bool vemo_test_allocation_fails(std::size_t bytes);
extern "C" bool vemo_test_blis_allocation_fails(std::size_t bytes);

#endif
