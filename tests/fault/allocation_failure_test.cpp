// Every allocation of a call may fail: the Gram copy, the labels and
// weights, the trainer's own arrays, each working matrix of the training
// and of every Newton solve, and the host's output array, in either
// method. Whichever one it is, the call must end with an "Error: " message
// and the 1 x 1 zero, hold nothing afterwards and leave the next call
// unaffected. A label far above the sample count (C = 1000 on N = 40)
// trains with no allocation larger than one C x N matrix. BLIS's memory
// comes from the module: refused, it refuses the call; BLIS's own requests
// refused, the call trains on what the module set aside.
#include "failing_allocate.h"
#include "octave_host.h"
#include "problems.h"
#include "team_size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A Gaussian-kernel Gram matrix of N points on a line; unsymmetric adds a
// small skew so that the module must train on its transposed copy.
std::vector<double> gram(int N, bool symmetric)
{
    std::vector<double> K = vemo_test::line_gram(N, 4.0);
    for (int j = 0; j < N && !symmetric; j++)
        for (int i = j + 1; i < N; i++)
            K[i + j * N] += 0.01 * i;
    return K;
}

struct Problem {
    const char* name;
    bool symmetric;
    int newton_iter;
    bool weights;
    bool converge = false;  // options.Method 'converge'
    int label = 0;          // when above 0: the last label, else 1 + j % 3
    bool folds = false;     // options.Folds: two folds, trained in lockstep
    const char* centres = nullptr;  // options.Centers: input 1 the points, every
                                    // other one a centre; KernelStorage this
};

// The model on centres of make_inputs: its number of centres.
int centres_of(int N)
{
    return (N + 1) / 2;
}

void make_inputs(const Problem& p, int N, Inputs* in)
{
    std::vector<double> labels(N), w(N);
    for (int j = 0; j < N; j++) {
        labels[j] = 1 + j % 3;
        w[j] = 0.5 + 0.1 * j;
    }
    if (p.label > 0)
        labels[N - 1] = p.label;
    if (p.centres != nullptr) {
        const int m = centres_of(N);
        std::vector<double> X(2 * N), Z(2 * m);
        for (int j = 0; j < N; j++) {
            X[j] = j % 3 + 0.1 * j;
            X[j + N] = 0.3 * j;
        }
        for (int i = 0; i < m; i++) {
            Z[i] = X[2 * i];
            Z[i + m] = X[2 * i + N];
        }
        in->add(matrix(N, 2, X));
        in->add(matrix(N, 1, labels));
        in->add(scalar(0.01));
        in->add(scalar(p.newton_iter));
        in->add(p.weights ? matrix(1, N, w) : empty(0, 0));
        in->add(Array(standin_struct({"Centers", "Width", "KernelStorage", "MaxIterations"},
                                     {standin_double(m, 2, Z), standin_scalar(1.0),
                                      mxCreateString(p.centres), standin_scalar(p.newton_iter)}),
                      ArrayDeleter{mxDestroyArray}));
        return;
    }
    in->add(matrix(N, N, gram(N, p.symmetric)));
    in->add(matrix(N, 1, labels));
    in->add(scalar(0.01));
    in->add(scalar(p.newton_iter));
    if (p.weights || p.converge)
        in->add(p.weights ? matrix(1, N, w) : empty(0, 0));
    std::vector<double> folds(N);
    for (int j = 0; j < N; j++)
        folds[j] = 1 + j % 2;
    if (p.converge && p.folds)
        in->add(Array(standin_struct({"Method", "MaxIterations", "Folds"},
                                     {mxCreateString("converge"), standin_scalar(p.newton_iter),
                                      standin_double(N, 1, folds)}),
                      ArrayDeleter{mxDestroyArray}));
    else if (p.converge)
        in->add(Array(standin_struct({"Method", "MaxIterations"},
                                     {mxCreateString("converge"), standin_scalar(p.newton_iter)}),
                      ArrayDeleter{mxDestroyArray}));
}

struct Outcome {
    std::string output;
    std::vector<double> values;
    std::size_t rows = 0, cols = 0;
    bool has_result = false;
    bool info_is_struct = false;       // with two outputs: the report came
    std::vector<double> info_values;   // otherwise: the second output's values
};

// The copy of the module the tests share. The first call of a process
// starts BLIS and grows its pools for the team (BlisMemory below), which
// later calls find done; that call is made before any test (FirstCall),
// so that every call of a test at one thread allocates alike.
const Module& faulty_module()
{
    return loaded_module(octave_host(), VEMO_FAULTY_MODULE);
}

