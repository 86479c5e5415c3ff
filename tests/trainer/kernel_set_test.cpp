// The kernels are chosen from the processor's instruction sets: the
// module's own with BLIS's AVX2 set wherever AVX-512 is there, the AVX2 set
// wherever AVX2 and FMA are, generic elsewhere; a set is
// forced only where the processor can run it. That BLIS_ARCH_TYPE changes
// nothing is checked in child processes (tests/octave/test_kernels.m).
#include "kernel_sets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool has_avx2_fma()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool has_avx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl");
}

TEST(KernelSet, ChosenFromTheInstructionSets)
{
    EXPECT_STREQ(kernel_set_name(), has_avx512() ? "avx512" : has_avx2_fma() ? "zen" : "generic");
    EXPECT_EQ(kernel_set_own_products(), has_avx512());
    EXPECT_TRUE(kernel_set_runs("generic"));
    for (const char* avx2 : {"haswell", "zen", "zen2", "zen3"})
        EXPECT_EQ(kernel_set_runs(avx2), has_avx2_fma()) << avx2;
    EXPECT_EQ(kernel_set_runs("skx"), has_avx512());
    EXPECT_EQ(kernel_set_runs("avx512"), has_avx512());
    for (const char* other : {"", "ZEN", "knl", "bulldozer", "zen4", "99"})
        EXPECT_FALSE(kernel_set_runs(other)) << other;
    EXPECT_FALSE(kernel_set_runs(nullptr));
}

TEST(KernelSet, ForcedOnlyWhereTheProcessorRunsIt)
{
    const std::string chosen = kernel_set_name();
    for (const char* name :
         {"generic", "haswell", "zen", "zen2", "zen3", "skx", "avx512", "knl", "zen4"}) {
        SCOPED_TRACE(name);
        {
            vemo_test::ForcedKernels forced(name);
            EXPECT_EQ(forced.ok, kernel_set_runs(name));
            EXPECT_EQ(kernel_set_name(), forced.ok ? std::string(name) : chosen);
            EXPECT_EQ(kernel_set_own_products(),
                      forced.ok ? std::string(name) == "avx512" : chosen == "avx512");
        }
        EXPECT_EQ(kernel_set_name(), chosen);
    }
}

}  // namespace
