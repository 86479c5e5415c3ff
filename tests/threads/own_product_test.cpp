// The module's own product kernel (trainer/blas/avx512_product.h): both forms
// against BLIS over C = 1..48 and orders that are no multiple of 8, the
// same bits at every team size, and the half read taken only for a K its
// caller found exactly symmetric. Where the processor offers AVX-512 these
// run and the set must be forceable; elsewhere the kernel cannot run and
// they are skipped.
#include "avx512_product.h"
#include "kernel_problem.h"
#include "kernel_set.h"
#include "kernel_sets.h"
#include "libvemo.h"
#include "problems.h"
#include "thread_team.h"

#include <cblas.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vemo_test::Matrix;

// What the processor and the operating system offer, asked apart from the
// module.
bool processor_has_avx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl");
}

// Skips where the kernel cannot run; fails where it should and the module
// does not say so.
#define REQUIRE_AVX512()                                                           \
    do {                                                                           \
        ASSERT_EQ(kernel_set_runs("avx512"), processor_has_avx512());              \
        if (!processor_has_avx512())                                               \
            GTEST_SKIP() << "no AVX-512 on this processor";                        \
    } while (0)

// A symmetric N x N K of irregular values, symmetric bit for bit.
Matrix symmetric_gram(int N, std::uint64_t seed)
{
    Matrix K = vemo_test::random_matrix(N, N, seed, 1.0);
    for (int j = 0; j < N; j++)
        for (int i = j + 1; i < N; i++)
            K[j + static_cast<std::size_t>(i) * N] = K[i + static_cast<std::size_t>(j) * N];
    return K;
}

int bitwise_differences(const Matrix& a, const Matrix& b)
{
    int count = 0;
    for (std::size_t i = 0; i < a.size(); i++)
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
            count++;
    return count;
}

// The largest difference from BLIS's product, each entry's relative to
// its sum of magnitudes (|A| |K|)(c, j).
double worst_relative_error(const Matrix& D, const Matrix& A, const Matrix& K, int C, int N)
{
    Matrix ref(D.size()), absA(A.size()), absK(K.size()), mag(D.size());
    for (std::size_t i = 0; i < A.size(); i++)
        absA[i] = std::fabs(A[i]);
    for (std::size_t i = 0; i < K.size(); i++)
        absK[i] = std::fabs(K[i]);
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, C, N, N, 1.0, A.data(), C, K.data(), N,
                0.0, ref.data(), C);
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, C, N, N, 1.0, absA.data(), C,
                absK.data(), N, 0.0, mag.data(), C);
    double worst = 0.0;
    for (std::size_t i = 0; i < D.size(); i++)
        worst = std::fmax(worst, std::fabs(D[i] - ref[i]) / mag[i]);
    return worst;
}

Matrix single_pass(Cthreadteam* team, const Matrix& A, const Matrix& K, int C, int N)
{
    Matrix D(A.size(), NAN);
    avx512_product(team, C, N, N, A.data(), K.data(), D.data());
    return D;
}

Matrix half_read(Cthreadteam* team, const Matrix& A, const Matrix& K, int C, int N)
{
    Matrix D(A.size(), NAN);
    Matrix partials(static_cast<std::size_t>(avx512_partials(C, N)), NAN);
    avx512_half_product(team, C, N, A.data(), K.data(), D.data(), partials.data());
    return D;
}

TEST(OwnProduct, BothFormsAgreeWithBlisForEveryClassCount)
{
    REQUIRE_AVX512();
    // Orders that leave tails of every kind: of the vectors of 8, of the
    // register tiles and of the half read's blocks (N = 1003: 7 of 144).
    for (int N : {203, 1003}) {
        const Matrix K = symmetric_gram(N, N);
        for (int C = 1; C <= 48; C++) {
            SCOPED_TRACE("N = " + std::to_string(N) + ", C = " + std::to_string(C));
            const Matrix A = vemo_test::random_matrix(C, N, 7 * C + N, 2.0);
            EXPECT_LT(worst_relative_error(single_pass(nullptr, A, K, C, N), A, K, C, N), 1e-13);
            EXPECT_LT(worst_relative_error(half_read(nullptr, A, K, C, N), A, K, C, N), 1e-13);
        }
    }
}

