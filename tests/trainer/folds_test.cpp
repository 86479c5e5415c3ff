// The folds of a cross-validation trained in lockstep (Cfolds) against
// each fold trained alone on K(tr, tr) by minimise and predicted on
// K(tr, te); the stop of every fold on interrupt; the same results at any
// team size.
#include "countdown.h"
#include "folds.h"
#include "libvemo.h"
#include "problems.h"
#include "thread_team.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vemo_test::Matrix;
using vemo_test::Problem;

struct Case {
    std::string name;
    Problem p;
    std::vector<int> fold;  // 0-based
    int F;
};

// Fold j % F for each point.
std::vector<int> cyclic_folds(int N, int F)
{
    std::vector<int> f(N);
    for (int j = 0; j < N; j++)
        f[j] = j % F;
    return f;
}

Problem rbf(int C, int N, std::uint64_t seed, double lambda)
{
    Problem p = vemo_test::rbf_problem(C, N, seed, true);
    p.lambda = lambda;
    return p;
}

std::vector<Case> cases()
{
    std::vector<Case> t;
    t.push_back({"two classes, lambda 1e-2", rbf(2, 60, 3, 1e-2), cyclic_folds(60, 5), 5});
    t.push_back({"three classes, lambda 1e-4", rbf(3, 72, 4, 1e-4), cyclic_folds(72, 4), 4});
    t.push_back({"ten classes, lambda 1e-6", rbf(10, 120, 5, 1e-6), cyclic_folds(120, 3), 3});
    {
        // Folds of 6, 18 and 36 points; every fourth weight 0.
        Case c{"unequal folds, weights with zeros, lambda 1e-3", rbf(3, 60, 6, 1e-3), {}, 3};
        for (int j = 0; j < c.p.N; j++)
            c.fold.push_back(j < 6 ? 0 : (j < 24 ? 1 : 2));
        for (int j = 1; j < c.p.N; j += 4)
            c.p.w[j] = 0.0;
        t.push_back(c);
    }
    {
        // A linear kernel of rank 3: the solves are preconditioned.
        Case c{"linear kernel, preconditioned, lambda 1e-6", vemo_test::linear_problem(3, 60, 9, true),
               cyclic_folds(60, 3), 3};
        c.p.lambda = 1e-6;
        t.push_back(c);
    }
    {
        // Every point of class 3 in fold 0, whose training part then lacks it.
        Case c{"a fold without a class, lambda 1e-8", rbf(3, 60, 7, 1e-8), {}, 3};
        for (int j = 0, other = 0; j < c.p.N; j++)
            c.fold.push_back(c.p.labels[j] == 3 ? 0 : other++ % 3);
        t.push_back(c);
    }
    return t;
}

// One fold trained alone: its problem on K(tr, tr), as minimise trains it,
// and its probabilities at the held-out points (C rows, 0 for a class the
// fold lacks).
struct Alone {
    bool ok = false;
    Clibvemo::Status status = Clibvemo::optimal;
    double objective = NAN;
    double gap = NAN;
    double q_min = NAN;  // the smallest regulariser entry of the fold's classes
    long long products = 0;
    int gradients = 0;
    long long passes = 0;
    int rescorings = 0;
    Matrix heldout;   // C x (held-out points), in the order of the points
};

