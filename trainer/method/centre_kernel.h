// The kernel between m centres and N points, and the products of a model
// on centres with it, shared out over a call's thread team.
//
// K_mn (m x N, column j the kernel values of point j against every centre)
// is either stored, computed once, or computed again in blocks of columns
// at every product from the points, never held whole. Both give the same
// values bit for bit, and so the same products: the columns are cut into
// parts that do not depend on the team size, each part is swept in blocks
// of kBlockColumns columns by single-threaded BLAS calls, and the partial
// sums of a product over the columns are added in the order of the parts.
//
// Counts of points and of elements (N, N*m, C*N) are 64-bit; m, d, C and
// a block's columns are ints.
#ifndef VEMO_CENTRE_KERNEL_H
#define VEMO_CENTRE_KERNEL_H

#include <pthread.h>

#include <atomic>

class Cthreadteam;

enum class Ckernel_kind { rbf, linear };

// Maps columns first..last-1 of one matrix to another, column by column
// (the curvature of the Hessian product); data is the caller's.
typedef void (*column_map)(void* data, long long first, long long last);

// One product of several made in one pass over K_mn's columns: F = A K_mn
// (rows x N, when A is given), then map on each block of columns, then
// G = V K_mn^T (rows x m, when V is given). rows is at most the kernel's C.
struct Ckernel_request {
    const double* A;
    double* F;
    column_map map;
    void* map_data;
    const double* V;
    double* G;
    int rows;
};

class Ccentre_kernel {
public:
    // Columns of one block of K_mn computed at a time.
    static constexpr int kBlockColumns = 256;
    // The columns are cut into at most this many parts.
    static constexpr int kMaxParts = 64;

    Ckernel_kind kind;
    double width;       // sigma of exp(-|x - z|^2 / (2 sigma^2)) (rbf)
    const double* X;    // N x d points, column-major (the caller's)
    long long N;
    int d;
    const double* Z;    // m x d centres, column-major (the caller's)
    int m;
    int C;              // rows of the coefficients its products take (at most)
    int requests;       // products made at once by products_of, at most (1)
    double* Kmn;        // m x N when stored, else null; owned
    double* x_norms;    // N squared norms of the points (rbf); owned
    double* z_norms;    // m squared norms of the centres (rbf); owned
    int parts;          // the cut of the N columns
    double* partials;   // requests x parts x (C x m) partial sums; owned
    int slots;          // block scratch for this many members at once
    double* scratch;    // slots x (m x kBlockColumns); owned (not when stored)
    std::atomic<bool>* busy;  // slots flags; owned
    long long products; // products with K_mn made (a fused pair counts 2)
    // The interrupt: polled by the thread that makes a product (or the
    // set-up), between its blocks of K_mn; null: none. Once it answered
    // true, every block left of this and of later products is skipped (their
    // results are then not meant to be read) and interrupted() tells.
    bool (*interrupt_check)(void* context);
    void* interrupt_context;
    std::atomic<bool> stopped;
    pthread_t caller;   // the thread that polls (set by each product)

    Ccentre_kernel();
    ~Ccentre_kernel();
    Ccentre_kernel(const Ccentre_kernel&) = delete;
    Ccentre_kernel& operator=(const Ccentre_kernel&) = delete;

    // Takes the problem (the fields above it, set by the caller) and
    // allocates for products of C rows on a team of team_size members,
    // storing K_mn when store is set (computed at once), after releasing
    // what an earlier set-up took. False when memory ran out (everything
    // then released).
    bool set_up(bool store, int team_size, Cthreadteam* team);
    void release();

    // Bytes K_mn takes when stored.
    static double stored_bytes(long long N, int m) { return 8.0 * static_cast<double>(N) * m; }

    // F = A K_mn for a C x m matrix A (F: C x N).
    void forward(Cthreadteam* team, const double* A, double* F);
    // G = V K_mn^T for a C x N matrix V (G: C x m).
    void backward(Cthreadteam* team, const double* V, double* G);
    // Both at once: F = A K_mn, then map(first, last) on each block of
    // columns (which may read F and write V there), then G = V K_mn^T. One
    // evaluation of each block of K_mn serves both products.
    void forward_backward(Cthreadteam* team, const double* A, double* F, column_map map,
                          void* map_data, const double* V, double* G);

    // True once the interrupt check answered true; polls it first when
    // called from the thread that makes the product.
    bool poll();
    bool interrupted() const { return stopped.load(std::memory_order_relaxed); }

    // The count requests (at most `requests`) in one pass over the columns:
    // each block of K_mn is made (or read) once for all of them, and each
    // request's result is, bit for bit, that of its own forward, backward
    // or forward_backward. Adds each request's products to products.
    void products_of(Cthreadteam* team, const Ckernel_request* request, int count);

    // The m x m kernel matrix of the centres, K_mm (symmetric bit for bit).
    void centre_gram(double* Kmm) const;
    // The kernel block of columns first..first+cols-1 (cols <= kBlockColumns)
    // into out (m x cols).
    void block(long long first, int cols, double* out) const;
};

// k(a, b) of two points with squared norms, their inner product given.
double kernel_value(Ckernel_kind kind, double width, double inner, double a_norm, double b_norm);

#endif
