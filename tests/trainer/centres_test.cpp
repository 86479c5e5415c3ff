// The models on centres: the kernel's products (stored or in blocks, at
// any team size), the restricted objective's derivatives, its gap against
// the independent minimiser, the Cholesky factor, and the folds of a
// cross-validation trained together.
#include "centre_kernel.h"
#include "centre_folds.h"
#include "centres.h"
#include "cholesky.h"
#include "thread_team.h"

#include "countdown.h"
#include "problems.h"
#include "reference_minimiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace vemo_test;

namespace {

// N points in d dimensions around one centre per class, their labels
// cycling 1..C, and m centres: the first m points, or fresh points.
struct Points {
    int C, N, d, m;
    // Both matrices are column-major with one coordinate per column: coordinate k of point j is
    // X[j + k * N], and that of centre i is Z[i + k * m].
    Matrix X;                 // N x d
    Matrix Z;                 // m x d
    std::vector<int> labels;
    Matrix w;
    Ckernel_kind kind = Ckernel_kind::rbf;
    double width = 1.0;
    double lambda = 1e-3;
};

// Everything comes from one generator seeded here, so the same arguments give the same data. The
// order of draws matters: uneven takes one more number per point, which also changes the
// coordinates of the points after the first and any fresh centres.
Points make_points(int C, int N, int d, int m, std::uint64_t seed, bool centres_at_points,
                   bool uneven)
{
    Points p{C, N, d, m, Matrix(static_cast<std::size_t>(N) * d), Matrix(static_cast<std::size_t>(m) * d), {}, {}};
    Lcg rng(seed);
    for (int j = 0; j < N; j++) {
        const int label = j % C + 1;
        p.labels.push_back(label);
        for (int k = 0; k < d; k++)
            p.X[j + k * N] = std::cos(2.0 * label + k) * 1.2 + rng.next() - 0.5;
        p.w.push_back(uneven ? (0.2 + 1.6 * rng.next()) / N : 1.0 / N);
    }
    // Copying the first m points needs m <= N. The strides differ, m in Z and N in X, so this
    // cannot be one block copy unless m equals N.
    for (int i = 0; i < m; i++)
        for (int k = 0; k < d; k++)
            p.Z[i + k * m] = centres_at_points ? p.X[i + k * N] : 2.0 * rng.next() - 1.0;
    return p;
}

// The kernel values written out with plain loops: K_mn (m x N).
Matrix plain_Kmn(const Points& p)
{
    // Column j holds point j against all m centres, so K_mn(i, j) is K[i + j * m]; the solves
    // further down take whole columns from this layout.
    Matrix K(static_cast<std::size_t>(p.m) * p.N);
    for (int j = 0; j < p.N; j++)
        for (int i = 0; i < p.m; i++) {
            double inner = 0.0, dist = 0.0;
            for (int k = 0; k < p.d; k++) {
                const double a = p.Z[i + k * p.m], b = p.X[j + k * p.N];
                inner += a * b;
                dist += (a - b) * (a - b);
            }
            // The linear kernel's added 1 acts as a constant feature, so its matrix has rank at
            // most d + 1: with d = 2 that is 3, however many centres there are. For the Gaussian,
            // width 1 and a squared distance of 2 give exp(-1), about 0.37.
            K[i + j * p.m] = p.kind == Ckernel_kind::linear
                                 ? inner + 1.0
                                 : std::exp(-dist / (2.0 * p.width * p.width));
        }
    return K;
}

// Passes pointers into the vectors of p, so p must outlive k and its vectors must not be resized
// while k is in use.
void describe(const Points& p, Ccentre_kernel& k)
{
    k.kind = p.kind;
    k.width = p.width;
    k.X = p.X.data();
    k.N = p.N;
    k.d = p.d;
    k.Z = p.Z.data();
    k.m = p.m;
    k.C = p.C;
}

// The centres' problem of p on the kernel and team given (team may be null).
void pose(const Points& p, Ccentre_kernel& kernel, Cthreadteam* team, Ccentres& problem)
{
    problem.C = p.C;
    problem.m = p.m;
    problem.N = p.N;
    problem.labels = p.labels.data();
    problem.weight = p.w.data();
    problem.lambda = p.lambda;
    problem.kernel = &kernel;
    problem.team = team;
}

// A set-up restricted problem over its kernel.
struct Restricted {
    Ccentre_kernel kernel;
    Ccentres problem;
    Restricted(const Points& p, bool store, Cthreadteam* team)
    {
        describe(p, kernel);
        EXPECT_TRUE(kernel.set_up(store, team != nullptr ? team->size : 1, team));
        pose(p, kernel, team, problem);
        EXPECT_EQ(problem.set_up(), Ccentres::ready);
    }
    double J(const Matrix& theta)
    {
        Matrix F(static_cast<std::size_t>(problem.C) * problem.N), P(F.size());
        problem.scores(theta.data(), F.data());
        return problem.objective(theta.data(), F.data(), P.data());
    }
    Matrix grad(const Matrix& theta, Matrix* P_out = nullptr)
    {
        Matrix F(static_cast<std::size_t>(problem.C) * problem.N), P(F.size()), g(theta.size());
        problem.scores(theta.data(), F.data());
        problem.objective(theta.data(), F.data(), P.data());
        problem.gradient(theta.data(), P.data(), g.data());
        if (P_out != nullptr)
            *P_out = P;
        return g;
    }
};

TEST(CentreKernel, ProductsEqualPlainLoopsStoredOrInBlocksBitForBitAtEveryTeamSize)
{
    for (Ckernel_kind kind : {Ckernel_kind::rbf, Ckernel_kind::linear}) {
        // N spans several parts and a ragged last block.
        Points p = make_points(3, 1300, 4, 37, 7, false, false);
        p.kind = kind;
        const Matrix K = plain_Kmn(p);
        const Matrix A = random_matrix(p.C, p.m, 3, 1.0);
        const Matrix U = random_matrix(p.C, p.N, 4, 1.0);
        // forward is checked against A K_mn, which is C x N, and backward against U K_mn^T, which
        // is C x m.
        const Matrix F_plain = mul(A, K, p.C, p.m, p.N);
        Matrix G_plain(static_cast<std::size_t>(p.C) * p.m, 0.0);
        for (int j = 0; j < p.N; j++)
            for (int i = 0; i < p.m; i++)
                for (int c = 0; c < p.C; c++)
                    G_plain[c + i * p.C] += U[c + j * p.C] * K[i + j * p.m];

        // Declared inside the loop over kinds, so each kernel gets its own reference bits. The
        // first pass, a team of 1 with K_mn stored, fills them and the other five passes must
        // match.
        Matrix F_first, G_first;
        for (int size : {1, 3, 8})
            for (bool store : {true, false}) {
                Cthreadteam team(size);
                Ccentre_kernel k;
                describe(p, k);
                ASSERT_TRUE(k.set_up(store, team.size, &team));
                Matrix F(F_plain.size()), G(G_plain.size());
                k.forward(&team, A.data(), F.data());
                k.backward(&team, U.data(), G.data());
                // The plain loops may add in another order, so only closeness is asked here. An
                // entry of F sums 37 terms and one of G 1300, which leaves room for more rounding
                // in G and goes with its wider bound.
                EXPECT_LT(max_abs_diff(F, F_plain), 1e-12 * (1.0 + max_abs(F_plain)));
                EXPECT_LT(max_abs_diff(G, G_plain), 1e-11 * (1.0 + max_abs(G_plain)));
                if (F_first.empty()) {
                    F_first = F;
                    G_first = G;
                }
                EXPECT_TRUE(same_bits(F, F_first)) << "team " << size << " store " << store;
                EXPECT_TRUE(same_bits(G, G_first)) << "team " << size << " store " << store;
            }
    }
}

TEST(Cholesky, FactorsAcrossBlocksAndRefusesAnIndefiniteMatrix)
{
    for (int n : {1, 5, 96, 97, 250}) {
        const Matrix B = random_matrix(n, n, 11, 1.0);
        Matrix A = mul(B, Matrix(B), n, n, n);  // B B (not symmetric) -> use B B^T below
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                // Starting the diagonal at 1 makes A = B B^T + I, whose eigenvalues are at least
                // 1, so the factorisation has to succeed for any B.
                double s = (i == j) ? 1.0 : 0.0;
                for (int k = 0; k < n; k++)
                    s += B[i + k * n] * B[j + k * n];
                A[i + j * n] = s;
            }
        // The factor overwrites its input, so it gets a copy and A stays for the comparison.
        Matrix Lf = A;
        ASSERT_TRUE(cholesky_lower(Lf.data(), n));
        double worst = 0.0;
        // Only the lower triangle is rebuilt from L L^T. The sum stops at k = j because L(j, k) is
        // zero beyond it, so whatever the factor leaves above the diagonal is not read.
        for (int j = 0; j < n; j++)
            for (int i = j; i < n; i++) {
                double s = 0.0;
                for (int k = 0; k <= j; k++)
                    s += Lf[i + k * n] * Lf[j + k * n];
                worst = std::fmax(worst, std::fabs(s - A[i + j * n]));
            }
        EXPECT_LT(worst, 1e-12 * n * max_abs(A)) << n;
    }
    // The eigenvalues are 5 and -1. The first pivot 2 is fine, but the second is 2 - 3 * 3 / 2 =
    // -2.5, which has no real square root.
    Matrix indefinite = {2.0, 3.0, 3.0, 2.0};
    EXPECT_FALSE(cholesky_lower(indefinite.data(), 2));
}

