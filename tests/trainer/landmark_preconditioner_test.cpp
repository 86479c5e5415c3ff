// The landmark preconditioner: its solve against a dense restatement, its
// symmetry and definiteness in the metric of K, its image, its sameness
// at every team size, and when the converging method builds it and how
// large.
#include "landmark_preconditioner.h"

#include "newton.h"
#include "problems.h"
#include "thread_team.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using vemo_test::Lcg;
using vemo_test::Matrix;
using vemo_test::Problem;

// A dense symmetric positive definite solve by an unpivoted Cholesky
// factorisation, loop by loop: x = A^-1 b (A n x n, column-major).
Matrix dense_solve(Matrix A, Matrix b, int n)
{
    for (int j = 0; j < n; j++) {
        for (int k = 0; k < j; k++)
            A[j + j * n] -= A[j + k * n] * A[j + k * n];
        A[j + j * n] = std::sqrt(A[j + j * n]);
        for (int i = j + 1; i < n; i++) {
            for (int k = 0; k < j; k++)
                A[i + j * n] -= A[i + k * n] * A[j + k * n];
            A[i + j * n] /= A[j + j * n];
        }
    }
    for (int i = 0; i < n; i++) {
        for (int k = 0; k < i; k++)
            b[i] -= A[i + k * n] * b[k];
        b[i] /= A[i + i * n];
    }
    for (int i = n - 1; i >= 0; i--) {
        for (int k = i + 1; k < n; k++)
            b[i] -= A[k + i * n] * b[k];
        b[i] /= A[i + i * n];
    }
    return b;
}

// Probabilities of C classes, column by column, far from uniform and
// different in every class.
Matrix random_probabilities(int C, int N, std::uint64_t seed)
{
    Lcg rng(seed);
    Matrix P(static_cast<std::size_t>(C) * N);
    for (int j = 0; j < N; j++) {
        double sum = 0.0;
        for (int c = 0; c < C; c++)
            sum += P[c + j * C] = std::exp(4.0 * rng.next() * (c + 1));
        for (int c = 0; c < C; c++)
            P[c + j * C] /= sum;
    }
    return P;
}

// The preconditioner of landmark_preconditioner.h restated from its definition, with K's
// columns at the landmarks in place of the factor: the Galerkin solve of
// the full Newton system over Y E_S^T,
//   sum_j w_j (Y K_S^T)_j^T S_j (Y' K_S^T)_j + sum_c q_c Y_c K_SS Y'_c^T = <R, Y' E_S^T>_K,
// plus the rest of R, R - (R K_S K_SS^-1) E_S^T, over
// q_c + max_j w_j p (1 - p) d_res, d_res the largest diagonal entry of
// K - K_S K_SS^-1 K_S^T.
Matrix dense_reference(const Problem& p, const std::vector<int>& S, const Matrix& P,
                       const Matrix& q, const Matrix& R)
{
    const int C = p.C, N = p.N, m = static_cast<int>(S.size()), n = C * m;
    auto KS = [&](int j, int k) { return p.K[j + static_cast<std::size_t>(S[k]) * N]; };
    Matrix A(static_cast<std::size_t>(n) * n, 0.0), rhs(n, 0.0);
    for (int c = 0; c < C; c++)
        for (int cc = 0; cc < C; cc++)
            for (int k = 0; k < m; k++)
                for (int kk = 0; kk < m; kk++) {
                    double s = c == cc ? q[c] * KS(S[k], kk) : 0.0;
                    for (int j = 0; j < N; j++) {
                        const double pc = P[c + j * C], pcc = P[cc + j * C];
                        s += p.w[j] * ((c == cc ? pc : 0.0) - pc * pcc) * KS(j, k) * KS(j, kk);
                    }
                    A[(c * m + k) + static_cast<std::size_t>(cc * m + kk) * n] = s;
                }
    Matrix RKS(n, 0.0);  // (R K_S)(c, k) at c m + k
    for (int c = 0; c < C; c++)
        for (int k = 0; k < m; k++)
            for (int j = 0; j < N; j++)
                RKS[c * m + k] += R[c + j * C] * KS(j, k);
    const Matrix Y = dense_solve(A, RKS, n);
    Matrix KSS(static_cast<std::size_t>(m) * m);
    for (int k = 0; k < m; k++)
        for (int kk = 0; kk < m; kk++)
            KSS[k + kk * m] = KS(S[k], kk);
    double d_res = 0.0;
    for (int i = 0; i < N; i++) {
        Matrix b(m);
        for (int k = 0; k < m; k++)
            b[k] = KS(i, k);
        const Matrix x = dense_solve(KSS, b, m);
        double left = p.K[i + static_cast<std::size_t>(i) * N];
        for (int k = 0; k < m; k++)
            left -= b[k] * x[k];
        d_res = std::fmax(d_res, left);
    }
    Matrix Z(static_cast<std::size_t>(C) * N);
    for (int c = 0; c < C; c++) {
        double h_max = 0.0;
        for (int j = 0; j < N; j++)
            h_max = std::fmax(h_max, p.w[j] * P[c + j * C] * (1.0 - P[c + j * C]));
        const double d = q[c] + h_max * d_res;
        const Matrix pi = dense_solve(KSS, Matrix(RKS.begin() + c * m, RKS.begin() + (c + 1) * m), m);
        for (int j = 0; j < N; j++)
            Z[c + j * C] = R[c + j * C] / d;
        for (int k = 0; k < m; k++)
            Z[c + static_cast<std::size_t>(S[k]) * C] += Y[c * m + k] - pi[k] / d;
    }
    return Z;
}