Alone train_alone(const Case& c, int f, double tolerance)
{
    const Problem& p = c.p;
    std::vector<int> tr, te;
    for (int j = 0; j < p.N; j++)
        (c.fold[j] == f ? te : tr).push_back(j);
    const int n = static_cast<int>(tr.size());
    std::vector<int> number(p.C, 0), class_of;
    for (int j : tr)
        number[p.labels[j] - 1] = 1;
    for (int k = 0; k < p.C; k++)
        if (number[k] != 0) {
            class_of.push_back(k);
            number[k] = static_cast<int>(class_of.size());
        }
    const int Cf = static_cast<int>(class_of.size());
    Matrix K(static_cast<std::size_t>(n) * n);
    for (int b = 0; b < n; b++)
        for (int a = 0; a < n; a++)
            K[a + b * n] = p.K[tr[a] + tr[b] * p.N];
    std::vector<int> labels;
    double total = 0.0, own = 0.0;
    for (int j = 0; j < p.N; j++)
        total += p.w[j];
    for (int j : tr) {
        labels.push_back(number[p.labels[j] - 1]);
        own += p.w[j];
    }
    Clibvemo t(Cf, n);
    for (int k = 0; k < n; k++)
        t.weight[k] = p.w[tr[k]] * (total / own);
    t.lambda = p.lambda;
    t.cg_iter = 500;
    t.tolerance = tolerance;
    Ctrain_record record;
    t.record = &record;
    Alone a;
    a.ok = t.minimise(K.data(), labels.data());
    a.gradients = record.gradients;
    a.rescorings = record.rescorings;
    for (int s = 0; s < record.steps; s++)
        a.passes += record.cg_passes[s];
    a.status = t.status;
    a.objective = t.objective;
    a.gap = t.gap;
    a.products = t.products;
    if (!a.ok)
        return a;
    std::vector<int> count(Cf, 0);
    for (int l : labels)
        count[l - 1]++;
    a.q_min = INFINITY;
    for (int k = 0; k < Cf; k++)
        a.q_min = std::fmin(a.q_min, p.lambda / n * count[k]);
    Matrix Kte(static_cast<std::size_t>(n) * te.size());
    for (std::size_t b = 0; b < te.size(); b++)
        for (int k = 0; k < n; k++)
            Kte[k + b * n] = p.K[tr[k] + te[b] * p.N];
    double* P = Clibvemo::test(Kte.data(), static_cast<int>(te.size()), t.alpha, Cf, n);
    a.heldout.assign(static_cast<std::size_t>(p.C) * te.size(), 0.0);
    for (std::size_t b = 0; b < te.size(); b++)
        for (int k = 0; k < Cf; k++)
            a.heldout[class_of[k] + b * p.C] = P[k + b * Cf];
    std::free(P);
    return a;
}

struct Lockstep {
    bool ok = false;
    Clibvemo::Status status = Clibvemo::optimal;
    Matrix alpha, heldout;
    std::vector<Cfold_result> result;
    long long stacked = 0;
};

Lockstep train_lockstep(const Case& c, double tolerance, Cthreadteam* team = nullptr,
                        bool (*check)(void*) = nullptr, void* context = nullptr,
                        int live = Cfolds::max_live)
{
    const Problem& p = c.p;
    Lockstep s;
    s.alpha.assign(static_cast<std::size_t>(p.C) * p.N * c.F, NAN);
    s.heldout.assign(static_cast<std::size_t>(p.C) * p.N, NAN);
    s.result.resize(c.F);
    Cfolds t;
    t.nclass = p.C;
    t.ndata = p.N;
    t.nfold = c.F;
    t.fold = c.fold.data();
    t.labels = p.labels.data();
    t.weight = p.w.data();
    t.lambda = p.lambda;
    t.tolerance = tolerance;
    t.max_iter = 100;
    t.cg_iter = 500;
    t.team = team;
    t.live = live;
    t.interrupt_check = check;
    t.interrupt_context = context;
    t.alpha = s.alpha.data();
    t.heldout = s.heldout.data();
    t.result = s.result.data();
    s.ok = t.train(p.K.data());
    s.status = t.status;
    s.stacked = t.stacked;
    return s;
}

// How far the held-out probabilities of two models of a fold may lie
// apart when their gaps are g1 and g2: the gap bounds J - min J, which is
// at least q_c / 2 |alpha_c - alpha*_c|_K^2 in each class row, so a score
// alpha_c K(tr, j) lies within sqrt(2 g / q_c) sqrt(K(j, j)) of the
// minimiser's, and a probability moves by at most twice the largest
// change of a score.
double heldout_slack(double g1, double g2, double q_min, double Kjj)
{
    return 2.0 * (std::sqrt(2.0 * g1 / q_min) + std::sqrt(2.0 * g2 / q_min)) * std::sqrt(Kjj) + 1e-12;
}