class FirstCall : public testing::Environment {
public:
    void SetUp() override
    {
        Inputs in;
        make_inputs({"", true, 2, false}, 7, &in);
        faulty_module().call(1, in.pointers());
    }
};
testing::Environment* const first_call = testing::AddGlobalTestEnvironment(new FirstCall);

// Calls the module (by default the shared copy) with nlhs outputs, then
// destroys its results after reading them.
Outcome call(const Inputs& in, int nlhs = 1, const Module& module = faulty_module())
{
    Reply r = module.call(nlhs, in.pointers());
    Outcome o;
    o.output = r.printed;
    if (r.set[0] && r.out[0] != nullptr) {
        o.has_result = true;
        o.rows = mxGetM(r.out[0].get());
        o.cols = mxGetN(r.out[0].get());
        o.values = standin_values(r.out[0].get());
    }
    if (nlhs > 1 && r.set[1] && r.out[1] != nullptr) {
        o.info_is_struct = !standin_field_names(r.out[1].get()).empty();
        if (!o.info_is_struct)
            o.info_values = standin_values(r.out[1].get());
    }
    return o;
}

using vemo_test::same_bits;

void expect_error_result(const Outcome& o, const std::string& where)
{
    EXPECT_EQ(o.output.rfind("Error: ", 0), 0u) << where << ": " << o.output;
    EXPECT_EQ(o.output.find('\n'), o.output.size() - 1) << where << ": one line expected: " << o.output;
    ASSERT_TRUE(o.has_result) << where;
    EXPECT_EQ(o.rows, 1u) << where;
    EXPECT_EQ(o.cols, 1u) << where;
    EXPECT_TRUE(same_bits(o.values, {0.0})) << where;
}

const Problem kProblems[] = {
    {"symmetric K, trained in place", true, 2, false},
    {"unsymmetric K, trained on its copy", false, 2, false},
    {"symmetric K with weights, three Newton solves", true, 3, true},
    {"unsymmetric K with weights, three Newton solves", false, 3, true},
    {"converging method, symmetric K", true, 3, false, true},
    {"converging method, the symmetric part of K", false, 3, true, true},
    {"label 1000 on 40 samples", true, 2, false, false, 1000},
    {"label 1000 on 40 samples, converging method", false, 2, true, true, 1000},
    {"two folds in lockstep", true, 3, true, true, 0, true},
    {"two folds in lockstep on the symmetric part of K", false, 3, false, true, 0, true},
    {"a model on centres, its kernel stored", true, 3, true, true, 0, false, "stored"},
    {"a model on centres, its kernel in blocks", true, 3, false, true, 0, false, "blocks"},
};

int samples_of(const Problem& p)
{
    return p.label > 0 ? 40 : 7;
}

TEST(FailingModule, EachAllocationFailingInTurnEndsInTheErrorResult)
{
    for (const Problem& p : kProblems) {
        SCOPED_TRACE(p.name);
        const int N = samples_of(p);
        const std::size_t C = p.label > 0 ? static_cast<std::size_t>(p.label) : 3u;
        Inputs in;
        make_inputs(p, N, &in);
        const std::size_t live = standin_live_arrays();

        allocations_reset(-1);
        Outcome good = call(in);
        const long count = allocations_made();
        ASSERT_EQ(good.output, "");
        ASSERT_EQ(good.rows, C);
        ASSERT_EQ(good.cols, static_cast<std::size_t>(p.centres != nullptr ? centres_of(N)
                                                                            : N * (p.folds ? 2 : 1)));

        for (long k = 0; k < count; k++) {
            allocations_reset(k);
            Outcome o = call(in);
            std::string where = "allocation " + std::to_string(k) + " of " + std::to_string(count);
            EXPECT_EQ(allocations_refused(), 1) << where;
            expect_error_result(o, where);
            EXPECT_EQ(standin_live_arrays(), live) << where;
        }

        // Nothing of a failed call lingers into the next one.
        allocations_reset(-1);
        Outcome again = call(in);
        EXPECT_TRUE(same_bits(again.values, good.values));
    }
}

