// Calls the entry accepts: the coefficients it returns must be, bit for bit,
// those of a Clibvemo trained here on the same data with the settings the
// call implies, and the host's inputs must come back unchanged.
#include "entry_training.h"
#include "octave_host.h"
#include "problems.h"
#include "team_size.h"

#include "kernel_set.h"
#include "libvemo.h"
#include "train_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

namespace {

const Module& train_module()
{
    return loaded_module(octave_host(), VEMO_MODULE_PATH);
}

struct Problem {
    int N;
    int C;
    std::vector<double> K;        // N x N, column-major
    std::vector<double> labels;   // as the host passes them
};

Problem make_problem(int N, int C)
{
    vemo_test::Problem p = vemo_test::rbf_problem(C, N, 3, false);
    return {N, C, p.K, vemo_test::host_labels(p)};
}

std::vector<double> transposed(const std::vector<double>& K, int N)
{
    std::vector<double> T(K.size());
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++)
            T[i + j * N] = K[j + i * N];
    return T;
}

using vemo_test::Settings;
using vemo_test::TeamSize;
using vemo_test::bits;
using vemo_test::trained;
using vemo_test::training;

mxArray* text(const char* t)
{
    return mxCreateString(t);
}

std::vector<std::vector<std::uint64_t>> input_bits(const Inputs& in)
{
    std::vector<std::vector<std::uint64_t>> b;
    for (const Array& a : in.arrays)
        b.push_back(mxIsDouble(a.get()) ? bits(values_of(a.get())) : std::vector<std::uint64_t>{});
    return b;
}

// Calls the entry and checks what every accepted call must do: one C x N
// result, the only host array created, inputs untouched, nothing leaked.
// Answers the coefficients.
std::vector<double> accepted_call(const Inputs& in, int C, int N, const std::string& printed = "")
{
    const auto before = input_bits(in);
    const std::size_t held = standin_live_arrays();
    Reply r = train_module().call(1, in.pointers());
    EXPECT_EQ(r.printed, printed);
    EXPECT_EQ(r.creates, 1u);
    EXPECT_TRUE(r.set[0]);
    if (r.out[0] == nullptr) {
        ADD_FAILURE() << "no result";
        return {};
    }
    EXPECT_EQ(mxGetM(r.out[0].get()), static_cast<std::size_t>(C));
    EXPECT_EQ(mxGetN(r.out[0].get()), static_cast<std::size_t>(N));
    EXPECT_FALSE(mxIsComplex(r.out[0].get()));
    std::vector<double> alpha = values_of(r.out[0].get());
    r.out[0].reset();
    EXPECT_EQ(standin_live_arrays(), held) << "host arrays leaked";
    EXPECT_EQ(input_bits(in), before) << "the call changed an input";
    return alpha;
}

Inputs problem_inputs(const Problem& p)
{
    Inputs in;
    in.add(matrix(p.N, p.N, p.K)).add(column(p.labels));
    return in;
}

std::vector<double> some_weights(int N)
{
    std::vector<double> w;
    for (int j = 0; j < N; j++)
        w.push_back(0.2 + 1.5 * (j % 5) / 4.0);
    return w;
}

const Problem& problem()
{
    static const Problem p = make_problem(12, 3);
    return p;
}

TEST(EntryTrains, WithTheDefaultsGivenTwoInputs)
{
    const Problem& p = problem();
    std::vector<double> alpha = accepted_call(problem_inputs(p), p.C, p.N);
    EXPECT_EQ(bits(alpha), bits(trained(p.K, p.labels, p.C, Settings{})));
}

// Each optional input must change the result, or the override cases below
// would pass with the input ignored.
TEST(EntryTrains, FixtureTellsTheSettingsApart)
{
    const Problem& p = problem();
    auto with = [&](double lambda, int newton, std::vector<double> w) {
        return bits(trained(p.K, p.labels, p.C, Settings{lambda, newton, w}));
    };
    const auto standard = with(0.01, 3, {});
    EXPECT_NE(with(0.5, 3, {}), standard);
    EXPECT_NE(with(0.01, 2, {}), standard);
    EXPECT_NE(with(0.01, 0, {}), with(0.01, 2, {}));
    EXPECT_NE(with(0.01, 3, some_weights(p.N)), standard);
}

struct Override {
    std::string name;
    std::function<void(Inputs&, int N)> add_inputs;  // inputs 3 and on
    Settings expected;
    std::string printed = "";  // what the call prints
};