Matrix times_K(const Problem& p, const Matrix& A)
{
    Matrix AK(A.size(), 0.0);
    for (int i = 0; i < p.N; i++)
        for (int j = 0; j < p.N; j++)
            for (int c = 0; c < p.C; c++)
                AK[c + i * p.C] += A[c + j * p.C] * p.K[j + static_cast<std::size_t>(i) * p.N];
    return AK;
}

// The landmarks, the system at P and the solve of R, on the team.
struct Applied {
    Cnystrom ny;
    Cnystrom_system sys;
    Matrix Z, ZK;
    ~Applied()
    {
        sys.release();
        ny.release();
    }
};

void apply(Applied& a, const Problem& p, int m_max, const Matrix& P, const Matrix& q,
           const Matrix& R, Cthreadteam* team)
{
    ASSERT_TRUE(a.ny.build(team, p.K.data(), p.N, nullptr, p.N, 0.0, m_max));
    ASSERT_EQ(a.ny.m, m_max);
    ASSERT_TRUE(a.sys.allocate(p.C, a.ny));
    ASSERT_TRUE(nystrom_update(team, a.ny, P.data(), p.w.data(), q.data(), a.sys));
    const Matrix RK = times_K(p, R);
    a.Z.assign(R.size(), 0.0);
    a.ZK.assign(R.size(), 0.0);
    nystrom_apply(team, a.ny, a.sys, R.data(), RK.data(), a.Z.data(), a.ZK.data());
}

double metric_inner(const Matrix& A, const Matrix& BK)
{
    double s = 0.0;
    for (std::size_t i = 0; i < A.size(); i++)
        s += A[i] * BK[i];
    return s;
}

