// The converging method (minimise) against an independent minimiser
// (reference_minimiser.h), its duality gap as a bound on the distance to
// the minimum, its stops and refusals, and its results at several team
// sizes.
#include "countdown.h"
#include "libvemo.h"
#include "problems.h"
#include "reference_minimiser.h"
#include "thread_team.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vemo_test::Countdown;
using vemo_test::Matrix;
using vemo_test::Problem;
using vemo_test::countdown_check;
using vemo_test::with_weights;

// A linear kernel of two-dimensional points plus one: rank 3, singular.
Problem linear_problem(int C, int N, std::uint64_t seed, double lambda)
{
    Problem p = vemo_test::linear_problem(C, N, seed, true);
    p.lambda = lambda;
    return p;
}

// A linear kernel of d-dimensional points plus one, rank d + 1, the points
// shifted by class; the labels those of rbf_problem.
Problem linear_rank(int C, int N, int d, std::uint64_t seed, double lambda)
{
    Problem p = vemo_test::rbf_problem(C, N, seed, false);
    p.lambda = lambda;
    const Matrix pts = vemo_test::random_matrix(d, N, seed + 1, 2.0);
    Matrix x = pts;
    for (int j = 0; j < N; j++)
        x[d * j] += 1.5 * (p.labels[j] - 2);
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            double s = 1.0;
            for (int k = 0; k < d; k++)
                s += x[d * i + k] * x[d * j + k];
            p.K[i + static_cast<std::size_t>(j) * N] = s;
        }
    return p;
}

Problem rbf(int C, int N, std::uint64_t seed, double lambda, double width = 1.0)
{
    Problem p = vemo_test::rbf_problem(C, N, seed, true, width);
    p.lambda = lambda;
    return p;
}

Problem with_zero_weights(Problem p)
{
    for (int j = 1; j < p.N; j += 4)
        p.w[j] = 0.0;
    return p;
}

// The rounding of the scores F = alpha K near alpha: each carries an error
// of about sqrt(N) eps (|alpha| |K|)(c, j) (the worst case is N eps); the
// largest of column j, for every j. With a singular K and a small lambda
// the minimiser -Q^-1 (P - Y) diag(w) holds large components that K maps
// to nearly nothing: taken at its scale, this is the accuracy to which any
// method working on alpha knows the scores near the minimum.
Matrix score_rounding(const Problem& p, const Matrix& alpha)
{
    Matrix A(alpha.size()), K(p.K.size());
    for (std::size_t i = 0; i < A.size(); i++)
        A[i] = std::fabs(alpha[i]);
    for (std::size_t i = 0; i < K.size(); i++)
        K[i] = std::fabs(p.K[i]);
    const Matrix AK = vemo_test::mul(A, K, p.C, p.N, p.N);
    Matrix largest(p.N, 0.0);
    for (int j = 0; j < p.N; j++) {
        for (int c = 0; c < p.C; c++)
            largest[j] = std::fmax(largest[j], AK[c + j * p.C]);
        largest[j] *= std::sqrt(static_cast<double>(p.N)) * DBL_EPSILON;
    }
    return largest;
}

// What that rounding can do to the objective: 2 w_j times the error of
// column j, summed.
double evaluation_slack(const Problem& p, const Matrix& alpha)
{
    const Matrix e = score_rounding(p, alpha);
    double slack = 0.0;
    for (int j = 0; j < p.N; j++)
        slack += 2.0 * std::fabs(p.w[j]) * e[j];
    return slack;
}

// What score errors e_j (largest of column j) can do to the gap
// sum_c (1 / (2 q_c)) B_c K B_c^T: B moves by at most w_j e_j in each
// entry of column j, so the gap by at most (|K|_inf / (2 min q_c)) C
// sum_j (w_j e_j)^2, to first order about the minimiser, where B = 0.
double gap_slack(const Problem& p, const Matrix& e)
{
    const Matrix q = vemo_test::reg_diagonal(p);
    double q_min = INFINITY, sum = 0.0;
    for (double v : q)
        q_min = std::fmin(q_min, v);
    for (int j = 0; j < p.N; j++)
        sum += (p.w[j] * e[j]) * (p.w[j] * e[j]);
    return vemo_test::inf_norm(p.K, p.N) / (2.0 * q_min) * p.C * sum;
}

