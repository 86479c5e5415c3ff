// The landmark preconditioner (landmark_preconditioner.h; docs/algorithm.md, section 3.5).
#include "landmark_preconditioner.h"

#include "cholesky.h"
#include "libvemo.h"
#include "thread_team.h"

#include <cblas.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace {

using Index = std::ptrdiff_t;

void run_parts(Cthreadteam* team, int parts, team_task task, void* data)
{
    if (team != nullptr && team->size > 1 && parts > 1) {
        team->run(parts, task, data);
        return;
    }
    for (int p = 0; p < parts; p++)
        task(data, p);
}

// Rows of one part of a pivot's column update.
constexpr int kPivotRows = 1024;

// One pivot of the partial factorisation: column k of L from K's column at
// the pivot, with the diagonal left, each part a band of rows.
struct Pivot {
    const double* K;
    Index ld;
    const int* points;
    int N, k, piv;
    double root;
    double* L;
    double* KS;
    double* d;
    double* top;  // per part: the largest diagonal entry left in its rows
    int* at;      // and its row (the first)
};

void pivot_part(void* data, int part)
{
    const Pivot& p = *static_cast<const Pivot*>(data);
    const int r0 = part * kPivotRows;
    const int rows = p.N - r0 < kPivotRows ? p.N - r0 : kPivotRows;
    const Index col = p.points != nullptr ? p.points[p.piv] : p.piv;
    const double* kc = p.K + col * p.ld;
    double* l = p.L + static_cast<Index>(p.k) * p.N;
    for (int i = r0; i < r0 + rows; i++) {
        const Index row = p.points != nullptr ? p.points[i] : i;
        l[i] = kc[row];
        p.KS[i + static_cast<Index>(p.k) * p.N] = kc[row];
    }
    if (p.k > 0)
        cblas_dgemv(CblasColMajor, CblasNoTrans, rows, p.k, -1.0, p.L + r0, p.N, p.L + p.piv, p.N,
                    1.0, l + r0, 1);
    double best = -INFINITY;
    int best_at = r0;
    for (int i = r0; i < r0 + rows; i++) {
        l[i] /= p.root;
        p.d[i] = i == p.piv ? 0.0 : p.d[i] - l[i] * l[i];
        if (p.d[i] > best) {
            best = p.d[i];
            best_at = i;
        }
    }
    p.top[part] = best;
    p.at[part] = best_at;
}

} // namespace

bool Cnystrom::build(Cthreadteam* team, const double* K, int ld, const int* points, int N_,
                     double target, int m_max)
{
    N = N_;
    m = 0;
    eps = 0.0;
    if (m_max > N)
        m_max = N;
    if (m_max <= 0)
        return true;
    const int Nm = N * m_max;
    const int parts = (N + kPivotRows - 1) / kPivotRows;
    double* d = Clibvemo::malloc_double(N);
    double* L = Clibvemo::malloc_double(Nm);
    double* part_top = Clibvemo::malloc_double(parts);
    int* at = Clibvemo::malloc_int(parts);
    S = Clibvemo::malloc_int(m_max);
    KS = Clibvemo::malloc_double(Nm);
    if (d == nullptr || L == nullptr || part_top == nullptr || at == nullptr || S == nullptr ||
        KS == nullptr) {
        std::free(d);
        std::free(L);
        std::free(part_top);
        std::free(at);
        release();
        return false;
    }
    int piv = 0;
    for (int i = 0; i < N; i++) {
        const Index r = points != nullptr ? points[i] : i;
        d[i] = K[r + r * static_cast<Index>(ld)];
        if (d[i] > d[piv])
            piv = i;
    }
    eps = top = d[piv];
    // Column m of L: K's column at the largest diagonal entry left, less
    // the columns before it, over the square root of that entry.
    while (m < m_max && eps > target) {
        Pivot p{K, ld, points, N, m, piv, std::sqrt(d[piv]), L, KS, d, part_top, at};
        run_parts(team, parts, pivot_part, &p);
        S[m++] = piv;
        piv = at[0];
        eps = part_top[0];
        for (int q = 1; q < parts; q++)
            if (part_top[q] > eps) {
                eps = part_top[q];
                piv = at[q];
            }
        eps = std::fmax(eps, 0.0);
    }
    std::free(d);
    std::free(part_top);
    std::free(at);
    G = L;
    if (m == 0) {
        release();
        return true;
    }
    // L_SS: G's rows at S, lower triangular in pivot order (the entries
    // above the diagonal are those of rows already pivoted, 0 but for
    // rounding).
    LSS = Clibvemo::malloc_double(static_cast<long long>(m) * m);
    if (LSS == nullptr) {
        release();
        return false;
    }
    for (int k = 0; k < m; k++)
        for (int i = 0; i < m; i++)
            LSS[i + static_cast<Index>(k) * m] = i >= k ? G[S[i] + static_cast<Index>(k) * N] : 0.0;
    return true;
}