TEST(Centres, GradientAndHessianProductMatchDifferences)
{
    Points p = make_points(3, 60, 2, 12, 5, false, true);
    Restricted r(p, true, nullptr);
    const Matrix theta = random_matrix(p.C, p.m, 9, 0.5);
    Matrix P;
    const Matrix g = r.grad(theta, &P);
    const Matrix D = random_matrix(p.C, p.m, 10, 1.0);
    const double h = 1e-5;
    Matrix plus = theta, minus = theta;
    for (std::size_t i = 0; i < theta.size(); i++) {
        plus[i] += h * D[i];
        minus[i] -= h * D[i];
    }
    double slope = 0.0;
    for (std::size_t i = 0; i < g.size(); i++)
        slope += g[i] * D[i];
    EXPECT_NEAR((r.J(plus) - r.J(minus)) / (2 * h), slope, 1e-7 * (1.0 + std::fabs(slope)));

    Matrix HD(theta.size());
    r.problem.hessian(P.data(), D.data(), HD.data());
    const Matrix gp = r.grad(plus), gm = r.grad(minus);
    for (std::size_t i = 0; i < HD.size(); i++)
        EXPECT_NEAR((gp[i] - gm[i]) / (2 * h), HD[i], 1e-6 * (1.0 + max_abs(HD)));
}