// The score errors at the reference minimiser: the rounding of alpha K,
// and alpha (K - K_psd), since it minimises for K_psd.
Matrix reference_score_errors(const Problem& p, const vemo_test::Reference& ref)
{
    Matrix E(p.K.size());
    for (std::size_t i = 0; i < E.size(); i++)
        E[i] = p.K[i] - ref.K_psd[i];
    const Matrix shift = vemo_test::mul(ref.alpha, E, p.C, p.N, p.N);
    Matrix e = score_rounding(p, ref.alpha);
    for (int j = 0; j < p.N; j++)
        for (int c = 0; c < p.C; c++)
            e[j] = std::fmax(e[j], std::fabs(shift[c + j * p.C]));
    return e;
}

struct Result {
    bool ok = false;
    Clibvemo::Status status = Clibvemo::short_steps;
    Matrix alpha;
    double objective = NAN, gap = NAN;
    int iterations = 0;
    long long products = 0;
    int continuation = 0;            // stages before the asked lambda
    std::vector<double> objectives;  // start, then after each iteration
};

// minimise on p; warm from `start` when given.
Result minimise(const Problem& p, double tolerance = 1e-6, int max_iter = 100,
             const Matrix* start = nullptr, Cthreadteam* team = nullptr)
{
    Clibvemo t(p.C, p.N);
    vemo_test::configure(t, p, 0, 0, 500);
    t.tolerance = tolerance;
    t.max_iter = max_iter;
    t.team = team;
    if (start != nullptr) {
        t.warm_start = true;
        std::memcpy(t.alpha, start->data(), start->size() * sizeof(double));
    }
    Ctrain_record rec;
    t.record = &rec;
    Matrix K = p.K;
    std::vector<int> labels = p.labels;
    Result r;
    r.ok = t.minimise(K.data(), labels.data());
    EXPECT_EQ(K, p.K);
    EXPECT_EQ(labels, p.labels);
    r.status = t.status;
    r.alpha.assign(t.alpha, t.alpha + static_cast<std::size_t>(p.C) * p.N);
    r.objective = t.objective;
    r.gap = t.gap;
    r.iterations = t.iterations;
    r.products = t.products;
    r.continuation = rec.continuation;
    r.objectives.push_back(rec.gradient_objective);
    for (int k = 0; k < rec.steps; k++)
        r.objectives.push_back(rec.objective[k]);
    EXPECT_EQ(rec.steps, t.iterations);
    return r;
}

struct Case {
    const char* what;
    Problem p;
};

std::vector<Case> certified_cases()
{
    return {
        {"rbf C=3 N=31 lambda=1e-2", rbf(3, 31, 1, 1e-2)},
        {"rbf C=3 N=31 lambda=1e-4", rbf(3, 31, 1, 1e-4)},
        {"rbf C=3 N=31 lambda=1e-6", rbf(3, 31, 1, 1e-6)},
        {"rbf C=3 N=31 lambda=1e-8", rbf(3, 31, 1, 1e-8)},
        {"rbf C=2 N=25 narrow kernel", rbf(2, 25, 2, 1e-5, 0.3)},
        {"rbf C=10 N=41 lambda=1e-3", rbf(10, 41, 3, 1e-3)},
        {"linear (singular) C=3 N=33 lambda=1e-2", linear_problem(3, 33, 4, 1e-2)},
        {"linear (singular) C=3 N=33 lambda=1e-8", linear_problem(3, 33, 4, 1e-8)},
        {"linear (singular) C=10 N=41 lambda=1e-6", linear_problem(10, 41, 5, 1e-6)},
        {"weights with zeros", with_zero_weights(rbf(3, 27, 6, 1e-4))},
        {"weights of 10 each", with_weights(rbf(3, 27, 7, 1e-4), 10.0)},
        {"linear, weights with zeros", with_zero_weights(linear_problem(2, 29, 8, 1e-7))},
        // Hard rows: a small lambda with a kernel of low rank, many classes.
        {"rank 3 C=10 N=41 lambda=1e-5", linear_rank(10, 41, 2, 3, 1e-5)},
        {"rank 6 C=10 N=41 lambda=1e-5", linear_rank(10, 41, 5, 3, 1e-5)},
        {"rank 6 C=10 N=41 lambda=1e-8", linear_rank(10, 41, 5, 4, 1e-8)},
        {"rbf C=10 N=40 lambda=1e-8", rbf(10, 40, 5, 1e-8)},
    };
}

