// The landmark preconditioner where it matters most: a kernel of low
// numerical rank, exhausted by its landmarks, at a tiny regulariser.
#include "nystrom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A Gaussian kernel on 400 points of the unit square: its spectrum falls
// below 1e-10 of the largest entry within 150 landmarks, so
// the landmarks' own kernel K_SS is singular to the arithmetic.
std::vector<double> wide_gaussian(int N)
{
    // Points of the unit square on a lattice of golden-ratio steps.
    std::vector<double> x(N), y(N);
    for (int i = 0; i < N; i++) {
        x[i] = std::fmod(0.6180339887498949 * i, 1.0);
        y[i] = (i + 0.5) / N;
    }
    std::vector<double> K(static_cast<std::size_t>(N) * N);
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            const double d2 = (x[i] - x[j]) * (x[i] - x[j]) + (y[i] - y[j]) * (y[i] - y[j]);
            K[i + static_cast<std::size_t>(j) * N] = std::exp(-d2 / 0.5);
        }
    return K;
}

TEST(Landmarks, FactoriseAndSolveOnAnExhaustedKernelAtATinyRegulariser)
{
    const int N = 400, C = 2;
    const std::vector<double> K = wide_gaussian(N);
    Cnystrom ny;
    ASSERT_TRUE(ny.build(K.data(), N, nullptr, N, 1e-10, 150));
    ASSERT_GT(ny.m, 0);
    ASSERT_LT(ny.m, 150) << "the kernel should be exhausted before the cap";

    // Curvature weights of p = 1/2 under uniform sample weights, and the
    // regulariser of lambda = 1e-8.
    std::vector<double> h(static_cast<std::size_t>(C) * N);
    for (int j = 0; j < N; j++)
        h[2 * j] = h[2 * j + 1] = 0.25 / N * std::exp(-30.0 * j / (N - 1.0));
    const std::vector<double> q(C, 1e-8);
    std::vector<double> A(static_cast<std::size_t>(C) * ny.m * ny.m);
    std::vector<double> scratch(static_cast<std::size_t>(N) * ny.m);
    ASSERT_TRUE(nystrom_update(ny, h.data(), q.data(), A.data(), scratch.data(), C))
        << "a landmark system is not positive definite, so the solves would run unpreconditioned";

    std::vector<double> R(static_cast<std::size_t>(C) * N), Z(R.size()), ZK(R.size());
    std::vector<double> T(static_cast<std::size_t>(C) * ny.m), Y(T.size());
    for (int j = 0; j < N; j++) {
        R[2 * j] = std::sin(0.1 * j);
        R[2 * j + 1] = -R[2 * j];
    }
    nystrom_apply(ny, A.data(), R.data(), Z.data(), ZK.data(), T.data(), Y.data(), C);
    // ZK is Z's image under K, made without a product: check it against one.
    for (int i = 0; i < N; i++)
        for (int c = 0; c < C; c++) {
            double s = 0.0, size = 0.0;
            for (int j = 0; j < N; j++) {
                s += Z[c + C * j] * K[j + static_cast<std::size_t>(i) * N];
                size += std::fabs(Z[c + C * j] * K[j + static_cast<std::size_t>(i) * N]);
            }
            ASSERT_TRUE(std::isfinite(ZK[c + C * i]));
            // Z's entries at the landmarks are large and cancel: the
            // rounding is relative to the sum of magnitudes.
            EXPECT_NEAR(ZK[c + C * i], s, 1e-12 * size) << "class " << c << ", point " << i;
        }
    ny.release();
}

} // namespace