// Unequal q_c and curvature weights, a kernel the landmarks do not exhaust
// (d_res well above rounding), q_c of the size of h d_res so that the
// complement's scale weighs both.
TEST(LandmarkPreconditioner, SolveMatchesTheDenseDefinition)
{
    const Problem p = vemo_test::rbf_problem(3, 60, 7, true, 0.8);
    const int m = 9;
    const Matrix P = random_probabilities(p.C, p.N, 3);
    const Matrix q = {2e-4, 7e-5, 5e-4};
    const Matrix R = vemo_test::random_matrix(p.C, p.N, 11, 1.0);
    Applied a;
    apply(a, p, m, P, q, R, nullptr);
    ASSERT_GT(a.ny.eps, 1e-3) << "the kernel should not be exhausted";
    const std::vector<int> S(a.ny.S, a.ny.S + m);
    const Matrix Z = dense_reference(p, S, P, q, R);
    const double scale = vemo_test::max_abs(Z);
    for (std::size_t i = 0; i < Z.size(); i++)
        EXPECT_NEAR(a.Z[i], Z[i], 1e-9 * scale) << "entry " << i;
    // Its image, made without a product, is Z K.
    const Matrix ZK = times_K(p, a.Z);
    const double image_scale = vemo_test::max_abs(ZK);
    for (std::size_t i = 0; i < ZK.size(); i++)
        EXPECT_NEAR(a.ZK[i], ZK[i], 1e-11 * image_scale) << "entry " << i;
}

// <Z(R), R'>_K = <R, Z(R')>_K and <Z(R), R>_K > 0, on a kernel left
// with a remainder and on one the landmarks exhaust (a linear kernel of
// rank 3, whose complement holds only K's null space).
TEST(LandmarkPreconditioner, SelfAdjointAndPositiveDefiniteInTheMetric)
{
    struct Case {
        Problem p;
        int m;
    };
    const Case cases[] = {{vemo_test::rbf_problem(3, 80, 5, true, 0.5), 12},
                          {vemo_test::linear_problem(3, 80, 5, true), 3}};
    for (const Case& k : cases) {
        const Matrix P = random_probabilities(k.p.C, k.p.N, 9);
        const Matrix q = {1e-6, 3e-6, 2e-7};
        for (std::uint64_t seed = 1; seed <= 3; seed++) {
            const Matrix R1 = vemo_test::random_matrix(k.p.C, k.p.N, seed, 1.0);
            const Matrix R2 = vemo_test::random_matrix(k.p.C, k.p.N, seed + 100, 1.0);
            Applied a1, a2;
            apply(a1, k.p, k.m, P, q, R1, nullptr);
            apply(a2, k.p, k.m, P, q, R2, nullptr);
            const double z1r2 = metric_inner(R2, a1.ZK), z2r1 = metric_inner(R1, a2.ZK);
            const double z1r1 = metric_inner(R1, a1.ZK), z2r2 = metric_inner(R2, a2.ZK);
            EXPECT_NEAR(z1r2, z2r1, 1e-9 * std::sqrt(z1r1 * z2r2)) << "m = " << k.m;
            EXPECT_GT(z1r1, 0.0);
            // Positive definite: also on R - R2 K-scaled, a mix of both.
            EXPECT_GT(z1r1 + z2r2 - 2.0 * z1r2, 0.0);
        }
    }
}

// The landmarks, the coupled system's factor and the solve are the same
// bit for bit at team sizes 1, 2, 3 and 8, on sizes that cut every part
// of the work in several pieces (pivot rows, block columns, factor
// panels).
TEST(LandmarkPreconditioner, SameBitsAtEveryTeamSize)
{
    const Problem p = vemo_test::rbf_problem(3, 2100, 13, true, 0.2);
    const int m = 130;
    const Matrix P = random_probabilities(p.C, p.N, 5);
    const Matrix q = {1e-7, 4e-7, 2e-8};
    const Matrix R = vemo_test::random_matrix(p.C, p.N, 17, 1.0);
    Applied alone;
    apply(alone, p, m, P, q, R, nullptr);
    const std::size_t Cm = static_cast<std::size_t>(p.C) * m;
    for (int size : {1, 2, 3, 8}) {
        Cthreadteam team(size);
        Applied a;
        apply(a, p, m, P, q, R, &team);
        EXPECT_EQ(std::memcmp(a.ny.S, alone.ny.S, m * sizeof(int)), 0) << "team of " << size;
        EXPECT_EQ(std::memcmp(a.ny.G, alone.ny.G, p.N * m * sizeof(double)), 0) << "team of " << size;
        bool same_factor = true;  // its lower triangle
        for (std::size_t k = 0; k < Cm; k++)
            same_factor = same_factor && std::memcmp(a.sys.A + k * Cm + k, alone.sys.A + k * Cm + k,
                                                     (Cm - k) * sizeof(double)) == 0;
        EXPECT_TRUE(same_factor) << "team of " << size;
        EXPECT_TRUE(vemo_test::same_bits(a.Z, alone.Z)) << "team of " << size;
        EXPECT_TRUE(vemo_test::same_bits(a.ZK, alone.ZK)) << "team of " << size;
    }
}