TEST(Minimise, ReachesTheIndependentMinimumWithACertificate)
{
    for (const Case& k : certified_cases()) {
        SCOPED_TRACE(k.what);
        const Problem& p = k.p;
        const vemo_test::Reference ref = vemo_test::reference_minimum(p);
        ASSERT_TRUE(ref.converged);
        const Result r = minimise(p);
        ASSERT_TRUE(r.ok) << "status " << r.status;
        EXPECT_EQ(r.status, Clibvemo::optimal);
        for (double v : r.alpha)
            ASSERT_TRUE(std::isfinite(v));
        // The reported objective is that of the returned alpha, up to the
        // rounding of its evaluation.
        const double J = vemo_test::objective(p, r.alpha);
        const double slack = std::fmax(evaluation_slack(p, r.alpha), evaluation_slack(p, ref.alpha)) +
                             1e-13 * J;
        EXPECT_NEAR(r.objective, J, slack);
        // Within the tolerance of the minimum, never below it (but for the
        // rounding of two ways of summing the same terms), and the gap
        // bounds the distance.
        EXPECT_LE(J, ref.J * (1.0 + 1e-6));
        EXPECT_GE(J, ref.J - slack);
        EXPECT_LE(r.gap, 1e-6 * r.objective);
        EXPECT_GE(r.gap, (J - ref.J) - slack);
        // The objective never rises from one iteration to the next at one
        // lambda (with a continuation, each step's is its stage's).
        for (std::size_t i = 1; i < r.objectives.size() && r.continuation == 0; i++)
            EXPECT_LE(r.objectives[i], r.objectives[i - 1]) << "iteration " << i;
        EXPECT_EQ(r.objectives.back(), r.objective);
        // alpha stays on the scale of the minimiser -Q^-1 (P - Y) diag(w),
        // singular K included: no drift along directions K does not see.
        EXPECT_LE(vemo_test::max_abs(r.alpha), 2.0 * vemo_test::max_abs(ref.alpha));
    }
}

