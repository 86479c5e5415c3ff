// What each trainer operation does when one of its allocations is refused:
// it reports the failure, frees what it had taken (the leak checker of the
// sanitizer build watches) and leaves its outputs as they were.
#include "centre_kernel.h"
#include "centres.h"
#include "failing_allocate.h"
#include "libvemo.h"
#include "problems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using vemo_test::Matrix;
using vemo_test::Problem;

// How many requests `op` makes when none is refused.
template <typename Op>
long count_allocations(Op op)
{
    allocations_reset(-1);
    op();
    long n = allocations_made();
    allocations_reset(-1);
    return n;
}

TEST(OutOfMemory, ConstructorLeavesRefusedArraysNull)
{
    for (long fail_at : {0L, 1L}) {
        allocations_reset(fail_at);
        {
            Clibvemo t(3, 5);
            EXPECT_EQ(t.weight == nullptr, fail_at == 0);
            EXPECT_EQ(t.alpha == nullptr, fail_at == 1);
        }  // destroying a half-built trainer must be safe
        allocations_reset(-1);
    }
}

TEST(OutOfMemory, TrainFailsOnEveryRefusal)
{
    // Counts include the solver's storage in each of the two Newton steps.
    Problem p = vemo_test::rbf_problem(3, 8, 61, true);
    const Matrix expected = vemo_test::train_alpha(p, 5, 2, 4);
    Clibvemo t(p.C, p.N);
    vemo_test::configure(t, p, 5, 2, 4);
    Matrix K = p.K;
    std::vector<int> labels = p.labels;
    const long n = count_allocations([&] { t.train(K.data(), labels.data()); });
    ASSERT_GT(n, 0);
    for (long fail_at = 0; fail_at < n; fail_at++) {
        allocations_reset(fail_at);
        EXPECT_FALSE(t.train(K.data(), labels.data())) << "request " << fail_at;
    }
    // The same trainer still trains once memory is there again.
    allocations_reset(-1);
    ASSERT_TRUE(t.train(K.data(), labels.data()));
    EXPECT_EQ(0, std::memcmp(t.alpha, expected.data(), expected.size() * sizeof(double)));
}

TEST(OutOfMemory, MinimiseFailsOnEveryRefusal)
{
    // A Gaussian kernel, and a linear one of rank 3, whose solves are
    // preconditioned (the landmarks and their systems are asked for too).
    Problem rbf = vemo_test::rbf_problem(3, 8, 65, true);
    rbf.lambda = 1e-3;
    Problem linear = vemo_test::linear_problem(3, 16, 67, true);
    linear.lambda = 1e-6;
    for (const Problem* q : {&rbf, &linear}) {
        const Problem& p = *q;
        SCOPED_TRACE(p.N);
        Clibvemo t(p.C, p.N);
        vemo_test::configure(t, p, 0, 0, 8);
        Ctrain_record rec;
        t.record = &rec;  // its growth is asked for too
        Matrix K = p.K;
        std::vector<int> labels = p.labels;
        const long n = count_allocations([&] { t.minimise(K.data(), labels.data()); });
        ASSERT_TRUE(t.status == Clibvemo::optimal);
        const Matrix expected(t.alpha, t.alpha + p.C * p.N);
        ASSERT_GT(n, 0);
        for (long fail_at = 0; fail_at < n; fail_at++) {
            allocations_reset(fail_at);
            EXPECT_FALSE(t.minimise(K.data(), labels.data())) << "request " << fail_at;
            EXPECT_EQ(t.status, Clibvemo::out_of_memory) << "request " << fail_at;
        }
        allocations_reset(-1);
        ASSERT_TRUE(t.minimise(K.data(), labels.data()));
        EXPECT_EQ(0, std::memcmp(t.alpha, expected.data(), expected.size() * sizeof(double)));
    }
}

