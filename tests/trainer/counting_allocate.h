// A replacement for the trainer's allocator that counts requests and can be
// told to refuse one of them.
#ifndef VEMO_TESTS_TRAINER_COUNTING_ALLOCATE_H
#define VEMO_TESTS_TRAINER_COUNTING_ALLOCATE_H

// Starts counting afresh; request number `fail_at` (0-based) returns null,
// every other one succeeds. A negative fail_at refuses nothing.
void allocations_reset(long fail_at);

// Requests since the last reset.
long allocations_made();

#endif