std::vector<Override> overrides()
{
    const int N = problem().N;
    auto scalars = [](std::vector<double> v) {
        return [v](Inputs& in, int) {
            for (double x : v)
                in.add(scalar(x));
        };
    };
    return {
        {"lambda", scalars({0.5}), {0.5, 3, {}}},
        {"lambda_and_newton", scalars({0.5, 2}), {0.5, 2, {}}},
        {"newton_2_9_truncates", scalars({0.01, 2.9}), {0.01, 2, {}}},
        {"newton_0", scalars({0.01, 0}), {0.01, 0, {}}},
        {"newton_minus_2_9_means_none", scalars({0.01, -2.9}), {0.01, 0, {}}},
        {"newton_int_min_means_none", scalars({0.01, -2147483648.5}), {0.01, 0, {}}},
        // Every negative count means none, -Inf and counts past the int
        // range too.
        {"newton_below_int_min_means_none", scalars({0.01, -2147483649.0}), {0.01, 0, {}}},
        {"newton_minus_1e300_means_none", scalars({0.01, -1e300}), {0.01, 0, {}}},
        {"newton_minus_inf_means_none", scalars({0.01, -std::numeric_limits<double>::infinity()}),
         {0.01, 0, {}}},
        {"weights_as_column",
         [](Inputs& in, int n) { in.add(scalar(0.3)).add(scalar(1)).add(column(some_weights(n))); },
         {0.3, 1, some_weights(N)}},
        {"weights_as_row",
         [](Inputs& in, int n) { in.add(scalar(0.3)).add(scalar(1)).add(row(some_weights(n))); },
         {0.3, 1, some_weights(N)}},
        {"inputs_past_the_sixth_ignored",
         [](Inputs& in, int n) {
             in.add(scalar(0.3)).add(scalar(1)).add(row(some_weights(n))).add(options({}));
             in.add(of_class(StandinClass::Char, {1, 4})).add(of_class(StandinClass::Cell, {0, 0}));
         },
         {0.3, 1, some_weights(N)}},
        // With options following, [] for inputs 3 to 5 means the default;
        // so does [] as the options.
        {"empty_inputs_before_options_are_defaults",
         [](Inputs& in, int) { in.add(empty(0, 0)).add(empty(0, 0)).add(empty(0, 0)).add(options({})); },
         {}},
        {"empty_lambda_before_options", [](Inputs& in, int) {
             in.add(empty(0, 0)).add(scalar(2)).add(empty(1, 0)).add(empty(0, 0)); },
         {0.01, 2, {}}},
        {"empty_newton_and_weights_before_options", [](Inputs& in, int) {
             in.add(scalar(0.5)).add(empty(0, 0)).add(empty(0, 0)).add(options({{"Method", text("schedule")}}));
         },
         {0.5, 3, {}}},
        {"empty_options", [](Inputs& in, int n) {
             in.add(scalar(0.3)).add(scalar(1)).add(column(some_weights(n))).add(empty(0, 0)); },
         {0.3, 1, some_weights(N)}},
        // The schedule's options: names in any case; Tolerance,
        // MaxIterations and Start are the converging method's and change
        // nothing here but a warning naming them; Certificate and Quiet do
        // not change alpha.
        {"options_of_the_schedule", [](Inputs& in, int) {
             in.add(scalar(0.2)).add(scalar(2)).add(empty(0, 0));
             in.add(options({{"method", text("SCHEDULE")}, {"TOLERANCE", standin_scalar(1e-3)},
                             {"maxIterations", standin_scalar(7)}, {"certificate", standin_logical(true)},
                             {"Quiet", standin_scalar(0)}}));
         },
         {0.2, 2, {}},
         "Warning: options.Tolerance and options.MaxIterations (input 6) have no effect with Method "
         "'schedule' and are ignored.\n"},
        {"start_ignored_by_the_schedule", [](Inputs& in, int n) {
             in.add(scalar(0.2)).add(scalar(2)).add(empty(0, 0));
             in.add(options({{"Start", standin_double(3, n, std::vector<double>(3 * n, 0.5))}}));
         },
         {0.2, 2, {}},
         "Warning: options.Start (input 6) has no effect with Method 'schedule' and is ignored.\n"},
        {"all_three_ignored_by_the_schedule", [](Inputs& in, int n) {
             in.add(scalar(0.2)).add(scalar(2)).add(empty(0, 0));
             in.add(options({{"MaxIterations", standin_scalar(7)}, {"Tolerance", standin_scalar(1e-3)},
                             {"Start", standin_double(3, n, std::vector<double>(3 * n, 0.5))}}));
         },
         {0.2, 2, {}},
         "Warning: options.Start, options.Tolerance and options.MaxIterations (input 6) have no effect "
         "with Method 'schedule' and are ignored.\n"},
        // Only the first element of inputs 3 and 4 is read.
        {"first_elements_of_longer_inputs",
         [](Inputs& in, int) { in.add(matrix(1, 2, {0.5, 9})).add(matrix(2, 1, {2, 7})); },
         {0.5, 2, {}}},
    };
}

