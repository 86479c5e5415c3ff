// The Newton-system solver: its answer against a dense solve of the same
// system, its stop rule, and the systems it cannot step on.
#include "libvemo.h"
#include "problems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using vemo_test::Matrix;
using vemo_test::Problem;

// A solver call at a given alpha, with P, Y and Q built by the test.
struct System {
    Problem p;
    Matrix alpha, P, Y, Q;

    System(Problem problem, std::uint64_t seed) : p(std::move(problem))
    {
        alpha = vemo_test::random_matrix(p.C, p.N, seed, 1.0);
        P = vemo_test::probabilities(p, alpha);
        Y = vemo_test::one_hot(p);
        Q = vemo_test::reg_diagonal(p);
    }

    // Runs CG from X0 and returns X; checks that it reads its inputs only.
    Matrix solve(Matrix X, int maxit, double cg_tol) const
    {
        Clibvemo t(p.C, p.N);
        vemo_test::configure(t, p, 0, 0, maxit);
        t.cg_tol = cg_tol;
        std::memcpy(t.alpha, alpha.data(), alpha.size() * sizeof(double));
        Matrix P2 = P, K2 = p.K, Y2 = Y, Q2 = Q;
        EXPECT_TRUE(t.CG(P2.data(), K2.data(), Y2.data(), Q2.data(), p.C, p.N, X.data(), maxit));
        EXPECT_EQ(P2, P);
        EXPECT_EQ(K2, p.K);
        EXPECT_EQ(Y2, Y);
        EXPECT_EQ(Q2, Q);
        EXPECT_EQ(0, std::memcmp(t.alpha, alpha.data(), alpha.size() * sizeof(double)));
        return X;
    }
};

// Solves A x = b (A n x n, column-major) by elimination with partial
// pivoting.
Matrix dense_solve(Matrix A, Matrix b)
{
    const int n = static_cast<int>(b.size());
    for (int k = 0; k < n; k++) {
        int piv = k;
        for (int i = k + 1; i < n; i++)
            if (std::fabs(A[i + k * n]) > std::fabs(A[piv + k * n]))
                piv = i;
        for (int j = 0; j < n; j++)
            std::swap(A[k + j * n], A[piv + j * n]);
        std::swap(b[k], b[piv]);
        for (int i = k + 1; i < n; i++) {
            double f = A[i + k * n] / A[k + k * n];
            for (int j = k; j < n; j++)
                A[i + j * n] -= f * A[k + j * n];
            b[i] -= f * b[k];
        }
    }
    Matrix x(n);
    for (int i = n - 1; i >= 0; i--) {
        double s = b[i];
        for (int j = i + 1; j < n; j++)
            s -= A[i + j * n] * x[j];
        x[i] = s / A[i + i * n];
    }
    return x;
}

// The solution of H(X) = B, H applied to unit matrices column by column.
Matrix newton_solution(const System& s)
{
    const int n = s.p.C * s.p.N;
    Matrix H(static_cast<std::size_t>(n) * n);
    for (int k = 0; k < n; k++) {
        Matrix e(n, 0.0);
        e[k] = 1.0;
        Matrix col = vemo_test::newton_operator(s.p, s.P, e);
        std::copy(col.begin(), col.end(), H.begin() + static_cast<std::ptrdiff_t>(k) * n);
    }
    return dense_solve(H, vemo_test::gradient(s.p, s.alpha, s.P));
}

// sqrt of the sum of squares, class by class outside and sample by sample
// inside: the order the solver measures its steps in.
double step_norm(const Matrix& step, int C, int N)
{
    double sum = 0.0;
    for (int c = 0; c < C; c++)
        for (int j = 0; j < N; j++)
            sum += step[c + j * C] * step[c + j * C];
    return std::sqrt(sum);
}

Problem solver_problem(int C, int N, std::uint64_t seed, double lambda)
{
    Problem p = vemo_test::rbf_problem(C, N, seed, true);
    p.lambda = lambda;
    return p;
}