// The continuation in lambda (algorithm.md, section 3.7): taken where
// Newton's steps from far off fail to halve the gap, and not where they
// converge at once; with it, the answer is certified at the asked lambda
// (ReachesTheIndependentMinimum checks its objective and gap there), and
// the report counts its stages.
TEST(Minimise, TakesAPathInLambdaOnlyWhereNewtonCreeps)
{
    struct Row {
        const char* what;
        Problem p;
        bool path;
    };
    const Row rows[] = {
        {"rank 6 C=10 N=41 lambda=1e-8", linear_rank(10, 41, 5, 4, 1e-8), true},
        {"linear (singular) C=10 N=41 lambda=1e-6", linear_problem(10, 41, 5, 1e-6), true},
        {"rbf C=3 N=31 lambda=1e-8", rbf(3, 31, 1, 1e-8), false},
        {"rank 3 C=10 N=41 lambda=1e-5", linear_rank(10, 41, 2, 3, 1e-5), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Result r = minimise(row.p);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.status, Clibvemo::optimal);
        EXPECT_LE(r.gap, 1e-6 * r.objective);
        if (row.path) {
            // From at most 12 decades above lambda, one decade a stage.
            EXPECT_GE(r.continuation, 1);
            EXPECT_LE(r.continuation, 12);
        } else {
            EXPECT_EQ(r.continuation, 0);
        }
        // The objective reported is the asked lambda's (the last stage's
        // regulariser is the asked one exactly).
        EXPECT_NEAR(r.objective, vemo_test::objective(row.p, r.alpha),
                    evaluation_slack(row.p, r.alpha) + 1e-13 * r.objective);
    }
    // At the iteration cap the path ends at the asked lambda at once: the
    // gap and objective are the asked lambda's.
    const Problem& p = rows[0].p;
    const Result capped = minimise(p, 1e-6, 20);
    ASSERT_TRUE(capped.ok);
    EXPECT_EQ(capped.status, Clibvemo::iteration_cap);
    EXPECT_EQ(capped.iterations, 20);
    EXPECT_GE(capped.continuation, 1);
    EXPECT_NEAR(capped.objective, vemo_test::objective(p, capped.alpha),
                evaluation_slack(p, capped.alpha) + 1e-13 * capped.objective);
    const Matrix& A = capped.alpha;
    const Result again = minimise(p, 1e-6, 0, &A);
    EXPECT_NEAR(again.gap, capped.gap, 1e-9 * capped.gap);
}

TEST(Minimise, GapIsZeroAtTheMinimiserAndABoundElsewhere)
{
    // The gap of a given alpha, as minimise reports it when warm-started
    // there with no iteration allowed, against the minimum and against the
    // gap written as its three terms.
    const Case cases[] = {
        {"rbf", rbf(3, 23, 11, 1e-3)},
        {"linear (singular)", linear_problem(3, 25, 12, 1e-5)},
        {"weights with zeros", with_zero_weights(rbf(4, 21, 13, 1e-2))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Problem& p = k.p;
        const vemo_test::Reference ref = vemo_test::reference_minimum(p);
        ASSERT_TRUE(ref.converged);
        const Result at_min = minimise(p, 1e-300, 0, &ref.alpha);
        EXPECT_TRUE(at_min.ok);
        EXPECT_EQ(at_min.status, Clibvemo::iteration_cap);
        EXPECT_EQ(at_min.products, 2);  // alpha K, then B K
        EXPECT_LE(at_min.gap, 1e-10 * ref.J + gap_slack(p, reference_score_errors(p, ref)));
        for (std::uint64_t seed = 1; seed <= 6; seed++) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            const double scale = 0.1 * static_cast<double>(seed * seed);
            Matrix alpha = vemo_test::random_matrix(p.C, p.N, seed, scale);
            if (seed % 2 == 0)  // near the minimiser
                for (std::size_t i = 0; i < alpha.size(); i++)
                    alpha[i] = ref.alpha[i] + 1e-3 * alpha[i];
            const Result r = minimise(p, 1e-300, 0, &alpha);
            const double J = vemo_test::objective(p, alpha);
            const double slack =
                std::fmax(evaluation_slack(p, alpha), evaluation_slack(p, ref.alpha)) + 1e-13 * J;
            EXPECT_NEAR(r.objective, J, slack);
            EXPECT_GE(r.gap, J - ref.J - slack);
            const double terms = vemo_test::gap_by_terms(p, alpha);
            EXPECT_NEAR(r.gap, terms, 1e-9 * terms + slack);
        }
    }
}