void PrintTo(const Override& c, std::ostream* os)
{
    *os << c.name;
}

class EntryOverride : public testing::TestWithParam<Override> {};

TEST_P(EntryOverride, GivesTheTrainersResultForThoseSettings)
{
    const Problem& p = problem();
    Inputs in = problem_inputs(p);
    GetParam().add_inputs(in, p.N);
    std::vector<double> alpha = accepted_call(in, p.C, p.N, GetParam().printed);
    EXPECT_EQ(bits(alpha), bits(trained(p.K, p.labels, p.C, GetParam().expected)));
}

INSTANTIATE_TEST_SUITE_P(Inputs, EntryOverride, testing::ValuesIn(overrides()),
                         [](const testing::TestParamInfo<Override>& info) { return info.param.name; });

// Weight inputs of the wrong size: a warning naming N, then training with
// the weights 1/N. Their values would change the result if they were used.
struct WrongWeights {
    std::string name;
    std::vector<std::size_t> dims;
};

void PrintTo(const WrongWeights& c, std::ostream* os)
{
    *os << c.name;
}

class EntryWithWrongWeights : public testing::TestWithParam<WrongWeights> {};

TEST_P(EntryWithWrongWeights, WarnsAndUsesOneOverN)
{
    const Problem& p = problem();
    Inputs in = problem_inputs(p);
    Array w = of_class(StandinClass::Double, GetParam().dims);
    double* data = mxGetPr(w.get());
    for (std::size_t i = 0; i < mxGetNumberOfElements(w.get()); i++)
        data[i] = 7.0 + static_cast<double>(i);
    in.add(scalar(0.01)).add(scalar(3)).add(std::move(w));
    std::vector<double> alpha = accepted_call(
        in, p.C, p.N, "Warning: Numbers of importance weight is wrong. We set weight = ones(12, 1).\n");
    EXPECT_EQ(bits(alpha), bits(trained(p.K, p.labels, p.C, Settings{})));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, EntryWithWrongWeights,
    testing::Values(WrongWeights{"one_short_row", {1, 11}}, WrongWeights{"one_long_column", {13, 1}},
                    WrongWeights{"square", {12, 12}}, WrongWeights{"two_rows", {2, 12}},
                    WrongWeights{"two_columns", {12, 2}}, WrongWeights{"column_pages", {12, 1, 2}},
                    WrongWeights{"empty_0x0", {0, 0}}, WrongWeights{"empty_1x0", {1, 0}}),
    [](const testing::TestParamInfo<WrongWeights>& info) { return info.param.name; });

// Labels are truncated toward zero and C is the largest of them.
struct LabelCase {
    std::string name;
    std::vector<double> cycle;   // repeated over the N samples
    int C;
    int columns = 1;             // columns after the first hold NaN
};

void PrintTo(const LabelCase& c, std::ostream* os)
{
    *os << c.name;
}

class EntryLabels : public testing::TestWithParam<LabelCase> {};

TEST_P(EntryLabels, AreTruncatedAndTheLargestIsTheClassCount)
{
    const Problem& p = problem();
    std::vector<double> labels, truncated;
    for (int j = 0; j < p.N; j++) {
        double v = GetParam().cycle[j % GetParam().cycle.size()];
        labels.push_back(v);
        truncated.push_back(std::trunc(v));
    }
    // Only the first column is read.
    const int columns = GetParam().columns;
    std::vector<double> host_labels = labels;
    host_labels.resize(labels.size() * columns, std::numeric_limits<double>::quiet_NaN());
    Inputs in;
    in.add(matrix(p.N, p.N, p.K)).add(matrix(p.N, columns, host_labels));
    std::vector<double> alpha = accepted_call(in, GetParam().C, p.N);
    for (double a : alpha)
        EXPECT_TRUE(std::isfinite(a));
    EXPECT_EQ(bits(alpha), bits(trained(p.K, truncated, GetParam().C, Settings{})));
}