void Cnystrom::release()
{
    std::free(S);
    std::free(KS);
    std::free(G);
    std::free(LSS);
    S = nullptr;
    KS = nullptr;
    G = nullptr;
    LSS = nullptr;
    m = 0;
}

int Cnystrom_system::workers_for(int N)
{
    const int w = N / 128;
    return w < 1 ? 1 : w > kMaxWorkers ? kMaxWorkers : w;
}

long long Cnystrom_system::bytes_for(int C, int N, int m)
{
    const long long Cm = static_cast<long long>(C) * m;
    const int width = m < kPanel ? m : kPanel;
    return 8 * (Cm * Cm + static_cast<long long>(workers_for(N)) * N * width + C + 2 * Cm +
                cholesky_scratch(static_cast<int>(Cm))) +
           4LL * C * (C + 1);
}

bool Cnystrom_system::allocate(int C_, const Cnystrom& ny)
{
    C = C_;
    m = ny.m;
    N = ny.N;
    workers = workers_for(N);
    const long long Cm = static_cast<long long>(C) * m;
    A = Clibvemo::malloc_double(Cm * Cm);
    d = Clibvemo::malloc_double(C);
    V = Clibvemo::malloc_double(static_cast<long long>(workers) * N * (m < kPanel ? m : kPanel));
    T = Clibvemo::malloc_double(Cm);
    U = Clibvemo::malloc_double(Cm);
    blocks = Clibvemo::malloc_int(C * (C + 1));
    const long long scratch = cholesky_scratch(static_cast<int>(Cm));
    chol = scratch > 0 ? Clibvemo::malloc_double(static_cast<int>(scratch)) : nullptr;
    factored = false;
    // The strict upper triangle is never written but for the diagonal
    // blocks of the factorisation: 0 once, so that nothing reads memory
    // never written.
    if (A != nullptr)
        for (long long i = 0; i < Cm * Cm; i++)
            A[i] = 0.0;
    if (blocks != nullptr) {
        // Block b: (blocks[2 b], blocks[2 b + 1]) = (c, c'), c >= c'.
        int b = 0;
        for (int c = 0; c < C; c++)
            for (int cc = 0; cc <= c; cc++, b++) {
                blocks[2 * b] = c;
                blocks[2 * b + 1] = cc;
            }
    }
    return A != nullptr && d != nullptr && V != nullptr && T != nullptr && U != nullptr &&
           blocks != nullptr && (chol != nullptr || scratch == 0);
}

void Cnystrom_system::release()
{
    std::free(A);
    std::free(d);
    std::free(V);
    std::free(T);
    std::free(U);
    std::free(blocks);
    std::free(chol);
    A = d = V = T = U = chol = nullptr;
    blocks = nullptr;
    factored = false;
    C = m = N = workers = 0;
}

long long Cnystrom_system::bytes() const
{
    return A == nullptr ? 0 : bytes_for(C, N, m);
}

long long Cnystrom::bytes() const
{
    return m == 0 ? 0 : 8 * (2LL * N * m + static_cast<long long>(m) * m) + 4LL * m;
}

namespace {

// The rebuild's items: panel k of block (c, c'), c >= c' (kPanel columns
// of the block from column k kPanel), made as G^T (diag(u) G(:, panel))
// with u = h_c on the diagonal blocks (their rows from the panel's first
// column down, plus q_c I) and u = -w p_c p_c' off them. Worker v makes
// items v, v + workers, ... with its own scratch: which thread runs a
// worker changes nothing.
struct Rebuild {
    const Cnystrom* ny;
    const double* P;
    const double* w;
    const double* q;
    Cnystrom_system* s;
    int panels;  // per block
    int items;
};

void rebuild_item(const Rebuild& r, int item, double* scratch)
{
    const Cnystrom& ny = *r.ny;
    Cnystrom_system& s = *r.s;
    const int N = ny.N, m = ny.m, C = s.C;
    const Index Cm = static_cast<Index>(C) * m;
    const int b = item / r.panels;
    const int k0 = (item % r.panels) * Cnystrom_system::kPanel;
    const int width = m - k0 < Cnystrom_system::kPanel ? m - k0 : Cnystrom_system::kPanel;
    const int c = s.blocks[2 * b], cc = s.blocks[2 * b + 1];
    for (int k = 0; k < width; k++) {
        const double* g = ny.G + static_cast<Index>(k0 + k) * N;
        double* v = scratch + static_cast<Index>(k) * N;
        if (c == cc) {
            for (int j = 0; j < N; j++) {
                const double p = r.P[c + static_cast<Index>(j) * C];
                v[j] = r.w[j] * p * (1.0 - p) * g[j];
            }
        } else {
            for (int j = 0; j < N; j++)
                v[j] = -r.w[j] * r.P[c + static_cast<Index>(j) * C] *
                       r.P[cc + static_cast<Index>(j) * C] * g[j];
        }
    }
    double* out = s.A + static_cast<Index>(c) * m + (static_cast<Index>(cc) * m + k0) * Cm;
    if (c == cc) {
        for (int k = 0; k < width; k++)
            for (int i = k0; i < m; i++)
                out[i + k * Cm] = i == k0 + k ? r.q[c] : 0.0;
        cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, m - k0, width, N, 1.0,
                    ny.G + static_cast<Index>(k0) * N, N, scratch, N, 1.0, out + k0, Cm);
    } else {
        cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, m, width, N, 1.0, ny.G, N, scratch, N,
                    0.0, out, Cm);
    }
}