TEST(Minimise, ObviousMinimaReturnAtOnce)
{
    // One class: every probability is 1 and the minimum is alpha = 0 with
    // the objective 0. No weight at all: the same. Neither needs a product.
    Problem one = rbf(1, 9, 21, 1e-3);
    Problem weightless = with_weights(rbf(3, 12, 22, 1e-3), 0.0);
    for (const Problem* p : {&one, &weightless}) {
        const Result r = minimise(*p);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.status, Clibvemo::optimal);
        EXPECT_EQ(r.gap, 0.0);
        EXPECT_EQ(r.iterations, 0);
        EXPECT_EQ(r.products, 0);
        EXPECT_EQ(r.alpha, Matrix(r.alpha.size(), 0.0));
        EXPECT_EQ(r.objective, 0.0);
    }
    // Without weights, from elsewhere: the minimum 0 is reached, perhaps as
    // a rounding below it, and certified.
    const Matrix start = vemo_test::random_matrix(3, 12, 24, 1.0);
    const Result back = minimise(weightless, 1e-6, 100, &start);
    EXPECT_EQ(back.status, Clibvemo::optimal);
    EXPECT_LE(std::fabs(back.objective), 1e-12 * vemo_test::objective(weightless, start));
    // A warm start at the method's own answer stops at once too.
    const Problem p = rbf(3, 20, 23, 1e-4);
    const Result first = minimise(p, 1e-8);
    const Result again = minimise(p, 1e-8, 100, &first.alpha);
    EXPECT_EQ(again.status, Clibvemo::optimal);
    EXPECT_EQ(again.iterations, 0);
    EXPECT_EQ(again.products, 2);
    EXPECT_EQ(again.alpha, first.alpha);
}

TEST(Minimise, WithoutACertificateStopsAtTheCapOrWhenTheObjectiveStopsFalling)
{
    // lambda = 0 has no dual bound (and separable data no minimiser); a
    // class without samples (label C + 1 unused) neither.
    Problem no_reg = rbf(3, 24, 31, 0.0);
    Problem empty_class = rbf(3, 24, 32, 1e-3);
    empty_class.C = 4;
    struct Row {
        const char* what;
        const Problem* p;
        int max_iter;
    };
    for (Row k : {Row{"lambda 0", &no_reg, 100}, Row{"lambda 0, cap 5", &no_reg, 5},
                  Row{"class without samples", &empty_class, 100}}) {
        SCOPED_TRACE(k.what);
        const Result r = minimise(*k.p, 1e-6, k.max_iter);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.status, Clibvemo::no_certificate);
        EXPECT_TRUE(std::isinf(r.gap) && r.gap > 0);
        EXPECT_LE(r.iterations, k.max_iter);
        for (double v : r.alpha)
            ASSERT_TRUE(std::isfinite(v));
        // Every step's objective falls; the last entry is the objective
        // made again from the answer's own scores, which may differ from
        // the carried one by its rounding.
        const std::size_t n = r.objectives.size();
        for (std::size_t i = 1; i + 1 < n; i++)
            EXPECT_LE(r.objectives[i], r.objectives[i - 1]) << "iteration " << i;
        if (n >= 2) {
            EXPECT_LE(r.objectives[n - 1],
                      r.objectives[n - 2] + 64 * DBL_EPSILON * std::fabs(r.objectives[n - 2]));
        }
        EXPECT_LT(r.objective, r.objectives.front());
    }
}

TEST(Minimise, StopsAtTheIterationCap)
{
    const Problem p = rbf(3, 30, 41, 1e-6);
    const Result full = minimise(p);
    ASSERT_EQ(full.status, Clibvemo::optimal);
    ASSERT_GT(full.iterations, 2);
    const Result capped = minimise(p, 1e-6, 2);
    EXPECT_TRUE(capped.ok);
    EXPECT_EQ(capped.status, Clibvemo::iteration_cap);
    EXPECT_EQ(capped.iterations, 2);
    EXPECT_GT(capped.gap, 1e-6 * capped.objective);
    // The first two iterations are those of the full run, bit for bit; the
    // second's objective is that of its scores recomputed from alpha, as
    // the run ends there.
    EXPECT_EQ(capped.objectives[1], full.objectives[1]);
    EXPECT_NEAR(capped.objectives[2], full.objectives[2], 1e-12 * full.objectives[2]);
}