INSTANTIATE_TEST_SUITE_P(
    Values, EntryLabels,
    testing::Values(LabelCase{"fractions_1_2_7_2", {1.0, 2.7, 2.0}, 2},
                    // Class 2 has no sample and still gets its row.
                    LabelCase{"classes_1_and_3", {1, 3}, 3},
                    LabelCase{"all_one", {1}, 1},
                    LabelCase{"largest_is_fractional", {1.5, 2, 3.999}, 3},
                    LabelCase{"more_columns_than_one", {1, 2, 3}, 3, 2}),
    [](const testing::TestParamInfo<LabelCase>& info) { return info.param.name; });

// The entry trains on the transposed Gram matrix, skipping the copy when the
// two are the same; either way the host's K is left as it was. The symmetry
// test and the copy run on the call's thread team: each case runs at
// several team sizes (VEMO_NUM_THREADS).
struct GramCase {
    std::string name;
    int N;
    std::function<void(std::vector<double>&, int N)> perturb;
};

void PrintTo(const GramCase& c, std::ostream* os)
{
    *os << c.name;
}

class EntryGram : public testing::TestWithParam<GramCase> {};

TEST_P(EntryGram, TrainsOnTheTransposeAndLeavesKUnchanged)
{
    Problem p = make_problem(GetParam().N, 3);
    GetParam().perturb(p.K, p.N);
    std::vector<double> expected = trained(transposed(p.K, p.N), p.labels, p.C, Settings{});
    for (int size : {1, 2, 3, 7}) {
        TeamSize team(size);
        std::vector<double> alpha = accepted_call(problem_inputs(p), p.C, p.N);
        EXPECT_EQ(bits(alpha), bits(expected)) << "team of " << size;
    }
    if (transposed(p.K, p.N) != p.K) {
        EXPECT_NE(bits(trained(p.K, p.labels, p.C, Settings{})), bits(expected))
            << "this asymmetry does not show in the result";
    }
}

// One unequal pair (i, j): K(i, j) is changed, K(j, i) is not.
std::function<void(std::vector<double>&, int)> one_pair(int i, int j)
{
    return [i, j](std::vector<double>& K, int N) { K[i + j * N] += 0.25; };
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, EntryGram,
    testing::Values(
        GramCase{"symmetric", 12, [](std::vector<double>&, int) {}},
        GramCase{"every_pair_differs", 12,
                 [](std::vector<double>& K, int N) {
                     for (int j = 0; j < N; j++)
                         for (int i = 0; i < N; i++)
                             K[i + j * N] += 0.05 * (i - j) / N;
                 }},
        // One element, far from the diagonal, in another block of 64 rows.
        GramCase{"one_pair_differs", 70, one_pair(66, 2)},
        // A symmetric matrix larger than one block.
        GramCase{"symmetric_70", 70, [](std::vector<double>&, int) {}},
        // Tiles of 64 on a 200 x 200 K: one pair in the first, a middle and
        // the last tile.
        GramCase{"pair_in_first_tile", 200, one_pair(3, 1)},
        GramCase{"pair_in_middle_tile", 200, one_pair(70, 100)},
        GramCase{"pair_in_last_tile", 200, one_pair(199, 197)}),
    [](const testing::TestParamInfo<GramCase>& info) { return info.param.name; });

struct FailCreate {
    explicit FailCreate(int n) { standin_fail_create(n); }
    ~FailCreate() { standin_fail_create(-1); }
};

TEST(EntryTrains, ReportsAnErrorWhenTheHostCannotCreateTheResult)
{
    const Problem& p = problem();
    Inputs in = problem_inputs(p);
    const std::size_t held = standin_live_arrays();
    Reply r;
    {
        FailCreate fail(0);
        r = train_module().call(1, in.pointers());
    }
    ASSERT_GE(r.printed.size(), 8u);
    EXPECT_EQ(r.printed.rfind("Error: ", 0), 0u) << r.printed;
    EXPECT_EQ(r.printed.find('\n'), r.printed.size() - 1) << "one line: " << r.printed;
    ASSERT_TRUE(r.set[0]);
    ASSERT_NE(r.out[0], nullptr);
    EXPECT_EQ(mxGetM(r.out[0].get()), 1u);
    EXPECT_EQ(mxGetN(r.out[0].get()), 1u);
    EXPECT_EQ(values_of(r.out[0].get()), std::vector<double>{0.0});
    r.out[0].reset();
    EXPECT_EQ(standin_live_arrays(), held);

    // The failure leaves nothing behind: the next call trains normally.
    EXPECT_EQ(bits(accepted_call(in, p.C, p.N)), bits(trained(p.K, p.labels, p.C, Settings{})));
}

