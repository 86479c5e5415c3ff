// Thread count of the BLAS that the trainer's products run on.
#ifndef VEMO_BLAS_THREADS_H
#define VEMO_BLAS_THREADS_H

// The number of threads the products should use: BLIS_NUM_THREADS or
// OMP_NUM_THREADS when the user set one, else the number of processors this
// process may run on (its affinity mask, not the machine's count).
int blas_threads_wanted();

// Makes the BLAS linked into this binary run its products on the given
// number of threads (at least 1), from now on.
void blas_threads_set(int threads);

// The thread count for products that stream a matrix of the given number of
// elements (the N x N Gram matrix in training): the user's BLIS_NUM_THREADS
// or OMP_NUM_THREADS when set, else the processors this process may run on,
// capped so that each thread streams at least a few MiB. Below that,
// starting and synchronising the team costs more than it saves, and on a
// busy machine a team whose members spin waits long for each one that was
// descheduled.
int blas_threads_for(long long elements);

// The number of threads the BLAS runs its products on now (1 when it was
// never set, or when the BLAS is not BLIS).
int blas_threads_current();

// For its lifetime, the BLAS runs every product on one thread; the count
// before returns with it. For products too small to be worth starting the
// thread team (a C x C by C x N product), which would otherwise wait on
// every thread, a long wait when the machine is busy with other work.
class BlasSerialScope {
public:
    BlasSerialScope();
    ~BlasSerialScope();
    BlasSerialScope(const BlasSerialScope&) = delete;
    BlasSerialScope& operator=(const BlasSerialScope&) = delete;

private:
    int saved_;
};

#endif