TEST(Minimise, RefusesAGramMatrixThatIsNotPositiveSemiDefinite)
{
    const Problem base = rbf(3, 30, 51, 1e-3);
    Problem shifted = base;  // eigenvalues down to about -1
    for (int i = 0; i < base.N; i++)
        shifted.K[i * (base.N + 1)] -= 1.0;
    Problem negated = base;
    for (double& v : negated.K)
        v = -v;
    Problem no_reg = shifted;  // negative curvature without the regulariser
    no_reg.lambda = 0.0;
    for (const Problem* p : {&shifted, &negated, &no_reg}) {
        const Result r = minimise(*p);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.status, Clibvemo::not_psd);
    }
    // Rounding-sized negative eigenvalues are no reason to refuse: a
    // Gaussian kernel of nearly coincident points has many.
    Problem close = rbf(3, 30, 52, 1e-6, 30.0);
    const Result r = minimise(close);
    EXPECT_TRUE(r.ok) << "status " << r.status;
}

// K = 1 1^T - tau v v^T on N = 256 points of two classes, v_j = +-1/16
// by class: at alpha = 0 the gradient B has B 1 = 0, so the gap's
// quadratic form sum_c B_c K B_c^T is -tau (B_1 v)^2 - tau (B_2 v)^2 =
// -tau / 512 exactly, against the rounding bound of section 3.1,
// 2 * 4 N eps g max_j |B_c| sum_j |B_c| = 512 eps = 2^-43 (g = N). Every
// entry 1 -+ tau / 256 is exact for the powers of two used.
Problem rank_one_less(double tau)
{
    Problem p;
    p.C = 2;
    p.N = 256;
    p.lambda = 1e-3;
    p.w.assign(p.N, 1.0 / p.N);
    for (int j = 0; j < p.N; j++)
        p.labels.push_back(j % 2 + 1);
    p.K.resize(static_cast<std::size_t>(p.N) * p.N);
    for (int j = 0; j < p.N; j++)
        for (int i = 0; i < p.N; i++) {
            const double vi = p.labels[i] == 1 ? 1.0 : -1.0;
            const double vj = p.labels[j] == 1 ? 1.0 : -1.0;
            p.K[i + static_cast<std::size_t>(j) * p.N] = 1.0 - tau * vi * vj / 256.0;
        }
    return p;
}

TEST(Minimise, TheRoundingBoundTellsRoundingFromNegativeCurvature)
{
    // A quarter of the bound below zero is rounding: the gap is 0 and
    // alpha = 0 is the answer. Four times the bound is not.
    const Result inside = minimise(rank_one_less(std::ldexp(1.0, -36)));
    EXPECT_TRUE(inside.ok) << "status " << inside.status;
    EXPECT_EQ(inside.status, Clibvemo::optimal);
    EXPECT_EQ(inside.gap, 0.0);
    const Result outside = minimise(rank_one_less(std::ldexp(1.0, -32)));
    EXPECT_FALSE(outside.ok);
    EXPECT_EQ(outside.status, Clibvemo::not_psd);
}

TEST(Minimise, TheLineSearchHalvesAStepThatOvershoots)
{
    // Two samples, one of each class, K = I, started far on the wrong side:
    // the full Newton step lands a little above the objective it starts
    // from, within 1e-4 of the slope, which Armijo's condition refuses.
    for (double a : {1.9675, 4.0825, 4.084}) {
        SCOPED_TRACE(a);
        Problem p;
        p.C = 2;
        p.N = 2;
        p.lambda = 0.1;
        p.K = {1.0, 0.0, 0.0, 1.0};
        p.labels = {1, 2};
        p.w = {0.5, 0.5};
        const Matrix start = {-a, a, a, -a};
        Clibvemo t(p.C, p.N);
        vemo_test::configure(t, p, 0, 0, 10);
        t.tolerance = 1e-9;
        t.warm_start = true;
        std::memcpy(t.alpha, start.data(), sizeof(double) * start.size());
        Ctrain_record rec;
        t.record = &rec;
        Matrix K = p.K;
        std::vector<int> labels = p.labels;
        ASSERT_TRUE(t.minimise(K.data(), labels.data()));
        EXPECT_EQ(t.status, Clibvemo::optimal);
        ASSERT_GT(rec.steps, 0);
        EXPECT_GE(rec.halvings[0], 1);
        double before = rec.gradient_objective;
        for (int k = 0; k < rec.steps; k++) {
            EXPECT_LT(rec.objective[k], before) << "step " << k;
            before = rec.objective[k];
        }
    }
}

