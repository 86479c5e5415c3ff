// The entry's model on centres (options.Centers): the coefficients it
// returns are, bit for bit, those of minimise_centres run here with the
// module's settings, stored or in blocks; its refusals print one line, give
// the 1 x 1 zero and leave no host array behind; inputs come back as given.
// Folds on centres along a path of lambdas: each fold as the same fold
// trained alone on its points, the same bits at every team size and
// stored or in blocks, and the refusals of bad folds.
#include "octave_host.h"
#include "problems.h"

#include "centre_kernel.h"
#include "centres.h"
#include "libvemo.h"
#include "team_size.h"
#include "train_settings.h"

#include "host/standin.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// N points in 2-D over several blocks of K_mn's columns, three classes; the
// points of class 3 are all in fold 4, whose training part then lacks
// that class; the others are dealt to folds 1-3 in turn.
struct Fold_points {
    int N = 1500, d = 2, C = 3, m = 40, F = 4;
    std::vector<double> X, Z, labels, folds;
    Fold_points()
    {
        vemo_test::Lcg rng(5);
        for (int k = 0; k < d; k++)
            for (int j = 0; j < N; j++)
                X.push_back(0.8 * (j % C) * (k == 0 ? 1.0 : -0.5) + 2.0 * rng.next());
        for (int k = 0; k < d; k++)
            for (int i = 0; i < m; i++)
                Z.push_back(X[37 * i + k * N]);
        for (int j = 0; j < N; j++) {
            labels.push_back(j % C + 1);
            folds.push_back(j % C == 2 ? 4 : (j / C) % 3 + 1);
        }
    }
};

const double kPath[] = {1e-2, 1e-3, 1e-4};

Reply fold_call(const Fold_points& p, const char* storage)
{
    Inputs in;
    in.add(matrix(p.N, p.d, p.X)).add(column(p.labels)).add(scalar(kPath[0])).add(empty(0, 0));
    in.add(empty(0, 0));
    in.add(options({{"Centers", standin_double(p.m, p.d, p.Z)}, {"Width", standin_scalar(1.2)},
                    {"KernelStorage", mxCreateString(storage)},
                    {"Folds", standin_double(p.N, 1, p.folds)},
                    {"LambdaPath", standin_double(1, 3, std::vector<double>(kPath, kPath + 3))}}));
    return train_module().call(2, in.pointers());
}

// Fold f trained alone at lambda on its points, by minimise_centres with
// the module's settings: its coefficients (rows of its classes), objective
// and gap.
struct Alone {
    std::vector<double> beta;
    std::vector<int> classes;
    double J = 0.0, gap = 0.0, qmin = 0.0;
};

Alone trained_alone(const Fold_points& p, int f, double lambda)
{
    std::vector<int> rows;
    for (int j = 0; j < p.N; j++)
        if (static_cast<int>(p.folds[j]) != f + 1)
            rows.push_back(j);
    const int n = static_cast<int>(rows.size());
    Alone a;
    std::vector<int> number(p.C, 0), count(p.C, 0);
    for (int j : rows)
        count[static_cast<int>(p.labels[j]) - 1]++;
    for (int c = 0; c < p.C; c++)
        if (count[c] > 0) {
            a.classes.push_back(c);
            number[c] = static_cast<int>(a.classes.size());
        }
    const int Cf = static_cast<int>(a.classes.size());
    std::vector<double> X;
    for (int k = 0; k < p.d; k++)
        for (int j : rows)
            X.push_back(p.X[j + k * p.N]);
    std::vector<int> labels;
    for (int j : rows)
        labels.push_back(number[static_cast<int>(p.labels[j]) - 1]);
    std::vector<double> w(n, 1.0 / n);
    Ccentre_kernel kernel;
    kernel.width = 1.2;
    kernel.X = X.data();
    kernel.N = n;
    kernel.d = p.d;
    kernel.Z = p.Z.data();
    kernel.m = p.m;
    kernel.C = Cf;
    Ccentres problem;
    problem.C = Cf;
    problem.m = p.m;
    problem.N = n;
    problem.labels = labels.data();
    problem.weight = w.data();
    problem.lambda = lambda;
    problem.kernel = &kernel;
    Clibvemo t(Cf, p.m);
    Train_settings s = kDefaults;
    s.lambda = lambda;
    s.method = Clibvemo::converging;
    set_module_settings(t, s);
    EXPECT_TRUE(minimise_centres(t, problem, true));
    a.beta.assign(t.alpha, t.alpha + Cf * p.m);
    a.J = t.objective;
    a.gap = t.gap;
    a.qmin = INFINITY;
    for (int c = 0; c < Cf; c++)
        a.qmin = std::min(a.qmin, problem.q[c]);
    return a;
}