// The restricted problem is the exact one on the Gram matrix
// K~ = K_nm Kd^-1 K_mn: the independent minimiser's minimum J* is its
// minimum, the gap bounds J - J* everywhere and vanishes at the minimiser.
// The exact problem on K~ = K_nm Kd^-1 K_mn (Kd = K_mm + delta I), and
// Kd^-1 K_mn (m x N) into *solved.
Problem restricted_as_exact(const Points& p, double delta, Matrix* solved)
{
    const Matrix K = plain_Kmn(p);
    // Putting the centres in place of the points makes plain_Kmn evaluate Z against Z, which gives
    // K_mm. The copied labels and weights play no part in it.
    Points centres = p;
    centres.X = p.Z;
    centres.N = p.m;
    Matrix Kd = plain_Kmn(centres);
    // delta has to be the value the trained problem ended up with; another one would define a
    // different K~ and so a different minimum.
    for (int i = 0; i < p.m; i++)
        Kd[i + i * p.m] += delta;
    Problem exact;
    exact.C = p.C;
    exact.N = p.N;
    exact.labels = p.labels;
    exact.w = p.w;
    exact.lambda = p.lambda;
    exact.K.assign(static_cast<std::size_t>(p.N) * p.N, 0.0);
    solved->assign(static_cast<std::size_t>(p.m) * p.N, 0.0);
    for (int j = 0; j < p.N; j++) {
        Matrix x, col(K.begin() + j * p.m, K.begin() + (j + 1) * p.m);
        EXPECT_TRUE(cholesky_solve(Kd, col, p.m, &x));
        std::copy(x.begin(), x.end(), solved->begin() + j * p.m);
    }
    // Each pair is computed once and written to both places. Computed separately, (i, j) and (j,
    // i) could differ in the last bit, as the solve is applied to a different column.
    for (int j = 0; j < p.N; j++)
        for (int i = 0; i <= j; i++) {
            double s = 0.0;
            for (int k = 0; k < p.m; k++)
                s += K[k + i * p.m] * (*solved)[k + j * p.m];
            exact.K[i + j * p.N] = exact.K[j + i * p.N] = s;
        }
    return exact;
}

