// Probabilities and predicted classes of the vemo_predict module, against a
// softmax of alpha * Kt computed here in long double, on coefficients that
// the trainer fitted and on hand-made ones.
#include "octave_host.h"
#include "problems.h"

#include "libvemo.h"
#include "train_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

const Module& module()
{
    return loaded_module(octave_host(), VEMO_MODULE_PATH);
}

// Points in the plane, class c near angle 2*pi*c/C on a circle of radius 2,
// scattered by a deterministic wobble that differs with `phase`.
struct Points {
    std::vector<double> x, y;
    std::vector<int> labels;
};

Points make_points(int count, int C, double phase)
{
    Points p;
    for (int j = 0; j < count; j++) {
        const int c = j % C;
        const double angle = 2.0 * M_PI * c / C;
        p.x.push_back(2.0 * std::cos(angle) + 0.4 * std::sin(7.0 * j + phase));
        p.y.push_back(2.0 * std::sin(angle) + 0.4 * std::cos(5.0 * j + phase));
        p.labels.push_back(c + 1);
    }
    return p;
}

// Gaussian kernel values, rows a, columns b, column-major.
std::vector<double> rbf(const Points& a, const Points& b)
{
    const std::size_t n = a.x.size();
    const std::size_t m = b.x.size();
    std::vector<double> k(n * m);
    for (std::size_t j = 0; j < m; j++)
        for (std::size_t i = 0; i < n; i++) {
            const double dx = a.x[i] - b.x[j];
            const double dy = a.y[i] - b.y[j];
            k[i + j * n] = std::exp(-0.5 * (dx * dx + dy * dy));
        }
    return k;
}

// Coefficients fitted by the trainer with the settings of vemo_train.
std::vector<double> train(std::vector<double> K, std::vector<int> labels, int C)
{
    const int N = static_cast<int>(labels.size());
    Clibvemo trainer(C, N);
    set_module_settings(trainer);
    EXPECT_TRUE(trainer.train(K.data(), labels.data()));
    return std::vector<double>(trainer.alpha, trainer.alpha + C * N);
}

// softmax(A * Kt) column by column, in long double, shifted by the column
// maximum.
std::vector<double> reference(const std::vector<double>& A, const std::vector<double>& Kt,
                              int C, int N, int M)
{
    std::vector<double> P(static_cast<std::size_t>(C) * M);
    std::vector<long double> s(C);
    for (int m = 0; m < M; m++) {
        for (int c = 0; c < C; c++) {
            s[c] = 0.0L;
            for (int j = 0; j < N; j++)
                s[c] += static_cast<long double>(A[c + j * C]) * Kt[j + m * N];
        }
        long double top = s[0];
        for (int c = 1; c < C; c++)
            top = std::max(top, s[c]);
        long double sum = 0.0L;
        for (int c = 0; c < C; c++)
            sum += std::exp(s[c] - top);
        for (int c = 0; c < C; c++)
            P[c + m * C] = static_cast<double>(std::exp(s[c] - top) / sum);
    }
    return P;
}

std::vector<double> argmax_classes(const std::vector<double>& P, int C, int M)
{
    std::vector<double> classes(M);
    for (int m = 0; m < M; m++) {
        int best = 0;
        for (int c = 1; c < C; c++)
            if (P[c + m * C] > P[best + m * C])
                best = c;
        classes[m] = best + 1;
    }
    return classes;
}

void expect_close(const std::vector<double>& actual, const std::vector<double>& expected,
                  double tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); i++)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

using vemo_test::same_bits;

