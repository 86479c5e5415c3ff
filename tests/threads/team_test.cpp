// The thread team gives the same bits as one thread: a product cut into
// slabs against the calling thread's product over all columns (and that
// against one cblas_dgemm, to rounding), whole training calls at
// several team sizes (both with each BLIS kernel set the module can choose
// that this processor runs), and the symmetry test and transposed copy of
// K.
#include "gram_copy.h"
#include "kernel_sets.h"
#include "libvemo.h"
#include "problems.h"
#include "team_product.h"
#include "thread_team.h"
#include "train_settings.h"

#include <cblas.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

const int kTeamSizes[] = {1, 2, 3, 7};

// The number of positions at which two arrays differ in any bit.
int bitwise_differences(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (std::size_t i = 0; i < a.size(); i++)
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
            count++;
    return count;
}

// Irregular values, so that every rounding shows.
std::vector<double> filled(std::size_t n, double phase)
{
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; i++)
        v[i] = std::sin(phase * static_cast<double>(i + 1)) / (1.0 + static_cast<double>(i % 7));
    return v;
}

struct Shape {
    const char* name;
    int M;  // rows of A (the class count)
    int N;  // columns of B and the result
    int K;  // inner dimension
};

void PrintTo(const Shape& s, std::ostream* os)
{
    *os << s.name;
}

class TeamProduct : public testing::TestWithParam<Shape> {};