TEST(FailingModule, WithTheReportEachFailureEndsInTheErrorResultTwice)
{
    // The report's record grows as the Newton steps are taken (from four
    // entries on; on the symmetric problem the Newton phase takes six
    // steps), and its host arrays come after training: any of those
    // failing must end the call like any other failure.
    const int N = 7;
    for (bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "symmetric" : "unsymmetric");
        Inputs in;
        make_inputs({"", symmetric, 12, true}, N, &in);
        const std::size_t live = standin_live_arrays();

        allocations_reset(-1);
        const std::size_t creates_before = standin_create_calls();
        Outcome good = call(in, 2);
        const long count = allocations_made();
        const std::size_t creates = standin_create_calls() - creates_before;
        ASSERT_EQ(good.output, "");
        ASSERT_TRUE(good.info_is_struct);
        allocations_reset(-1);
        call(in, 1);
        if (symmetric) {
            EXPECT_GE(count, allocations_made() + 8) << "the record did not grow";
        }
        EXPECT_TRUE(same_bits(good.values, call(in, 1).values));

        std::vector<std::string> failures;
        for (long k = 0; k < count; k++)
            failures.push_back("allocation " + std::to_string(k) + " of " + std::to_string(count));
        for (std::size_t k = 0; k < creates; k++)
            failures.push_back("host array " + std::to_string(k) + " of " + std::to_string(creates));
        for (std::size_t f = 0; f < failures.size(); f++) {
            const bool host = static_cast<long>(f) >= count;
            allocations_reset(host ? -1 : static_cast<long>(f));
            standin_fail_create(host ? static_cast<int>(f - count) : -1);
            Outcome o = call(in, 2);
            standin_fail_create(-1);
            expect_error_result(o, failures[f]);
            EXPECT_FALSE(o.info_is_struct) << failures[f];
            EXPECT_TRUE(same_bits(o.info_values, {0.0})) << failures[f];
            EXPECT_EQ(standin_live_arrays(), live) << failures[f];
        }
    }
}

// The memory of a training is O(C N): with C = 1000 classes on N = 40
// samples (a C x C matrix would take 8 MB), every allocation larger than
// one C x N matrix (320 kB) failing leaves the training unaffected, and
// the call makes fewer than 200 allocations, so that together they stay
// O(C N).
TEST(FailingModule, ALargeLabelCostsClassRowsOfAlphaOnly)
{
    const int N = 40;
    const int C = 1000;
    const std::size_t one_alpha = sizeof(double) * C * N;
    for (bool converge : {false, true}) {
        SCOPED_TRACE(converge ? "converging method" : "schedule");
        Inputs in;
        make_inputs({"", true, 3, false, converge, C}, N, &in);
        allocations_reset(-1);
        Outcome good = call(in, 2);
        ASSERT_EQ(good.output, "");
        ASSERT_EQ(good.rows, static_cast<std::size_t>(C));
        const long count = allocations_made();
        EXPECT_LT(count, 200) << "allocations of one call";

        allocations_reset(-1);
        allocations_fail_from(one_alpha + 1);
        Outcome bounded = call(in, 2);
        EXPECT_EQ(allocations_refused(), 0) << "an allocation larger than C x N doubles";
        EXPECT_EQ(bounded.output, "");
        EXPECT_TRUE(same_bits(bounded.values, good.values));
        allocations_reset(-1);
    }
}

TEST(FailingModule, AllocationCountsCoverTheCopyAndEverySolve)
{
    // If these did not differ, the loop above would never have failed the
    // Gram copy or a later Newton solve's buffers.
    const int N = 7;
    long counts[2][2];
    for (int s = 0; s < 2; s++)
        for (int n = 0; n < 2; n++) {
            Inputs in;
            make_inputs({"", s == 1, 2 + n, false}, N, &in);
            allocations_reset(-1);
            call(in);
            counts[s][n] = allocations_made();
        }
    EXPECT_EQ(counts[0][0], counts[1][0] + 1) << "the unsymmetric K has one copy more";
    EXPECT_EQ(counts[0][1], counts[1][1] + 1);
    EXPECT_GT(counts[1][1], counts[1][0]) << "each Newton solve allocates";
}

struct HostFailure {
    const char* name;
    int fail_create;  // which mxCreateDoubleMatrix of the call returns null
    long fail_alloc;  // which of the module's allocations fails, or -1
    int N_rows;       // rows of K: N for a valid call, else an error path
    bool expect_zero_result;
};