// Trains the model on centres as the module does: the converging method
// at the given tolerance, on a team of the given size.
struct Trained {
    bool ok;
    Clibvemo::Status status;
    double J, gap, delta;
    Matrix beta;
    int continuation = 0;  // stages before the asked lambda
    int iterations = 0;
};
Trained train_on_centres(const Points& p, bool store, int team_size, double tolerance = 1e-10,
                         const Matrix* start = nullptr, int max_iter = 100)
{
    Cthreadteam team(team_size);
    Ccentre_kernel kernel;
    describe(p, kernel);
    Ccentres problem;
    pose(p, kernel, &team, problem);
    Clibvemo t(p.C, p.m);
    t.team = &team;
    t.tolerance = tolerance;
    t.max_iter = max_iter;
    t.cg_iter = 500;
    if (start != nullptr) {
        t.warm_start = true;
        for (std::size_t i = 0; i < start->size(); i++)
            t.alpha[i] = (*start)[i];
    }
    Trained out;
    Ctrain_record record;
    t.record = &record;
    out.ok = minimise_centres(t, problem, store);
    out.continuation = record.continuation;
    out.iterations = t.iterations;
    out.status = t.status;
    out.J = t.objective;
    out.gap = t.gap;
    out.delta = problem.delta;
    out.beta.assign(t.alpha, t.alpha + p.C * p.m);
    return out;
}

