// Calls of five inputs or fewer give the same coefficients, bit for bit, as
// the recorded runs below: a table of ordinary calls through the module
// (C <= N) over kernels, lambdas, Newton counts, weights, label forms, a K
// that is not symmetric and team sizes, each pinned by the FNV-1a hash of
// the bytes of alpha. A change of the entry or of the trainer must not move
// any of them. The hashes hold for the BLIS kernels they were recorded with
// (the rounding of a product depends on the kernel); elsewhere the test
// says so and skips.
#include "octave_host.h"
#include "problems.h"
#include "recorded_hash.h"
#include "team_size.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using vemo_test::Matrix;
using vemo_test::TeamSize;
using vemo_test::fnv1a;
using vemo_test::kRecordedArch;

const Module& train_module()
{
    return loaded_module(octave_host(), VEMO_MODULE_PATH);
}

// K (N x N) and the labels of one call, as the host passes them.
struct Data {
    int N;
    Matrix K;
    std::vector<double> labels;
};

Data rbf(int C, int N, std::uint64_t seed, double width = 1.0)
{
    vemo_test::Problem p = vemo_test::rbf_problem(C, N, seed, false, width);
    return {N, p.K, vemo_test::host_labels(p)};
}

// A linear kernel of two-dimensional points plus one: rank 3, singular,
// with negative entries.
Data linear(int C, int N, std::uint64_t seed)
{
    vemo_test::Problem p = vemo_test::linear_problem(C, N, seed, false);
    return {N, p.K, vemo_test::host_labels(p)};
}

Data skewed(Data d)
{
    for (int j = 0; j < d.N; j++)
        for (int i = j + 1; i < d.N; i++)
            d.K[i + j * d.N] += 0.01 * (i - j) / d.N;
    return d;
}

Data relabelled(Data d, std::function<double(double)> f)
{
    for (double& v : d.labels)
        v = f(v);
    return d;
}

std::vector<double> uneven_weights(int N, bool zeros)
{
    vemo_test::Lcg rng(N);
    std::vector<double> w;
    for (int j = 0; j < N; j++)
        w.push_back(zeros && j % 3 == 0 ? 0.0 : (0.2 + 1.6 * rng.next()) / N);
    return w;
}

// Inputs 3 to 5 of a call: absent entries are not passed.
struct Extra {
    std::vector<double> scalars;       // lambda, then the Newton count
    std::vector<double> weights = {};  // none when empty
    bool weights_as_row = false;
};

struct Case {
    const char* what;
    Data data;
    Extra extra;
    int team;  // VEMO_NUM_THREADS for the call
    std::uint64_t hash;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.what;
}

std::vector<Case> cases()
{
    const Data rbf3 = rbf(3, 40, 7);
    const Data rbf10 = rbf(10, 61, 5);
    const Data lin3 = linear(3, 40, 17);
    const int N = rbf3.N;
    return {
        {"two inputs", rbf3, {}, 1, 0x85d17b956f62aef1ULL},
        {"lambda 1e-5", rbf3, {{1e-5}}, 1, 0xdb4f2cb3b79099e1ULL},
        {"lambda 0, two Newton steps", rbf3, {{0.0, 2}}, 1, 0x090b43212aebb4f2ULL},
        {"lambda 0.5, one Newton step", rbf3, {{0.5, 1}}, 1, 0x53e072a84ac75b26ULL},
        {"Newton count 0", rbf3, {{0.01, 0}}, 1, 0xdf2134a9c47b1e82ULL},
        {"Newton count 2.9", rbf3, {{0.01, 2.9}}, 1, 0x83111bb5b52e98baULL},
        {"Newton count 12", rbf3, {{1e-4, 12}}, 1, 0x6baaafb1609f7591ULL},
        {"uneven weights as a column", rbf3, {{0.01, 3}, uneven_weights(N, false)}, 1, 0x5542a59485db136eULL},
        {"weights with zeros as a row", rbf3, {{1e-3, 3}, uneven_weights(N, true), true}, 1, 0x8255f05fe1b9cb53ULL},
        {"weights of 10 each", rbf3, {{0.01, 3}, std::vector<double>(N, 10.0)}, 1, 0xae16cce9b33066dfULL},
        {"weights of the wrong size", rbf3, {{0.01, 3}, std::vector<double>(N - 1, 2.0)}, 1, 0x85d17b956f62aef1ULL},
        {"K not symmetric", skewed(rbf3), {{0.01, 3}}, 1, 0xac6729fe499c1417ULL},
        {"K not symmetric, weights", skewed(rbf3), {{1e-3, 2}, uneven_weights(N, false)}, 1, 0xd58826d3a2beeac9ULL},
        {"singular linear kernel, halved steps", lin3, {{1e-4, 6}}, 1, 0xa4eb25511a77755bULL},
        {"linear kernel, lambda 1e-2", linear(2, 31, 3), {{1e-2}}, 1, 0xc2e64fdae299f9b7ULL},
        {"ten classes", rbf10, {{1e-3, 3}}, 1, 0xc4834541415a8088ULL},
        {"one class", relabelled(rbf3, [](double) { return 1.0; }), {}, 1, 0xf05e74aa1eda9c25ULL},
        {"labels 1 and 3: class 2 without samples",
         relabelled(rbf3, [](double v) { return v == 2.0 ? 1.0 : v; }), {}, 1, 0x842cfd5ed89ca27eULL},
        {"fractional labels", relabelled(rbf3, [](double v) { return v + 0.7; }), {}, 1, 0x85d17b956f62aef1ULL},
        {"three samples", rbf(2, 3, 11), {}, 1, 0x697c2528e401ddc5ULL},
        {"wide kernel, lambda 1e-6", rbf(4, 50, 23, 3.0), {{1e-6, 4}}, 1, 0x62c28b79929f80faULL},
        {"odd N on a team of 3", rbf(3, 301, 11), {{0.01, 3}, uneven_weights(301, false)}, 3, 0xfe1630f98561f122ULL},
        {"K not symmetric on a team of 4", skewed(rbf(4, 200, 99)), {{1e-5, 2}}, 4, 0xa9b48244ada4ab66ULL},
    };
}

class EntryCoefficients : public testing::TestWithParam<Case> {};

TEST_P(EntryCoefficients, MatchTheRecordedHashes)
{
    const std::string arch = vemo_test::blis_arch();
    if (arch != kRecordedArch)
        GTEST_SKIP() << "hashes recorded with BLIS kernels for " << kRecordedArch
                     << ", these are for " << arch;
    const Case& c = GetParam();
    Inputs in;
    in.add(matrix(c.data.N, c.data.N, c.data.K)).add(column(c.data.labels));
    for (double x : c.extra.scalars)
        in.add(scalar(x));
    if (!c.extra.weights.empty())
        in.add(c.extra.weights_as_row ? row(c.extra.weights) : column(c.extra.weights));
    TeamSize team(c.team);
    Reply r = train_module().call(1, in.pointers());
    ASSERT_TRUE(r.set[0] && r.out[0] != nullptr);
    const Matrix alpha = values_of(r.out[0].get());
    ASSERT_GT(alpha.size(), 1u) << r.printed;
    EXPECT_EQ(fnv1a(alpha), c.hash) << "alpha hashes to " << vemo_test::hash_literal(fnv1a(alpha));
}

INSTANTIATE_TEST_SUITE_P(FiveInputsOrFewer, EntryCoefficients, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p != '\0'; p++)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