TEST(Folds, EachFoldIsTheProblemOfItsTrainingPointsTrainedAlone)
{
    const double tolerance = 1e-10;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Problem& p = c.p;
        const Lockstep s = train_lockstep(c, tolerance);
        ASSERT_TRUE(s.ok) << s.status;
        long long most = 0;
        for (int f = 0; f < c.F; f++) {
            SCOPED_TRACE("fold " + std::to_string(f + 1));
            const Alone a = train_alone(c, f, tolerance);
            ASSERT_TRUE(a.ok);
            EXPECT_EQ(s.result[f].status, a.status);
            EXPECT_NEAR(s.result[f].objective, a.objective, 2 * tolerance * std::fabs(a.objective));
            EXPECT_LE(s.result[f].gap, tolerance * std::fabs(s.result[f].objective));
            most = std::max(most, s.result[f].products);
            // The same method on the same problem, preconditioned alike:
            // about as many products (rounding moves a solve's passes).
            EXPECT_NEAR(s.result[f].products, a.products, std::max(2.0, 0.25 * a.products));
            const double* slice = s.alpha.data() + static_cast<std::size_t>(f) * p.N * p.C;
            std::vector<bool> present(p.C, false);
            for (int j = 0; j < p.N; j++)
                if (c.fold[j] != f)
                    present[p.labels[j] - 1] = true;
            for (int j = 0, b = 0; j < p.N; j++) {
                if (c.fold[j] != f)
                    continue;
                // Its own probabilities: the softmax of the slice's scores.
                std::vector<double> score(p.C, 0.0);
                for (int i = 0; i < p.N; i++)
                    for (int k = 0; k < p.C; k++)
                        score[k] += slice[k + i * p.C] * p.K[i + j * p.N];
                double largest = -INFINITY, sum = 0.0;
                for (int k = 0; k < p.C; k++)
                    if (present[k] && score[k] > largest)
                        largest = score[k];
                std::vector<double> own(p.C, 0.0);
                for (int k = 0; k < p.C; k++)
                    if (present[k])
                        sum += own[k] = std::exp(score[k] - largest);
                const double slack = heldout_slack(s.result[f].gap, a.gap, a.q_min, p.K[j + j * p.N]);
                for (int k = 0; k < p.C; k++) {
                    EXPECT_EQ(slice[k + j * p.C], 0.0) << "held-out point " << j;
                    EXPECT_NEAR(s.heldout[k + j * p.C], own[k] / sum, 1e-12) << "point " << j;
                    EXPECT_NEAR(s.heldout[k + j * p.C], a.heldout[k + b * p.C], slack)
                        << "point " << j << ", class " << k + 1;
                }
                b++;
            }
        }
        // The folds share their products: as many as the longest fold made.
        EXPECT_EQ(s.stacked, most);
    }
}

// Each fold takes the same steps in lockstep as when it trains alone
// through the same driver (one fold at a time: a stack of its own rows),
// whose products are the same bit for bit: so the counts of its
// gradients, solver passes, rescorings and products, and its model, are
// the same. A fault of the sequencing that the lockstep driver alone
// makes (a product made or skipped for one fold while others wait) shows
// here.
TEST(Folds, EachFoldTakesTheStepsItTakesAlone)
{
    int paths = 0;
    std::vector<Case> all = cases();
    // Ten classes at lambda 1e-8, whose folds take the continuation in
    // lambda.
    all.push_back({"ten classes, lambda 1e-8", rbf(10, 120, 5, 1e-8), cyclic_folds(120, 3), 3});
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        const Lockstep s = train_lockstep(c, 1e-10);
        const Lockstep one = train_lockstep(c, 1e-10, nullptr, nullptr, nullptr, 1);
        ASSERT_TRUE(s.ok && one.ok);
        long long most = 0, sum = 0;
        for (int f = 0; f < c.F; f++) {
            SCOPED_TRACE("fold " + std::to_string(f + 1));
            const Cfold_result& a = s.result[f];
            const Cfold_result& b = one.result[f];
            EXPECT_EQ(a.status, b.status);
            EXPECT_EQ(a.iterations, b.iterations);
            EXPECT_EQ(a.gradients, b.gradients);
            EXPECT_EQ(a.passes, b.passes);
            EXPECT_EQ(a.rescorings, b.rescorings);
            EXPECT_EQ(a.products, b.products);
            EXPECT_EQ(a.continuation, b.continuation);
            paths += a.continuation;
            // Every product is a gradient's, a pass's (but at the cap) or a
            // rescoring's (and a warm start's): none lost, none extra.
            EXPECT_GE(a.products, a.gradients + a.rescorings);
            EXPECT_LE(a.products, a.gradients + a.passes + a.rescorings);
            most = std::max(most, a.products);
            sum += a.products;
        }
        EXPECT_TRUE(vemo_test::same_bits(s.alpha, one.alpha));
        EXPECT_EQ(s.stacked, most);
        EXPECT_EQ(one.stacked, sum);
    }
    // Some folds (of ten classes at lambda 1e-8) take the continuation in
    // lambda, the same path in lockstep as alone.
    EXPECT_GT(paths, 0);
}

