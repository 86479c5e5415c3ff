// The schedule (train) gives the same coefficients, bit for bit, as the
// recorded runs below: a table of ordinary calls (C <= N) over kernels,
// lambdas, Newton counts, weights and team sizes, each pinned by the FNV-1a
// hash of the bytes of alpha. Reorganising the trainer must not move any of
// them. Each set of BLIS kernels the module can choose has its own hashes
// (the rounding of a product depends on the kernels); every set this
// processor can run is forced in turn and checked against its own.
#include "libvemo.h"
#include "problems.h"
#include "recorded_hash.h"
#include "thread_team.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using vemo_test::Matrix;
using vemo_test::Problem;
using vemo_test::fnv1a;
using vemo_test::ForcedKernels;
using vemo_test::Hashes;
using vemo_test::kKernelSets;
using vemo_test::with_weights;

Problem with_lambda(Problem p, double lambda)
{
    p.lambda = lambda;
    return p;
}

Problem scaled_gram(Problem p, double factor)
{
    for (double& v : p.K)
        v *= factor;
    return p;
}

Problem with_zero_weights(Problem p)
{
    for (int j = 0; j < p.N; j += 3)
        p.w[j] = 0.0;
    return p;
}

// Labels 1..C-1 only: class C has no sample.
Problem unused_class(Problem p)
{
    p.C += 1;
    return p;
}

struct Case {
    const char* what;
    Problem p;
    int grad_iter, newton_iter, cg_iter;
    double cg_tol;
    int team;  // 0: no team
    Hashes hash;  // zen, generic
    Clibvemo::Status status;
};

std::vector<Case> cases()
{
    const Problem rbf3 = vemo_test::rbf_problem(3, 40, 7, true);
    const Problem rbf10 = vemo_test::rbf_problem(10, 61, 5, true);
    const Problem lin3 = vemo_test::linear_problem(3, 40, 17, false);
    const double g = vemo_test::inf_norm(rbf3.K, rbf3.N);
    return {
        {"module settings", with_lambda(rbf3, 0.01), 10, 3, 500, 1e-3, 0,
         {0x23fe346a9a183e0fULL, 0xf6b5830115f14915ULL}, Clibvemo::short_steps},
        {"lambda 1e-5, one Newton step", with_lambda(rbf3, 1e-5), 10, 1, 500, 1e-3, 0,
         {0x96ea1e8a07832f83ULL, 0xfe0ea89835f9a3e4ULL}, Clibvemo::short_steps},
        {"no regulariser", with_lambda(rbf3, 0.0), 10, 2, 500, 1e-3, 0,
         {0xd3167271503ce50fULL, 0x86798e3f9b496949ULL}, Clibvemo::short_steps},
        {"gradient phase only", with_lambda(vemo_test::rbf_problem(2, 25, 3, false), 0.01), 10, 0,
         500, 1e-3, 0, {0x951ba0ed1581af54ULL, 0x2796c0e9f851b60cULL}, Clibvemo::short_steps},
        {"constructor's counts", vemo_test::rbf_problem(3, 30, 9, true), 50, 1, 30, 1e-3, 0,
         {0x99aeaacca7204116ULL, 0xf24a30a66c30ea1bULL}, Clibvemo::pass_cap},
        {"ten classes", with_lambda(rbf10, 1e-3), 10, 3, 500, 1e-3, 0,
         {0x86bcb2521e6a52d0ULL, 0x50fedcb72f54252bULL}, Clibvemo::short_steps},
        {"one class", vemo_test::rbf_problem(1, 9, 4, true), 10, 3, 9, 1e-3, 0,
         {0xb86ac219455fa311ULL, 0xb86ac219455fa311ULL}, Clibvemo::short_steps},
        {"singular linear kernel, halved steps", with_lambda(lin3, 1e-4), 10, 6, 500, 1e-3, 0,
         {0xd1837ed01cc86f49ULL, 0x5928dc2aa891f623ULL}, Clibvemo::step_rejected},
        {"linear kernel, lambda 1e-2", with_lambda(vemo_test::linear_problem(2, 31, 3, false), 1e-2), 10, 3, 500,
         1e-3, 0, {0x5ea6d1a54cece327ULL, 0x636e637e9d03f7faULL}, Clibvemo::short_steps},
        {"weights with zeros", with_zero_weights(with_lambda(rbf3, 0.01)), 10, 3, 500, 1e-3, 0,
         {0x53e08ddf223a3415ULL, 0xa6ae0d68160d628fULL}, Clibvemo::short_steps},
        {"weights of 10 each", with_weights(with_lambda(rbf3, 0.01), 10.0), 10, 3, 500, 1e-3, 0,
         {0x24157cca603f5fc6ULL, 0xe64744436face2dbULL}, Clibvemo::short_steps},
        {"step rejected on a tiny K", scaled_gram(with_lambda(rbf3, 0.1), 1e-3), 10, 3, 0, 1e-3,
         0, {0x582ef0f9c38906daULL, 0xca646520abcd8b7cULL}, Clibvemo::step_rejected},
        {"a class without samples", unused_class(with_lambda(rbf3, 0.01)), 10, 3, 500, 1e-3, 0,
         {0x030b0733810d6e76ULL, 0x6db8ead985da8a7bULL}, Clibvemo::short_steps},
        {"pass cap", with_lambda(rbf3, 1e-5), 10, 3, 4, 0.0, 0,
         {0xa3271f4fe78149deULL, 0x0e7a201a02dbf0e3ULL}, Clibvemo::pass_cap},
        {"strong regulariser, shortened gradient step", with_lambda(rbf3, 20.0 * g * 3), 10, 2,
         500, 1e-3, 0, {0x553846dbee29a5f0ULL, 0x2bec59231914e2ffULL}, Clibvemo::step_rejected},
        {"odd N on a team of 3", with_lambda(vemo_test::rbf_problem(3, 701, 11, true), 0.01), 10,
         3, 500, 1e-3, 3, {0x4130935b43a7a679ULL, 0xf020235f7f5e2347ULL}, Clibvemo::short_steps},
        {"C 4 N 300 on a team of 4", with_lambda(vemo_test::rbf_problem(4, 300, 99, true), 1e-5),
         10, 2, 300, 1e-3, 4, {0xd1c0133e453db1a3ULL, 0xe796a9688aa963d4ULL}, Clibvemo::short_steps},
    };
}

