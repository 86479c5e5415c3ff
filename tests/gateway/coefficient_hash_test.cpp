// Calls of five inputs or fewer give the same coefficients, bit for bit, as
// the recorded runs below: a table of ordinary calls through the module
// (C <= N) over kernels, lambdas, Newton counts, weights, label forms, a K
// that is not symmetric and team sizes, each pinned by the FNV-1a hash of
// the bytes of alpha. A change of the entry or of the trainer must not move
// any of them. Each set of BLIS kernels the module can choose has its own
// hashes (the rounding of a product depends on the kernels): the module
// runs the table of the set it chooses, and a test copy of it that runs
// the generic kernels runs that set's table.
#include "octave_host.h"
#include "problems.h"
#include "recorded_hash.h"
#include "team_size.h"

#include "kernel_set.h"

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
using vemo_test::kKernelSets;

// The module whose products run kKernelSets[set]: the module itself for
// the AVX2 set, the test copy for the generic one.
const Module& module_running(int set)
{
    return loaded_module(octave_host(), set == 0 ? VEMO_MODULE_PATH : VEMO_GENERIC_MODULE_PATH);
}

// The set a module running kKernelSets[set] says it runs: where the
// processor offers AVX-512 the module itself names the module's own kernel,
// which runs only the converging method's products; the schedule's stay
// with zen.
std::string name_running(int set)
{
    return set == 0 && kernel_set_runs("avx512") ? "avx512" : kKernelSets[set];
}