TEST(Folds, ClassesAFoldLacksHaveZeroCoefficientsAndProbability)
{
    const Case c = cases()[5];
    const Lockstep s = train_lockstep(c, 1e-6);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.result[0].status, Clibvemo::optimal);
    for (int j = 0; j < c.p.N; j++) {
        EXPECT_EQ(s.alpha[2 + j * 3], 0.0);
        if (c.fold[j] == 0) {
            EXPECT_EQ(s.heldout[2 + j * 3], 0.0);
        }
    }
}

TEST(Folds, WarmStartsFromTheGivenCoefficients)
{
    Case c = cases()[1];
    const Lockstep cold = train_lockstep(c, 1e-8);
    ASSERT_TRUE(cold.ok);
    // From the models of a larger lambda, as a lambda grid goes down.
    Case before = c;
    before.p.lambda = 1e-3;
    const Lockstep first = train_lockstep(before, 1e-8);
    ASSERT_TRUE(first.ok);
    Cfolds t;
    Lockstep warm;
    warm.alpha.assign(cold.alpha.size(), NAN);
    warm.heldout.assign(cold.heldout.size(), NAN);
    warm.result.resize(c.F);
    t.nclass = c.p.C;
    t.ndata = c.p.N;
    t.nfold = c.F;
    t.fold = c.fold.data();
    t.labels = c.p.labels.data();
    t.weight = c.p.w.data();
    t.lambda = c.p.lambda;
    t.tolerance = 1e-8;
    t.cg_iter = 500;
    t.start = first.alpha.data();
    t.alpha = warm.alpha.data();
    t.heldout = warm.heldout.data();
    t.result = warm.result.data();
    ASSERT_TRUE(t.train(c.p.K.data()));
    for (int f = 0; f < c.F; f++) {
        EXPECT_NEAR(warm.result[f].objective, cold.result[f].objective,
                    4e-8 * std::fabs(cold.result[f].objective));
        EXPECT_LT(warm.result[f].iterations, cold.result[f].iterations);
    }
}

TEST(Folds, TheSameBitForBitAtEveryTeamSize)
{
    const Case c = cases()[2];
    const Lockstep one = train_lockstep(c, 1e-8);
    for (int size : {2, 3, 8}) {
        Cthreadteam team(size);
        const Lockstep s = train_lockstep(c, 1e-8, &team);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(0, std::memcmp(one.alpha.data(), s.alpha.data(), one.alpha.size() * sizeof(double)))
            << "team of " << size;
        EXPECT_EQ(0, std::memcmp(one.heldout.data(), s.heldout.data(), one.heldout.size() * sizeof(double)));
    }
}

TEST(Folds, MoreFoldsThanTrainAtOnce)
{
    // Leave-one-out on 40 points: the folds train max_live at a time.
    Case c{"leave one out", rbf(2, 40, 8, 1e-3), {}, 40};
    for (int j = 0; j < 40; j++)
        c.fold.push_back(j);
    const Lockstep s = train_lockstep(c, 1e-8);
    ASSERT_TRUE(s.ok);
    for (int f : {0, 17, 39}) {
        const Alone a = train_alone(c, f, 1e-8);
        EXPECT_NEAR(s.result[f].objective, a.objective, 4e-8 * std::fabs(a.objective));
        EXPECT_NEAR(s.heldout[f * 2], a.heldout[0], 1e-5);
    }
}

TEST(Folds, StopsEveryFoldWhenTheInterruptCheckSaysSo)
{
    const Case c = cases()[2];
    for (int polls : {0, 1, 5}) {
        vemo_test::Countdown countdown{polls};
        const Lockstep s = train_lockstep(c, 1e-10, nullptr, vemo_test::countdown_check, &countdown);
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.status, Clibvemo::interrupted);
        // Polled once before each stacked product: none is made after.
        EXPECT_EQ(s.stacked, polls);
    }
}

