// Counts and times the trainer's products with the Gram matrix. The bench is
// linked with --wrap for team_product and avx512_gram_product (the module's
// own kernel), so every product the trainer shares out over its team passes
// through here first; the time is the wall time of
// the whole product, all slabs of it.
#ifndef VEMO_BENCH_PRODUCT_COUNTER_H
#define VEMO_BENCH_PRODUCT_COUNTER_H

// Products whose column count and inner dimension both equal n are counted
// (and timed) from now on; the totals are cleared.
void product_counter_reset(int n);

// Products with the Gram matrix since the last reset, and their total time.
long product_counter_calls();
double product_counter_seconds();

#endif
