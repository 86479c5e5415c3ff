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
    std::free(L);
    if (m == 0)
        release();
    return true;
}

void Cnystrom::release()
{
    std::free(S);
    std::free(KS);
    S = nullptr;
    KS = nullptr;
    m = 0;
}

bool nystrom_update(const Cnystrom& ny, const double* h, const double* q, double* A,
                    double* scratch, int C)
{
    const int N = ny.N;
    const int m = ny.m;
    for (int c = 0; c < C; c++) {
        // scratch = diag(sqrt(h_c)) K_S; A_c = q_c K_SS + scratch^T scratch.
        for (int k = 0; k < m; k++)
            for (int j = 0; j < N; j++)
                scratch[j + static_cast<long long>(k) * N] =
                    std::sqrt(h[c + static_cast<long long>(j) * C]) *
                    ny.KS[j + static_cast<long long>(k) * N];
        double* Ac = A + static_cast<long long>(c) * m * m;
        for (int k = 0; k < m; k++)
            for (int i = 0; i < m; i++)
                Ac[i + k * m] = q[c] * ny.KS[ny.S[i] + static_cast<long long>(k) * N];
        cblas_dsyrk(CblasColMajor, CblasLower, CblasTrans, m, N, 1.0, scratch, N, 1.0, Ac, m);
        if (!cholesky_lower(Ac, m))
            return false;
    }
    return true;
}

void nystrom_apply(const Cnystrom& ny, const double* A, const double* R, double* Z, double* ZK,
                   double* T, double* Y, int C)
{
    const int N = ny.N;
    const int m = ny.m;
    // T = R K_S; row c of Y = t_c A_c^-1, by two triangular solves.
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, C, m, N, 1.0, R, C, ny.KS, N, 0.0, T, C);
    for (int c = 0; c < C; c++) {
        const double* Ac = A + static_cast<long long>(c) * m * m;
        for (int k = 0; k < m; k++)
            Y[c + k * C] = T[c + k * C];
        cblas_dtrsv(CblasColMajor, CblasLower, CblasNoTrans, CblasNonUnit, m, Ac, m, Y + c, C);
        cblas_dtrsv(CblasColMajor, CblasLower, CblasTrans, CblasNonUnit, m, Ac, m, Y + c, C);
    }
    // Z = Y E_S^T, ZK = Y K_S^T.
    for (int i = 0; i < C * N; i++)
        Z[i] = 0.0;
    for (int k = 0; k < m; k++)
        for (int c = 0; c < C; c++)
            Z[c + static_cast<long long>(ny.S[k]) * C] = Y[c + k * C];
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, C, N, m, 1.0, Y, C, ny.KS, N, 0.0, ZK, C);
}
