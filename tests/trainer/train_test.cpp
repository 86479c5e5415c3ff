// Training as a whole: starting point, gradient phase and the Newton phase
// with the solver switched off, each against the model written out with
// plain loops; objective, degenerate class sets and reproducibility.
#include "countdown.h"
#include "libvemo.h"
#include "problems.h"
#include "thread_team.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vemo_test::Countdown;
using vemo_test::Matrix;
using vemo_test::Problem;
using vemo_test::countdown_check;

// The weighted, centred labels scaled by 1 / (largest absolute row sum).
Matrix starting_alpha(const Problem& p)
{
    const double eta = 1.0 / vemo_test::inf_norm(p.K, p.N);
    Matrix Y = vemo_test::one_hot(p);
    Matrix alpha(Y.size());
    for (int j = 0; j < p.N; j++)
        for (int c = 0; c < p.C; c++) {
            int i = c + j * p.C;
            alpha[i] = (Y[i] * p.w[j] + (-1.0 / p.C)) * eta;
        }
    return alpha;
}

// Gradient steps alpha -= eta * B in the metric of K.
Matrix gradient_phase(const Problem& p, int steps)
{
    const double eta = 1.0 / vemo_test::inf_norm(p.K, p.N);
    Matrix alpha = starting_alpha(p);
    for (int it = 0; it < steps; it++) {
        Matrix B = vemo_test::gradient(p, alpha, vemo_test::probabilities(p, alpha));
        for (std::size_t i = 0; i < alpha.size(); i++)
            alpha[i] -= eta * B[i];
    }
    return alpha;
}

// The Newton phase's first direction: the centred labels over each
// sample's own-class probability, times -2/h^2, mapped through K.
Matrix first_direction(const Problem& p, const Matrix& alpha)
{
    const double h = vemo_test::inf_norm(p.K, p.N);
    Matrix P = vemo_test::probabilities(p, alpha);
    Matrix Y = vemo_test::one_hot(p);
    Matrix Z(Y.size());
    for (int j = 0; j < p.N; j++) {
        double own = 0.0;
        for (int c = 0; c < p.C; c++)
            own += P[c + j * p.C] * Y[c + j * p.C];
        for (int c = 0; c < p.C; c++)
            Z[c + j * p.C] = (Y[c + j * p.C] - 1.0 / p.C) * (-2.0 / (h * h)) / own;
    }
    return vemo_test::mul(Z, p.K, p.C, p.N, p.N);
}

// One Newton step along X as the trainer takes it: alpha - t X for the
// first t of 1, 1/2, 1/4, ... (at most max_halvings halvings) that does not
// raise the objective; *halvings receives the number of halvings. False,
// with alpha unchanged, when none does.
bool safeguarded_step(const Problem& p, Matrix& alpha, const Matrix& X, int* halvings = nullptr)
{
    const double L = vemo_test::objective(p, alpha);
    double t = 1.0;
    for (int h = 0; h <= Clibvemo::max_halvings; h++, t *= 0.5) {
        Matrix trial = alpha;
        for (std::size_t i = 0; i < trial.size(); i++)
            trial[i] = alpha[i] - t * X[i];
        if (vemo_test::objective(p, trial) <= L) {
            alpha = trial;
            if (halvings != nullptr)
                *halvings = h;
            return true;
        }
    }
    return false;
}

TEST(Train, HandComputedTwoByTwo)
{
    // K = I, labels {1, 2}, weights 1/2: g = 1, so alpha starts at
    // [0 -1/2; -1/2 0]. Both samples then give their own class
    // probability s = 1 / (1 + e^-1/2), h = 1, and the first Newton
    // direction is Z = [-1/s 1/s; 1/s -1/s] (K = I maps it to itself).
    Problem p;
    p.C = 2;
    p.N = 2;
    p.K = {1, 0, 0, 1};
    p.labels = {1, 2};
    p.w = {0.5, 0.5};
    const double inv_s = 1.0 + std::exp(-0.5);

    Matrix start = vemo_test::train_alpha(p, 0, 0, 0);
    EXPECT_EQ(start, (Matrix{0, -0.5, -0.5, 0}));  // exact: no rounding involved

    // A solver allowed no passes leaves the direction as it is; two Newton
    // steps subtract it twice. 1e-15: a handful of roundings on O(1) values.
    Matrix one = vemo_test::train_alpha(p, 0, 1, 0);
    Matrix two = vemo_test::train_alpha(p, 0, 2, 0);
    const Matrix Z = {-inv_s, inv_s, inv_s, -inv_s};
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(one[i], start[i] - Z[i], 1e-15) << "i=" << i;
        EXPECT_NEAR(two[i], start[i] - 2 * Z[i], 1e-15) << "i=" << i;
    }
}