void rebuild_worker(void* data, int worker)
{
    const Rebuild& r = *static_cast<const Rebuild*>(data);
    const int width = r.ny->m < Cnystrom_system::kPanel ? r.ny->m : Cnystrom_system::kPanel;
    double* scratch = r.s->V + static_cast<Index>(worker) * r.ny->N * width;
    for (int item = worker; item < r.items; item += r.s->workers)
        rebuild_item(r, item, scratch);
}

} // namespace

bool nystrom_update(Cthreadteam* team, const Cnystrom& ny, const double* P, const double* w,
                    const double* q, Cnystrom_system& s)
{
    const int N = ny.N, m = ny.m, C = s.C;
    s.factored = false;
    // The complement's scales; none (a scale of 0) when what the landmarks
    // leave of K is the rounding of the factorisation: there R K - T G^T
    // is rounding, and scaled by 1 / q_c it would only be noise in the
    // direction's image.
    const bool empty = ny.eps <= 4.0 * m * DBL_EPSILON * ny.top;
    for (int c = 0; c < C; c++) {
        double h_max = 0.0;
        for (int j = 0; j < N; j++) {
            const double p = P[c + static_cast<Index>(j) * C];
            h_max = std::fmax(h_max, w[j] * p * (1.0 - p));
        }
        s.d[c] = empty ? INFINITY : q[c] + h_max * ny.eps;
    }
    // A = sum_j w_j S_j (x) g_j g_j^T + Q (x) I, block (c, c') =
    // G^T diag(w (delta_cc' p_c - p_c p_c')) G + delta_cc' q_c I, its
    // lower triangle.
    const int panels = (m + Cnystrom_system::kPanel - 1) / Cnystrom_system::kPanel;
    Rebuild r{&ny, P, w, q, &s, panels, C * (C + 1) / 2 * panels};
    run_parts(team, s.workers, rebuild_worker, &r);
    s.factored = cholesky_lower(team, s.A, C * m, s.chol);
    return s.factored;
}