// The probabilities of point j under the coefficients beta (rows: classes).
std::vector<double> probabilities_at(const Fold_points& p, const Alone& a, int j)
{
    const int Cf = static_cast<int>(a.classes.size());
    std::vector<double> f(Cf, 0.0), P(p.C, 0.0);
    for (int i = 0; i < p.m; i++) {
        double s = 0.0;
        for (int k = 0; k < p.d; k++) {
            const double t = p.X[j + k * p.N] - p.Z[i + k * p.m];
            s += t * t;
        }
        const double kv = std::exp(-s / (2 * 1.2 * 1.2));
        for (int c = 0; c < Cf; c++)
            f[c] += a.beta[c + i * Cf] * kv;
    }
    const double top = *std::max_element(f.begin(), f.end());
    double sum = 0.0;
    for (int c = 0; c < Cf; c++)
        sum += std::exp(f[c] - top);
    for (int c = 0; c < Cf; c++)
        P[a.classes[c]] = std::exp(f[c] - top) / sum;
    return P;
}

// Each fold of each lambda against the same fold trained alone on its
// points: objectives within twice the tolerance of each other, and the
// held-out probabilities within what the two certificates allow. Both
// coefficient vectors lie within sqrt(2 gap / q_min) of the minimiser in
// the whitened coordinates (the regulariser's strong convexity), a score
// moves by at most that much (a whitened feature vector of the RBF kernel
// has norm at most 1), and a probability by at most half the largest
// score change.
TEST(EntryCentres, EachFoldAlongThePathIsTheFoldTrainedAlone)
{
    const Fold_points p;
    Reply r = fold_call(p, "stored");
    ASSERT_EQ(r.printed, "");
    ASSERT_TRUE(r.out[0] != nullptr && r.out[1] != nullptr);
    const mxArray* alpha = r.out[0].get();
    ASSERT_EQ(mxGetNumberOfDimensions(alpha), 4u);
    const std::size_t* dims = mxGetDimensions(alpha);
    EXPECT_EQ(dims[0], 3u);
    EXPECT_EQ(dims[1], 40u);
    EXPECT_EQ(dims[2], 4u);
    EXPECT_EQ(dims[3], 3u);
    const std::vector<double> a = values_of(alpha);
    const mxArray* info = r.out[1].get();
    const std::vector<double> J = standin_values(standin_field(info, "objective"));
    const std::vector<double> gap = standin_values(standin_field(info, "gap"));
    const std::vector<double> held = standin_values(standin_field(info, "heldout"));
    ASSERT_EQ(J.size(), 12u);
    ASSERT_EQ(held.size(), static_cast<std::size_t>(p.C) * p.N * 3);
    const double tol = kDefaults.tolerance;
    for (int l = 0; l < 3; l++)
        for (int f = 0; f < p.F; f++) {
            const Alone alone = trained_alone(p, f, kPath[l]);
            const double Jf = J[l + 3 * f];
            EXPECT_LE(std::fabs(Jf - alone.J), 2 * tol * std::fabs(alone.J)) << "fold " << f << " lambda " << l;
            EXPECT_LE(gap[l + 3 * f], tol * std::fabs(Jf));
            const double bound = 0.5 * (std::sqrt(2 * gap[l + 3 * f] / alone.qmin) +
                                        std::sqrt(2 * alone.gap / alone.qmin)) + 1e-12;
            double worst = 0.0;
            for (int j = 0; j < p.N; j++) {
                if (static_cast<int>(p.folds[j]) != f + 1)
                    continue;
                const std::vector<double> P = probabilities_at(p, alone, j);
                for (int c = 0; c < p.C; c++)
                    worst = std::max(worst, std::fabs(P[c] - held[c + (j + static_cast<std::size_t>(l) * p.N) * p.C]));
            }
            EXPECT_LE(worst, bound) << "fold " << f << " lambda " << l;
            EXPECT_GT(worst, 0.0);
            // The class fold 4's training part lacks: a zero row.
            if (f == 3) {
                for (int i = 0; i < p.m; i++)
                    EXPECT_EQ(a[2 + 3 * (i + 40 * (f + 4 * l))], 0.0);
            }
        }
}