TEST(FailingModule, HostRefusingAnArrayNeverCrashesOrLeaks)
{
    const int N = 6;
    const HostFailure cases[] = {
        // The output array: reported, then the 1 x 1 zero (the next create).
        {"output array of a valid call", 0, -1, N, true},
        // The error result itself: nothing can be returned, but nothing breaks.
        {"error result after running out of memory", 1, 0, N, false},
        {"error result of a refused input", 0, -1, N - 1, false},
    };
    for (const HostFailure& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in;
        std::vector<double> labels(N, 1.0);
        labels[1] = 2.0;
        std::vector<double> K = gram(N, true);
        K.resize(static_cast<std::size_t>(c.N_rows) * N);
        in.add(matrix(c.N_rows, N, K));
        in.add(matrix(N, 1, labels));
        const std::size_t live = standin_live_arrays();

        allocations_reset(c.fail_alloc);
        standin_fail_create(c.fail_create);
        Outcome o = call(in);
        standin_fail_create(-1);
        EXPECT_EQ(o.output.rfind("Error: ", 0), 0u) << o.output;
        if (c.expect_zero_result)
            expect_error_result(o, c.name);
        else
            EXPECT_FALSE(o.has_result);
        EXPECT_EQ(standin_live_arrays(), live);
    }
}

// BLIS's memory. A process's first call starts BLIS; when BLIS may pack
// the operands of the call's products (260 classes here: with fewer than
// 256, BLIS multiplies without packing), the module grows BLIS's pools of
// packing blocks (13 MB for a panel of B) to one block per team member
// before any product, with blocks it allocates; a team larger than any
// before grows them again. Each case runs in a copy of the module of its
// own, in which BLIS starts afresh as in a new process.
TEST(BlisMemory, TrainingsPackingBlocksComeFromTheModuleAndBlisNeverGoesShort)
{
    const std::size_t big = std::size_t{1} << 20;  // larger than any buffer of the module's here
    const std::size_t bookkeeping = 64 * 1024;     // a packing block is 300 kB or more
    struct Case {
        const char* name;
        bool converge;
        int newton_iter;  // the schedule's gradient steps alone make its products
        int N;
        int label;        // the last label, when above 0
        bool packs;
    };
    const Case cases[] = {
        {"three classes, schedule", false, 3, 7, 0, false},
        {"three classes, converging method", true, 3, 7, 0, false},
        {"260 classes, schedule", false, 0, 260, 260, true},
        {"260 classes, converging method", true, 1, 260, 260, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in;
        make_inputs({"", true, c.newton_iter, true, c.converge, c.label}, c.N, &in);
        allocations_reset(-1);
        const Outcome reference = call(in);
        ASSERT_EQ(reference.output, "");
        const Module& fresh = fresh_module(octave_host(), VEMO_FAULTY_MODULE);
        const std::size_t live = standin_live_arrays();

        // Every request BLIS makes of its own refused from the start, and
        // the module's blocks refused: BLIS starts on the module's stock,
        // and a call whose products pack is refused.
        allocations_reset(-1);
        allocations_fail_from(big);
        blis_allocations_refuse();
        Outcome o = call(in, 1, fresh);
        EXPECT_GT(blis_allocations_made(), 100) << "BLIS's start-up";
        if (c.packs) {
            EXPECT_EQ(allocations_refused(), 1) << "the panel of B";
            expect_error_result(o, "packing blocks refused");
            EXPECT_EQ(o.output, "Error: Not enough memory to train on 260 samples of 260 classes.\n");
            EXPECT_EQ(standin_live_arrays(), live);

            // The blocks given, BLIS's own requests still refused: the
            // call trains on what the module set aside.
            allocations_reset(-1);
            blis_allocations_refuse();
            o = call(in, 1, fresh);
        }
        EXPECT_EQ(allocations_refused(), 0);
        EXPECT_EQ(o.output, "");
        EXPECT_TRUE(same_bits(o.values, reference.values));
        if (c.packs) {
            EXPECT_LT(blis_allocation_bytes(), bookkeeping) << "BLIS asked for a packing block";
        }

        // Then BLIS needs nothing more for a team of one.
        allocations_reset(-1);
        allocations_fail_from(big);
        blis_allocations_refuse();
        o = call(in, 1, fresh);
        EXPECT_EQ(allocations_refused(), 0);
        EXPECT_EQ(blis_allocations_made(), 0);
        EXPECT_TRUE(same_bits(o.values, reference.values));

        // A team of two needs one more block in each pool, when products
        // pack.
        vemo_test::TeamSize two(2);
        allocations_reset(-1);
        allocations_fail_from(big);
        o = call(in, 1, fresh);
        if (c.packs) {
            EXPECT_EQ(allocations_refused(), 1) << "the second panel of B";
            expect_error_result(o, "team of two, packing blocks refused");
        } else {
            EXPECT_EQ(allocations_refused(), 0);
            EXPECT_TRUE(same_bits(o.values, reference.values));
        }
        allocations_reset(-1);
    }
}

} // namespace