// A Gaussian kernel on 400 points of the unit square: its spectrum falls
// below 1e-10 of the largest entry within 150 landmarks, so the
// landmarks' own kernel K_SS is singular to the arithmetic.
Matrix wide_gaussian(int N)
{
    std::vector<double> x(N), y(N);
    for (int i = 0; i < N; i++) {
        x[i] = std::fmod(0.6180339887498949 * i, 1.0);
        y[i] = (i + 0.5) / N;
    }
    Matrix K(static_cast<std::size_t>(N) * N);
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            const double d2 = (x[i] - x[j]) * (x[i] - x[j]) + (y[i] - y[j]) * (y[i] - y[j]);
            K[i + static_cast<std::size_t>(j) * N] = std::exp(-d2 / 0.5);
        }
    return K;
}

TEST(LandmarkPreconditioner, FactorisesAndSolvesOnAnExhaustedKernelAtATinyRegulariser)
{
    Problem p;
    p.C = 2;
    p.N = 400;
    p.K = wide_gaussian(p.N);
    p.w.assign(p.N, 1.0 / p.N);
    Cnystrom ny;
    ASSERT_TRUE(ny.build(nullptr, p.K.data(), p.N, nullptr, p.N, 1e-10, 150));
    ASSERT_GT(ny.m, 0);
    ASSERT_LT(ny.m, 150) << "the kernel should be exhausted before the cap";
    Cnystrom_system sys;
    ASSERT_TRUE(sys.allocate(p.C, ny));
    // Probabilities near 1/2, the regulariser of lambda = 1e-8.
    Matrix P(static_cast<std::size_t>(p.C) * p.N);
    for (int j = 0; j < p.N; j++) {
        P[2 * j] = 0.5 + 0.49 * std::sin(0.3 * j);
        P[2 * j + 1] = 1.0 - P[2 * j];
    }
    const Matrix q(p.C, 1e-8);
    ASSERT_TRUE(nystrom_update(nullptr, ny, P.data(), p.w.data(), q.data(), sys))
        << "the coupled system is not positive definite, so the solves would run unpreconditioned";
    Matrix R(static_cast<std::size_t>(p.C) * p.N), Z(R.size()), ZK(R.size());
    for (int j = 0; j < p.N; j++) {
        R[2 * j] = std::sin(0.1 * j);
        R[2 * j + 1] = -R[2 * j];
    }
    const Matrix RK = times_K(p, R);
    nystrom_apply(nullptr, ny, sys, R.data(), RK.data(), Z.data(), ZK.data());
    // ZK is Z's image under K, made without a product: check it against one.
    const Matrix ZK_ref = times_K(p, Z);
    for (int i = 0; i < p.N; i++)
        for (int c = 0; c < p.C; c++) {
            double size = 0.0;
            for (int j = 0; j < p.N; j++)
                size += std::fabs(Z[c + p.C * j] * p.K[j + static_cast<std::size_t>(i) * p.N]);
            ASSERT_TRUE(std::isfinite(ZK[c + p.C * i]));
            // Z's entries at the landmarks are large and cancel: the
            // rounding is relative to the sum of magnitudes.
            EXPECT_NEAR(ZK[c + p.C * i], ZK_ref[c + p.C * i], 1e-12 * size)
                << "class " << c << ", point " << i;
        }
    sys.release();
    ny.release();
}