// The same bits at teams of 1, 2, 3 and 8, stored or in blocks.
TEST(EntryCentres, FoldsGiveTheSameBitsAtEveryTeamSizeStoredOrInBlocks)
{
    const Fold_points p;
    std::vector<double> first_alpha, first_held;
    for (int team : {1, 2, 3, 8})
        for (const char* storage : {"stored", "blocks"}) {
            vemo_test::TeamSize size(team);
            Reply r = fold_call(p, storage);
            ASSERT_TRUE(r.out[0] != nullptr && r.out[1] != nullptr) << r.printed;
            const std::vector<double> a = values_of(r.out[0].get());
            const std::vector<double> h = standin_values(standin_field(r.out[1].get(), "heldout"));
            EXPECT_EQ(standin_string(standin_field(r.out[1].get(), "storage")), storage);
            if (first_alpha.empty()) {
                first_alpha = a;
                first_held = h;
                continue;
            }
            EXPECT_TRUE(vemo_test::same_bits(a, first_alpha)) << team << " " << storage;
            EXPECT_TRUE(vemo_test::same_bits(h, first_held)) << team << " " << storage;
        }
}

TEST(EntryCentres, RefusesBadFoldsAndPathsWithOneLine)
{
    const Fold_points p;
    std::vector<double> one_fold(p.N, 1.0);
    std::vector<double> empty_fold = p.folds;
    std::replace(empty_fold.begin(), empty_fold.end(), 4.0, 5.0);
    std::vector<double> fractional = p.folds;
    fractional[6] = 1.5;
    std::vector<double> nearly_all(p.N, 1.0);
    nearly_all[0] = nearly_all[1] = 2.0;
    struct Case {
        const char* what;
        std::vector<double> folds;
        std::vector<double> path;
        std::size_t start_columns;  // 0: no Start
        const char* printed;
    };
    const Case cases[] = {
        {"a single fold", one_fold, {1e-2}, 0,
         "Error: options.Folds (input 6) names a single fold; cross-validation needs at least 2.\n"},
        {"an empty fold", empty_fold, {1e-2}, 0,
         "Error: options.Folds (input 6) names folds 1 to 5, but fold 4 holds no sample; number the folds "
         "1, 2, ..., F.\n"},
        {"a fraction", fractional, {1e-2}, 0,
         "Error: options.Folds (input 6) must hold fold numbers 1, 2, ..., F; Folds(7) is 1.5.\n"},
        {"a fold of all but 3", nearly_all, {1e-2}, 0,
         "Error: options.Folds (input 6): fold 1 holds 1498 of the 1500 samples, which leaves 2 to train "
         "on; training needs at least 3.\n"},
        {"a path not from lambda", p.folds, {1e-3, 1e-4}, 0,
         "Error: options.LambdaPath (input 6) starts at lambda (input 3), 0.01; its first value is "
         "0.001.\n"},
        {"a negative lambda on the path", p.folds, {1e-2, -1.0}, 0,
         "Error: options.LambdaPath (input 6) must hold finite lambdas, not negative; LambdaPath(2) is "
         "-1.\n"},
        {"a start of the points' size", p.folds, {1e-2}, 1500,
         "Error: options.Start (input 6) is 3 x 1500 x 4; with options.Folds it must be C x m x F = 3 x "
         "40 x 4, each fold's coefficients to start from.\n"},
    };
    for (const Case& c : cases) {
        Inputs in;
        in.add(matrix(p.N, p.d, p.X)).add(column(p.labels)).add(scalar(1e-2)).add(empty(0, 0));
        in.add(empty(0, 0));
        std::vector<std::pair<std::string, mxArray*>> fields = {
            {"Centers", standin_double(p.m, p.d, p.Z)}, {"Width", standin_scalar(1.2)},
            {"Folds", standin_double(p.N, 1, c.folds)},
            {"LambdaPath", standin_double(1, c.path.size(), c.path)}};
        if (c.start_columns > 0)
            fields.push_back({"Start", standin_create(StandinClass::Double, {3, c.start_columns, 4})});
        in.add(options(fields));
        const std::size_t held = standin_live_arrays();
        Reply r = train_module().call(1, in.pointers());
        EXPECT_EQ(r.printed, c.printed) << c.what;
        EXPECT_TRUE(r.out[0] != nullptr && is_zero_result(r.out[0].get())) << c.what;
        r.out[0].reset();
        EXPECT_EQ(standin_live_arrays(), held) << c.what;
    }
    // A path without folds on centres.
    Inputs in;
    in.add(matrix(p.N, p.d, p.X)).add(column(p.labels)).add(scalar(1e-2)).add(empty(0, 0)).add(empty(0, 0));
    in.add(options({{"Centers", standin_double(p.m, p.d, p.Z)}, {"Width", standin_scalar(1.2)},
                    {"LambdaPath", standin_scalar(1e-2)}}));
    Reply r = train_module().call(1, in.pointers());
    EXPECT_EQ(r.printed, "Error: options.LambdaPath (input 6) trains the folds of a model on centres along a "
                         "path of lambdas; give options.Folds and options.Centers too.\n");
}

} // namespace