TEST(Folds, RefusesAGramMatrixAsOneTrainingDoes)
{
    Case c = cases()[0];
    c.p.K[5 + 7 * c.p.N] = NAN;
    Lockstep s = train_lockstep(c, 1e-6);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.status, Clibvemo::gram_not_finite);
    for (double& x : c.p.K)
        x = 0.0;
    s = train_lockstep(c, 1e-6);
    EXPECT_EQ(s.status, Clibvemo::gram_zero);
    // Not positive semi-definite: the fold that finds it ends the call.
    Case d = cases()[0];
    for (int j = 0; j < d.p.N; j++)
        d.p.K[j + j * d.p.N] -= 3.0;
    s = train_lockstep(d, 1e-6);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.status, Clibvemo::not_psd);
}

// Columns of weights: every fold trained with every column, F x G problems
// of one stack.
struct Columns {
    bool ok = false;
    Clibvemo::Status status = Clibvemo::optimal;
    Matrix alpha, heldout;   // C x N x F x G, C x N x G
    std::vector<Cfold_result> result;
    long long stacked = 0;
};

Columns train_columns(const Case& c, const Matrix& W, int G, double tolerance, Cthreadteam* team = nullptr,
                      int live = Cfolds::max_live, const Matrix* start = nullptr)
{
    const Problem& p = c.p;
    Columns s;
    s.alpha.assign(static_cast<std::size_t>(p.C) * p.N * c.F * G, NAN);
    s.heldout.assign(static_cast<std::size_t>(p.C) * p.N * G, NAN);
    s.result.resize(static_cast<std::size_t>(c.F) * G);
    Cfolds t;
    t.nclass = p.C;
    t.ndata = p.N;
    t.nfold = c.F;
    t.fold = c.fold.data();
    t.labels = p.labels.data();
    t.weight = W.data();
    t.nweight = G;
    t.lambda = p.lambda;
    t.tolerance = tolerance;
    t.max_iter = 100;
    t.cg_iter = 500;
    t.start = start != nullptr ? start->data() : nullptr;
    t.team = team;
    t.live = live;
    t.alpha = s.alpha.data();
    t.heldout = s.heldout.data();
    t.result = s.result.data();
    s.ok = t.train(p.K.data());
    s.status = t.status;
    s.stacked = t.stacked;
    return s;
}

// Four columns of weights for c: its own, flattened (square roots), all
// equal, and its own with every third point weighed 0.
Matrix four_columns(const Case& c)
{
    const int N = c.p.N;
    Matrix W(static_cast<std::size_t>(N) * 4);
    for (int j = 0; j < N; j++) {
        W[j] = c.p.w[j];
        W[j + N] = std::sqrt(c.p.w[j]);
        W[j + 2 * N] = 1.0;
        W[j + 3 * N] = j % 3 == 0 ? 0.0 : c.p.w[j];
    }
    return W;
}

// Column g of W as the case's own weights.
Case with_column(const Case& c, const Matrix& W, int g)
{
    Case d = c;
    for (int j = 0; j < c.p.N; j++)
        d.p.w[j] = W[j + static_cast<std::size_t>(g) * c.p.N];
    return d;
}

