// The module on each of its product paths (trainer/blas/kernel_set.h): the
// module itself, which where the processor offers AVX-512 runs the
// converging method's products with its own kernel, and test copies of it
// forced onto BLIS's zen and generic kernels (tests/support/
// forced_kernel_set.cpp). Each names its path in 'defaults' and in info;
// converging trainings through each agree to the method's tolerance; and
// each path gives the same coefficients, bit for bit, as the recorded runs
// below (FNV-1a hashes of alpha): the table of the module's own kernel runs
// where AVX-512 is present and fails where it is present but not chosen.
#include "octave_host.h"
#include "problems.h"
#include "recorded_hash.h"
#include "team_size.h"

#include "kernel_set.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using vemo_test::Matrix;
using vemo_test::fnv1a;

bool processor_has_avx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl");
}

bool processor_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// The three paths, in the order of the hashes in a table row.
struct Path {
    const char* kernels;  // what the module on it says it runs
    const char* module;
    bool runs;            // this processor runs it
};

std::vector<Path> paths()
{
    return {{"avx512", VEMO_MODULE_PATH, processor_has_avx512()},
            {"zen", VEMO_ZEN_MODULE_PATH, processor_has_avx2()},
            {"generic", VEMO_GENERIC_MODULE_PATH, true}};
}

std::string text_of(const mxArray* s, const char* name)
{
    const mxArray* f = s != nullptr ? standin_field(s, name) : nullptr;
    return f != nullptr ? standin_string(f) : "";
}

double scalar_of(const mxArray* s, const char* name)
{
    const mxArray* f = s != nullptr ? standin_field(s, name) : nullptr;
    return f != nullptr ? values_of(f).back() : NAN;
}

std::string defaults_kernels(const Module& m)
{
    Inputs in;
    in.add(Array(mxCreateString("defaults"), ArrayDeleter{mxDestroyArray}));
    Reply r = m.call(1, in.pointers());
    return r.set[0] && r.out[0] ? text_of(r.out[0].get(), "kernels") : "";
}

struct Case {
    const char* what;
    int C, N;
    std::uint64_t seed;
    double lambda;
    bool skewed;  // K not symmetric: trained on as its symmetric part
    int team;
    std::uint64_t hash[3];  // avx512, zen, generic (0: that path not run)
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.what;
}

struct Trained {
    Matrix alpha;
    double objective;
    std::string status, kernels;
};

Trained converge(const Module& m, const Case& c)
{
    vemo_test::Problem p = vemo_test::rbf_problem(c.C, c.N, c.seed, false);
    if (c.skewed)
        for (int j = 0; j < c.N; j++)
            for (int i = j + 1; i < c.N; i++)
                p.K[i + static_cast<std::size_t>(j) * c.N] += 0.01 * (i - j) / c.N;
    vemo_test::TeamSize team(c.team);
    Inputs in;
    in.add(matrix(c.N, c.N, p.K)).add(column(vemo_test::host_labels(p)));
    in.add(scalar(c.lambda)).add(empty(0, 0)).add(empty(0, 0));
    in.add(options({{"Method", mxCreateString("converge")}, {"Tolerance", standin_scalar(1e-10)}}));
    Reply r = m.call(2, in.pointers());
    Trained t;
    if (!(r.set[0] && r.out[0] && r.set[1] && r.out[1]))
        return t;
    t.alpha = values_of(r.out[0].get());
    t.objective = scalar_of(r.out[1].get(), "objective");
    t.status = text_of(r.out[1].get(), "status");
    t.kernels = text_of(r.out[1].get(), "kernels");
    return t;
}

std::vector<Case> cases()
{
    return {
        {"three classes", 3, 120, 7, 1e-2, false, 1, {0xe274d1df8c144384ULL, 0x91afc9b4da32ef2dULL, 0x33f90a953b582bebULL}},
        {"ten classes on a team of 3", 10, 203, 5, 1e-3, false, 3, {0xa3224074f4aed30bULL, 0xe927c61dd329c95bULL, 0x9f0a868889074197ULL}},
        {"two classes", 2, 90, 2, 1e-2, false, 1, {0xedc5d547850f6bd5ULL, 0xd65536589367abc5ULL, 0xfae38a74cadd836bULL}},
        {"K not symmetric", 4, 150, 11, 1e-2, true, 2, {0xfe7812c741463d3bULL, 0x0ca1aa2473a74c12ULL, 0x1558ab54dcd9e7beULL}},
        {"twenty classes", 20, 161, 13, 1e-2, false, 1, {0x40487cdf0f51a64fULL, 0xfcb7c8f2e176513fULL, 0xb5b32ac8c4cc956aULL}},
        // Of the half read's size, on the module's own path and on zen
        // (which is what a processor without AVX-512 runs, valgrind's
        // included); generic's products are the same as at any other size.
        {"the half read, on a team of 4", 3, 4100, 17, 1e-2, false, 4, {0x041ed640c1857ad4ULL, 0x67c87ccb02ba3f5cULL, 0}},
    };
}

TEST(KernelPaths, EachModuleNamesItsPath)
{
    for (const Path& path : paths()) {
        SCOPED_TRACE(path.kernels);
        const std::string named = defaults_kernels(loaded_module(octave_host(), path.module));
        if (path.runs)
            EXPECT_EQ(named, path.kernels);  // fails where the path runs but is not taken
        else
            EXPECT_NE(named, path.kernels);
    }
}

class KernelPathTrainings : public testing::TestWithParam<Case> {};

TEST_P(KernelPathTrainings, AgreeAndMatchTheRecordedHashes)
{
    const Case& c = GetParam();
    std::vector<Trained> done;
    const std::vector<Path> all = paths();
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(all[k].kernels);
        if (!all[k].runs || c.hash[k] == 0)
            continue;  // this processor lacks the path's instructions, or not recorded
        Trained t = converge(loaded_module(octave_host(), all[k].module), c);
        ASSERT_EQ(t.alpha.size(), static_cast<std::size_t>(c.C) * c.N);
        EXPECT_EQ(t.kernels, all[k].kernels);
        EXPECT_EQ(t.status, "optimal");
        EXPECT_EQ(fnv1a(t.alpha), c.hash[k]) << "alpha hashes to " << vemo_test::hash_literal(fnv1a(t.alpha));
        done.push_back(t);
    }
    ASSERT_FALSE(done.empty());
    // Every path reaches the same optimum: objectives within the
    // certificate's 1e-10, coefficients as close as their conditioning lets.
    for (const Trained& t : done) {
        EXPECT_NEAR(t.objective, done[0].objective, 1e-9 * done[0].objective);
        double worst = 0.0, scale = 0.0;
        for (std::size_t i = 0; i < t.alpha.size(); i++) {
            worst = std::fmax(worst, std::fabs(t.alpha[i] - done[0].alpha[i]));
            scale = std::fmax(scale, std::fabs(done[0].alpha[i]));
        }
        EXPECT_LE(worst, 1e-3 * scale);
    }
}

INSTANTIATE_TEST_SUITE_P(Converging, KernelPathTrainings, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p != '\0'; p++)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