// The report's fields, in order.
const std::vector<std::string> kInfoFields{"objective", "cg_passes", "cg_capped", "halvings", "status", "gap",
                                           "iterations", "products", "method", "kernels", "message", "identifier",
                                           "continuation"};

double scalar_field(const mxArray* info, const char* name)
{
    const mxArray* f = standin_field(info, name);
    EXPECT_NE(f, nullptr) << name;
    if (f == nullptr)
        return std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(mxGetNumberOfElements(f), 1u) << name;
    return values_of(f)[0];
}

std::string text_field(const mxArray* info, const char* name)
{
    const mxArray* f = standin_field(info, name);
    EXPECT_NE(f, nullptr) << name;
    return f != nullptr ? standin_string(f) : "";
}

// The fields of the report that the trainer's own record and results give.
void expect_report_of(const mxArray* info, const Ctrain_record& rec, const vemo_test::Training& t)
{
    // The converging method's report adds its preconditioner.
    std::vector<std::string> fields = kInfoFields;
    if (text_field(info, "method") == "converge") {
        fields.push_back("preconditioner");
        const mxArray* pre = standin_field(info, "preconditioner");
        ASSERT_NE(pre, nullptr);
        EXPECT_EQ(standin_field_names(pre),
                  (std::vector<std::string>{"landmarks", "bytes", "factorisations", "dropped"}));
        EXPECT_EQ(scalar_field(pre, "landmarks"), rec.landmarks);
        EXPECT_EQ(scalar_field(pre, "bytes"), static_cast<double>(rec.preconditioner_bytes));
    }
    EXPECT_EQ(standin_field_names(info), fields);
    std::vector<double> objective{rec.gradient_objective}, passes, capped, halvings;
    for (int k = 0; k < rec.steps; k++) {
        objective.push_back(rec.objective[k]);
        passes.push_back(rec.cg_passes[k]);
        capped.push_back(rec.cg_capped[k] ? 1.0 : 0.0);
        halvings.push_back(rec.halvings[k]);
    }
    const std::pair<const char*, std::vector<double>> rows[] = {
        {"objective", objective}, {"cg_passes", passes}, {"cg_capped", capped}, {"halvings", halvings}};
    for (const auto& row : rows) {
        const mxArray* f = standin_field(info, row.first);
        ASSERT_NE(f, nullptr) << row.first;
        EXPECT_EQ(mxGetM(f), 1u) << row.first;
        EXPECT_EQ(bits(values_of(f)), bits(row.second)) << row.first;
    }
    EXPECT_EQ(bits({scalar_field(info, "gap")}), bits({t.gap}));
    EXPECT_EQ(scalar_field(info, "iterations"), t.iterations);
    EXPECT_EQ(scalar_field(info, "products"), static_cast<double>(t.products));
}

// Two outputs: the coefficients are those of one output, bit for bit, and
// the report is the struct of the trainer's record and results; keeping the
// record costs the trainer no product with K (its count is that of a run
// without one).
TEST(EntryReport, IsAStructOfTheTrainersRecord)
{
    const Problem& p = problem();
    for (int newton_iter : {0, 3}) {
        SCOPED_TRACE("newton_iter=" + std::to_string(newton_iter));
        Inputs in = problem_inputs(p);
        in.add(scalar(0.01)).add(scalar(newton_iter));
        const std::size_t held = standin_live_arrays();
        Reply r = train_module().call(2, in.pointers());
        EXPECT_EQ(r.printed, "");
        ASSERT_TRUE(r.set[0] && r.set[1]);
        ASSERT_NE(r.out[0], nullptr);
        ASSERT_NE(r.out[1], nullptr);
        Settings s;
        s.newton_iter = newton_iter;
        const vemo_test::Training plain = training(p.K, p.labels, p.C, s);
        EXPECT_EQ(bits(values_of(r.out[0].get())), bits(plain.alpha));

        Ctrain_record rec;
        const vemo_test::Training t = training(p.K, p.labels, p.C, s, &rec);
        EXPECT_EQ(rec.steps, newton_iter);
        EXPECT_EQ(t.products, plain.products);
        const mxArray* info = r.out[1].get();
        expect_report_of(info, rec, t);
        EXPECT_TRUE(std::isnan(scalar_field(info, "gap"))) << "no certificate was asked for";
        // Every Newton solve of the schedule stopped on its step length.
        EXPECT_EQ(text_field(info, "status"), "short_steps");
        EXPECT_EQ(text_field(info, "method"), "schedule");
        EXPECT_EQ(text_field(info, "kernels"), kernel_set_name());
        EXPECT_EQ(text_field(info, "message"), "");
        EXPECT_EQ(text_field(info, "identifier"), "");

        r.out[0].reset();
        r.out[1].reset();
        EXPECT_EQ(standin_live_arrays(), held) << "host arrays leaked";
    }
}