// On a table of small problems the method's minimum is the independent
// minimiser's, within the certificate, and the gap it reports bounds the
// true distance; the same bit for bit with K_mn stored or in blocks and
// at every team size.
TEST(Centres, MinimiseReachesTheIndependentMinimumWithACertificate)
{
    struct Row {
        int C, N, m;
        Ckernel_kind kind;
        double lambda;
        bool at_points, uneven;
    };
    const Row rows[] = {
        {2, 40, 10, Ckernel_kind::rbf, 1e-2, true, false},
        {3, 45, 45, Ckernel_kind::rbf, 1e-4, true, true},
        {3, 36, 8, Ckernel_kind::linear, 1e-3, false, true},
        {2, 30, 30, Ckernel_kind::linear, 1e-6, true, false},
        {10, 40, 15, Ckernel_kind::rbf, 1e-6, false, false},
        {3, 50, 25, Ckernel_kind::rbf, 1e-8, true, true},
    };
    for (const Row& row : rows) {
        Points p = make_points(row.C, row.N, 2, row.m, 21, row.at_points, row.uneven);
        p.kind = row.kind;
        p.lambda = row.lambda;
        // The stored run on a team of 1 is the reference: its delta defines the exact problem, and
        // its coefficients are what the larger teams must reproduce.
        const Trained a = train_on_centres(p, true, 1);
        ASSERT_TRUE(a.ok) << row.C << " " << row.m;
        EXPECT_EQ(a.status, Clibvemo::optimal) << row.C << " " << row.m;
        Matrix solved;
        const Reference ref = reference_minimum(restricted_as_exact(p, a.delta, &solved));
        ASSERT_TRUE(ref.converged);
        // K~ is written out through Kd^-1, whose rounding moves the
        // reference's minimum by up to about 1e-10 of it.
        EXPECT_GE(a.J - ref.J, -1e-9 * ref.J) << row.C << " " << row.m;
        // The certificate itself: the true distance to the minimum may not exceed the reported
        // gap, apart from the reference's own rounding.
        EXPECT_LE(a.J - ref.J, a.gap + 1e-9 * ref.J) << row.C << " " << row.m;
        EXPECT_LE(a.gap, 1e-10 * a.J);
        for (int size : {3, 8})
            for (bool store : {true, false}) {
                const Trained b = train_on_centres(p, store, size);
                EXPECT_TRUE(same_bits(b.beta, a.beta)) << size << " " << store;
            }
    }
}

// The continuation in lambda (algorithm.md, section 3.7) drives the
// models on centres too: on many classes at a tiny lambda the method takes
// the path and certifies at the asked lambda, where a problem that Newton
// solves at once takes none.
TEST(Centres, TakesAPathInLambdaWhereNewtonCreeps)
{
    struct Row {
        int C, m;
        double lambda;
        bool path;
    };
    const Row rows[] = {
        {6, 10, 1e-8, true},
        {4, 20, 1e-8, true},
        {3, 20, 1e-2, false},
        {3, 20, 1e-4, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.C) + " classes, lambda " + std::to_string(row.lambda));
        Points p = make_points(row.C, 120, 2, row.m, 9, false, true);
        p.lambda = row.lambda;
        const Trained a = train_on_centres(p, true, 2, 1e-6);
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.status, Clibvemo::optimal);
        EXPECT_LE(a.gap, 1e-6 * a.J);
        if (row.path)
            EXPECT_GE(a.continuation, 1);
        else
            EXPECT_EQ(a.continuation, 0);
        // Its objective and gap are the asked lambda's: those of the same
        // coefficients evaluated afresh, without a step (up to the rounding
        // of beta to theta and back).
        const Trained b = train_on_centres(p, true, 2, 1e-6, &a.beta, 0);
        ASSERT_TRUE(b.ok);
        EXPECT_NEAR(b.J, a.J, 1e-10 * a.J);
        EXPECT_NEAR(b.gap, a.gap, 1e-3 * a.gap + 1e-12 * a.J);
    }
}

// An interrupt between any two polls ends the training without a model.
TEST(Centres, StopsWhenTheInterruptCheckSaysSo)
{
    Points p = make_points(3, 60, 2, 20, 8, false, false);
    p.lambda = 1e-6;
    for (int after : {0, 1, 3, 6}) {
        Ccentre_kernel kernel;
        describe(p, kernel);
        Ccentres problem;
        pose(p, kernel, nullptr, problem);
        Clibvemo t(p.C, p.m);
        Countdown countdown{after};
        t.interrupt_check = countdown_check;
        t.interrupt_context = &countdown;
        EXPECT_FALSE(minimise_centres(t, problem, after % 2 == 0)) << after;
        EXPECT_EQ(t.status, Clibvemo::interrupted) << after;
        EXPECT_EQ(countdown.polls, after + 1) << after;
    }
}

