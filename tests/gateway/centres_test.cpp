// The entry's model on centres (options.Centers): the coefficients it
// returns are, bit for bit, those of minimise_centres run here with the
// module's settings, stored or in blocks; its refusals print one line, give
// the 1 x 1 zero and leave no host array behind; inputs come back as given.
#include "octave_host.h"
#include "problems.h"

#include "centre_kernel.h"
#include "centres.h"
#include "libvemo.h"
#include "train_settings.h"

#include "host/standin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const Module& train_module()
{
    return loaded_module(octave_host(), VEMO_MODULE_PATH);
}

// N points in 2-D, three classes, and every third point a centre.
struct Points {
    int N = 30, d = 2, C = 3, m = 10;
    std::vector<double> X, Z, labels;
    Points()
    {
        vemo_test::Lcg rng(17);
        for (int k = 0; k < d; k++)
            for (int j = 0; j < N; j++)
                X.push_back((j % C) * (k + 1) + rng.next());
        for (int k = 0; k < d; k++)
            for (int i = 0; i < m; i++)
                Z.push_back(X[3 * i + k * N]);
        for (int j = 0; j < N; j++)
            labels.push_back(j % C + 1);
    }
};

// The model the entry should give: minimise_centres with the module's
// settings and lambda 1e-3.
std::vector<double> expected_beta(const Points& p, bool store)
{
    std::vector<int> labels(p.labels.begin(), p.labels.end());
    std::vector<double> w(p.N, 1.0 / p.N);
    Ccentre_kernel kernel;
    kernel.width = 1.5;
    kernel.X = p.X.data();
    kernel.N = p.N;
    kernel.d = p.d;
    kernel.Z = p.Z.data();
    kernel.m = p.m;
    kernel.C = p.C;
    Ccentres problem;
    problem.C = p.C;
    problem.m = p.m;
    problem.N = p.N;
    problem.labels = labels.data();
    problem.weight = w.data();
    problem.lambda = 1e-3;
    problem.kernel = &kernel;
    Clibvemo t(p.C, p.m);
    Train_settings s = kDefaults;
    s.lambda = 1e-3;
    s.method = Clibvemo::converging;
    set_module_settings(t, s);
    EXPECT_TRUE(minimise_centres(t, problem, store));
    return std::vector<double>(t.alpha, t.alpha + p.C * p.m);
}

TEST(EntryCentres, TrainsAsTheTrainerDoesStoredOrInBlocks)
{
    const Points p;
    for (const char* storage : {"stored", "blocks"}) {
        Inputs in;
        in.add(matrix(p.N, p.d, p.X)).add(column(p.labels)).add(scalar(1e-3)).add(empty(0, 0));
        in.add(empty(0, 0));
        in.add(options({{"Centers", standin_double(p.m, p.d, p.Z)}, {"Width", standin_scalar(1.5)},
                        {"KernelStorage", mxCreateString(storage)}}));
        const std::size_t held = standin_live_arrays();
        Reply r = train_module().call(1, in.pointers());
        EXPECT_EQ(r.printed, "");
        ASSERT_TRUE(r.out[0] != nullptr);
        EXPECT_EQ(mxGetM(r.out[0].get()), static_cast<std::size_t>(p.C));
        EXPECT_EQ(mxGetN(r.out[0].get()), static_cast<std::size_t>(p.m));
        const std::vector<double> beta = values_of(r.out[0].get());
        EXPECT_TRUE(vemo_test::same_bits(beta, expected_beta(p, std::string(storage) == "stored")))
            << storage;
        r.out[0].reset();
        EXPECT_EQ(standin_live_arrays(), held) << "host arrays leaked";
        EXPECT_EQ(values_of(in.arrays[0].get()), p.X);
    }
}

TEST(EntryCentres, RefusesBadCentresWithOneLine)
{
    const Points p;
    std::vector<double> nan_centre = p.Z;
    nan_centre[4] = NAN;
    std::vector<double> repeated = p.Z;
    repeated[7] = repeated[2];
    repeated[7 + p.m] = repeated[2 + p.m];
    struct Case {
        const char* what;
        int rows, cols;
        std::vector<double> Z;
        const char* printed;
    };
    const Case cases[] = {
        {"another width", p.m, 1, std::vector<double>(p.Z.begin(), p.Z.begin() + p.m),
         "Error: options.Centers (input 6) is 10 x 1; its rows are centres of as many coordinates as "
         "the points, 2.\n"},
        {"NaN", p.m, p.d, nan_centre, "Error: options.Centers (input 6) must be finite; Centers(5, 1) is nan.\n"},
        {"repeated", p.m, p.d, repeated,
         "Error: options.Centers (input 6) has centres 3 and 8 equal; each centre must be a different "
         "point.\n"},
        {"more than N", 31, 2, std::vector<double>(62, 0.5),
         "Error: options.Centers (input 6) holds 31 centres; at most one per point, 30, are allowed.\n"},
    };
    for (const Case& c : cases) {
        Inputs in;
        in.add(matrix(p.N, p.d, p.X)).add(column(p.labels)).add(empty(0, 0)).add(empty(0, 0));
        in.add(empty(0, 0));
        in.add(options({{"Centers", standin_double(c.rows, c.cols, c.Z)}, {"Width", standin_scalar(1)}}));
        const std::size_t held = standin_live_arrays();
        Reply r = train_module().call(1, in.pointers());
        EXPECT_EQ(r.printed, c.printed) << c.what;
        EXPECT_TRUE(r.out[0] != nullptr && is_zero_result(r.out[0].get())) << c.what;
        r.out[0].reset();
        EXPECT_EQ(standin_live_arrays(), held) << c.what;
    }
}

} // namespace