// options.Certificate: the schedule also computes the duality gap of its
// alpha, one product with K more; alpha is the same, bit for bit.
TEST(EntryReport, CertificateOfTheSchedule)
{
    const Problem& p = problem();
    Inputs in = problem_inputs(p);
    in.add(empty(0, 0)).add(empty(0, 0)).add(empty(0, 0)).add(options({{"Certificate", standin_scalar(1)}}));
    Reply r = train_module().call(2, in.pointers());
    EXPECT_EQ(r.printed, "");
    ASSERT_TRUE(r.out[0] && r.out[1]);
    Settings s;
    s.certificate = true;
    Ctrain_record rec;
    const vemo_test::Training t = training(p.K, p.labels, p.C, s, &rec);
    const vemo_test::Training plain = training(p.K, p.labels, p.C, Settings{});
    EXPECT_EQ(bits(values_of(r.out[0].get())), bits(plain.alpha));
    expect_report_of(r.out[1].get(), rec, t);
    EXPECT_EQ(t.products, plain.products + 1);
    const double gap = scalar_field(r.out[1].get(), "gap");
    EXPECT_TRUE(gap >= 0.0 && std::isfinite(gap)) << gap;
}

// options.Method 'converge': the trainer's converging method, its
// tolerance, cap and start; a K that is not symmetric is trained on as its
// symmetric part, (K + K')/2. Each case gives the trainer's alpha and
// report bit for bit, at several team sizes.
struct ConvergeCase {
    std::string name;
    bool skew;                                         // K not symmetric
    std::function<Array(int C, int N)> options;
    Settings expected;                                 // method set below
    std::vector<double> weights = {};
};

void PrintTo(const ConvergeCase& c, std::ostream* os)
{
    *os << c.name;
}

class EntryConverges : public testing::TestWithParam<ConvergeCase> {};

std::vector<double> starting_alpha(int C, int N)
{
    std::vector<double> a;
    for (int i = 0; i < C * N; i++)
        a.push_back(0.05 * ((i * 7) % 11) - 0.25);
    return a;
}