// Calls the module with nlhs = 2 and checks the output shapes.
Reply predict(const std::vector<double>& A, const std::vector<double>& Kt, int C, int N, int M)
{
    Array a = matrix(C, N, A);
    Array kt = matrix(N, M, Kt);
    Reply r = module().call(2, {a.get(), kt.get()});
    EXPECT_EQ(r.printed, "");
    EXPECT_TRUE(r.set[0] && r.set[1]);
    EXPECT_FALSE(r.set[2]);
    if (r.out[0] != nullptr) {
        EXPECT_EQ(mxGetM(r.out[0].get()), static_cast<std::size_t>(C));
        EXPECT_EQ(mxGetN(r.out[0].get()), static_cast<std::size_t>(M));
    }
    if (r.out[1] != nullptr) {
        EXPECT_EQ(mxGetM(r.out[1].get()), 1u);
        EXPECT_EQ(mxGetN(r.out[1].get()), static_cast<std::size_t>(M));
    }
    // The inputs are read, never written.
    EXPECT_TRUE(same_bits(values_of(a.get()), A));
    EXPECT_TRUE(same_bits(values_of(kt.get()), Kt));
    return r;
}

TEST(Predict, TrainingGramMatrixGivesTheTrainedProbabilities)
{
    const int C = 3;
    const Points train_points = make_points(14, C, 0.0);
    const std::vector<double> K = rbf(train_points, train_points);
    const int N = static_cast<int>(train_points.labels.size());
    const std::vector<double> A = train(K, train_points.labels, C);

    Reply r = predict(A, K, C, N, N);
    ASSERT_TRUE(r.out[0] && r.out[1]);
    const std::vector<double> expected = reference(A, K, C, N, N);
    expect_close(values_of(r.out[0].get()), expected, 1e-13);
    EXPECT_EQ(values_of(r.out[1].get()), argmax_classes(expected, C, N));
    // Well separated classes: the fit puts every training point in its own.
    std::vector<double> labels(train_points.labels.begin(), train_points.labels.end());
    EXPECT_EQ(values_of(r.out[1].get()), labels);
}

TEST(Predict, NewPointsGiveTheSoftmaxOfTheirScores)
{
    const int C = 4;
    const Points train_points = make_points(11, C, 0.0);
    const Points new_points = make_points(6, C, 1.7);
    const int N = 11;
    const int M = 6;
    const std::vector<double> A = train(rbf(train_points, train_points), train_points.labels, C);
    const std::vector<double> Kt = rbf(train_points, new_points);

    Reply r = predict(A, Kt, C, N, M);
    ASSERT_TRUE(r.out[0] && r.out[1]);
    const std::vector<double> expected = reference(A, Kt, C, N, M);
    expect_close(values_of(r.out[0].get()), expected, 1e-13);
    EXPECT_EQ(values_of(r.out[1].get()), argmax_classes(expected, C, M));
}

TEST(Predict, ZeroCoefficientsGiveEqualProbabilitiesAndTheFirstClass)
{
    struct Shape { int C, N, M; };
    for (Shape s : {Shape{1, 3, 2}, Shape{2, 1, 1}, Shape{3, 4, 5}, Shape{7, 2, 3}}) {
        SCOPED_TRACE(testing::Message() << s.C << " x " << s.N << " x " << s.M);
        std::vector<double> Kt(static_cast<std::size_t>(s.N) * s.M);
        for (std::size_t i = 0; i < Kt.size(); i++)
            Kt[i] = 0.5 + static_cast<double>(i);
        Reply r = predict(std::vector<double>(static_cast<std::size_t>(s.C) * s.N, 0.0),
                          Kt, s.C, s.N, s.M);
        ASSERT_TRUE(r.out[0] && r.out[1]);
        for (double p : values_of(r.out[0].get()))
            EXPECT_DOUBLE_EQ(p, 1.0 / s.C);
        EXPECT_EQ(values_of(r.out[1].get()), std::vector<double>(s.M, 1.0));
    }
}

