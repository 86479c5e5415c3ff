// An independent minimiser of the training objective for small problems,
// written another way than the trainer's, to check its minima against.
//
// K = V diag(mu) V^T by cyclic Jacobi rotations, negative eigenvalues (of
// rounding size) clipped to 0, and Phi = V diag(sqrt(mu)) (N x N feature
// vectors, row j for sample j). Then alpha K = W Phi^T with W = alpha Phi,
// and tr(Q alpha K alpha^T) = sum_c q_c |W_c|^2, so that
//   min over alpha of J = min over W of
//     sum_j w_j (lse(W phi_j) - (W phi_j)_{y_j}) + 1/2 sum_c q_c |W_c|^2,
// a multinomial logistic regression in N features with a ridge of q_c on
// class c: strictly convex when every q_c > 0, singular K or not (a zero
// eigenvalue leaves only the ridge on its coordinate). It is minimised by
// dense Newton steps on all C N coordinates of W, each solved by a
// hand-written Cholesky factorisation, with a backtracking line search,
// until the Newton decrement (about twice the distance to the minimum) is
// below 1e-15 of the objective, and then two more full steps.
#ifndef VEMO_TESTS_SUPPORT_REFERENCE_MINIMISER_H
#define VEMO_TESTS_SUPPORT_REFERENCE_MINIMISER_H

#include "problems.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vemo_test {

// Eigenvalues mu and eigenvectors V (columns) of the symmetric n x n
// matrix A, by cyclic Jacobi sweeps until the off-diagonal part is
// negligible.
inline void jacobi_eigen(Matrix A, int n, Matrix* mu, Matrix* V)
{
    V->assign(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; i++)
        (*V)[i + i * n] = 1.0;
    auto at = [&](int i, int j) -> double& { return A[i + static_cast<std::size_t>(j) * n]; };
    for (int sweep = 0; sweep < 100; sweep++) {
        double off = 0.0, total = 0.0;
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                total += at(i, j) * at(i, j);
                if (i != j)
                    off += at(i, j) * at(i, j);
            }
        if (off <= 1e-32 * total)
            break;
        for (int p = 0; p < n - 1; p++)
            for (int r = p + 1; r < n; r++) {
                const double apr = at(p, r);
                if (apr == 0.0)
                    continue;
                const double theta = (at(r, r) - at(p, p)) / (2.0 * apr);
                const double t = (theta >= 0 ? 1.0 : -1.0) /
                                 (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < n; k++) {  // columns p and r
                    const double akp = at(k, p), akr = at(k, r);
                    at(k, p) = c * akp - s * akr;
                    at(k, r) = s * akp + c * akr;
                }
                for (int k = 0; k < n; k++) {  // rows p and r
                    const double apk = at(p, k), ark = at(r, k);
                    at(p, k) = c * apk - s * ark;
                    at(r, k) = s * apk + c * ark;
                }
                for (int k = 0; k < n; k++) {
                    double& vp = (*V)[k + static_cast<std::size_t>(p) * n];
                    double& vr = (*V)[k + static_cast<std::size_t>(r) * n];
                    const double a = vp, b = vr;
                    vp = c * a - s * b;
                    vr = s * a + c * b;
                }
            }
    }
    mu->resize(n);
    for (int i = 0; i < n; i++)
        (*mu)[i] = at(i, i);
}

// Solves A x = b for a symmetric positive definite n x n matrix A by its
// Cholesky factor; false if a pivot is not positive.
inline bool cholesky_solve(Matrix A, Matrix b, int n, Matrix* x)
{
    auto at = [&](int i, int j) -> double& { return A[i + static_cast<std::size_t>(j) * n]; };
    for (int j = 0; j < n; j++) {
        double d = at(j, j);
        for (int k = 0; k < j; k++)
            d -= at(j, k) * at(j, k);
        if (!(d > 0.0))
            return false;
        const double l = std::sqrt(d);
        at(j, j) = l;
        for (int i = j + 1; i < n; i++) {
            double s = at(i, j);
            for (int k = 0; k < j; k++)
                s -= at(i, k) * at(j, k);
            at(i, j) = s / l;
        }
    }
    for (int i = 0; i < n; i++) {  // L z = b
        double s = b[i];
        for (int k = 0; k < i; k++)
            s -= at(i, k) * b[k];
        b[i] = s / at(i, i);
    }
    for (int i = n - 1; i >= 0; i--) {  // L^T x = z
        double s = b[i];
        for (int k = i + 1; k < n; k++)
            s -= at(k, i) * b[k];
        b[i] = s / at(i, i);
    }
    *x = b;
    return true;
}