class Schedule : public testing::TestWithParam<int> {};

TEST_P(Schedule, CoefficientsMatchTheRecordedHashes)
{
    const int set = GetParam();
    if (!kernel_set_runs(kKernelSets[set]))
        GTEST_SKIP() << "this processor cannot run the kernels of " << kKernelSets[set];
    ForcedKernels forced(kKernelSets[set]);
    ASSERT_TRUE(forced.ok);
    ASSERT_STREQ(kernel_set_name(), kKernelSets[set]);
    for (Case& k : cases()) {
        SCOPED_TRACE(k.what);
        Clibvemo t(k.p.C, k.p.N);
        vemo_test::configure(t, k.p, k.grad_iter, k.newton_iter, k.cg_iter);
        t.cg_tol = k.cg_tol;
        Cthreadteam team(k.team > 0 ? k.team : 1);
        t.team = k.team > 0 ? &team : nullptr;
        ASSERT_TRUE(t.train(k.p.K.data(), k.p.labels.data()));
        const Matrix alpha(t.alpha, t.alpha + static_cast<std::size_t>(k.p.C) * k.p.N);
        EXPECT_EQ(fnv1a(alpha), k.hash.of(set)) << "alpha hashes to " << vemo_test::hash_literal(fnv1a(alpha));
        EXPECT_EQ(t.status, k.status) << "status " << static_cast<int>(t.status);
    }
}

INSTANTIATE_TEST_SUITE_P(EachKernelSet, Schedule, testing::Range(0, vemo_test::kKernelSetCount),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(kKernelSets[info.param]);
                         });

}  // namespace
