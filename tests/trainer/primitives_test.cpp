// The trainer's small building blocks: construction, one-hot labels,
// softmax and the Frobenius norm.
#include "libvemo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Clibvemo, ConstructorDefaults)
{
    struct Case {
        int C, N;
    };
    for (Case k : {Case{2, 4}, Case{1, 1}, Case{3, 7}}) {
        SCOPED_TRACE("C=" + std::to_string(k.C) + " N=" + std::to_string(k.N));
        Clibvemo t(k.C, k.N);
        EXPECT_EQ(t.nclass, k.C);
        EXPECT_EQ(t.ndata, k.N);
        EXPECT_EQ(t.grad_iter, 50);
        EXPECT_EQ(t.cg_iter, k.N);
        EXPECT_EQ(t.newton_iter, 1);
        EXPECT_EQ(t.cg_tol, 0.001);
        EXPECT_EQ(t.lambda, 0.00001);
        ASSERT_NE(t.weight, nullptr);
        ASSERT_NE(t.alpha, nullptr);
        // Exactly 1.0 / N, the value every caller sees as "uniform".
        for (int j = 0; j < k.N; j++)
            EXPECT_EQ(t.weight[j], 1.0 / k.N) << "j=" << j;
    }
}

TEST(Clibvemo, YconstWritesEveryEntryOneHot)
{
    struct Case {
        std::vector<int> labels;
        std::vector<double> expected;  // 3 x N, column-major
    };
    const std::vector<Case> cases = {
        {{1, 3, 2}, {1, 0, 0, 0, 0, 1, 0, 1, 0}},
        // Labels outside 1..C give an all-zero column and disturb no other.
        {{0, 2, 4, 3}, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
    };
    Clibvemo t(3, 4);
    for (const Case& k : cases) {
        const int N = static_cast<int>(k.labels.size());
        std::vector<int> labels = k.labels;
        std::vector<double> Y(3 * N, kNaN);  // every entry must be written
        t.yconst(labels.data(), Y.data(), 3, N);
        for (int i = 0; i < 3 * N; i++)
            EXPECT_EQ(Y[i], k.expected[i]) << "entry " << i << " of case with N=" << N;
    }
}

TEST(Clibvemo, MlogisticColumns)
{
    // Expected values are exact in binary or within one rounding of the
    // true softmax; 1e-15 absolute covers the latter for probabilities.
    struct Case {
        const char* what;
        std::vector<double> column;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {"large equal scores do not overflow", {1000, 1000}, {0.5, 0.5}},
        {"very negative equal scores do not underflow", {-1000, -1000}, {0.5, 0.5}},
        {"odds of three", {0, std::log(3.0)}, {0.25, 0.75}},
        {"equal scores", {5, 5, 5}, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {"one dominant score", {0, 1000, 2}, {0, 1, 0}},
        {"one class", {-7.5}, {1}},
    };
    Clibvemo t(2, 2);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const int C = static_cast<int>(k.column.size());
        std::vector<double> m = k.column;
        t.mlogistic(m.data(), C, 1);
        for (int c = 0; c < C; c++)
            EXPECT_NEAR(m[c], k.expected[c], 1e-15) << "c=" << c;
    }
}

TEST(Clibvemo, MlogisticKeepsColumnsApartAndSurvivesNaN)
{
    // A NaN cannot be a meaningful maximum; whatever it does to its own
    // column, the neighbouring columns are normalised on their own.
    std::vector<double> m = {0, std::log(3.0), 1, kNaN, 2, kNaN, 7, 7};
    Clibvemo t(2, 2);
    t.mlogistic(m.data(), 2, 4);
    EXPECT_NEAR(m[0], 0.25, 1e-15);
    EXPECT_NEAR(m[1], 0.75, 1e-15);
    EXPECT_TRUE(std::isnan(m[2]) && std::isnan(m[3]));
    EXPECT_TRUE(std::isnan(m[4]) && std::isnan(m[5]));
    EXPECT_EQ(m[6], 0.5);
    EXPECT_EQ(m[7], 0.5);
}

TEST(Clibvemo, MlogisticWithoutClassesReadsNothing)
{
    Clibvemo t(1, 1);
    t.mlogistic(nullptr, 0, 5);  // would fault on any access
    SUCCEED();
}

TEST(Clibvemo, NormIsFrobenius)
{
    Clibvemo t(2, 2);
    std::vector<double> m = {3, 0, 0, 4};
    EXPECT_EQ(t.norm(m.data(), 2, 2), 5.0);
    std::vector<double> wide = {1, -2, 2, 0, 0, -4};  // 2 x 3: sqrt(25)
    EXPECT_EQ(t.norm(wide.data(), 2, 3), 5.0);
    EXPECT_EQ(t.norm(nullptr, 0, 3), 0.0);
    EXPECT_EQ(t.norm(nullptr, 2, 0), 0.0);
}

TEST(Clibvemo, NormSumsRowByRow)
{
    // Column-major {1e8, 1, 2.5, 0.1}: rows (1e8, 2.5) and (1, 0.1). Adding
    // the squares in row order rounds differently from storage order, and
    // results must not depend on which order a rewrite happens to choose.
    std::vector<double> m = {1e8, 1, 2.5, 0.1};
    volatile double row_order = 1e16;
    row_order = row_order + 6.25;
    row_order = row_order + 1.0;
    row_order = row_order + 0.1 * 0.1;
    volatile double storage_order = 1e16;
    storage_order = storage_order + 1.0;
    storage_order = storage_order + 6.25;
    storage_order = storage_order + 0.1 * 0.1;
    ASSERT_NE(std::sqrt(row_order), std::sqrt(storage_order)) << "fixture no longer tells the orders apart";
    Clibvemo t(2, 2);
    EXPECT_EQ(t.norm(m.data(), 2, 2), std::sqrt(row_order));
}

}  // namespace