TEST(CG, ReachesTheDenseSolution)
{
    // lambda of order one keeps the system well conditioned, so that the
    // normal equations can be solved to near machine precision. Some
    // weights are zero: those columns are held by Q alone.
    Problem zero_weights = solver_problem(4, 4, 5, 1.0);
    zero_weights.w[1] = 0.0;
    zero_weights.w[2] = 0.0;
    struct Case {
        const char* what;
        Problem p;
        bool zero_start;
    };
    const Case cases[] = {
        {"C=3 N=6 from zero", solver_problem(3, 6, 1, 1.0), true},
        {"C=3 N=6 from a random start", solver_problem(3, 6, 1, 1.0), false},
        {"C=2 N=5 weaker regulariser", solver_problem(2, 5, 2, 0.1), false},
        {"zero weights", zero_weights, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        System s(k.p, 17);
        const int n = s.p.C * s.p.N;
        Matrix X0 = k.zero_start ? Matrix(n, 0.0) : vemo_test::random_matrix(s.p.C, s.p.N, 3, 5.0);
        Matrix expected = newton_solution(s);
        // The dense answer must itself solve the system, or the comparison
        // proves nothing.
        Matrix residual = vemo_test::newton_operator(s.p, s.P, expected);
        Matrix B = vemo_test::gradient(s.p, s.alpha, s.P);
        ASSERT_LE(vemo_test::max_abs_diff(residual, B), 1e-13 * vemo_test::max_abs(B));

        Matrix X = s.solve(X0, 10 * n, 1e-14);
        // Condition numbers of these systems are below 1e3 (squared by the
        // normal equations); 1e-9 relative leaves that rounding room.
        EXPECT_LE(vemo_test::max_abs_diff(X, expected), 1e-9 * vemo_test::max_abs(expected));
    }
}

// The same norm summed sample by sample outside: a different rounding.
double step_norm_by_sample(const Matrix& step, int C, int N)
{
    double sum = 0.0;
    for (int j = 0; j < N; j++)
        for (int c = 0; c < C; c++)
            sum += step[c + j * C] * step[c + j * C];
    return std::sqrt(sum);
}

TEST(CG, StopsOnlyOnAStepStrictlyBelowTolerance)
{
    // From X = 0 the first pass leaves X equal to its step, so the norm the
    // solver compares is reproducible bit for bit here. The system is one
    // whose step norm also depends on the summation order, so that the
    // boundary cases below pin that order down as well.
    const Problem p = solver_problem(3, 6, 4, 0.5);
    const Matrix zero(p.C * p.N, 0.0);
    std::uint64_t seed = 1;
    for (; seed <= 200; seed++) {
        Matrix step = System(p, seed).solve(zero, 1, 0.0);
        if (step_norm(step, p.C, p.N) != step_norm_by_sample(step, p.C, p.N))
            break;
    }
    ASSERT_LE(seed, 200u) << "no fixture tells the summation orders apart";
    const System s(p, seed);
    const Matrix first = s.solve(zero, 1, 0.0);
    const double delta = step_norm(first, p.C, p.N);
    ASSERT_GT(delta, 0.0);
    const Matrix two_passes = s.solve(zero, 2, 0.0);
    ASSERT_NE(two_passes, first);

    struct Case {
        const char* what;
        double cg_tol;
        int maxit;
        const Matrix* expected;
    };
    const Case cases[] = {
        {"just above the step: stops after one pass", std::nextafter(delta, INFINITY), 40, &first},
        {"equal to the step: goes on", delta, 2, &two_passes},
        {"just below the step: goes on", std::nextafter(delta, 0.0), 2, &two_passes},
        {"negative tolerance behaves as zero", -1.0, 2, &two_passes},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(s.solve(zero, k.maxit, k.cg_tol), *k.expected);  // bitwise
    }
}

TEST(CG, PassCountIsTheCapWithoutTolerance)
{
    // With no tolerance every allowed pass is taken: each further pass
    // changes X, while maxit = 0 leaves X exactly as given.
    System s(solver_problem(3, 6, 6, 0.5), 9);
    const Matrix X0 = vemo_test::random_matrix(s.p.C, s.p.N, 12, 1.0);
    EXPECT_EQ(s.solve(X0, 0, 0.0), X0);
    EXPECT_EQ(s.solve(X0, -2, 0.0), X0);
    Matrix previous = X0;
    for (int maxit = 1; maxit <= 8; maxit++) {
        Matrix X = s.solve(X0, maxit, 0.0);
        EXPECT_NE(X, previous) << "maxit=" << maxit;
        previous = X;
    }
    // A solver that stops on its own ends at the same X whatever the cap
    // beyond its stopping pass.
    EXPECT_EQ(s.solve(X0, 200, 1e-3), s.solve(X0, 1000, 1e-3));
}

TEST(CG, LeavesXWhenNoStepIsDefined)
{
    // All weights and lambda zero make H and B zero, so |H D| = 0; a start
    // with an infinite entry makes it non-finite. Either way the solver
    // must stop without stepping: X stays bit for bit as given.
    Problem flat = solver_problem(3, 5, 10, 0.0);
    for (double& w : flat.w)
        w = 0.0;
    Matrix random = vemo_test::random_matrix(3, 5, 14, 1.0);
    Matrix with_inf = random;
    with_inf[4] = INFINITY;
    struct Case {
        const char* what;
        Problem p;
        Matrix X0;
    };
    const Case cases[] = {
        {"zero operator", flat, random},
        {"infinite start", solver_problem(3, 5, 10, 1.0), with_inf},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        System s(k.p, 2);
        Matrix X = s.solve(k.X0, 20, 0.0);
        EXPECT_EQ(0, std::memcmp(X.data(), k.X0.data(), X.size() * sizeof(double)));
    }
}

TEST(CG, WithoutWeightsSolvesTheRegulariserAlone)
{
    // w = 0 leaves H(X) = Q X and B = Q alpha, so the answer is alpha.
    Problem p = vemo_test::rbf_problem(3, 7, 13, false);
    p.lambda = 1e-5;
    for (double& w : p.w)
        w = 0.0;
    System s(p, 4);
    Matrix X = s.solve(Matrix(s.alpha.size(), 0.0), 20, 1e-14);
    EXPECT_LE(vemo_test::max_abs_diff(X, s.alpha), 1e-12 * vemo_test::max_abs(s.alpha));
}

}  // namespace