TEST(Train, StartingPointScalesByInfinityNorm)
{
    // Kernels whose entries are fractional or negative: a step bound that
    // truncated the entries to integers, or dropped their signs, would give
    // a different (or zero) bound here.
    Problem rbf = vemo_test::rbf_problem(3, 9, 11, true);
    Problem linear = rbf;
    Matrix pts = vemo_test::random_matrix(2, 9, 5, 1.0);
    for (int j = 0; j < 9; j++)
        for (int i = 0; i < 9; i++)
            linear.K[i + j * 9] = pts[2 * i] * pts[2 * j] + pts[2 * i + 1] * pts[2 * j + 1];
    Problem small = rbf;
    for (double& v : small.K)
        v *= 0.4;
    struct Case {
        const char* what;
        const Problem* p;
        int grad_iter, newton_iter;
    };
    const Case cases[] = {
        {"rbf", &rbf, 0, 0},
        {"linear kernel, negative entries", &linear, 0, 0},
        {"every entry below one", &small, 0, 0},
        {"negative counts run no step", &rbf, -1, -3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Bitwise: the same operations on the same values in the same order.
        EXPECT_EQ(vemo_test::train_alpha(*k.p, k.grad_iter, k.newton_iter, 0), starting_alpha(*k.p));
    }
}

TEST(Train, PhasesMatchPlainLoops)
{
    // The solver gets no passes, so each Newton step goes along the first
    // direction, as far as that does not raise the objective. The trainer's
    // BLAS products sum in their own order; 1e-11 relative to the largest
    // coefficient leaves room for that rounding, carried through a few
    // dozen steps, and is far below any change a wrong step, sign or scale
    // would make.
    Problem base = vemo_test::rbf_problem(3, 12, 21, true);
    base.lambda = 0.1;  // large enough for Q to matter
    Problem no_reg = base;
    no_reg.lambda = 0.0;
    Problem unused_class = base;  // class 4 has no sample
    unused_class.C = 4;
    Problem many_classes = base;  // C > N: 17 classes without samples
    many_classes.C = 20;
    // K scaled down tenfold scales the first direction (2/g^2) up a
    // hundredfold: the step is halved three times before it no longer
    // raises the objective. Shrinking it by another factor would take a
    // different number of tries and a different step.
    Problem small_gram = base;
    for (double& v : small_gram.K)
        v *= 0.1;
    struct Case {
        const char* what;
        const Problem* p;
        int grad_iter, newton_iter;
        int halvings;  // of the first Newton step; -1: not checked
    };
    const Case cases[] = {
        {"start only", &base, 0, 0, -1},
        {"gradient steps", &base, 10, 0, -1},
        {"one Newton step from the start", &base, 0, 1, -1},
        {"Newton steps after gradient steps", &base, 10, 3, -1},
        {"no regularisation", &no_reg, 10, 2, -1},
        {"a class without samples", &unused_class, 10, 2, -1},
        {"more classes than samples", &many_classes, 10, 2, -1},
        {"a step halved three times", &small_gram, 10, 1, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Problem& p = *k.p;
        Matrix expected = gradient_phase(p, k.grad_iter);
        Matrix X = first_direction(p, expected);
        int first_halvings = -1;
        for (int it = 0; it < k.newton_iter; it++) {
            int h = -1;
            if (!safeguarded_step(p, expected, X, &h))
                break;
            if (it == 0)
                first_halvings = h;
        }
        Ctrain_record rec;
        Clibvemo t(p.C, p.N);
        vemo_test::configure(t, p, k.grad_iter, k.newton_iter, 0);
        t.record = &rec;
        Matrix K = p.K;
        std::vector<int> labels = p.labels;
        ASSERT_TRUE(t.train(K.data(), labels.data()));
        Matrix actual(t.alpha, t.alpha + static_cast<std::size_t>(p.C) * p.N);
        EXPECT_LE(vemo_test::max_abs_diff(actual, expected), 1e-11 * vemo_test::max_abs(expected));
        if (k.halvings >= 0) {
            EXPECT_EQ(first_halvings, k.halvings);
            ASSERT_GE(rec.steps, 1);
            EXPECT_EQ(rec.halvings[0], k.halvings);
        }
    }
}

TEST(Train, NewtonStepsChainThroughTheSolver)
{
    // Each Newton step hands the solver the probabilities of the current
    // alpha and, as its start, the direction of the step before. The chain
    // is rebuilt here from the first direction with separate solver calls.
    // cg_tol = 0 fixes the pass count, so the results depend smoothly on
    // rounding; 1e-9 relative covers BLAS summation order through a few
    // solves.
    Problem p = vemo_test::rbf_problem(3, 10, 23, true);
    p.lambda = 0.01;
    const int grad_iter = 5, passes = 4;
    const Matrix Y = vemo_test::one_hot(p);
    const Matrix Q = vemo_test::reg_diagonal(p);
    Matrix alpha = gradient_phase(p, grad_iter);
    Matrix X = first_direction(p, alpha);
    for (int steps = 1; steps <= 3; steps++) {
        SCOPED_TRACE("newton_iter=" + std::to_string(steps));
        Clibvemo t(p.C, p.N);
        vemo_test::configure(t, p, 0, 0, passes);
        t.cg_tol = 0.0;
        std::copy(alpha.begin(), alpha.end(), t.alpha);
        Matrix P = vemo_test::probabilities(p, alpha), K = p.K, Yc = Y, Qc = Q;
        ASSERT_TRUE(t.CG(P.data(), K.data(), Yc.data(), Qc.data(), p.C, p.N, X.data(), passes));
        for (std::size_t i = 0; i < alpha.size(); i++)
            alpha[i] -= X[i];
        Matrix actual = vemo_test::train_alpha(p, grad_iter, steps, passes, 0.0);
        EXPECT_LE(vemo_test::max_abs_diff(actual, alpha), 1e-9 * vemo_test::max_abs(alpha));
    }
}

TEST(Train, ObjectiveFallsThroughGradientPhase)
{
    const int steps[] = {0, 1, 2, 5, 10, 20, 50};
    for (double lambda : {1e-5, 0.1}) {
        SCOPED_TRACE("lambda=" + std::to_string(lambda));
        Problem p = vemo_test::rbf_problem(3, 30, 7, true);
        p.lambda = lambda;
        double last = INFINITY;
        for (int s : steps) {
            double L = vemo_test::objective(p, vemo_test::train_alpha(p, s, 0, 0));
            EXPECT_LT(L, last) << "after " << s << " gradient steps";
            last = L;
        }
    }
}

TEST(Train, SingleClassEndsNearZero)
{
    // With one class every probability is 1 and only the regulariser is
    // left, whose minimum is alpha = 0; the Newton system then has the exact
    // solution X = alpha, which leaves the solver with a zero operator image
    // on its second pass.
    struct Case {
        int N, newton_iter;
    };
    for (Case k : {Case{1, 1}, Case{6, 1}, Case{6, 3}}) {
        SCOPED_TRACE("N=" + std::to_string(k.N) + " newton_iter=" + std::to_string(k.newton_iter));
        Problem p = vemo_test::rbf_problem(1, k.N, 3, true);
        Matrix start = starting_alpha(p);
        Matrix alpha = vemo_test::train_alpha(p, 50, k.newton_iter, k.N);
        for (double v : alpha)
            ASSERT_TRUE(std::isfinite(v));
        // Rounding of one CG pass, relative to where alpha started.
        EXPECT_LE(vemo_test::max_abs(alpha), 1e-12 * vemo_test::max_abs(start));
    }
}

TEST(Train, RepeatsBitwiseAndLeavesInputsAlone)
{
    // Large enough for a team of four to share the products out.
    Cthreadteam team(4);
    Problem p = vemo_test::rbf_problem(4, 300, 99, true);
    Matrix K = p.K;
    std::vector<int> labels = p.labels;
    std::vector<Matrix> results;
    for (int run = 0; run < 2; run++) {
        Clibvemo t(p.C, p.N);
        vemo_test::configure(t, p, 50, 2, p.N);
        t.team = &team;
        ASSERT_TRUE(t.train(K.data(), labels.data()));
        results.emplace_back(t.alpha, t.alpha + p.C * p.N);
    }
    EXPECT_EQ(0, std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)));
    EXPECT_EQ(K, p.K);
    EXPECT_EQ(labels, p.labels);
    for (double v : results[0])
        ASSERT_TRUE(std::isfinite(v));
}

}  // namespace