TEST(OutOfMemory, ClassStorageStaysWithinClassesTimesSamples)
{
    // C = 1000 classes on N = 40 samples (one label far beyond the others,
    // as a mistyped label gives): no request may reach the 8 MB of a C x C
    // matrix. Every C x N matrix takes 320 kB; requests from 1 MB on fail.
    Problem p = vemo_test::rbf_problem(3, 40, 66, true);
    p.lambda = 1e-2;
    p.labels[17] = 1000;
    p.C = 1000;
    const Matrix w = p.w;
    for (bool converging : {false, true}) {
        SCOPED_TRACE(converging ? "minimise" : "train");
        Clibvemo t(p.C, p.N);
        vemo_test::configure(t, p, 10, 3, 40);
        t.max_iter = 5;
        t.want_gap = true;
        Matrix K = p.K;
        std::vector<int> labels = p.labels;
        allocations_reset(-1);
        allocations_fail_from(1 << 20);
        const bool ok = converging ? t.minimise(K.data(), labels.data())
                                   : t.train(K.data(), labels.data());
        EXPECT_EQ(allocations_refused(), 0);
        allocations_reset(-1);
        ASSERT_TRUE(ok) << "status " << t.status;
        EXPECT_TRUE(std::isinf(t.gap));  // 997 classes without samples
        const Matrix alpha(t.alpha, t.alpha + static_cast<std::size_t>(p.C) * p.N);
        EXPECT_NEAR(t.objective, vemo_test::objective(p, alpha), 1e-12 * t.objective);
        if (converging) {
            EXPECT_EQ(t.status, Clibvemo::no_certificate);
        }
    }
}

TEST(OutOfMemory, SolverFailureLeavesXUntouched)
{
    Problem p = vemo_test::rbf_problem(2, 6, 62, true);
    Clibvemo t(p.C, p.N);
    vemo_test::configure(t, p, 0, 0, 6);
    const Matrix alpha = vemo_test::random_matrix(p.C, p.N, 63, 1.0);
    std::memcpy(t.alpha, alpha.data(), alpha.size() * sizeof(double));
    Matrix P = vemo_test::probabilities(p, alpha), Y = vemo_test::one_hot(p);
    Matrix Q = vemo_test::reg_diagonal(p), K = p.K;
    const Matrix X0 = vemo_test::random_matrix(p.C, p.N, 64, 1.0);
    Matrix X = X0;
    const long n = count_allocations([&] {
        t.CG(P.data(), K.data(), Y.data(), Q.data(), p.C, p.N, X.data(), 6);
    });
    ASSERT_GT(n, 0);
    for (long fail_at = 0; fail_at < n; fail_at++) {
        X = X0;
        allocations_reset(fail_at);
        EXPECT_FALSE(t.CG(P.data(), K.data(), Y.data(), Q.data(), p.C, p.N, X.data(), 6))
            << "request " << fail_at;
        EXPECT_EQ(X, X0) << "request " << fail_at;
    }
    allocations_reset(-1);
}

TEST(OutOfMemory, PredictionReturnsNull)
{
    Matrix A(6, 0.5), Kt(9, 1.0);
    allocations_reset(0);
    EXPECT_EQ(Clibvemo::test(Kt.data(), 3, A.data(), 2, 3), nullptr);
    allocations_reset(-1);
}

// The model on centres, stored and in blocks: every refusal ends the
// training without a model, and the next one with memory trains as before.
TEST(OutOfMemory, CentresFailOnEveryRefusal)
{
    const int C = 3, N = 30, d = 2, m = 7;
    Matrix X(N * d), Z(m * d), w(N, 1.0 / N);
    std::vector<int> labels(N);
    vemo_test::Lcg rng(5);
    for (int j = 0; j < N; j++) {
        labels[j] = j % C + 1;
        for (int k = 0; k < d; k++)
            X[j + k * N] = labels[j] + rng.next();
    }
    for (int i = 0; i < m; i++)
        for (int k = 0; k < d; k++)
            Z[i + k * m] = X[3 * i + k * N];
    for (bool store : {true, false}) {
        Ccentre_kernel kernel;
        kernel.X = X.data();
        kernel.N = N;
        kernel.d = d;
        kernel.Z = Z.data();
        kernel.m = m;
        kernel.C = C;
        Ccentres problem;
        problem.C = C;
        problem.m = m;
        problem.N = N;
        problem.labels = labels.data();
        problem.weight = w.data();
        problem.lambda = 1e-3;
        problem.kernel = &kernel;
        Clibvemo t(C, m);
        Ctrain_record rec;
        t.record = &rec;
        const long n = count_allocations([&] { minimise_centres(t, problem, store); });
        ASSERT_EQ(t.status, Clibvemo::optimal);
        const Matrix expected(t.alpha, t.alpha + C * m);
        for (long fail_at = 0; fail_at < n; fail_at++) {
            allocations_reset(fail_at);
            rec.release();
            EXPECT_FALSE(minimise_centres(t, problem, store)) << "request " << fail_at;
            EXPECT_EQ(t.status, Clibvemo::out_of_memory) << "request " << fail_at;
        }
        allocations_reset(-1);
        rec.release();
        ASSERT_TRUE(minimise_centres(t, problem, store));
        EXPECT_EQ(0, std::memcmp(t.alpha, expected.data(), expected.size() * sizeof(double)));
    }
}

} // namespace