// With Kt the identity, the scores are alpha itself, column by column.
TEST(Predict, ExtremeScoresStayFinite)
{
    struct Case {
        std::vector<double> scores;
        std::vector<double> probabilities;
        double cls;
    };
    const double e = std::exp(1.0);
    const double h = 1.0 / (1.0 + std::exp(-0.5));
    const std::vector<Case> cases = {
        {{1000, -1000, 0}, {1, 0, 0}, 1},
        {{-1000, 1000, -1000}, {0, 1, 0}, 2},
        {{1000, 1000, -1000}, {0.5, 0.5, 0}, 1},           // a tie: the first row
        {{-1000, -1000, -999}, {1 / (e + 2), 1 / (e + 2), e / (e + 2)}, 3},
        {{-1000, 1000, 999.5}, {0, h, 1 - h}, 2},
    };
    const int C = 3;
    const int M = static_cast<int>(cases.size());
    std::vector<double> A;
    std::vector<double> identity(static_cast<std::size_t>(M) * M, 0.0);
    for (int m = 0; m < M; m++) {
        A.insert(A.end(), cases[m].scores.begin(), cases[m].scores.end());
        identity[m + m * M] = 1.0;
    }
    Reply r = predict(A, identity, C, M, M);
    ASSERT_TRUE(r.out[0] && r.out[1]);
    const std::vector<double> P = values_of(r.out[0].get());
    const std::vector<double> classes = values_of(r.out[1].get());
    for (int m = 0; m < M; m++) {
        SCOPED_TRACE(testing::Message() << "column " << m + 1);
        for (int c = 0; c < C; c++) {
            EXPECT_FALSE(std::isnan(P[c + m * C]));
            EXPECT_NEAR(P[c + m * C], cases[m].probabilities[c], 1e-15) << "row " << c + 1;
        }
        EXPECT_EQ(classes[m], cases[m].cls);
    }
}

// A NaN kernel value leaves its point without a probability and without a
// class; the other points are unaffected.
TEST(Predict, NaNKernelValueGivesNaNForThatPointOnly)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Reply r = predict({1, 2, 3}, {nan, 1.0}, 3, 1, 2);
    ASSERT_TRUE(r.out[0] && r.out[1]);
    const std::vector<double> P = values_of(r.out[0].get());
    for (int c = 0; c < 3; c++)
        EXPECT_TRUE(std::isnan(P[c])) << "row " << c + 1;
    expect_close({P[3], P[4], P[5]}, reference({1, 2, 3}, {1.0}, 3, 1, 1), 1e-15);
    const std::vector<double> classes = values_of(r.out[1].get());
    EXPECT_TRUE(std::isnan(classes[0]));
    EXPECT_EQ(classes[1], 3.0);
}

// Output slots: P always (slot 0 is set even when the caller asked for no
// output, as the host's "ans"), the classes only when two are asked for,
// the report when three are.
TEST(Predict, OutputsFollowTheRequestedCount)
{
    struct Shape { int C, N, M; };
    for (int nlhs : {0, 1, 2, 3}) {
        for (Shape s : {Shape{1, 1, 1}, Shape{1, 4, 3}, Shape{4, 3, 1}, Shape{3, 5, 7}}) {
            SCOPED_TRACE(testing::Message() << "nlhs " << nlhs << ", " << s.C << " x " << s.N
                                            << " x " << s.M);
            std::vector<double> A(static_cast<std::size_t>(s.C) * s.N);
            std::vector<double> Kt(static_cast<std::size_t>(s.N) * s.M);
            for (std::size_t i = 0; i < A.size(); i++)
                A[i] = std::sin(1.0 + static_cast<double>(i));
            for (std::size_t i = 0; i < Kt.size(); i++)
                Kt[i] = std::cos(static_cast<double>(i));
            Array a = matrix(s.C, s.N, A);
            Array kt = matrix(s.N, s.M, Kt);
            const std::size_t live = standin_live_arrays();
            Reply r = module().call(nlhs, {a.get(), kt.get()});
            EXPECT_EQ(r.printed, "");
            ASSERT_TRUE(r.set[0] && r.out[0]);
            EXPECT_EQ(r.set[1], nlhs >= 2);
            EXPECT_EQ(r.set[2], nlhs >= 3);
            EXPECT_FALSE(r.set[3]);
            EXPECT_EQ(r.creates, nlhs >= 2 ? 2u : 1u);
            EXPECT_EQ(mxGetM(r.out[0].get()), static_cast<std::size_t>(s.C));
            EXPECT_EQ(mxGetN(r.out[0].get()), static_cast<std::size_t>(s.M));
            expect_close(values_of(r.out[0].get()), reference(A, Kt, s.C, s.N, s.M), 1e-14);
            r = Reply();
            EXPECT_EQ(standin_live_arrays(), live);
        }
    }
}