namespace {

// Low-rank, badly conditioned problems on which the full Newton step
// overshoots: a linear kernel of points in two dimensions, weakly
// regularised.
Problem overshooting_problem()
{
    Problem p = vemo_test::rbf_problem(3, 40, 17, false);
    Matrix pts = vemo_test::random_matrix(2, 40, 8, 2.0);
    for (int j = 0; j < p.N; j++)
        pts[2 * j] += 1.5 * (p.labels[j] - 2);
    for (int j = 0; j < p.N; j++)
        for (int i = 0; i < p.N; i++)
            p.K[i + j * p.N] = pts[2 * i] * pts[2 * j] + pts[2 * i + 1] * pts[2 * j + 1] + 1.0;
    p.lambda = 1e-4;
    return p;
}

struct Trained {
    Matrix alpha;
    Clibvemo::Status status;
    bool ok;
};

Trained train_with_record(const Problem& p, int newton_iter, Ctrain_record* rec)
{
    Clibvemo t(p.C, p.N);
    vemo_test::configure(t, p, 10, newton_iter, 500);
    t.record = rec;
    Matrix K = p.K;
    std::vector<int> labels = p.labels;
    bool ok = t.train(K.data(), labels.data());
    return {Matrix(t.alpha, t.alpha + static_cast<std::size_t>(p.C) * p.N), t.status, ok};
}

}  // namespace