TEST_P(EntryConverges, AsTheTrainersMinimise)
{
    const ConvergeCase& c = GetParam();
    Problem p = make_problem(12, 3);
    std::vector<double> trained_on = p.K;
    if (c.skew) {
        for (int j = 0; j < p.N; j++)
            for (int i = j + 1; i < p.N; i++)
                p.K[i + j * p.N] += 0.02 * (i - j) / p.N;
        for (int j = 0; j < p.N; j++)
            for (int i = 0; i < p.N; i++)
                trained_on[i + j * p.N] = (p.K[i + j * p.N] + p.K[j + i * p.N]) * 0.5;
    }
    Settings s = c.expected;
    s.method = Clibvemo::converging;
    s.weights = c.weights;
    Ctrain_record rec;
    const vemo_test::Training t = training(trained_on, p.labels, p.C, s, &rec);
    for (int size : {1, 3}) {
        SCOPED_TRACE("team of " + std::to_string(size));
        TeamSize team(size);
        Inputs in = problem_inputs(p);
        in.add(scalar(s.lambda)).add(scalar(2));
        if (c.weights.empty())
            in.add(empty(0, 0));
        else
            in.add(column(c.weights));
        in.add(c.options(p.C, p.N));
        const auto before = input_bits(in);
        const std::size_t held = standin_live_arrays();
        Reply r = train_module().call(2, in.pointers());
        EXPECT_EQ(r.printed, "");
        ASSERT_TRUE(r.out[0] && r.out[1]);
        EXPECT_EQ(bits(values_of(r.out[0].get())), bits(t.alpha));
        expect_report_of(r.out[1].get(), rec, t);
        EXPECT_EQ(text_field(r.out[1].get(), "method"), "converge");
        EXPECT_EQ(text_field(r.out[1].get(), "status"),
                  t.status == Clibvemo::optimal ? "optimal" : t.status == Clibvemo::iteration_cap ? "iteration_cap"
                  : t.status == Clibvemo::stalled ? "stalled" : "no_certificate");
        r = Reply();
        EXPECT_EQ(standin_live_arrays(), held);
        EXPECT_EQ(input_bits(in), before) << "the call changed an input";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, EntryConverges,
    testing::Values(
        ConvergeCase{"defaults", false, [](int, int) { return options({{"Method", text("converge")}}); },
                     Settings{}},
        ConvergeCase{"case_of_names_and_method", false,
                     [](int, int) { return options({{"METHOD", text("Converge")}}); }, Settings{}},
        ConvergeCase{"not_symmetric", true, [](int, int) { return options({{"Method", text("converge")}}); },
                     Settings{}},
        ConvergeCase{"tolerance_and_cap", false,
                     [](int, int) {
                         return options({{"Method", text("converge")}, {"Tolerance", standin_scalar(1e-3)},
                                         {"MaxIterations", standin_scalar(2)}});
                     },
                     [] { Settings s; s.tolerance = 1e-3; s.max_iter = 2; return s; }()},
        ConvergeCase{"no_iterations", false,
                     [](int, int) {
                         return options({{"Method", text("converge")}, {"MaxIterations", standin_scalar(0)}});
                     },
                     [] { Settings s; s.max_iter = 0; return s; }()},
        ConvergeCase{"warm_start", true,
                     [](int C, int N) {
                         return options({{"Method", text("converge")},
                                         {"Start", standin_double(C, N, starting_alpha(C, N))}});
                     },
                     [] { Settings s; s.start = starting_alpha(3, 12); return s; }()},
        ConvergeCase{"lambda_0_and_weights", false,
                     [](int, int) {
                         return options({{"Method", text("converge")}, {"maxiterations", standin_scalar(20)},
                                         {"quiet", standin_logical(true)}});
                     },
                     [] { Settings s; s.lambda = 0.0; s.max_iter = 20; return s; }(), some_weights(12)}),
    [](const testing::TestParamInfo<ConvergeCase>& info) { return info.param.name; });

// Quiet mode on a call that trains: nothing printed; a warning goes to
// info.message and info.identifier. With one output, Quiet changes nothing.
TEST(EntryQuiet, KeepsTheWarningInTheReport)
{
    const Problem& p = problem();
    const std::string warning = "Numbers of importance weight is wrong. We set weight = ones(12, 1).";
    for (int nlhs : {1, 2}) {
        SCOPED_TRACE("nlhs " + std::to_string(nlhs));
        Inputs in = problem_inputs(p);
        in.add(scalar(0.01)).add(scalar(3)).add(column({1, 2, 3})).add(options({{"Quiet", standin_logical(true)}}));
        Reply r = train_module().call(nlhs, in.pointers());
        ASSERT_TRUE(r.out[0]);
        EXPECT_EQ(bits(values_of(r.out[0].get())), bits(trained(p.K, p.labels, p.C, Settings{})));
        if (nlhs == 1) {
            EXPECT_EQ(r.printed, "Warning: " + warning + "\n");
        } else {
            EXPECT_EQ(r.printed, "");
            ASSERT_TRUE(r.out[1]);
            EXPECT_EQ(standin_field_names(r.out[1].get()), kInfoFields);
            EXPECT_EQ(text_field(r.out[1].get(), "status"), "short_steps");
            EXPECT_EQ(text_field(r.out[1].get(), "message"), warning);
            EXPECT_EQ(text_field(r.out[1].get(), "identifier"), "vemo:weightsIgnored");
        }
    }
    // Without a warning, the two are empty.
    Inputs in = problem_inputs(p);
    in.add(empty(0, 0)).add(empty(0, 0)).add(empty(0, 0)).add(options({{"Quiet", standin_logical(true)}}));
    Reply r = train_module().call(2, in.pointers());
    EXPECT_EQ(r.printed, "");
    ASSERT_TRUE(r.out[1]);
    EXPECT_EQ(text_field(r.out[1].get(), "message"), "");
    EXPECT_EQ(text_field(r.out[1].get(), "identifier"), "");
}

// vemo_train('defaults'): the module's settings, those of train_settings.h,
// as one struct; with more than one output, a refusal.
TEST(EntryDefaults, AnswersTheModulesSettings)
{
    Inputs in;
    in.add(Array(mxCreateString("defaults"), ArrayDeleter{mxDestroyArray}));
    for (int nlhs : {0, 1}) {
        const std::size_t held = standin_live_arrays();
        Reply r = train_module().call(nlhs, in.pointers(), Stderr::Capture);
        EXPECT_EQ(r.printed, "");
        EXPECT_EQ(r.errout, "");
        ASSERT_TRUE(r.set[0] && r.out[0]);
        EXPECT_FALSE(r.set[1]);
        const mxArray* d = r.out[0].get();
        EXPECT_EQ(standin_field_names(d), (std::vector<std::string>{"lambda", "newton", "grad_iter", "cg_iter",
                                                                      "cg_tol", "method", "tolerance",
                                                                      "max_iterations", "kernels"}));
        EXPECT_EQ(scalar_field(d, "lambda"), kLambda);
        EXPECT_EQ(scalar_field(d, "newton"), kNewtonIter);
        EXPECT_EQ(scalar_field(d, "grad_iter"), kGradIter);
        EXPECT_EQ(scalar_field(d, "cg_iter"), kCgIter);
        EXPECT_EQ(scalar_field(d, "cg_tol"), kCgTol);
        EXPECT_EQ(text_field(d, "method"), "schedule");
        EXPECT_EQ(scalar_field(d, "tolerance"), 1e-6);
        EXPECT_EQ(scalar_field(d, "max_iterations"), kMaxIter);
        EXPECT_EQ(text_field(d, "kernels"), kernel_set_name());
        r = Reply();
        EXPECT_EQ(standin_live_arrays(), held);
    }
    Reply r = train_module().call(2, in.pointers());
    EXPECT_EQ(r.printed,
              "Error: vemo_train('defaults') has one output, the struct of settings; 2 were requested.\n");
    EXPECT_TRUE(r.set[0] && is_zero_result(r.out[0].get()));
    EXPECT_TRUE(r.set[1] && is_zero_result(r.out[1].get()));
}

// A label far above the sample count: C = 1000 classes on N = 40 samples,
// 960 of them without samples, trains as the trainer does (the memory it
// takes is held to O(C N) by tests/fault/allocation_failure_test.cpp).
TEST(EntryTrains, ALabelOfAThousandOnFortySamples)
{
    Problem p = make_problem(40, 3);
    p.labels[17] = 1000;
    for (bool converge : {false, true}) {
        SCOPED_TRACE(converge ? "converge" : "schedule");
        Inputs in = problem_inputs(p);
        Settings s;
        if (converge) {
            in.add(empty(0, 0)).add(empty(0, 0)).add(empty(0, 0)).add(options({{"Method", text("converge")}}));
            s.method = Clibvemo::converging;
        }
        std::vector<double> alpha = accepted_call(in, 1000, p.N);
        EXPECT_EQ(bits(alpha), bits(trained(p.K, p.labels, 1000, s)));
    }
}

// Ctrl-C as GNU Octave shows it (the stand-in's signal hook turns a caught
// signal into a pending interrupt at a given poll), in either method and in
// quiet mode too: the call ends through the host's interrupt
// (octave_handle_signal raises it; the stand-in throws), with no output
// slot written and nothing printed, every host array and buffer released
// and the team's threads joined; the host's interrupt is then being handled
// (state -1). The next call trains as usual.
TEST(EntryInterrupt, EndsTheCallThroughTheHostWithNoOutput)
{
    const Problem& p = problem();
    for (int method = 0; method < 2; method++)
        for (int poll : {0, 4, 15, 40}) {
            SCOPED_TRACE("interrupt at poll " + std::to_string(poll) + (method ? ", converge" : ""));
            Inputs in = problem_inputs(p);
            in.add(scalar(0.01)).add(scalar(1e9));
            if (method == 1)
                in.add(empty(0, 0)).add(options({{"Method", text("converge")}, {"Tolerance", standin_scalar(1e-300)},
                                                 {"MaxIterations", standin_scalar(2147483647)},
                                                 {"Quiet", standin_logical(true)}}));
            const std::size_t held = standin_live_arrays();
            standin_interrupt_after(poll);
            TeamSize team(3);
            Reply r = train_module().call(2, in.pointers());
            EXPECT_EQ(r.ended, "interrupt");
            EXPECT_EQ(standin_interrupt_state(), -1);
            standin_interrupt_after(-1);
            EXPECT_EQ(r.printed, "");
            EXPECT_FALSE(r.set[0]);
            EXPECT_FALSE(r.set[1]);
            r = Reply();
            EXPECT_EQ(standin_live_arrays(), held) << "host arrays leaked";
        }
    Inputs in = problem_inputs(p);
    EXPECT_EQ(bits(accepted_call(in, p.C, p.N)), bits(trained(p.K, p.labels, p.C, Settings{})));
}

} // namespace