// Problem (f, g) is fold f trained with column g alone: the same bit for
// bit as the call with that column alone (each problem's computation is
// its own, whatever the others of the stack do), and so within the
// certificates' bounds of the fold trained alone on K(tr, tr).
TEST(FoldColumns, EachProblemIsItsFoldTrainedWithItsColumnAlone)
{
    const double tolerance = 1e-10;
    for (int k : {1, 3, 4, 5}) {
        const Case c = cases()[k];
        SCOPED_TRACE(c.name);
        const Problem& p = c.p;
        const int G = 4;
        const Matrix W = four_columns(c);
        const Columns s = train_columns(c, W, G, tolerance);
        ASSERT_TRUE(s.ok) << s.status;
        const std::size_t slice = static_cast<std::size_t>(p.C) * p.N;
        long long most = 0;
        for (int g = 0; g < G; g++) {
            SCOPED_TRACE("column " + std::to_string(g + 1));
            const Case d = with_column(c, W, g);
            const Lockstep one = train_lockstep(d, tolerance);
            ASSERT_TRUE(one.ok);
            EXPECT_EQ(0, std::memcmp(s.alpha.data() + g * c.F * slice, one.alpha.data(),
                                     c.F * slice * sizeof(double)));
            EXPECT_EQ(0, std::memcmp(s.heldout.data() + g * slice, one.heldout.data(), slice * sizeof(double)));
            for (int f = 0; f < c.F; f++) {
                SCOPED_TRACE("fold " + std::to_string(f + 1));
                const Cfold_result& r = s.result[f + c.F * g];
                EXPECT_EQ(r.iterations, one.result[f].iterations);
                EXPECT_EQ(r.products, one.result[f].products);
                most = std::max(most, r.products);
                const Alone a = train_alone(d, f, tolerance);
                ASSERT_TRUE(a.ok);
                // Both lie above the minimum by at most their gaps.
                EXPECT_LE(std::fabs(r.objective - a.objective), r.gap + a.gap + 1e-15 * std::fabs(a.objective));
                for (int j = 0, b = 0; j < p.N; j++) {
                    if (c.fold[j] != f)
                        continue;
                    const double slack = heldout_slack(r.gap, a.gap, a.q_min, p.K[j + j * p.N]);
                    for (int i = 0; i < p.C; i++)
                        EXPECT_NEAR(s.heldout[g * slice + i + j * p.C], a.heldout[i + b * p.C], slack)
                            << "point " << j << ", class " << i + 1;
                    b++;
                }
            }
        }
        // One stack for all: as many stacked products as the longest problem.
        EXPECT_EQ(s.stacked, most);
    }
}

TEST(FoldColumns, TheSameBitForBitAtEveryTeamSizeAndWithMoreProblemsThanTrainAtOnce)
{
    // 10 folds x 4 columns: 40 problems, more than max_live, which start
    // as others end; and with a few live at a time.
    Case c{"ten folds", rbf(3, 80, 11, 1e-4), cyclic_folds(80, 10), 10};
    const Matrix W = four_columns(c);
    const Columns one = train_columns(c, W, 4, 1e-8);
    ASSERT_TRUE(one.ok);
    ASSERT_GT(4 * c.F, Cfolds::max_live);
    for (int size : {1, 2, 3, 8}) {
        for (int live : {Cfolds::max_live, 3}) {
            Cthreadteam team(size);
            const Columns s = train_columns(c, W, 4, 1e-8, &team, live);
            ASSERT_TRUE(s.ok);
            EXPECT_TRUE(vemo_test::same_bits(one.alpha, s.alpha)) << "team of " << size << ", " << live << " live";
            EXPECT_TRUE(vemo_test::same_bits(one.heldout, s.heldout)) << "team of " << size;
            for (std::size_t i = 0; i < one.result.size(); i++)
                EXPECT_EQ(one.result[i].products, s.result[i].products);
        }
    }
}

TEST(FoldColumns, WarmStartsEachProblemFromItsOwnSlice)
{
    Case c = cases()[1];
    const Matrix W = four_columns(c);
    const Columns cold = train_columns(c, W, 4, 1e-8);
    Case before = c;
    before.p.lambda = 1e-3;
    const Columns first = train_columns(before, W, 4, 1e-8);
    ASSERT_TRUE(cold.ok && first.ok);
    const Columns warm = train_columns(c, W, 4, 1e-8, nullptr, Cfolds::max_live, &first.alpha);
    ASSERT_TRUE(warm.ok);
    for (int g = 0; g < 4; g++) {
        // The same as the column's own call warm started from its slices.
        Case d = with_column(c, W, g);
        const std::size_t slice = static_cast<std::size_t>(c.p.C) * c.p.N * c.F;
        const Matrix start(first.alpha.begin() + g * slice, first.alpha.begin() + (g + 1) * slice);
        const Matrix Wg(W.begin() + g * c.p.N, W.begin() + (g + 1) * c.p.N);
        const Columns alone = train_columns(d, Wg, 1, 1e-8, nullptr, Cfolds::max_live, &start);
        ASSERT_TRUE(alone.ok);
        EXPECT_EQ(0, std::memcmp(warm.alpha.data() + g * slice, alone.alpha.data(), slice * sizeof(double)));
        for (int f = 0; f < c.F; f++) {
            const int i = f + c.F * g;
            EXPECT_NEAR(warm.result[i].objective, cold.result[i].objective,
                        4e-8 * std::fabs(cold.result[i].objective));
            EXPECT_LT(warm.result[i].iterations, cold.result[i].iterations);
        }
    }
}

}  // namespace