TEST(Minimise, ALargeStartIsCertifiedOnItsOwnScores)
{
    // Scores carried as F - t X K from a start of 1e14 or 1e100 lose their
    // digits; the answer's objective and gap are those of its own alpha.
    // A start whose scores overflow gives no model.
    const Problem p = rbf(2, 40, 71, 1e-2);
    const vemo_test::Reference ref = vemo_test::reference_minimum(p);
    ASSERT_TRUE(ref.converged);
    for (double scale : {1e14, 1e100}) {
        SCOPED_TRACE(scale);
        const Matrix start(static_cast<std::size_t>(p.C) * p.N, scale);
        const Result r = minimise(p, 1e-6, 100, &start);
        ASSERT_TRUE(r.ok) << "status " << r.status;
        EXPECT_EQ(r.status, Clibvemo::optimal);
        const double J = vemo_test::objective(p, r.alpha);
        EXPECT_NEAR(r.objective, J, 1e-12 * J);
        EXPECT_LE(J, ref.J * (1.0 + 1e-6));
        EXPECT_GE(r.gap, J - ref.J - 1e-12 * J);
    }
    const Matrix huge(static_cast<std::size_t>(p.C) * p.N, 1e300);
    const Result r = minimise(p, 1e-6, 100, &huge);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, Clibvemo::not_finite);
}

TEST(Minimise, RefusesScalesTheArithmeticCannotTrain)
{
    // A subnormal K is refused before any work, by both methods; weights
    // near the largest double overflow the objective: no model either.
    Problem tiny = rbf(3, 12, 61, 1e-3);
    for (double& v : tiny.K)
        v *= 1e-310;
    Problem heavy = with_weights(rbf(3, 12, 62, 1e-3), 1e308);
    struct Row {
        const char* what;
        const Problem* p;
        Clibvemo::Status status;
    };
    for (Row k : {Row{"subnormal K", &tiny, Clibvemo::gram_tiny},
                  Row{"weights of 1e308", &heavy, Clibvemo::not_finite}}) {
        SCOPED_TRACE(k.what);
        for (bool converging : {false, true}) {
            Clibvemo t(k.p->C, k.p->N);
            vemo_test::configure(t, *k.p, 10, 3, 100);
            Matrix K = k.p->K;
            std::vector<int> labels = k.p->labels;
            const bool ok = converging ? t.minimise(K.data(), labels.data())
                                       : t.train(K.data(), labels.data());
            EXPECT_FALSE(ok) << (converging ? "minimise" : "train");
            EXPECT_EQ(t.status, k.status) << (converging ? "minimise" : "train");
            if (k.status == Clibvemo::gram_tiny) {
                EXPECT_EQ(t.products, 0);
            }
        }
    }
}

