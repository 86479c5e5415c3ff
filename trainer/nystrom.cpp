// The landmark preconditioner (nystrom.h; docs/algorithm.md, section 3.5).
#include "nystrom.h"

#include "cholesky.h"
#include "libvemo.h"

#include <cblas.h>

#include <cmath>
#include <cstdlib>

bool Cnystrom::build(const double* K, int ld, const int* points, int N_, double target, int m_max)
{
    N = N_;
    m = 0;
    eps = 0.0;
    if (m_max > N)
        m_max = N;
    if (m_max <= 0)
        return true;
    const int Nm = N * m_max;
    double* d = Clibvemo::malloc_double(N);
    double* L = Clibvemo::malloc_double(Nm);
    S = Clibvemo::malloc_int(m_max);
    KS = Clibvemo::malloc_double(Nm);
    if (d == nullptr || L == nullptr || S == nullptr || KS == nullptr) {
        std::free(d);
        std::free(L);
        release();
        return false;
    }
    // Row i of the matrix factorised is row at(i) of K.
    auto at = [points](int i) { return static_cast<long long>(points != nullptr ? points[i] : i); };
    for (int i = 0; i < N; i++) {
        d[i] = K[at(i) + at(i) * ld];
        eps = std::fmax(eps, d[i]);
    }
    // Column m of L: K's column at the largest diagonal entry left, less
    // the columns before it, over the square root of that entry.
    while (m < m_max && eps > target) {
        int piv = 0;
        for (int i = 1; i < N; i++)
            if (d[i] > d[piv])
                piv = i;
        const double* col = K + at(piv) * ld;
        double* l = L + static_cast<long long>(m) * N;
        for (int i = 0; i < N; i++) {
            l[i] = col[at(i)];
            KS[i + static_cast<long long>(m) * N] = l[i];
        }
        if (m > 0)
            cblas_dgemv(CblasColMajor, CblasNoTrans, N, m, -1.0, L, N, L + piv, N, 1.0, l, 1);
        const double root = std::sqrt(d[piv]);
        for (int i = 0; i < N; i++)
            l[i] /= root;
        S[m++] = piv;
        eps = 0.0;
        for (int i = 0; i < N; i++) {
            d[i] -= l[i] * l[i];
            eps = std::fmax(eps, d[i]);
        }
        d[piv] = 0.0;
    }
    std::free(d);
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
            LSS[i + static_cast<long long>(k) * m] =
                i >= k ? G[S[i] + static_cast<long long>(k) * N] : 0.0;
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

bool nystrom_update(const Cnystrom& ny, const double* h, const double* q, double* A,
                    double* scratch, int C)
{
    const int N = ny.N;
    const int m = ny.m;
    for (int c = 0; c < C; c++) {
        // scratch = diag(sqrt(h_c)) G; M_c = q_c I + scratch^T scratch.
        for (int k = 0; k < m; k++)
            for (int j = 0; j < N; j++)
                scratch[j + static_cast<long long>(k) * N] =
                    std::sqrt(h[c + static_cast<long long>(j) * C]) *
                    ny.G[j + static_cast<long long>(k) * N];
        double* Mc = A + static_cast<long long>(c) * m * m;
        for (int k = 0; k < m; k++)
            for (int i = 0; i < m; i++)
                Mc[i + k * m] = i == k ? q[c] : 0.0;
        cblas_dsyrk(CblasColMajor, CblasLower, CblasTrans, m, N, 1.0, scratch, N, 1.0, Mc, m);
        if (!cholesky_lower(Mc, m))
            return false;
    }
    return true;
}

void nystrom_apply(const Cnystrom& ny, const double* A, const double* R, double* Z, double* ZK,
                   double* T, double* Y, int C)
{
    const int N = ny.N;
    const int m = ny.m;
    // T = R G; row c of Y = t_c M_c^-1, by two triangular solves; then
    // Y = Y L_SS^-1, the coefficients at S.
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, C, m, N, 1.0, R, C, ny.G, N, 0.0, T, C);
    for (int c = 0; c < C; c++) {
        const double* Mc = A + static_cast<long long>(c) * m * m;
        for (int k = 0; k < m; k++)
            Y[c + k * C] = T[c + k * C];
        cblas_dtrsv(CblasColMajor, CblasLower, CblasNoTrans, CblasNonUnit, m, Mc, m, Y + c, C);
        cblas_dtrsv(CblasColMajor, CblasLower, CblasTrans, CblasNonUnit, m, Mc, m, Y + c, C);
    }
    cblas_dtrsm(CblasColMajor, CblasRight, CblasLower, CblasNoTrans, CblasNonUnit, C, m, 1.0,
                ny.LSS, m, Y, C);
    // Z = Y E_S^T, ZK = Y K_S^T.
    for (int i = 0; i < C * N; i++)
        Z[i] = 0.0;
    for (int k = 0; k < m; k++)
        for (int c = 0; c < C; c++)
            Z[c + static_cast<long long>(ny.S[k]) * C] = Y[c + k * C];
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, C, N, m, 1.0, Y, C, ny.KS, N, 0.0, ZK, C);
}