TEST_P(TeamProduct, EqualsOneCallOverAllColumnsBitForBit)
{
    const Shape s = GetParam();
    // The left operand as team_product takes it: transposed, K x M.
    std::vector<double> At = filled(static_cast<std::size_t>(s.K) * s.M, 1.37);
    std::vector<double> B = filled(static_cast<std::size_t>(s.K) * s.N, 0.61);
    for (const char* set : vemo_test::kKernelSets) {
        SCOPED_TRACE(set);
        vemo_test::ForcedKernels forced(set);
        if (!kernel_set_runs(set))
            continue;
        ASSERT_TRUE(forced.ok);
        // The calling thread's product over all columns, and one BLAS call
        // of A * B, which rounds alike up to the kernels' order of sums.
        std::vector<double> whole(static_cast<std::size_t>(s.M) * s.N);
        product_columns(s.M, s.K, At.data(), B.data(), whole.data(), 0, s.N);
        std::vector<double> blas(whole.size());
        cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, s.M, s.N, s.K, 1.0, At.data(), s.K,
                    B.data(), s.K, 0.0, blas.data(), s.M);
        double largest = 0.0, off = 0.0;
        for (std::size_t i = 0; i < whole.size(); i++) {
            largest = std::max(largest, std::fabs(blas[i]));
            off = std::max(off, std::fabs(whole[i] - blas[i]));
        }
        EXPECT_LE(off, 1e-13 * largest);
        for (int size : kTeamSizes) {
            Cthreadteam team(size);
            std::vector<double> D(whole.size(), -1.0);
            team_product(team, s.M, s.N, s.K, At.data(), B.data(), D.data());
            EXPECT_EQ(bitwise_differences(D, whole), 0) << "team of " << size;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TeamProduct,
    testing::Values(
        // Square products as in training, N no multiple of the slab width.
        Shape{"C1_N1001", 1, 1001, 1001}, Shape{"C2_N1001", 2, 1001, 1001},
        Shape{"C3_N2049", 3, 2049, 2049}, Shape{"C10_N1537", 10, 1537, 1537},
        // A single column past a whole number of slabs.
        Shape{"C10_N1025", 10, 1025, 1025},
        // Fewer slabs than members.
        Shape{"C3_N200", 3, 200, 200},
        // Many classes: wider slabs.
        Shape{"C30_N1001", 30, 1001, 1001}, Shape{"C100_N1001", 100, 1001, 1001},
        // Prediction: another column count than the inner dimension.
        Shape{"C3_M777_N500", 3, 777, 500}),
    [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

using vemo_test::Problem;

Problem make_problem(int N, int C)
{
    return vemo_test::rbf_problem(C, N, 11, false);
}

// Trains with the module's settings on a team of the given size.
std::vector<double> train(Problem& p, int size)
{
    Cthreadteam team(size);
    Clibvemo trainer(p.C, p.N);
    set_module_settings(trainer);
    trainer.team = &team;
    EXPECT_TRUE(trainer.train(p.K.data(), p.labels.data()));
    return std::vector<double>(trainer.alpha, trainer.alpha + p.C * p.N);
}

class TeamTraining : public testing::TestWithParam<Shape> {};

// Sizes that are no multiple of any register or cache block, large enough
// for every member to get slabs of each product.
TEST_P(TeamTraining, CoefficientsAreBitwiseIdentical)
{
    Problem p = make_problem(GetParam().N, GetParam().M);
    for (const char* set : vemo_test::kKernelSets) {
        SCOPED_TRACE(set);
        vemo_test::ForcedKernels forced(set);
        if (!kernel_set_runs(set))
            continue;
        ASSERT_TRUE(forced.ok);
        std::vector<double> one = train(p, 1);
        for (double v : one)
            ASSERT_TRUE(std::isfinite(v));
        for (int size : kTeamSizes)
            EXPECT_EQ(bitwise_differences(one, train(p, size)), 0) << "team of " << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TeamTraining,
                         testing::Values(Shape{"C3_N701", 3, 701, 701},
                                         Shape{"C10_N1013", 10, 1013, 1013}),
                         [](const testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

// The symmetry test and the transposed copy, with one unequal pair (i, j)
// placed in the first, a middle and the last 64 x 64 tile, at each team
// size; and the symmetric matrix itself.
struct Pair {
    const char* name;
    int i;
    int j;
};

void PrintTo(const Pair& p, std::ostream* os)
{
    *os << p.name;
}

class GramCopy : public testing::TestWithParam<Pair> {};

TEST_P(GramCopy, FindsTheOneUnequalPairAndCopiesTheTranspose)
{
    const int N = 200;  // tiles of 64: three whole ones and a part
    Problem p = make_problem(N, 3);
    const Pair pair = GetParam();
    const bool symmetric = pair.i < 0;
    if (!symmetric)
        p.K[pair.i + static_cast<std::size_t>(pair.j) * N] += 0.125;
    std::vector<double> expected(p.K.size());
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++)
            expected[i + static_cast<std::size_t>(j) * N] = p.K[j + static_cast<std::size_t>(i) * N];
    for (int size : kTeamSizes) {
        Cthreadteam team(size);
        EXPECT_EQ(is_symmetric(team, p.K.data(), N), symmetric) << "team of " << size;
        std::vector<double> copy(p.K.size(), -1.0);
        transpose_copy(team, p.K.data(), copy.data(), N);
        EXPECT_EQ(bitwise_differences(copy, expected), 0) << "team of " << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, GramCopy,
                         testing::Values(Pair{"symmetric", -1, -1},
                                         Pair{"first_tile", 5, 2},
                                         Pair{"first_tile_above_diagonal", 2, 5},
                                         Pair{"middle_tile", 100, 70},
                                         Pair{"last_tile", 199, 198},
                                         Pair{"last_row_first_column", 199, 0}),
                         [](const testing::TestParamInfo<Pair>& info) {
                             return std::string(info.param.name);
                         });

// Every part runs exactly once, on any team size, for any number of parts.
void count_part(void* data, int part)
{
    static_cast<std::vector<std::atomic<int>>*>(data)->at(part)++;
}

TEST(ThreadTeam, RunsEveryPartOnce)
{
    for (int size : kTeamSizes) {
        Cthreadteam team(size);
        EXPECT_EQ(team.size, size);
        for (int parts : {0, 1, 2, 3, 7, 64, 1000}) {
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(parts));
            for (int repeat = 0; repeat < 20; repeat++)
                team.run(parts, count_part, &runs);
            for (int p = 0; p < parts; p++)
                ASSERT_EQ(runs[p].load(), 20) << "part " << p << " of " << parts << ", team of " << size;
        }
    }
}

} // namespace