struct Reference {
    double J = NAN;      // the minimum
    Matrix alpha;        // a minimiser: -Q^{-1} (P - Y) diag(w) at the minimum
    Matrix K_psd;        // Phi Phi^T, the positive semi-definite K it is the
                         // minimiser for (K but for rounding)
    int newton_steps = 0;
    bool converged = false;
};

// The minimum of the objective of p (every class with q_c > 0).
inline Reference reference_minimum(const Problem& p)
{
    const int C = p.C, N = p.N, n = C * N;
    Matrix mu, V;
    jacobi_eigen(p.K, N, &mu, &V);
    // Phi(j, k) = V(j, k) sqrt(mu_k).
    Matrix Phi(static_cast<std::size_t>(N) * N);
    for (int k = 0; k < N; k++)
        for (int j = 0; j < N; j++)
            Phi[j + static_cast<std::size_t>(k) * N] =
                V[j + static_cast<std::size_t>(k) * N] * std::sqrt(std::max(mu[k], 0.0));
    const Matrix q = reg_diagonal(p);
    Reference out;
    out.K_psd.assign(static_cast<std::size_t>(N) * N, 0.0);
    for (int k = 0; k < N; k++)
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++)
                out.K_psd[i + static_cast<std::size_t>(j) * N] +=
                    Phi[i + static_cast<std::size_t>(k) * N] * Phi[j + static_cast<std::size_t>(k) * N];

    // W is C x N (class c, feature k at c + k C); scores S(c, j) = W_c phi_j.
    auto scores = [&](const Matrix& W) {
        Matrix S(static_cast<std::size_t>(n), 0.0);
        for (int j = 0; j < N; j++)
            for (int k = 0; k < N; k++) {
                const double f = Phi[j + static_cast<std::size_t>(k) * N];
                for (int c = 0; c < C; c++)
                    S[c + j * C] += W[c + k * C] * f;
            }
        return S;
    };
    auto value = [&](const Matrix& W) {
        Matrix S = scores(W);
        double J = 0.0;
        for (int j = 0; j < N; j++) {
            double top = S[j * C];
            for (int c = 1; c < C; c++)
                top = std::max(top, S[c + j * C]);
            double sum = 0.0;
            for (int c = 0; c < C; c++)
                sum += std::exp(S[c + j * C] - top);
            J += p.w[j] * (top + std::log(sum) - S[(p.labels[j] - 1) + j * C]);
        }
        for (int k = 0; k < N; k++)
            for (int c = 0; c < C; c++)
                J += 0.5 * q[c] * W[c + k * C] * W[c + k * C];
        return J;
    };

    Matrix W(static_cast<std::size_t>(n), 0.0);
    double J = value(W);
    int polish = 0;
    for (int step = 0; step < 200; step++) {
        Matrix P = softmax(scores(W), C, N);
        // Gradient and Hessian in W, coordinate (c, k) at c + k C.
        Matrix grad(static_cast<std::size_t>(n), 0.0);
        Matrix H(static_cast<std::size_t>(n) * n, 0.0);
        for (int j = 0; j < N; j++) {
            const double wj = p.w[j];
            for (int k = 0; k < N; k++) {
                const double fk = Phi[j + static_cast<std::size_t>(k) * N];
                for (int c = 0; c < C; c++) {
                    const double y = (p.labels[j] - 1 == c) ? 1.0 : 0.0;
                    grad[c + k * C] += wj * (P[c + j * C] - y) * fk;
                }
            }
            if (wj == 0.0)
                continue;
            for (int l = 0; l < N; l++) {
                const double fl = Phi[j + static_cast<std::size_t>(l) * N];
                if (fl == 0.0)
                    continue;
                for (int k = 0; k < N; k++) {
                    const double fkl = wj * fl * Phi[j + static_cast<std::size_t>(k) * N];
                    for (int d = 0; d < C; d++)
                        for (int c = 0; c < C; c++) {
                            const double a = (c == d ? P[c + j * C] : 0.0) -
                                             P[c + j * C] * P[d + j * C];
                            H[(c + k * C) + static_cast<std::size_t>(d + l * C) * n] += a * fkl;
                        }
                }
            }
        }
        for (int k = 0; k < N; k++)
            for (int c = 0; c < C; c++) {
                grad[c + k * C] += q[c] * W[c + k * C];
                H[(c + k * C) * (static_cast<std::size_t>(n) + 1)] += q[c];
            }
        Matrix dW;
        if (!cholesky_solve(H, grad, n, &dW))
            break;
        double decrement = 0.0;  // grad^T H^{-1} grad
        for (int i = 0; i < n; i++)
            decrement += grad[i] * dW[i];
        out.newton_steps = step + 1;
        // grad^T H^-1 grad is about twice the distance to the minimum. Once
        // it is below 1e-15 of the objective, two more full steps bring the
        // gradient itself to rounding level (convergence is quadratic there).
        if (decrement <= 1e-15 * J) {
            if (polish == 2) {
                out.converged = true;
                break;
            }
            polish++;
            for (int i = 0; i < n; i++)
                W[i] -= dW[i];
            J = value(W);
            continue;
        }
        double t = 1.0;
        Matrix trial(W.size());
        double J_trial = J;
        for (int h = 0; h < 60; h++, t *= 0.5) {
            for (int i = 0; i < n; i++)
                trial[i] = W[i] - t * dW[i];
            J_trial = value(trial);
            if (J_trial <= J - 0.25 * t * decrement)
                break;
        }
        if (!(J_trial < J)) {  // rounding level
            out.converged = decrement <= 1e-10 * J;
            break;
        }
        W = trial;
        J = J_trial;
    }
    out.J = J;
    // The minimiser in alpha: -Q^{-1} (P - Y) diag(w), whose scores equal W Phi^T.
    Matrix P = softmax(scores(W), C, N);
    out.alpha.assign(static_cast<std::size_t>(n), 0.0);
    for (int j = 0; j < N; j++)
        for (int c = 0; c < C; c++) {
            const double y = (p.labels[j] - 1 == c) ? 1.0 : 0.0;
            out.alpha[c + j * C] = -(P[c + j * C] - y) * p.w[j] / q[c];
        }
    return out;
}

