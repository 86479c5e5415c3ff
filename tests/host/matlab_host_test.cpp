// The .mexa64 modules in the MATLAB-shaped stand-in host. As in a MATLAB
// process, libmx.so and libmex.so are loaded first, RTLD_LOCAL, and each
// module is opened RTLD_NOW | RTLD_LOCAL: every host function must then be
// found through the module's own DT_NEEDED entries, under the names MATLAB
// exports. The coefficients and probabilities must be, bit for bit, those
// of the trainer run here, which the Octave-shaped modules are held to by
// the gateway and predict tests.
//
// VEMO_MODULE_DIR (environment) names the directory holding the modules;
// the build directory when it is not set.
#include "entry_training.h"
#include "libvemo.h"
#include "module.h"
#include "problems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const Host& host()
{
    return matlab_host(VEMO_MATLAB_STANDIN_DIR);
}

std::string module_path(const char* name)
{
    const char* dir = std::getenv("VEMO_MODULE_DIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : VEMO_BUILD_DIR) + "/" + name + ".mexa64";
}

const Module& train_module()
{
    return loaded_module(host(), module_path("vemo_train"));
}

const Module& predict_module()
{
    return loaded_module(host(), module_path("vemo_predict"));
}

Array matrix(std::size_t m, std::size_t n, const std::vector<double>& values)
{
    return matrix(host(), m, n, values);
}

std::vector<double> values_of(const mxArray* a)
{
    return values_of(host(), a);
}

// A problem of the trainer tests, its labels as the host passes them.
struct Problem {
    int N;
    int C;
    std::vector<double> K;
    std::vector<double> labels;
};

Problem make_problem(int N, int C)
{
    vemo_test::Problem p = vemo_test::rbf_problem(C, N, 5, false);
    return {N, C, p.K, vemo_test::host_labels(p)};
}

using vemo_test::Settings;
using vemo_test::bits;
using vemo_test::trained;

TEST(MatlabHost, ModulesLoadAndExportTheirEntries)
{
    for (const Module* m : {&train_module(), &predict_module()}) {
        EXPECT_NE(m->symbol("mexFunction"), nullptr);
        EXPECT_STREQ(m->version(), "MATLAB R14 native");
    }
}

TEST(MatlabHost, TrainsAsTheTrainerDoes)
{
    const Problem p = make_problem(15, 3);
    std::vector<double> w;
    for (int j = 0; j < p.N; j++)
        w.push_back(0.03 + 0.01 * (j % 4));
    struct Case {
        std::vector<double> extra;  // inputs 3 and 4
        bool weights;
        double lambda;
        int newton;
    };
    for (const Case& c : {Case{{}, false, 0.01, 3}, Case{{0.2, 2.9}, false, 0.2, 2},
                          Case{{0.05, 1}, true, 0.05, 1}}) {
        Inputs in;
        in.add(matrix(p.N, p.N, p.K)).add(matrix(p.N, 1, p.labels));
        for (double x : c.extra)
            in.add(matrix(1, 1, {x}));
        if (c.weights)
            in.add(matrix(1, p.N, w));
        Reply r = train_module().call(1, in.pointers());
        EXPECT_EQ(r.printed, "");
        ASSERT_NE(r.out[0].get(), nullptr);
        EXPECT_EQ(host().rows(r.out[0].get()), 3u);
        EXPECT_EQ(host().columns(r.out[0].get()), 15u);
        EXPECT_EQ(bits(values_of(r.out[0].get())), bits(trained(p.K, p.labels, p.C, Settings{c.lambda, c.newton, c.weights ? w : std::vector<double>{}})))
            << "lambda " << c.lambda << ", " << c.newton << " Newton steps";
    }
}

TEST(MatlabHost, ReportsTheTrainingThroughMatlabsStructFunctions)
{
    // [alpha, info] = vemo_train(K, labels): the report is built with the
    // struct and string functions under MATLAB's names; alpha is unchanged.
    const Problem p = make_problem(12, 3);
    Inputs in;
    in.add(matrix(p.N, p.N, p.K)).add(matrix(p.N, 1, p.labels));
    Reply r = train_module().call(2, in.pointers());
    EXPECT_EQ(r.printed, "");
    ASSERT_NE(r.out[0].get(), nullptr);
    EXPECT_NE(r.out[1].get(), nullptr);
    EXPECT_EQ(bits(values_of(r.out[0].get())), bits(trained(p.K, p.labels, p.C, Settings{0.01, 3, {}})));
}

TEST(MatlabHost, PredictsAsTheTrainerDoes)
{
    const Problem p = make_problem(12, 3);
    std::vector<double> alpha = trained(p.K, p.labels, p.C, Settings{0.01, 3, {}});
    // Kt: the kernel values of the training points against the first 5.
    const int M = 5;
    std::vector<double> Kt(p.K.begin(), p.K.begin() + static_cast<std::size_t>(p.N) * M);
    double* expected = Clibvemo::test(Kt.data(), M, alpha.data(), p.C, p.N);
    ASSERT_NE(expected, nullptr);
    std::vector<double> P(expected, expected + p.C * M);
    std::free(expected);

    Inputs in;
    in.add(matrix(p.C, p.N, alpha)).add(matrix(p.N, M, Kt));
    Reply r = predict_module().call(2, in.pointers());
    EXPECT_EQ(r.printed, "");
    ASSERT_NE(r.out[0].get(), nullptr);
    ASSERT_NE(r.out[1].get(), nullptr);
    EXPECT_EQ(bits(values_of(r.out[0].get())), bits(P));
    EXPECT_EQ(host().columns(r.out[1].get()), static_cast<std::size_t>(M));
}

TEST(MatlabHost, RefusalsPrintAndReturnTheZeroResult)
{
    Inputs train_in;
    train_in.add(matrix(3, 4, std::vector<double>(12, 1.0))).add(matrix(3, 1, {1, 2, 1}));
    Reply train = train_module().call(1, train_in.pointers());
    EXPECT_EQ(train.printed, "Error: Gram matrix should be symmetric.\n");
    ASSERT_NE(train.out[0].get(), nullptr);
    EXPECT_EQ(values_of(train.out[0].get()), std::vector<double>{0.0});

    Inputs predict_in;
    predict_in.add(matrix(2, 3, std::vector<double>(6, 1.0))).add(matrix(4, 2, std::vector<double>(8, 1.0)));
    Reply predict = predict_module().call(1, predict_in.pointers());
    EXPECT_EQ(predict.printed.rfind("Error: Kt (input 2) has 4 rows but alpha (input 1) has 3 columns", 0), 0u)
        << predict.printed;
    ASSERT_NE(predict.out[0].get(), nullptr);
    EXPECT_EQ(values_of(predict.out[0].get()), std::vector<double>{0.0});
}

// An options struct of MATLAB's kind (its struct, string and logical
// functions under MATLAB's names): the converging method from a start,
// and the settings query.
TEST(MatlabHost, TrainsWithTheOptionsStruct)
{
    const Problem p = make_problem(12, 3);
    std::vector<double> start;
    for (int i = 0; i < p.C * p.N; i++)
        start.push_back(0.01 * (i % 7));
    std::vector<Array> fields;
    fields.push_back(text(host(), "converge"));
    fields.push_back(matrix(1, 1, {1e-8}));
    fields.push_back(matrix(p.C, p.N, start));
    Inputs in;
    in.add(matrix(p.N, p.N, p.K)).add(matrix(p.N, 1, p.labels)).add(matrix(1, 1, {0.05}));
    in.add(matrix(0, 0, {})).add(matrix(0, 0, {}));
    in.add(struct_of(host(), {"method", "Tolerance", "Start"}, std::move(fields)));
    Reply r = train_module().call(2, in.pointers());
    EXPECT_EQ(r.printed, "");
    ASSERT_NE(r.out[0].get(), nullptr);
    ASSERT_NE(r.out[1].get(), nullptr);
    Settings s;
    s.lambda = 0.05;
    s.method = Clibvemo::converging;
    s.tolerance = 1e-8;
    s.start = start;
    EXPECT_EQ(bits(values_of(r.out[0].get())), bits(trained(p.K, p.labels, p.C, s)));

    Inputs query;
    query.add(text(host(), "defaults"));
    Reply d = train_module().call(1, query.pointers());
    EXPECT_EQ(d.printed, "");
    EXPECT_NE(d.out[0].get(), nullptr);
}

// Quiet mode: nothing printed (standard output would show it), and the
// report made with MATLAB's struct functions.
TEST(MatlabHost, QuietRefusalsPrintNothing)
{
    std::vector<Array> fields;
    fields.push_back(matrix(1, 1, {1}));
    Inputs in;
    in.add(matrix(3, 4, std::vector<double>(12, 1.0))).add(matrix(3, 1, {1, 2, 1}));
    in.add(matrix(1, 1, {0.01})).add(matrix(1, 1, {3})).add(matrix(0, 0, {}));
    in.add(struct_of(host(), {"Quiet"}, std::move(fields)));
    Reply r = train_module().call(2, in.pointers());
    EXPECT_EQ(r.printed, "");
    ASSERT_NE(r.out[0].get(), nullptr);
    EXPECT_EQ(values_of(r.out[0].get()), std::vector<double>{0.0});
    EXPECT_NE(r.out[1].get(), nullptr);
}

// Ctrl-C in MATLAB: the module reads utIsInterruptPending (libut, in the
// global scope) and ends the call with mexErrMsgIdAndTxt and the identifier
// vemo:interrupted, so that no output is assigned; the stand-in's
// mexErrMsgIdAndTxt unwinds back here as MATLAB's does not return. Every
// buffer is released and the team joined first: the next call, with the
// flag cleared, trains as usual. vemo_predict takes the flag once its
// product is done.
TEST(MatlabHost, InterruptEndsTheCallWithTheErrorAndNoOutput)
{
    const Problem p = make_problem(12, 3);
    ASSERT_NE(host().set_interrupt_pending, nullptr);
    for (int nlhs : {1, 2}) {
        Inputs in;
        in.add(matrix(p.N, p.N, p.K)).add(matrix(p.N, 1, p.labels)).add(matrix(1, 1, {0.01}));
        in.add(matrix(1, 1, {1e9}));
        host().set_interrupt_pending(true);
        Reply r = train_module().call(nlhs, in.pointers());
        host().set_interrupt_pending(false);
        EXPECT_EQ(r.ended, "error");
        EXPECT_EQ(r.end_identifier, "vemo:interrupted");
        EXPECT_EQ(r.end_message, "vemo_train: interrupted (Ctrl-C); no result was returned.");
        EXPECT_EQ(r.printed, "");
        for (int k = 0; k < Reply::kSlots; k++)
            EXPECT_FALSE(r.set[k]) << "slot " << k;
    }
    Inputs predict_in;
    predict_in.add(matrix(2, 3, std::vector<double>(6, 1.0))).add(matrix(3, 2, std::vector<double>(6, 1.0)));
    host().set_interrupt_pending(true);
    Reply predicted = predict_module().call(2, predict_in.pointers());
    host().set_interrupt_pending(false);
    EXPECT_EQ(predicted.ended, "error");
    EXPECT_EQ(predicted.end_identifier, "vemo:interrupted");
    EXPECT_EQ(predicted.end_message, "vemo_predict: interrupted (Ctrl-C); no result was returned.");
    EXPECT_FALSE(predicted.set[0]);

    Inputs in;
    in.add(matrix(p.N, p.N, p.K)).add(matrix(p.N, 1, p.labels));
    Reply r = train_module().call(1, in.pointers());
    EXPECT_EQ(r.ended, "");
    ASSERT_NE(r.out[0].get(), nullptr);
    EXPECT_EQ(bits(values_of(r.out[0].get())), bits(trained(p.K, p.labels, p.C, Settings{})));
}

} // namespace