TEST(NewtonSafeguard, ObjectiveNeverRisesWhereTheFullStepOvershoots)
{
    const Problem p = overshooting_problem();
    // The fixture: subtracting each solve's result in full raises the
    // objective somewhere along the way.
    {
        const Matrix Y = vemo_test::one_hot(p);
        const Matrix Q = vemo_test::reg_diagonal(p);
        Matrix alpha = gradient_phase(p, 10);
        Matrix X = first_direction(p, alpha);
        double L = vemo_test::objective(p, alpha);
        bool rose = false;
        for (int step = 0; step < 6; step++) {
            Clibvemo t(p.C, p.N);
            vemo_test::configure(t, p, 0, 0, 500);
            std::copy(alpha.begin(), alpha.end(), t.alpha);
            Matrix P = vemo_test::probabilities(p, alpha), K = p.K, Yc = Y, Qc = Q;
            ASSERT_TRUE(t.CG(P.data(), K.data(), Yc.data(), Qc.data(), p.C, p.N, X.data(), 500));
            for (std::size_t i = 0; i < alpha.size(); i++)
                alpha[i] -= X[i];
            double L_next = vemo_test::objective(p, alpha);
            rose = rose || L_next > L;
            L = L_next;
        }
        ASSERT_TRUE(rose) << "the fixture no longer overshoots";
    }
    Ctrain_record rec;
    Trained r = train_with_record(p, 6, &rec);
    ASSERT_TRUE(r.ok);
    int halved = 0;
    double last = rec.gradient_objective;
    for (int k = 0; k < rec.steps; k++) {
        EXPECT_LE(rec.objective[k], last) << "step " << k;
        last = rec.objective[k];
        halved += rec.halvings[k];
    }
    EXPECT_GT(halved, 0) << "no step was halved";
    // The reported objective is the objective of the model returned.
    const double L = vemo_test::objective(p, r.alpha);
    EXPECT_NEAR(last, L, 1e-12 * std::fabs(L));
    EXPECT_NEAR(rec.gradient_objective, vemo_test::objective(p, gradient_phase(p, 10)),
                1e-12 * rec.gradient_objective);
}

TEST(NewtonSafeguard, RecordDoesNotChangeTheModel)
{
    for (const Problem& p : {overshooting_problem(), vemo_test::rbf_problem(3, 30, 7, true)}) {
        Ctrain_record rec;
        Trained with = train_with_record(p, 4, &rec);
        Trained without = train_with_record(p, 4, nullptr);
        EXPECT_EQ(0, std::memcmp(with.alpha.data(), without.alpha.data(), with.alpha.size() * sizeof(double)));
        EXPECT_EQ(with.status, without.status);
        EXPECT_LE(rec.steps, 4);
        for (int k = 0; k < rec.steps; k++) {
            EXPECT_GE(rec.cg_passes[k], 1);
            EXPECT_LE(rec.cg_passes[k], 500);
            if (rec.cg_capped[k]) {
                EXPECT_EQ(rec.cg_passes[k], 500);
            }
            EXPECT_LE(rec.halvings[k], Clibvemo::max_halvings);
        }
    }
}

TEST(NewtonSafeguard, RejectedStepKeepsAlphaAndEndsThePhase)
{
    // With K scaled down a thousandfold, the first direction (scaled by
    // 2/h^2) is far too long: the solver, allowed no passes, leaves it so,
    // and even 2^-10 of it raises the objective. The phase then ends at
    // once with the gradient phase's alpha, bit for bit.
    Problem p = vemo_test::rbf_problem(3, 12, 21, true);
    p.lambda = 0.1;
    for (double& v : p.K)
        v *= 1e-3;
    Ctrain_record rec;
    Clibvemo t(p.C, p.N);
    vemo_test::configure(t, p, 10, 3, 0);
    t.record = &rec;
    Matrix K = p.K;
    std::vector<int> labels = p.labels;
    ASSERT_TRUE(t.train(K.data(), labels.data()));
    EXPECT_EQ(t.status, Clibvemo::step_rejected);
    ASSERT_EQ(rec.steps, 1);
    EXPECT_EQ(rec.halvings[0], Clibvemo::max_halvings);
    EXPECT_EQ(rec.objective[0], rec.gradient_objective);
    EXPECT_EQ(Matrix(t.alpha, t.alpha + p.C * p.N), vemo_test::train_alpha(p, 10, 0, 0));
}