// The kernel's own interrupt check, polled between the blocks of K_mn and
// before each factorisation of the set-up, ends the training without a
// model wherever it answers (the set-up of a stored K_mn, the jitter loop,
// a product), at every team size.
TEST(Centres, StopsWhenTheKernelsInterruptCheckSaysSo)
{
    Points p = make_points(3, 3000, 2, 20, 8, false, false);
    p.lambda = 1e-6;
    for (int size : {1, 4})
        for (int after : {0, 2, 5, 40}) {
            Cthreadteam team(size);
            Ccentre_kernel kernel;
            describe(p, kernel);
            Countdown countdown{after};
            kernel.interrupt_check = countdown_check;
            kernel.interrupt_context = &countdown;
            Ccentres problem;
            pose(p, kernel, &team, problem);
            Clibvemo t(p.C, p.m);
            t.team = &team;
            EXPECT_FALSE(minimise_centres(t, problem, after % 2 == 0)) << size << " " << after;
            EXPECT_EQ(t.status, Clibvemo::interrupted) << size << " " << after;
            EXPECT_EQ(countdown.polls, after + 1) << size << " " << after;
        }
}

// A kernel the arithmetic cannot compute (a width whose square underflows,
// so the diagonal of K_mm is NaN; a centre whose squared norm overflows, so
// it is Inf) ends the set-up at once, without a model, instead of growing
// a jitter that never reaches its bound.
TEST(Centres, RefusesAKernelTheArithmeticCannotCompute)
{
    struct Row {
        Ckernel_kind kind;
        double width;
        double far;
    };
    const Row rows[] = {{Ckernel_kind::rbf, 1e-300, 0.0}, {Ckernel_kind::rbf, 1e-160, 0.0},
                        {Ckernel_kind::linear, 1.0, 1e155}, {Ckernel_kind::rbf, 1.0, 1e160}};
    for (const Row& row : rows) {
        Points p = make_points(2, 40, 2, 10, 3, false, false);
        p.kind = row.kind;
        p.width = row.width;
        if (row.far != 0.0)
            p.Z[0] = row.far;
        Ccentre_kernel kernel;
        describe(p, kernel);
        Ccentres problem;
        pose(p, kernel, nullptr, problem);
        problem.lambda = 1e-2;
        Clibvemo t(p.C, p.m);
        EXPECT_FALSE(minimise_centres(t, problem, true)) << row.width << " " << row.far;
        EXPECT_EQ(t.status, Clibvemo::not_finite) << row.width << " " << row.far;
    }
}

