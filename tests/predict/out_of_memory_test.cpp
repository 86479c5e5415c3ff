// vemo_predict when the trainer's allocations fail: the call reports it,
// returns the error result and holds on to nothing; the next call works.
// BLIS's memory comes from the module: refused, it refuses the call; BLIS's
// own requests refused, the call predicts on what the module set aside.
#include "failing_allocate.h"
#include "octave_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

const Module& module()
{
    return loaded_module(octave_host(), VEMO_FAULTY_MODULE);
}

// The first call of a process starts BLIS (BlisMemory below), which later
// calls find done: made before any test, so that every call of a test
// allocates alike.
class FirstCall : public testing::Environment {
public:
    void SetUp() override
    {
        Array a = matrix(2, 3, {1, 2, 3, 4, 5, 6});
        Array kt = matrix(3, 4, std::vector<double>(12, 0.5));
        module().call(1, {a.get(), kt.get()});
    }
};
testing::Environment* const first_call = testing::AddGlobalTestEnvironment(new FirstCall);

TEST(OutOfMemory, FailedAllocationGivesTheErrorResult)
{
    // C x M = 2 x 4 probabilities take 64 bytes.
    struct Case { const char* name; std::size_t fail_from; };
    for (Case c : {Case{"every allocation", 1}, Case{"the probabilities", 64}}) {
        for (int nlhs : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << ", nlhs " << nlhs);
            Array a = matrix(2, 3, {1, 2, 3, 4, 5, 6});
            Array kt = matrix(3, 4, std::vector<double>(12, 0.5));
            const std::size_t live = standin_live_arrays();
            allocations_fail_from(c.fail_from);
            Reply r = module().call(nlhs, {a.get(), kt.get()});
            allocations_fail_from(0);
            EXPECT_EQ(r.printed, "Error: Not enough memory to predict 4 points of 2 classes.\n");
            for (int k = 0; k < nlhs; k++)
                EXPECT_TRUE(r.set[k] && is_zero_result(r.out[k].get())) << "slot " << k;
            EXPECT_FALSE(r.set[nlhs]);
            r = Reply();
            EXPECT_EQ(standin_live_arrays(), live);

            r = module().call(nlhs, {a.get(), kt.get()});
            EXPECT_EQ(r.printed, "");
            ASSERT_TRUE(r.out[0]);
            EXPECT_EQ(mxGetM(r.out[0].get()), 2u);
            EXPECT_EQ(mxGetN(r.out[0].get()), 4u);
        }
    }
}

// A process's first call starts BLIS; when BLIS may pack the operands of
// the product (260 classes here: with fewer than 256, BLIS multiplies
// without packing), the module grows BLIS's pools of packing blocks (13 MB
// for a panel of B) with blocks it allocates before the product. Each case
// runs in a copy of the module of its own, in which BLIS starts afresh.
TEST(BlisMemory, PredictionsPackingBlocksComeFromTheModuleAndBlisNeverGoesShort)
{
    const std::size_t big = std::size_t{1} << 20;  // larger than any buffer of the module's here
    const std::size_t bookkeeping = 64 * 1024;     // a packing block is 300 kB or more
    for (int C : {2, 260}) {
        SCOPED_TRACE(testing::Message() << C << " classes");
        const int N = 260;
        const int M = 260;
        const bool packs = C == 260;
        std::vector<double> alpha(static_cast<std::size_t>(C) * N);
        std::vector<double> kt(static_cast<std::size_t>(N) * M);
        for (std::size_t i = 0; i < alpha.size(); i++)
            alpha[i] = std::sin(0.37 * static_cast<double>(i)) / N;
        for (std::size_t i = 0; i < kt.size(); i++)
            kt[i] = 0.5 + 0.5 * std::cos(0.11 * static_cast<double>(i));
        Array a = matrix(C, N, alpha);
        Array k = matrix(N, M, kt);
        allocations_reset(-1);
        Reply reference = module().call(1, {a.get(), k.get()});
        ASSERT_EQ(reference.printed, "");
        const std::vector<double> expected = values_of(reference.out[0].get());
        const Module& fresh = fresh_module(octave_host(), VEMO_FAULTY_MODULE);
        const std::size_t live = standin_live_arrays();

        // BLIS's own requests refused from the start and the module's
        // blocks refused: BLIS starts on the module's stock, and a product
        // that packs is refused.
        allocations_reset(-1);
        allocations_fail_from(big);
        blis_allocations_refuse();
        Reply r = fresh.call(1, {a.get(), k.get()});
        EXPECT_GT(blis_allocations_made(), 100) << "BLIS's start-up";
        if (packs) {
            EXPECT_EQ(allocations_refused(), 1) << "the panel of B";
            EXPECT_EQ(r.printed, "Error: Not enough memory to predict 260 points of 260 classes.\n");
            EXPECT_TRUE(r.set[0] && is_zero_result(r.out[0].get()));
            r = Reply();
            EXPECT_EQ(standin_live_arrays(), live);

            // The blocks given, BLIS's own requests still refused.
            allocations_reset(-1);
            blis_allocations_refuse();
            r = fresh.call(1, {a.get(), k.get()});
            EXPECT_LT(blis_allocation_bytes(), bookkeeping) << "BLIS asked for a packing block";
        }
        EXPECT_EQ(allocations_refused(), 0);
        EXPECT_EQ(r.printed, "");
        ASSERT_TRUE(r.out[0]);
        EXPECT_EQ(values_of(r.out[0].get()), expected);

        // Then BLIS needs nothing more.
        allocations_reset(-1);
        allocations_fail_from(big);
        blis_allocations_refuse();
        r = fresh.call(1, {a.get(), k.get()});
        EXPECT_EQ(allocations_refused(), 0);
        EXPECT_EQ(blis_allocations_made(), 0);
        ASSERT_TRUE(r.out[0]);
        EXPECT_EQ(values_of(r.out[0].get()), expected);
        allocations_reset(-1);
    }
}

} // namespace