// The duality gap written as the sum of its three terms:
//   J(alpha) + sum_j w_j sum_c P log P + sum_c (1 / (2 q_c)) U_c K U_c^T,
// U = (P - Y) diag(w), with 0 log 0 = 0 (every q_c > 0).
inline double gap_by_terms(const Problem& p, const Matrix& alpha)
{
    const int C = p.C, N = p.N;
    const Matrix P = probabilities(p, alpha);
    const Matrix Y = one_hot(p);
    const Matrix q = reg_diagonal(p);
    double entropy = 0.0;
    for (int j = 0; j < N; j++)
        for (int c = 0; c < C; c++) {
            const double v = P[c + j * C];
            if (v > 0.0)
                entropy += p.w[j] * v * std::log(v);
        }
    Matrix U(P.size());
    for (int j = 0; j < N; j++)
        for (int c = 0; c < C; c++)
            U[c + j * C] = (P[c + j * C] - Y[c + j * C]) * p.w[j];
    const Matrix UK = mul(U, p.K, C, N, N);
    double dual = 0.0;
    for (int c = 0; c < C; c++) {
        double s = 0.0;
        for (int j = 0; j < N; j++)
            s += U[c + j * C] * UK[c + j * C];
        dual += s / (2.0 * q[c]);
    }
    return objective(p, alpha) + entropy + dual;
}

}  // namespace vemo_test

#endif
