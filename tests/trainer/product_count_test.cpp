// Products with K, counted by the test support's counter (every product the
// trainer shares out over its team passes through it), against the
// trainer's own count: the schedule's record costs none, and where no
// Newton step is halved the safeguard costs none either, since the product
// alpha K that tests a step is the one the next solve needs; the converging
// method pays one per solver pass and one per gradient.
#include "libvemo.h"
#include "problems.h"
#include "product_counter.h"
#include "thread_team.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Counted {
    long products;
    long long reported;  // the trainer's own count
    std::vector<int> passes;
    std::vector<bool> capped;
    std::vector<int> halvings;
};

Counted count_products(const vemo_test::Problem& p, int newton_iter, bool with_record)
{
    Clibvemo t(p.C, p.N);
    vemo_test::configure(t, p, 10, newton_iter, 500);
    Cthreadteam team(2);
    t.team = &team;
    Ctrain_record rec;
    t.record = with_record ? &rec : nullptr;
    vemo_test::Matrix K = p.K;
    std::vector<int> labels = p.labels;
    product_counter_reset(p.N);
    EXPECT_TRUE(t.train(K.data(), labels.data()));
    Counted run{product_counter_calls(), t.products, {}, {}, {}};
    for (int k = 0; k < rec.steps; k++) {
        run.passes.push_back(rec.cg_passes[k]);
        run.capped.push_back(rec.cg_capped[k]);
        run.halvings.push_back(rec.halvings[k]);
    }
    return run;
}

TEST(Products, TheRecordCostsNoneAndAnUnhalvedStepNoneMore)
{
    vemo_test::Problem p = vemo_test::rbf_problem(3, 40, 7, true);
    p.lambda = 0.01;
    for (int newton_iter : {0, 1, 3}) {
        SCOPED_TRACE("newton_iter=" + std::to_string(newton_iter));
        Counted with = count_products(p, newton_iter, true);
        Counted without = count_products(p, newton_iter, false);
        EXPECT_EQ(with.products, without.products);
        EXPECT_EQ(with.reported, with.products);

        // The algorithm as first written: 10 gradient steps and the
        // probabilities after them (11), the first direction Z K (1); per
        // Newton step the solver's set-up (2), two per pass but one for a
        // pass that stops on its step length, and alpha K (1).
        long expected = 12;
        for (std::size_t k = 0; k < with.passes.size(); k++) {
            ASSERT_EQ(with.halvings[k], 0) << "the fixture halves step " << k;
            expected += 2 + 2 * with.passes[k] - (with.capped[k] ? 0 : 1) + 1;
        }
        EXPECT_EQ(with.products, expected);
    }
}

TEST(Products, EachHalvingCostsOne)
{
    // The low-rank linear-kernel problem whose full steps overshoot.
    vemo_test::Problem p = vemo_test::rbf_problem(3, 40, 17, false);
    vemo_test::Matrix pts = vemo_test::random_matrix(2, 40, 8, 2.0);
    for (int j = 0; j < p.N; j++)
        pts[2 * j] += 1.5 * (p.labels[j] - 2);
    for (int j = 0; j < p.N; j++)
        for (int i = 0; i < p.N; i++)
            p.K[i + j * p.N] = pts[2 * i] * pts[2 * j] + pts[2 * i + 1] * pts[2 * j + 1] + 1.0;
    p.lambda = 1e-4;
    Counted with = count_products(p, 6, true);
    Counted without = count_products(p, 6, false);
    EXPECT_EQ(with.products, without.products);
    long expected = 12;
    int halved = 0;
    for (std::size_t k = 0; k < with.passes.size(); k++) {
        expected += 2 + 2 * with.passes[k] - (with.capped[k] ? 0 : 1) + 1 + with.halvings[k];
        halved += with.halvings[k];
    }
    EXPECT_GT(halved, 0);
    EXPECT_EQ(with.products, expected);
    EXPECT_EQ(with.reported, with.products);
}

TEST(Products, TheConvergingMethodPaysOnePerPassAndOnePerGradient)
{
    // Per gradient: B K, for the gap and the solve's first residual; per
    // iteration one per solver pass (H(D) K) but for a last pass at the
    // cap; per rescoring alpha K, the scores of the answer recomputed from
    // alpha before it is certified (once at least, after the last step,
    // with one more gradient when a stop found on carried scores is
    // checked again). A warm start adds alpha K.
    vemo_test::Problem p = vemo_test::rbf_problem(3, 40, 7, true);
    p.lambda = 1e-5;
    for (bool warm : {false, true}) {
        for (int cap : {500, 3}) {
            SCOPED_TRACE(std::string(warm ? "warm" : "cold") + " cap " + std::to_string(cap));
            Clibvemo t(p.C, p.N);
            vemo_test::configure(t, p, 0, 0, cap);
            Cthreadteam team(2);
            t.team = &team;
            Ctrain_record rec;
            t.record = &rec;
            t.warm_start = warm;
            for (int i = 0; i < p.C * p.N; i++)
                t.alpha[i] = 1e-3 * ((i % 7) - 3);
            vemo_test::Matrix K = p.K;
            std::vector<int> labels = p.labels;
            product_counter_reset(p.N);
            ASSERT_TRUE(t.minimise(K.data(), labels.data()));
            EXPECT_EQ(t.status, Clibvemo::optimal);
            long expected = (warm ? 1 : 0) + rec.gradients + rec.rescorings;
            bool capped = false;
            for (int k = 0; k < rec.steps; k++) {
                expected += rec.cg_passes[k] - (rec.cg_capped[k] ? 1 : 0);
                capped = capped || rec.cg_capped[k];
            }
            EXPECT_EQ(capped, cap == 3);
            EXPECT_GE(rec.rescorings, 1);
            EXPECT_GE(rec.gradients, rec.steps + 1);
            EXPECT_LE(rec.gradients, rec.steps + rec.rescorings + 1);
            if (cap == 500) {
                // The last step aims at the tolerance and is rescored at
                // once: the stop reads its rescored scores, and no stop
                // found on carried ones is checked again.
                EXPECT_EQ(rec.rescorings, 1);
                EXPECT_EQ(rec.gradients, rec.steps + 1);
            }
            EXPECT_EQ(product_counter_calls(), expected);
            EXPECT_EQ(t.products, expected);
        }
    }
}

TEST(Products, TheForcingTermKeepsTheSolvesShort)
{
    // The converging method over a range of lambda on one problem: 117
    // products in all with the forcing term of algorithm.md, section 3.2;
    // a forcing term fixed at 1/2 makes 146.
    long total = 0;
    for (double lambda : {1e-2, 1e-3, 1e-4, 1e-5, 1e-6}) {
        vemo_test::Problem p = vemo_test::rbf_problem(3, 60, 9, true);
        p.lambda = lambda;
        Clibvemo t(p.C, p.N);
        vemo_test::configure(t, p, 0, 0, 500);
        ASSERT_TRUE(t.minimise(p.K.data(), p.labels.data()));
        EXPECT_EQ(t.status, Clibvemo::optimal);
        total += t.products;
    }
    EXPECT_LE(total, 125);
}

}  // namespace