TEST(OwnProduct, RectangularProductsAgreeWithBlis)
{
    REQUIRE_AVX512();
    const int C = 11, n = 301, m = 157;
    const Matrix A = vemo_test::random_matrix(C, n, 1, 1.0);
    const Matrix B = vemo_test::random_matrix(n, m, 2, 1.0);
    Matrix D(static_cast<std::size_t>(C) * m), ref(D.size());
    avx512_product(nullptr, C, n, m, A.data(), B.data(), D.data());
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, C, m, n, 1.0, A.data(), C, B.data(), n,
                0.0, ref.data(), C);
    for (std::size_t i = 0; i < D.size(); i++)
        EXPECT_NEAR(D[i], ref[i], 1e-13 * n);
}

TEST(OwnProduct, TheSameBitsOnEveryTeam)
{
    REQUIRE_AVX512();
    const int N = 2053;  // of the half read's size, 16 blocks of 129 rows but the last
    const Matrix K = symmetric_gram(N, 3);
    for (int C : {1, 3, 10, 17}) {
        SCOPED_TRACE("C = " + std::to_string(C));
        const Matrix A = vemo_test::random_matrix(C, N, C, 1.0);
        const Matrix one = single_pass(nullptr, A, K, C, N);
        const Matrix half = half_read(nullptr, A, K, C, N);
        for (int size : {1, 2, 3, 8}) {
            Cthreadteam team(size);
            EXPECT_EQ(bitwise_differences(single_pass(&team, A, K, C, N), one), 0) << size;
            EXPECT_EQ(bitwise_differences(half_read(&team, A, K, C, N), half), 0) << size;
        }
    }
}

// Whole converging trainings, on the half read (C = 3) and the single pass
// (C = 20), give the same bits on every team.
TEST(OwnProduct, ConvergingTrainingsTheSameBitsOnEveryTeam)
{
    REQUIRE_AVX512();
    for (int C : {3, 20}) {
        SCOPED_TRACE("C = " + std::to_string(C));
        vemo_test::Problem p = vemo_test::rbf_problem(C, 4100, 31, true);
        ASSERT_EQ(avx512_half_read(C, p.N), C == 3);
        Matrix first;
        for (int size : {1, 2, 3, 8}) {
            Cthreadteam team(size);
            Clibvemo t(C, p.N);
            t.method = Clibvemo::converging;
            t.lambda = 1e-2;
            t.symmetric_K = true;
            t.team = &team;
            std::vector<int> labels = p.labels;
            ASSERT_TRUE(t.minimise(p.K.data(), labels.data()));
            EXPECT_EQ(kernel_set_name(), std::string("avx512"));
            Matrix alpha(t.alpha, t.alpha + static_cast<std::size_t>(C) * p.N);
            if (first.empty())
                first = alpha;
            EXPECT_EQ(bitwise_differences(alpha, first), 0) << "team of " << size;
        }
    }
}

// The converging method's problem keeps the half read's partial sums only
// when its caller found K exactly symmetric, and only where the kernel
// runs; without them every product is the single pass.
TEST(OwnProduct, TheHalfReadOnlyOnAKFoundSymmetric)
{
    REQUIRE_AVX512();
    const int C = 3, N = 4100;
    ASSERT_TRUE(avx512_half_read(C, N));
    Matrix K = symmetric_gram(N, 5);
    K[7 + static_cast<std::size_t>(1500) * N] += 0.5;  // not symmetric
    std::vector<int> labels(N);
    for (int j = 0; j < N; j++)
        labels[j] = j % C + 1;
    for (bool found : {false, true}) {
        for (const char* set : {"avx512", "zen"}) {
            SCOPED_TRACE(std::string(set) + (found ? ", found symmetric" : ", not found so"));
            vemo_test::ForcedKernels forced(set);
            ASSERT_TRUE(forced.ok);
            Clibvemo t(C, N);
            t.symmetric_K = found;
            vemo::Ckernel_problem p(t, K.data(), labels.data());
            ASSERT_TRUE(p.allocate());
            const bool half = found && std::string(set) == "avx512";
            EXPECT_EQ(p.gram.partials != nullptr, half);
            // The products as the method makes them: on this K, which is
            // not symmetric, the half read gives other values.
            const Matrix A = vemo_test::random_matrix(C, N, 9, 1.0);
            Matrix D(A.size());
            long long count = 0;
            p.gram.products = &count;
            vemo::times_K(p.gram, A.data(), D.data(), C);
            if (std::string(set) == "avx512") {
                const Matrix expected = half ? half_read(nullptr, A, K, C, N)
                                             : single_pass(nullptr, A, K, C, N);
                EXPECT_EQ(bitwise_differences(D, expected), 0);
            }
            p.release();
        }
    }
}

} // namespace