// minimise with a record: its landmarks.
int landmarks_of(const Problem& p, Clibvemo::Status* status, int max_iter = 100)
{
    Clibvemo t(p.C, p.N);
    vemo_test::configure(t, p, 0, 0, 500);
    t.tolerance = 1e-6;
    t.max_iter = max_iter;
    Ctrain_record rec;
    t.record = &rec;
    Matrix K = p.K;
    std::vector<int> labels = p.labels;
    t.minimise(K.data(), labels.data());
    *status = t.status;
    if (rec.landmarks > 0) {
        EXPECT_GT(rec.preconditioner_bytes, 0);
        EXPECT_LE(rec.preconditioner_bytes, 8LL * p.N * p.N) << "more than K's storage";
    }
    return rec.landmarks;
}

// The trigger: the curvature bound w_max max_j K(j, j) / 4 against
// 4 q_min. Up to 1e4 times that only a K that min(2 sqrt(N), the cap)
// landmarks exhaust gets them; beyond it every K gets the cap (at most
// 8 sqrt(N / C), fewer where the storage would exceed K's), or fewer when
// they exhaust it.
TEST(LandmarkPreconditioner, TriggerAndCap)
{
    struct Case {
        const char* what;
        Problem p;
        double ratio;   // curvature bound / (4 q_min)
        int landmarks;
    };
    Problem wide;  // exhausted by 69 landmarks
    wide.C = 2;
    wide.N = 400;
    wide.K = wide_gaussian(wide.N);
    wide.w.assign(wide.N, 1.0 / wide.N);
    for (int j = 0; j < wide.N; j++)
        wide.labels.push_back(j % 2 + 1);
    const Problem rank3 = vemo_test::linear_problem(2, 400, 3, false);
    const Problem narrow = vemo_test::rbf_problem(2, 400, 3, false, 0.05);
    const Problem narrow10 = vemo_test::rbf_problem(10, 400, 3, false, 0.05);
    const Problem narrow30 = vemo_test::rbf_problem(30, 420, 3, false, 0.05);
    const Case cases[] = {
        {"rank 3, below the trigger", rank3, 0.5, 0},
        {"rank 3, above it", rank3, 2.0, 3},
        {"exhausted beyond 2 sqrt(N)", wide, 100.0, 0},
        {"exhausted beyond 2 sqrt(N), at a tiny lambda", wide, 2e4, 69},
        {"full rank", narrow, 5e3, 0},
        // The storage binds: 2 N m + m^2 + (C m)^2 + the scratch of
        // 3 x N x 32 and of the factorisation within N^2.
        {"full rank, at a tiny lambda", narrow, 2e4, 85},
        {"full rank, ten classes", narrow10, 2e4, 27},
        // Thirty classes leave 11 landmarks: too few (below 16) to see K.
        {"full rank, thirty classes", narrow30, 2e4, 0},
    };
    for (const Case& k : cases) {
        Problem p = k.p;
        double top = 0.0;
        for (int j = 0; j < p.N; j++)
            top = std::fmax(top, p.K[j + static_cast<std::size_t>(j) * p.N]);
        const int n_min = p.N / p.C;  // labels cycle: equal classes
        // 0.25 (1 / N) top = ratio 4 lambda n_min / N.
        p.lambda = 0.25 * top / (4.0 * n_min * k.ratio);
        Clibvemo::Status status;
        EXPECT_EQ(landmarks_of(p, &status, 3), k.landmarks) << k.what;
        EXPECT_TRUE(status == Clibvemo::optimal || status == Clibvemo::iteration_cap) << k.what;
    }
}

} // namespace

namespace {

// A one-dimensional quadratic J(x) = a x^2 / 2 - b x in the plain metric,
// whose preconditioner is broken: it answers -R, so the solve's
// direction is uphill and no step satisfies the line search.
class Cbroken_preconditioner : public vemo::Cnewton_problem {
public:
    double a = 2.0, b = 3.0, x = 0.0, x_trial = 0.0;
    bool give_up;
    int dropped = 0;
    bool in_use = true;

