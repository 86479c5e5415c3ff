// How many threads a call works on, and how its products are cut into
// slabs. The whole policy is here.
//
// Team size:
//   1. VEMO_NUM_THREADS, when it holds a whole number from 1 to 1024: that
//      many, whatever the problem.
//   2. Else OMP_NUM_THREADS, read the same way (its first entry, when it is
//      a list): batch systems set it to the processors a job was given.
//   3. Else the processors this process may run on (its affinity mask, not
//      the machine's count).
//   For 2 and 3 the count is then capped by the problem: every member gets
//   at least one slab of each product and at least kMinElementsPerThread
//   elements of the large operand (K) to stream, below which waking a
//   thread costs more than it saves. BLIS_NUM_THREADS is not read: the BLAS
//   linked into the module is single-threaded, and the team is its own.
//
// Slabs: a product A * B (B with n columns) is cut into column slabs, each
// one single-threaded BLAS call. A slab is a whole number of 64 columns and
// at least twice as wide as A has rows; the last slab takes the remaining
// columns too. With these cuts every entry of the result is computed by the
// same kernel, in the same order, as by a single call over all columns, so
// the result is the same bit for bit at every team size.
#ifndef VEMO_THREAD_POLICY_H
#define VEMO_THREAD_POLICY_H

// Elements of the large operand each member should at least stream in one
// product (256 Ki doubles: 2 MiB).
constexpr long long kMinElementsPerThread = 256LL * 1024;

// A whole number of threads from an environment value, or 0 when the text
// is missing or not a count from 1 to 1024.
int thread_count_from_text(const char* text);

// The team size for a product with rows x columns result and an inner
// dimension inner, given the two environment values (either may be null)
// and the number of processors available.
int team_size_from(const char* vemo_num_threads, const char* omp_num_threads, int processors,
                   int rows, int columns, int inner);

// The same, reading VEMO_NUM_THREADS, OMP_NUM_THREADS and the affinity mask
// of the calling thread.
int team_size_for(int rows, int columns, int inner);

// The processors the calling thread may run on (at least 1).
int affinity_processors();

// Width of the slabs for a product with the given result shape on a team
// of the given size; the number of slabs is columns / width (at least 1),
// the last one taking the remainder.
int slab_width(int rows, int columns, int team_size);

#endif