TEST(GradientStep, CannotDivergeWhereTheFixedStepWould)
{
    // eta * max Q(c, c) = (1/g) * lambda * (N/C) / N: at least 2 from
    // lambda = 2 g C on; the fixed step then multiplies the regulariser's
    // part by 1 - eta Q(c, c) <= -1 at every step.
    Problem p = vemo_test::rbf_problem(3, 30, 5, false);
    const double g = vemo_test::inf_norm(p.K, p.N);
    for (double factor : {1.0, 10.0, 1e6}) {
        p.lambda = factor * 2.0 * g * p.C;
        SCOPED_TRACE("lambda=" + std::to_string(p.lambda));
        const Matrix start = starting_alpha(p);
        Ctrain_record rec;
        Trained r = train_with_record(p, 2, &rec);
        ASSERT_TRUE(r.ok);
        for (double v : r.alpha)
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_LE(rec.gradient_objective, vemo_test::objective(p, start));
        EXPECT_LE(vemo_test::max_abs(r.alpha), vemo_test::max_abs(start));
    }
}

TEST(Train, RefusesNonFiniteGramAndNamesTheRow)
{
    const double kNaN = std::nan("");
    struct Case {
        const char* what;
        int i, j;
        double value;
        int row;
    };
    const Case cases[] = {
        {"NaN on the diagonal", 4, 4, kNaN, 4},
        {"Inf off the diagonal", 2, 7, INFINITY, 2},
        {"-Inf in the last row", 8, 0, -INFINITY, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Problem p = vemo_test::rbf_problem(3, 9, 11, true);
        p.K[k.i + k.j * p.N] = k.value;
        Clibvemo t(p.C, p.N);
        vemo_test::configure(t, p, 10, 3, 9);
        EXPECT_FALSE(t.train(p.K.data(), p.labels.data()));
        EXPECT_EQ(t.status, Clibvemo::gram_not_finite);
        EXPECT_EQ(t.bad_row, k.row);
    }
    // A zero K: the bound is 0 and the step infinite.
    Problem p = vemo_test::rbf_problem(3, 9, 11, true);
    for (double& v : p.K)
        v = 0.0;
    Clibvemo t(p.C, p.N);
    vemo_test::configure(t, p, 10, 3, 9);
    EXPECT_FALSE(t.train(p.K.data(), p.labels.data()));
    EXPECT_EQ(t.status, Clibvemo::gram_zero);
}

TEST(Train, StopsWhenTheInterruptCheckSaysSo)
{
    const Problem p = vemo_test::rbf_problem(3, 30, 7, true);
    // Polls without an interrupt, counted on a full run.
    Countdown never{1 << 30};
    {
        Clibvemo t(p.C, p.N);
        vemo_test::configure(t, p, 10, 3, 500);
        t.interrupt_check = countdown_check;
        t.interrupt_context = &never;
        Matrix K = p.K;
        std::vector<int> labels = p.labels;
        ASSERT_TRUE(t.train(K.data(), labels.data()));
        EXPECT_EQ(Matrix(t.alpha, t.alpha + p.C * p.N), vemo_test::train_alpha(p, 10, 3, 500));
    }
    ASSERT_GT(never.polls, 12);
    // Interrupted in the gradient phase, in the first solve and in the last.
    for (int at : {0, 5, 11, never.polls - 1}) {
        SCOPED_TRACE("interrupt at poll " + std::to_string(at));
        Countdown c{at};
        Clibvemo t(p.C, p.N);
        vemo_test::configure(t, p, 10, 3, 500);
        t.interrupt_check = countdown_check;
        t.interrupt_context = &c;
        Ctrain_record rec;
        t.record = &rec;
        Matrix K = p.K;
        std::vector<int> labels = p.labels;
        EXPECT_FALSE(t.train(K.data(), labels.data()));
        EXPECT_EQ(t.status, Clibvemo::interrupted);
        EXPECT_EQ(c.polls, at + 1) << "training went on polling after the interrupt";
    }
}
