// Counts and times the trainer's products with the Gram matrix. The bench is
// linked with --wrap=cblas_dgemm, so every cblas_dgemm call of the trainer
// passes through here before it reaches BLIS.
#ifndef VEMO_BENCH_DGEMM_COUNTER_H
#define VEMO_BENCH_DGEMM_COUNTER_H

// Products whose column count and inner dimension both equal n are counted
// (and timed) from now on; the totals are cleared.
void dgemm_counter_reset(int n);

// Products with the Gram matrix since the last reset, and their total time.
long dgemm_counter_calls();
double dgemm_counter_seconds();

#endif
