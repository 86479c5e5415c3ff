// Small training problems and a plain, loop-only restatement of the model's
// mathematics, so that the trainer's BLAS-based results can be checked
// against something computed a different way.
#ifndef VEMO_TESTS_SUPPORT_PROBLEMS_H
#define VEMO_TESTS_SUPPORT_PROBLEMS_H

#include "libvemo.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vemo_test {

using Matrix = std::vector<double>;  // column-major, rows given alongside

// A reproducible uniform generator on [0, 1) that does not depend on the
// standard library's distribution algorithms.
class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : state_(seed * 2862933555777941757ULL + 3037000493ULL) {}
    double next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) * (1.0 / 9007199254740992.0);
    }

private:
    std::uint64_t state_;
};

struct Problem {
    int C = 0;
    int N = 0;
    Matrix K;                 // N x N
    std::vector<int> labels;  // 1-based
    Matrix w;                 // N
    double lambda = 1e-5;
};

// Two-dimensional points around one centre per class; K is the Gaussian
// (RBF) kernel of width `width`. Labels cycle 1..C so every class is used.
// With uneven weights, w_j varies between 0.2/N and 1.8/N.
inline Problem rbf_problem(int C, int N, std::uint64_t seed, bool uneven_weights,
                           double width = 1.0)
{
    Problem p;
    p.C = C;
    p.N = N;
    Lcg rng(seed);
    std::vector<double> x(N), y(N);
    for (int j = 0; j < N; j++) {
        int label = j % C + 1;
        p.labels.push_back(label);
        double angle = 2.0 * 3.14159265358979 * label / C;
        x[j] = 1.5 * std::cos(angle) + rng.next() - 0.5;
        y[j] = 1.5 * std::sin(angle) + rng.next() - 0.5;
    }
    p.K.assign(static_cast<std::size_t>(N) * N, 0.0);
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            double dx = x[i] - x[j], dy = y[i] - y[j];
            p.K[i + j * N] = std::exp(-(dx * dx + dy * dy) / (2.0 * width * width));
        }
    for (int j = 0; j < N; j++)
        p.w.push_back(uneven_weights ? (0.2 + 1.6 * rng.next()) / N : 1.0 / N);
    return p;
}

// The Gaussian Gram matrix of N points 0, 1, ..., N - 1 on a line:
// K(i, j) = exp(-(i - j)^2 / width), positive definite, symmetric bit for bit.
inline Matrix line_gram(int N, double width)
{
    Matrix K(static_cast<std::size_t>(N) * N);
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            double d = static_cast<double>(i - j);
            K[i + j * N] = std::exp(-d * d / width);
        }
    return K;
}

// The labels as a host passes them, as doubles.
inline std::vector<double> host_labels(const Problem& p)
{
    return std::vector<double>(p.labels.begin(), p.labels.end());
}

inline Matrix random_matrix(int rows, int cols, std::uint64_t seed, double scale)
{
    Lcg rng(seed);
    Matrix m(static_cast<std::size_t>(rows) * cols);
    for (double& v : m)
        v = scale * (2.0 * rng.next() - 1.0);
    return m;
}

// A linear kernel of two-dimensional points plus one, K = X^T X + 1: rank 3,
// singular, with negative entries; the labels and weights are those of
// rbf_problem(C, N, seed, uneven_weights), the points shifted by class.
inline Problem linear_problem(int C, int N, std::uint64_t seed, bool uneven_weights)
{
    Problem p = rbf_problem(C, N, seed, uneven_weights);
    Matrix pts = random_matrix(2, N, seed + 1, 2.0);
    for (int j = 0; j < N; j++)
        pts[2 * j] += 1.5 * (p.labels[j] - 2);
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++)
            p.K[i + j * N] = pts[2 * i] * pts[2 * j] + pts[2 * i + 1] * pts[2 * j + 1] + 1.0;
    return p;
}

// The problem with every weight set to `each`.
inline Problem with_weights(Problem p, double each)
{
    for (double& v : p.w)
        v = each;
    return p;
}

// Copies the problem's weights and lambda into a trainer and sets the counts.
inline void configure(Clibvemo& t, const Problem& p, int grad_iter, int newton_iter, int cg_iter)
{
    for (int j = 0; j < p.N; j++)
        t.weight[j] = p.w[j];
    t.lambda = p.lambda;
    t.grad_iter = grad_iter;
    t.newton_iter = newton_iter;
    t.cg_iter = cg_iter;
}

// Trains a fresh trainer on p and returns its alpha.
inline Matrix train_alpha(const Problem& p, int grad_iter, int newton_iter, int cg_iter,
                          double cg_tol = 0.001)
{
    Clibvemo t(p.C, p.N);
    configure(t, p, grad_iter, newton_iter, cg_iter);
    t.cg_tol = cg_tol;
    Matrix K = p.K;
    std::vector<int> labels = p.labels;
    t.train(K.data(), labels.data());
    return Matrix(t.alpha, t.alpha + static_cast<std::size_t>(p.C) * p.N);
}

// ---- The model written out with plain loops ----

// A (r x k) times B (k x c).
inline Matrix mul(const Matrix& A, const Matrix& B, int r, int k, int c)
{
    Matrix D(static_cast<std::size_t>(r) * c, 0.0);
    for (int j = 0; j < c; j++)
        for (int l = 0; l < k; l++)
            for (int i = 0; i < r; i++)
                D[i + j * r] += A[i + l * r] * B[l + j * k];
    return D;
}