namespace {

// Rows of one part of the triangular solves' products, and the solves'
// block (the factorisation's).
constexpr int kSolveRows = 256;
constexpr int kSolveBlock = 256;

// One block step of the solves with the n x n lower factor L: the
// forward solve's update of the rows below block [b0, b0 + b), or the
// transposed solve's partial sums over them (part p's into partial + p b).
struct Solve_step {
    const double* L;
    int n, b0, b;
    double* x;
    double* partial;
    bool transposed;
};

void solve_part(void* data, int part)
{
    const Solve_step& s = *static_cast<const Solve_step*>(data);
    const int r0 = s.b0 + s.b + part * kSolveRows;
    const int rows = s.n - r0 < kSolveRows ? s.n - r0 : kSolveRows;
    const double* panel = s.L + r0 + static_cast<Index>(s.b0) * s.n;
    if (s.transposed)
        cblas_dgemv(CblasColMajor, CblasTrans, rows, s.b, 1.0, panel, s.n, s.x + r0, 1, 0.0,
                    s.partial + static_cast<Index>(part) * s.b, 1);
    else
        cblas_dgemv(CblasColMajor, CblasNoTrans, rows, s.b, -1.0, panel, s.n, s.x + s.b0, 1, 1.0,
                    s.x + r0, 1);
}

// x = L^-1 x, then x = L^-T x, by blocks of rows, each block's products
// with the rows below it shared out in fixed parts (partial sums added in
// the parts' order).
void factor_solve(Cthreadteam* team, const double* L, int n, double* x, double* partial)
{
    const Index ld = n;
    for (int b0 = 0; b0 < n; b0 += kSolveBlock) {
        const int b = n - b0 < kSolveBlock ? n - b0 : kSolveBlock;
        cblas_dtrsv(CblasColMajor, CblasLower, CblasNoTrans, CblasNonUnit, b, L + b0 + b0 * ld, n,
                    x + b0, 1);
        const int parts = (n - b0 - b + kSolveRows - 1) / kSolveRows;
        Solve_step step{L, n, b0, b, x, partial, false};
        run_parts(team, parts, solve_part, &step);
    }
    const int last = (n - 1) / kSolveBlock * kSolveBlock;
    for (int b0 = last; b0 >= 0; b0 -= kSolveBlock) {
        const int b = n - b0 < kSolveBlock ? n - b0 : kSolveBlock;
        const int parts = (n - b0 - b + kSolveRows - 1) / kSolveRows;
        Solve_step step{L, n, b0, b, x, partial, true};
        run_parts(team, parts, solve_part, &step);
        for (int p = 0; p < parts; p++)
            for (int i = 0; i < b; i++)
                x[b0 + i] -= partial[static_cast<Index>(p) * b + i];
        cblas_dtrsv(CblasColMajor, CblasLower, CblasTrans, CblasNonUnit, b, L + b0 + b0 * ld, n,
                    x + b0, 1);
    }
}

// Landmarks of one part of T^T = G^T R^T, samples of one part of the image.
constexpr int kApplyLandmarks = 16;
constexpr int kApplyColumns = 512;

struct Apply {
    const Cnystrom* ny;
    Cnystrom_system* s;
    const double* R;
    const double* RK;
    double* Z;
    double* ZK;
};

void thin_part(void* data, int part)
{
    const Apply& a = *static_cast<const Apply*>(data);
    const int N = a.ny->N, m = a.ny->m, C = a.s->C;
    const int k0 = part * kApplyLandmarks;
    const int width = m - k0 < kApplyLandmarks ? m - k0 : kApplyLandmarks;
    cblas_dgemm(CblasColMajor, CblasTrans, CblasTrans, width, C, N, 1.0,
                a.ny->G + static_cast<Index>(k0) * N, N, a.R, C, 0.0, a.s->T + k0, m);
}

void image_part(void* data, int part)
{
    const Apply& a = *static_cast<const Apply*>(data);
    const int N = a.ny->N, m = a.ny->m, C = a.s->C;
    const int j0 = part * kApplyColumns;
    const int width = N - j0 < kApplyColumns ? N - j0 : kApplyColumns;
    for (Index j = j0; j < j0 + width; j++)
        for (int c = 0; c < C; c++) {
            a.Z[c + j * C] = a.R[c + j * C] / a.s->d[c];
            a.ZK[c + j * C] = a.RK[c + j * C] / a.s->d[c];
        }
    cblas_dgemm(CblasColMajor, CblasTrans, CblasTrans, C, width, m, 1.0, a.s->U, m,
                a.ny->KS + j0, N, 1.0, a.ZK + static_cast<Index>(j0) * C, C);
}

} // namespace

void nystrom_apply(Cthreadteam* team, const Cnystrom& ny, Cnystrom_system& s, const double* R,
                   const double* RK, double* Z, double* ZK)
{
    const int N = ny.N, m = ny.m, C = s.C;
    const int Cm = C * m;
    Apply a{&ny, &s, R, RK, Z, ZK};
    // T^T = G^T R^T (m x C: column c holds (R G)_c), W = A^-1 T by the
    // factor, then U = W - D^-1 T and Y^T = L_SS^-T U.
    run_parts(team, (m + kApplyLandmarks - 1) / kApplyLandmarks, thin_part, &a);
    for (int i = 0; i < Cm; i++)
        s.U[i] = s.T[i];
    factor_solve(team, s.A, Cm, s.U, s.chol);
    for (int c = 0; c < C; c++)
        for (int k = 0; k < m; k++)
            s.U[k + c * m] -= s.T[k + c * m] / s.d[c];
    for (int c = 0; c < C; c++)
        cblas_dtrsv(CblasColMajor, CblasLower, CblasTrans, CblasNonUnit, m, ny.LSS, m, s.U + c * m, 1);
    // Z = D^-1 R + Y E_S^T, ZK = D^-1 R K + Y K_S^T.
    run_parts(team, (N + kApplyColumns - 1) / kApplyColumns, image_part, &a);
    for (int k = 0; k < m; k++)
        for (int c = 0; c < C; c++)
            Z[c + static_cast<Index>(ny.S[k]) * C] += s.U[k + c * m];
}