TEST(Minimise, StopsWhenTheInterruptCheckSaysSo)
{
    const Problem p = rbf(3, 30, 71, 1e-5);
    Countdown never{1 << 30};
    {
        Clibvemo t(p.C, p.N);
        vemo_test::configure(t, p, 0, 0, 500);
        t.interrupt_check = countdown_check;
        t.interrupt_context = &never;
        Matrix K = p.K;
        std::vector<int> labels = p.labels;
        ASSERT_TRUE(t.minimise(K.data(), labels.data()));
    }
    ASSERT_GT(never.polls, 4);
    for (int at : {0, 1, never.polls / 2, never.polls - 1}) {
        SCOPED_TRACE("interrupt at poll " + std::to_string(at));
        Countdown c{at};
        Clibvemo t(p.C, p.N);
        vemo_test::configure(t, p, 0, 0, 500);
        t.interrupt_check = countdown_check;
        t.interrupt_context = &c;
        Matrix K = p.K;
        std::vector<int> labels = p.labels;
        EXPECT_FALSE(t.minimise(K.data(), labels.data()));
        EXPECT_EQ(t.status, Clibvemo::interrupted);
        EXPECT_EQ(c.polls, at + 1);
    }
}

TEST(Minimise, BitwiseIdenticalAtEveryTeamSize)
{
    // Large enough for every member of the largest team to get slabs.
    struct Shape {
        int C, N;
        double lambda;
    };
    for (Shape s : {Shape{3, 701, 1e-4}, Shape{10, 1013, 1e-6}}) {
        SCOPED_TRACE("C=" + std::to_string(s.C) + " N=" + std::to_string(s.N));
        const Problem p = rbf(s.C, s.N, 81, s.lambda);
        Matrix first;
        for (int size : {1, 2, 3, 7}) {
            Cthreadteam team(size);
            const Result r = minimise(p, 1e-6, 100, nullptr, &team);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.status, Clibvemo::optimal);
            if (first.empty())
                first = r.alpha;
            else
                EXPECT_TRUE(vemo_test::same_bits(r.alpha, first)) << "team of " << size;
        }
    }
}

TEST(Schedule, CertificateOnRequest)
{
    // The schedule's gap of its own alpha costs one product with K and
    // bounds its distance to the minimum.
    for (const Case& k : {Case{"rbf", rbf(3, 31, 91, 1e-3)},
                          Case{"linear", linear_problem(3, 31, 92, 1e-4)}}) {
        SCOPED_TRACE(k.what);
        const Problem& p = k.p;
        const vemo_test::Reference ref = vemo_test::reference_minimum(p);
        long long products[2];
        Matrix alphas[2];
        double gap = NAN;
        for (int want = 0; want < 2; want++) {
            Clibvemo t(p.C, p.N);
            vemo_test::configure(t, p, 10, 3, 500);
            t.want_gap = want == 1;
            Matrix K = p.K;
            std::vector<int> labels = p.labels;
            ASSERT_TRUE(t.train(K.data(), labels.data()));
            products[want] = t.products;
            alphas[want].assign(t.alpha, t.alpha + p.C * p.N);
            if (want)
                gap = t.gap;
            else
                EXPECT_TRUE(std::isnan(t.gap));
            EXPECT_NEAR(t.objective, vemo_test::objective(p, alphas[want]),
                        1e-12 * t.objective);
        }
        EXPECT_EQ(products[1], products[0] + 1);
        EXPECT_TRUE(vemo_test::same_bits(alphas[0], alphas[1]));
        const double J = vemo_test::objective(p, alphas[1]);
        EXPECT_GE(gap, J - ref.J);
        EXPECT_NEAR(gap, vemo_test::gap_by_terms(p, alphas[1]), 1e-9 * gap + 1e-13 * J);
    }
}

TEST(Minimise, ManyMoreClassesThanSamples)
{
    // C = 1000 on N = 40: labels use 8 of the classes; the others have no
    // sample, so no certificate exists, and the method stops at its cap.
    Problem p = rbf(8, 40, 95, 1e-3);
    p.C = 1000;
    const Result r = minimise(p, 1e-6, 5);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, Clibvemo::no_certificate);
    for (std::size_t i = 1; i < r.objectives.size(); i++)
        EXPECT_LE(r.objectives[i], r.objectives[i - 1]);
    const double J = vemo_test::objective(p, r.alpha);
    EXPECT_NEAR(r.objective, J, 1e-12 * J);
}

}  // namespace