inline Matrix softmax(const Matrix& F, int C, int n)
{
    Matrix P(F.size());
    for (int j = 0; j < n; j++) {
        double top = F[j * C];
        for (int c = 1; c < C; c++)
            top = std::fmax(top, F[c + j * C]);
        double sum = 0.0;
        for (int c = 0; c < C; c++)
            sum += std::exp(F[c + j * C] - top);
        for (int c = 0; c < C; c++)
            P[c + j * C] = std::exp(F[c + j * C] - top) / sum;
    }
    return P;
}

inline Matrix one_hot(const Problem& p)
{
    Matrix Y(static_cast<std::size_t>(p.C) * p.N, 0.0);
    for (int j = 0; j < p.N; j++)
        Y[(p.labels[j] - 1) + j * p.C] = 1.0;
    return Y;
}

// The regulariser (lambda/N) Y Y^T: diagonal, class sizes times lambda/N.
inline Matrix reg_matrix(const Problem& p)
{
    Matrix Q(static_cast<std::size_t>(p.C) * p.C, 0.0);
    for (int j = 0; j < p.N; j++)
        Q[(p.labels[j] - 1) * (p.C + 1)] += 1.0;
    for (int c = 0; c < p.C; c++)
        Q[c * (p.C + 1)] *= p.lambda / p.N;
    return Q;
}

// Its diagonal, the C entries q_c the trainer's solver takes.
inline Matrix reg_diagonal(const Problem& p)
{
    Matrix Q = reg_matrix(p), q(p.C);
    for (int c = 0; c < p.C; c++)
        q[c] = Q[c * (p.C + 1)];
    return q;
}

inline Matrix probabilities(const Problem& p, const Matrix& alpha)
{
    return softmax(mul(alpha, p.K, p.C, p.N, p.N), p.C, p.N);
}

// sum_j w_j (-log P(y_j, j)) + 1/2 tr(Q alpha K alpha^T)
inline double objective(const Problem& p, const Matrix& alpha)
{
    Matrix P = probabilities(p, alpha);
    double loss = 0.0;
    for (int j = 0; j < p.N; j++)
        loss -= p.w[j] * std::log(P[(p.labels[j] - 1) + j * p.C]);
    Matrix AK = mul(alpha, p.K, p.C, p.N, p.N);
    Matrix Q = reg_matrix(p);
    double reg = 0.0;
    for (int c = 0; c < p.C; c++)
        for (int j = 0; j < p.N; j++)
            reg += Q[c * (p.C + 1)] * AK[c + j * p.C] * alpha[c + j * p.C];
    return loss + 0.5 * reg;
}

// B = (P - Y) diag(w) + Q alpha
inline Matrix gradient(const Problem& p, const Matrix& alpha, const Matrix& P)
{
    Matrix Y = one_hot(p);
    Matrix B = mul(reg_matrix(p), alpha, p.C, p.C, p.N);
    for (int j = 0; j < p.N; j++)
        for (int c = 0; c < p.C; c++)
            B[c + j * p.C] += (P[c + j * p.C] - Y[c + j * p.C]) * p.w[j];
    return B;
}

// The Newton operator H(X) = Psi(X K) + Q X with
// Psi(A)(c, j) = (A(c, j) - sum_d P(d, j) A(d, j)) w_j P(c, j).
inline Matrix newton_operator(const Problem& p, const Matrix& P, const Matrix& X)
{
    const int C = p.C, N = p.N;
    Matrix A = mul(X, p.K, C, N, N);
    Matrix H = mul(reg_matrix(p), X, C, C, N);
    for (int j = 0; j < N; j++) {
        double mean = 0.0;
        for (int d = 0; d < C; d++)
            mean += P[d + j * C] * A[d + j * C];
        for (int c = 0; c < C; c++)
            H[c + j * C] += (A[c + j * C] - mean) * p.w[j] * P[c + j * C];
    }
    return H;
}

// The largest absolute row sum of K.
inline double inf_norm(const Matrix& K, int N)
{
    double best = 0.0;
    for (int i = 0; i < N; i++) {
        double s = 0.0;
        for (int j = 0; j < N; j++)
            s += std::fabs(K[i + j * N]);
        best = std::fmax(best, s);
    }
    return best;
}

// Largest absolute entry, the scale for tolerances relative to a matrix.
inline double max_abs(const Matrix& M)
{
    double m = 0.0;
    for (double v : M)
        m = std::fmax(m, std::fabs(v));
    return m;
}

inline double max_abs_diff(const Matrix& A, const Matrix& B)
{
    double m = 0.0;
    for (std::size_t i = 0; i < A.size(); i++)
        m = std::fmax(m, std::fabs(A[i] - B[i]));
    return m;
}

// The bit patterns of the values, for comparisons bit for bit (NaN included)
// that print the differing patterns.
inline std::vector<std::uint64_t> bits(const Matrix& v)
{
    std::vector<std::uint64_t> b(v.size());
    if (!v.empty())
        std::memcpy(b.data(), v.data(), v.size() * sizeof(double));
    return b;
}

// Bit-for-bit equality, NaN included.
inline bool same_bits(const Matrix& a, const Matrix& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

}  // namespace vemo_test

#endif
