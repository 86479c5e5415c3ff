// What each module shows its host: the two entry points and nothing of the
// trainer, the input checks or the BLAS linked into it. A host with a BLAS of
// its own would otherwise bind these to ours, or ours to its.
#include "octave_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kModules[] = {VEMO_MODULE_PATH, VEMO_PREDICT_MODULE_PATH};

TEST(ModuleExports, TheEntryAndTheVersion)
{
    for (const char* path : kModules) {
        const Module& m = loaded_module(octave_host(), path);
        EXPECT_NE(m.symbol("mexFunction"), nullptr) << path;
        const char* version = m.version();
        ASSERT_NE(version, nullptr) << path;
        EXPECT_EQ(std::string(version), "MATLAB R14 native") << path;
    }
}

TEST(ModuleExports, NothingOfTheTrainerOrItsBlas)
{
    for (const char* path : kModules)
        for (const char* name : {"cblas_dgemm", "dgemm_", "bli_init", "bli_thread_set_num_threads",
                                 "_ZN8Clibvemo5trainEPdPi", "_ZN8Clibvemo4testEPdiS0_ii",
                                 "_Z13team_size_foriii", "_ZN11Cthreadteam3runEiPFvPviES0_",
                                 "vemo_allocate", "_Z17check_real_doublePK11mxArray_tagPKcS3_R8Reporter",
                                 "_Z14report_refusalR8ReporterPKcS2_z"})
            EXPECT_EQ(loaded_module(octave_host(), path).symbol(name), nullptr) << path << ": " << name;
}

} // namespace