// [P, classes, info]: info reports the call, status 'ok' and no message;
// the options (input 3) with Quiet, in any case and as logical or double,
// change nothing of P.
TEST(Predict, ReportsTheCallAsTheThirdOutput)
{
    const std::vector<double> A{1, -2, 0.5, 3, -1, 2};
    const std::vector<double> Kt{0.5, 1, 0.25, 2, -1, 0};
    const std::vector<double> expected = reference(A, Kt, 2, 3, 2);
    std::vector<Array> options;
    options.emplace_back(nullptr, ArrayDeleter{mxDestroyArray});
    options.emplace_back(standin_struct({}, {}), ArrayDeleter{mxDestroyArray});
    options.emplace_back(standin_struct({"Quiet"}, {standin_logical(true)}), ArrayDeleter{mxDestroyArray});
    options.emplace_back(standin_struct({"QUIET"}, {standin_scalar(0)}), ArrayDeleter{mxDestroyArray});
    options.emplace_back(standin_double(0, 0, {}), ArrayDeleter{mxDestroyArray});
    for (const Array& o : options) {
        Array a = matrix(2, 3, A);
        Array kt = matrix(3, 2, Kt);
        std::vector<const mxArray*> in{a.get(), kt.get()};
        if (o)
            in.push_back(o.get());
        const std::size_t live = standin_live_arrays();
        Reply r = module().call(3, in);
        EXPECT_EQ(r.printed, "");
        ASSERT_TRUE(r.out[0] && r.out[1] && r.out[2]);
        expect_close(values_of(r.out[0].get()), expected, 1e-15);
        const mxArray* info = r.out[2].get();
        EXPECT_EQ(standin_field_names(info), (std::vector<std::string>{"status", "message", "identifier"}));
        EXPECT_EQ(standin_string(standin_field(info, "status")), "ok");
        EXPECT_EQ(standin_string(standin_field(info, "message")), "");
        EXPECT_EQ(standin_string(standin_field(info, "identifier")), "");
        r = Reply();
        EXPECT_EQ(standin_live_arrays(), live);
    }
}

// The product has no interrupt point of its own: Ctrl-C during it (as GNU
// Octave shows it, a caught signal the hook turns into an interrupt) is
// taken once it is done. The call then ends through the host's interrupt
// with no output slot written, every array released and the team joined.
TEST(Predict, InterruptEndsTheCallWithNoOutput)
{
    const std::vector<double> A{1, -2, 0.5, 3, -1, 2};
    const std::vector<double> Kt{0.5, 1, 0.25, 2, -1, 0};
    for (int nlhs : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "nlhs " << nlhs);
        Array a = matrix(2, 3, A);
        Array kt = matrix(3, 2, Kt);
        const std::size_t live = standin_live_arrays();
        standin_interrupt_after(0);
        Reply r = module().call(nlhs, {a.get(), kt.get()});
        EXPECT_EQ(r.ended, "interrupt");
        EXPECT_EQ(standin_interrupt_state(), -1);
        standin_interrupt_after(-1);
        EXPECT_EQ(r.printed, "");
        for (int k = 0; k < Reply::kSlots; k++)
            EXPECT_FALSE(r.set[k]) << "slot " << k;
        r = Reply();
        EXPECT_EQ(standin_live_arrays(), live);
    }
    Array a = matrix(2, 3, A);
    Array kt = matrix(3, 2, Kt);
    Reply r = module().call(1, {a.get(), kt.get()});
    ASSERT_TRUE(r.out[0]);
    expect_close(values_of(r.out[0].get()), reference(A, Kt, 2, 3, 2), 1e-15);
}

} // namespace