// The kernel set a module says it runs: vemo_train('defaults').kernels.
std::string kernels_of(const Module& m)
{
    Inputs in;
    in.add(Array(mxCreateString("defaults"), ArrayDeleter{mxDestroyArray}));
    Reply r = m.call(1, in.pointers());
    const mxArray* f = r.set[0] && r.out[0] ? standin_field(r.out[0].get(), "kernels") : nullptr;
    return f != nullptr ? standin_string(f) : "";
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
    vemo_test::Hashes hash;  // zen, generic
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
        {"two inputs", rbf3, {}, 1, {0xc448e89bbdeb43fdULL, 0xd0053fd5d3b4f319ULL}},
        {"lambda 1e-5", rbf3, {{1e-5}}, 1, {0x51ac8707b54d5085ULL, 0xac8ae06cd67698abULL}},
        {"lambda 0, two Newton steps", rbf3, {{0.0, 2}}, 1, {0xa6c8b3fc5eaf5bfeULL, 0x1da8ceee8acd87c3ULL}},
        {"lambda 0.5, one Newton step", rbf3, {{0.5, 1}}, 1, {0x7c727194d374b5f1ULL, 0xaa782a21d3e80fceULL}},
        {"Newton count 0", rbf3, {{0.01, 0}}, 1, {0xd2626023bf6bc115ULL, 0x2a0b557120f339faULL}},
        {"Newton count 2.9", rbf3, {{0.01, 2.9}}, 1, {0x6e53c4e566c0eee1ULL, 0x562ad29b86bd41feULL}},
        {"Newton count 12", rbf3, {{1e-4, 12}}, 1, {0x4d0a0552855076f9ULL, 0xe280ae86d1597cccULL}},
        {"uneven weights as a column", rbf3, {{0.01, 3}, uneven_weights(N, false)}, 1, {0x4c32c4626fe904b1ULL, 0xf7e5d3342fcd94e0ULL}},
        {"weights with zeros as a row", rbf3, {{1e-3, 3}, uneven_weights(N, true), true}, 1, {0xf26b9ea825a3b571ULL, 0xa73165a8793539caULL}},
        {"weights of 10 each", rbf3, {{0.01, 3}, std::vector<double>(N, 10.0)}, 1, {0x24157cca603f5fc6ULL, 0xe64744436face2dbULL}},
        {"weights of the wrong size", rbf3, {{0.01, 3}, std::vector<double>(N - 1, 2.0)}, 1, {0xc448e89bbdeb43fdULL, 0xd0053fd5d3b4f319ULL}},
        {"K not symmetric", skewed(rbf3), {{0.01, 3}}, 1, {0xea595bb898e9a73cULL, 0xcfd0d9198dd15692ULL}},
        {"K not symmetric, weights", skewed(rbf3), {{1e-3, 2}, uneven_weights(N, false)}, 1, {0x1ca84a3822dd3667ULL, 0xe429c0e996ee9ba6ULL}},
        {"singular linear kernel, halved steps", lin3, {{1e-4, 6}}, 1, {0xd1837ed01cc86f49ULL, 0x5928dc2aa891f623ULL}},
        {"linear kernel, lambda 1e-2", linear(2, 31, 3), {{1e-2}}, 1, {0x5ea6d1a54cece327ULL, 0x636e637e9d03f7faULL}},
        {"ten classes", rbf10, {{1e-3, 3}}, 1, {0x1c5eab9c90597620ULL, 0xf5242744faddf320ULL}},
        {"one class", relabelled(rbf3, [](double) { return 1.0; }), {}, 1, {0xf05e74aa1eda9c25ULL, 0xf05e74aa1eda9c25ULL}},
        {"labels 1 and 3: class 2 without samples",
         relabelled(rbf3, [](double v) { return v == 2.0 ? 1.0 : v; }), {}, 1, {0xc4869d0922546544ULL, 0x7cc1840ac3a17dc1ULL}},
        {"fractional labels", relabelled(rbf3, [](double v) { return v + 0.7; }), {}, 1, {0xc448e89bbdeb43fdULL, 0xd0053fd5d3b4f319ULL}},
        {"three samples", rbf(2, 3, 11), {}, 1, {0x697c2528e401ddc5ULL, 0x5ef787dfd1b44bedULL}},
        {"wide kernel, lambda 1e-6", rbf(4, 50, 23, 3.0), {{1e-6, 4}}, 1, {0xcc6c6f75c742ed37ULL, 0x454e9852442d3eb6ULL}},
        {"odd N on a team of 3", rbf(3, 301, 11), {{0.01, 3}, uneven_weights(301, false)}, 3, {0x844e2a711c51ef75ULL, 0xdb49ae4485cbc6fcULL}},
        {"K not symmetric on a team of 4", skewed(rbf(4, 200, 99)), {{1e-5, 2}}, 4, {0x12fc522d84b986edULL, 0x9cfef9d5b3e79d38ULL}},
    };
}

class EntryCoefficients : public testing::TestWithParam<Case> {};

TEST_P(EntryCoefficients, MatchTheRecordedHashes)
{
    const Case& c = GetParam();
    Inputs in;
    in.add(matrix(c.data.N, c.data.N, c.data.K)).add(column(c.data.labels));
    for (double x : c.extra.scalars)
        in.add(scalar(x));
    if (!c.extra.weights.empty())
        in.add(c.extra.weights_as_row ? row(c.extra.weights) : column(c.extra.weights));
    TeamSize team(c.team);
    for (int set = 0; set < vemo_test::kKernelSetCount; set++) {
        SCOPED_TRACE(kKernelSets[set]);
        if (!kernel_set_runs(kKernelSets[set]))
            continue;  // this processor lacks the set's instructions
        const Module& m = module_running(set);
        ASSERT_EQ(kernels_of(m), name_running(set));
        Reply r = m.call(1, in.pointers());
        ASSERT_TRUE(r.set[0] && r.out[0] != nullptr);
        const Matrix alpha = values_of(r.out[0].get());
        ASSERT_GT(alpha.size(), 1u) << r.printed;
        EXPECT_EQ(fnv1a(alpha), c.hash.of(set)) << "alpha hashes to " << vemo_test::hash_literal(fnv1a(alpha));
    }
}

INSTANTIATE_TEST_SUITE_P(FiveInputsOrFewer, EntryCoefficients, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p != '\0'; p++)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