    explicit Cbroken_preconditioner(bool give_up) : Cnewton_problem(1, 1), give_up(give_up) {}
    double value(double v) const { return 0.5 * a * v * v - b * v + 10.0; }
    bool start() override
    {
        x = 0.0;
        return false;
    }
    bool gradient(double* B, double* BK) override
    {
        BK[0] = B[0] = a * x - b;
        return false;
    }
    bool hessian(const double* D, const double*, double* HD) override
    {
        HD[0] = a * D[0];
        return false;
    }
    bool image(const double* A, double* AK) override
    {
        AK[0] = A[0];
        return false;
    }
    bool rescore() override { return false; }
    void product() override {}
    double objective() override { return value(x); }
    double gap(const double* B, const double*) override { return B[0] * B[0] / (2.0 * a); }
    double inner(const double* A, const double*, const double* ZK) override { return A[0] * ZK[0]; }
    double rounding(const double*) override { return 0.0; }
    bool precondition(const double* R, const double* RK, double* Z, double* ZK) override
    {
        if (!in_use)
            return false;
        Z[0] = -R[0];
        ZK[0] = -RK[0];
        return true;
    }
    bool drop_preconditioner() override
    {
        if (!give_up || !in_use)
            return false;
        dropped++;
        in_use = false;
        return true;
    }
    double trial(double step, const double* X, const double*) override
    {
        x_trial = x - step * X[0];
        return value(x_trial);
    }
    void accept() override { x = x_trial; }
};

} // namespace

// A step that stalls with the preconditioner makes the method go on
// without it, once, and certify; a problem that keeps it ends stalled.
TEST(LandmarkPreconditioner, AStallWithItGoesOnWithoutIt)
{
    for (bool give_up : {true, false}) {
        Cbroken_preconditioner p(give_up);
        vemo::Cnewton_work w;
        ASSERT_TRUE(w.allocate(1, 1, true));
        const vemo::Cnewton_settings set{1e-10, 20, 10, 30, nullptr, nullptr, nullptr};
        vemo::Cnewton_state st{};
        vemo::newton_state_start(st, Clibvemo::optimal);
        const bool ok = vemo::newton_minimise(p, set, st, w);
        w.release();
        EXPECT_TRUE(ok);
        if (give_up) {
            EXPECT_EQ(st.status, Clibvemo::optimal);
            EXPECT_EQ(p.dropped, 1);
            EXPECT_NEAR(p.x, p.b / p.a, 1e-9);
        } else {
            EXPECT_EQ(st.status, Clibvemo::stalled);
            EXPECT_EQ(p.x, 0.0);
        }
    }
}

namespace {

// A linear kernel of rank 3 that its 3 landmarks exhaust to the rounding:
// the complement of their span holds nothing K sees, and scaled by 1 / q_c
// its image would be noise in every direction's image. The method then
// takes every step in full and certifies in a few products, its carried
// objective falling at every step.
TEST(LandmarkPreconditioner, NoComplementWhereTheLandmarksExhaustK)
{
    for (double lambda : {1e-8, 1e-10}) {
        Problem p = vemo_test::linear_problem(3, 33, 4, true);
        p.lambda = lambda;
        Clibvemo t(p.C, p.N);
        vemo_test::configure(t, p, 0, 0, 500);
        t.tolerance = 1e-6;
        t.max_iter = 100;
        Ctrain_record rec;
        t.record = &rec;
        Matrix K = p.K;
        std::vector<int> labels = p.labels;
        ASSERT_TRUE(t.minimise(K.data(), labels.data()));
        EXPECT_EQ(t.status, Clibvemo::optimal) << "lambda " << lambda;
        EXPECT_EQ(rec.landmarks, 3);
        EXPECT_LE(t.products, 30) << "lambda " << lambda;
        for (int k = 0; k < rec.steps; k++)
            EXPECT_EQ(rec.halvings[k], 0) << "lambda " << lambda << ", step " << k;
    }
}

} // namespace