TEST(Centres, GapBoundsTheDistanceToTheIndependentMinimum)
{
    struct Row {
        int C, N, m;
        Ckernel_kind kind;
        double lambda;
        bool at_points, uneven;
    };
    const Row rows[] = {
        {2, 40, 10, Ckernel_kind::rbf, 1e-2, true, false},
        {3, 45, 45, Ckernel_kind::rbf, 1e-4, true, true},
        {3, 36, 8, Ckernel_kind::linear, 1e-3, false, true},
        {10, 40, 15, Ckernel_kind::rbf, 1e-6, false, false},
    };
    for (const Row& row : rows) {
        Points p = make_points(row.C, row.N, 2, row.m, 21, row.at_points, row.uneven);
        p.kind = row.kind;
        p.lambda = row.lambda;
        // Setting up the problem here also yields the delta and the factor L used below, so K~ and
        // theta refer to the same Kd.
        Restricted r(p, false, nullptr);
        // K~ written out, with the jitter the problem chose.
        const Matrix K = plain_Kmn(p);
        Matrix Kd(static_cast<std::size_t>(p.m) * p.m);
        {
            Points centres = p;
            centres.X = p.Z;
            centres.N = p.m;
            Kd = plain_Kmn(centres);
        }
        for (int i = 0; i < p.m; i++)
            Kd[i + i * p.m] += r.problem.delta;
        Problem exact;
        exact.C = p.C;
        exact.N = p.N;
        exact.labels = p.labels;
        exact.w = p.w;
        exact.lambda = p.lambda;
        exact.K.assign(static_cast<std::size_t>(p.N) * p.N, 0.0);
        Matrix solved(static_cast<std::size_t>(p.m) * p.N);  // Kd^-1 K_mn
        for (int j = 0; j < p.N; j++) {
            Matrix x, col(K.begin() + j * p.m, K.begin() + (j + 1) * p.m);
            ASSERT_TRUE(cholesky_solve(Kd, col, p.m, &x));
            std::copy(x.begin(), x.end(), solved.begin() + j * p.m);
        }
        for (int j = 0; j < p.N; j++)
            for (int i = 0; i < p.N; i++) {
                double s = 0.0;
                for (int k = 0; k < p.m; k++)
                    s += K[k + i * p.m] * solved[k + j * p.m];
                exact.K[i + j * p.N] = s;
            }
        for (int j = 0; j < p.N; j++)  // symmetric bit for bit
            for (int i = j + 1; i < p.N; i++)
                exact.K[i + j * p.N] = exact.K[j + i * p.N];
        const Reference ref = reference_minimum(exact);
        ASSERT_TRUE(ref.converged);

        // theta* = beta* L with beta* = alpha* K_nm Kd^-1.
        Matrix beta(static_cast<std::size_t>(p.C) * p.m, 0.0);
        // The exact model scores with alpha K~ = (alpha K_nm Kd^-1) K_mn, so the bracket is the
        // matching coefficient matrix on the centres, summed point by point.
        for (int j = 0; j < p.N; j++)
            for (int k = 0; k < p.m; k++)
                for (int c = 0; c < p.C; c++)
                    beta[c + k * p.C] += ref.alpha[c + j * p.C] * solved[k + j * p.m];
        Matrix theta(beta.size(), 0.0);
        // With L L^T = Kd, the regulariser's beta Kd beta^T becomes theta theta^T. L is lower
        // triangular, so i starts at k.
        for (int k = 0; k < p.m; k++)
            for (int i = k; i < p.m; i++)
                for (int c = 0; c < p.C; c++)
                    theta[c + k * p.C] += beta[c + i * p.C] * r.problem.L[i + k * p.m];
        const double J_star = r.J(theta);
        EXPECT_NEAR(J_star, ref.J, 1e-9 * ref.J) << row.C << " " << row.m;
        // The temporary gradient lives until the end of the full expression, so its pointer stays
        // valid during the call to gap.
        const double gap_star = r.problem.gap(r.grad(theta).data());
        EXPECT_LT(gap_star, 1e-8 * ref.J) << row.C << " " << row.m;

        for (std::uint64_t seed : {1, 2, 3}) {
            Matrix t = theta;
            // The step scales with the largest entry of theta, so the trial points lie well away
            // from the minimiser and the bound is tested where the gap is not tiny.
            const Matrix e = random_matrix(p.C, p.m, seed, 0.3 * (1.0 + max_abs(theta)));
            for (std::size_t i = 0; i < t.size(); i++)
                t[i] += e[i];
            const double J = r.J(t);
            const double gap = r.problem.gap(r.grad(t).data());
            EXPECT_GE(gap * (1.0 + 1e-9), J - ref.J) << row.C << " " << row.m;
            // Makes sure the trial point really lies above the minimum; otherwise the bound just
            // before would hold trivially for any non-negative gap.
            EXPECT_GT(J - ref.J, 0.0);
        }
    }
}

} // namespace

namespace {

// The folds of a cross-validation on centres, trained together, are each,
// bit for bit (coefficients, held-out probabilities, iterations and
// products), the fold trained by itself through the same driver on the
// same kernel: its weights 1/n at its n training points and 0 at its
// held-out ones, lambda along the path from its solution of the lambda
// before; in blocks, at teams of 1 and 3; and with more folds than train
// at once (max_live), in groups.
TEST(CentreFolds, EachFoldTrainedTogetherIsTheFoldTrainedByItself)
{
    const Points p = make_points(3, 1100, 2, 25, 41, true, false);
    const double lambdas[] = {1e-2, 1e-3};
    struct Case {
        int F, size;
    };
    for (const Case c : {Case{3, 1}, Case{3, 3}, Case{Ccentre_folds::max_live + 3, 3}}) {
        const int F = c.F;
        const int size = c.size;
        std::vector<int> fold(p.N);
        for (int j = 0; j < p.N; j++)
            fold[j] = (j / 7) % F;
        Cthreadteam team(size);
        Ccentre_kernel kernel;
        describe(p, kernel);
        Matrix alpha(static_cast<std::size_t>(p.C) * p.m * F * 2), held(static_cast<std::size_t>(p.C) * p.N * 2);
        std::vector<Cfold_result> result(F * 2);
        Ccentre_folds t;
        t.nclass = p.C;
        t.ndata = p.N;
        t.ncentre = p.m;
        t.nfold = F;
        t.fold = fold.data();
        t.labels = p.labels.data();
        t.nlambda = 2;
        t.lambdas = lambdas;
        t.cg_iter = 500;
        t.kernel = &kernel;
        t.team = &team;
        t.alpha = alpha.data();
        t.heldout = held.data();
        t.result = result.data();
        ASSERT_TRUE(t.train());
        EXPECT_GT(t.passes, 0);

        // Each fold by itself.
        Ccentre_kernel own;
        describe(p, own);
        ASSERT_TRUE(own.set_up(false, size, &team));
        Ccentres factor;
        factor.C = p.C;
        factor.m = p.m;
        factor.N = p.N;
        factor.labels = p.labels.data();
        factor.weight = p.w.data();
        factor.kernel = &own;
        ASSERT_EQ(factor.set_up(), Ccentres::ready);
        for (int f = 0; f < F; f++) {
            int n = 0;
            for (int j = 0; j < p.N; j++)
                n += fold[j] != f;
            Matrix w(p.N);
            for (int j = 0; j < p.N; j++)
                w[j] = fold[j] != f ? 1.0 / n : 0.0;
            Clibvemo alone(p.C, p.m);
            alone.team = &team;
            alone.cg_iter = 500;
            alone.warm_start = false;
            Matrix P(static_cast<std::size_t>(p.C) * p.N);
            for (int l = 0; l < 2; l++) {
                Ccentres q;
                q.C = p.C;
                q.m = p.m;
                q.N = p.N;
                q.labels = p.labels.data();
                q.weight = w.data();
                q.lambda = lambdas[l];
                q.kernel = &own;
                q.team = &team;
                q.fold = fold.data();
                q.held_out = f;
                ASSERT_EQ(q.set_up(&factor), Ccentres::ready);
                const long long before = own.products;
                ASSERT_TRUE(minimise_set_up_centres(alone, q, P.data()));
                alone.warm_start = true;
                const Cfold_result& r = result[f + l * F];
                EXPECT_EQ(r.iterations, alone.iterations) << f << " " << l;
                EXPECT_EQ(r.products, own.products - before) << f << " " << l;
                const Matrix mine(alpha.begin() + (l * F + f) * p.C * p.m,
                                  alpha.begin() + (l * F + f + 1) * p.C * p.m);
                EXPECT_TRUE(same_bits(mine, Matrix(alone.alpha, alone.alpha + p.C * p.m))) << f << " " << l;
                Matrix mine_held, own_held;
                for (int j = 0; j < p.N; j++)
                    if (fold[j] == f)
                        for (int c = 0; c < p.C; c++) {
                            mine_held.push_back(held[c + (j + l * p.N) * p.C]);
                            own_held.push_back(P[c + j * p.C]);
                        }
                EXPECT_TRUE(same_bits(mine_held, own_held)) << f << " " << l;
            }
        }
    }
}

} // namespace
