// Training gives the same coefficients, bit for bit, whatever number of
// threads the BLAS splits its products over; and the thread count is taken
// from the environment as documented in blas_threads.h.
#include "blas_threads.h"
#include "libvemo.h"

#include <blis.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Problem {
    int N;
    int C;
    std::vector<double> K;
    std::vector<int> labels;
};

// Points in the plane around C class centres (a fixed, irregular scatter),
// with a Gaussian Gram matrix that is symmetric bit for bit.
Problem make_problem(int N, int C)
{
    Problem p{N, C, std::vector<double>(static_cast<std::size_t>(N) * N), std::vector<int>(N)};
    std::vector<double> x(N), y(N);
    for (int j = 0; j < N; j++) {
        int c = j % C;
        p.labels[j] = c + 1;
        x[j] = 1.5 * std::cos(6.283185307179586 * c / C) + 0.7 * std::sin(12.9898 * (j + 1));
        y[j] = 1.5 * std::sin(6.283185307179586 * c / C) + 0.7 * std::cos(78.233 * (j + 1));
    }
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            double dx = x[i] - x[j], dy = y[i] - y[j];
            p.K[i + static_cast<std::size_t>(j) * N] = std::exp(-(dx * dx + dy * dy) / 2.0);
        }
    return p;
}

// Trains with the module's settings on the given number of BLAS threads.
std::vector<double> train(Problem& p, int threads)
{
    blas_threads_set(threads);
    Clibvemo trainer(p.C, p.N);
    trainer.grad_iter = 10;
    trainer.newton_iter = 3;
    trainer.cg_iter = 500;
    trainer.cg_tol = 0.001;
    trainer.lambda = 0.01;
    EXPECT_TRUE(trainer.train(p.K.data(), p.labels.data()));
    return std::vector<double>(trainer.alpha, trainer.alpha + p.C * p.N);
}

int processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    return CPU_COUNT(&set);
}

// The number of positions at which two coefficient arrays differ in any bit.
int bitwise_differences(const std::vector<double>& a, const std::vector<double>& b)
{
    int count = 0;
    for (std::size_t i = 0; i < a.size(); i++)
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
            count++;
    return count;
}

struct Shape {
    int N;
    int C;
};

void PrintTo(const Shape& s, std::ostream* os)
{
    *os << "N = " << s.N << ", C = " << s.C;
}

class ThreadCount : public ::testing::TestWithParam<Shape> {
protected:
    void TearDown() override { blas_threads_set(blas_threads_wanted()); }
};

// Sizes that are no multiple of any register or cache block, large enough
// for BLIS to hand every thread a share of each product.
TEST_P(ThreadCount, CoefficientsAreBitwiseIdentical)
{
    Problem p = make_problem(GetParam().N, GetParam().C);
    std::vector<double> one = train(p, 1);
    for (double v : one)
        ASSERT_TRUE(std::isfinite(v));
    // Counts that split the columns evenly and unevenly, and every core.
    for (int threads : {2, 3, processors()}) {
        std::vector<double> many = train(p, threads);
        EXPECT_EQ(bitwise_differences(one, many), 0) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ThreadCount,
                         ::testing::Values(Shape{701, 3}, Shape{1013, 10}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return "N" + std::to_string(info.param.N) + "_C" +
                                    std::to_string(info.param.C);
                         });

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ThreadsWanted, FollowsEnvironmentThenAffinity)
{
    const int cpus = processors();
    struct Case {
        std::optional<std::string> blis;
        std::optional<std::string> omp;
        int expected;  // 0: the affinity count
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 0},
        {"4", std::nullopt, 4},
        {std::nullopt, "3", 3},
        {"2", "5", 2},             // BLIS's own variable wins
        {"0", "5", 5},             // not a usable count: the next source
        {"-3", std::nullopt, 0},
        {"many", "6", 6},
        {"", std::nullopt, 0},
        {std::nullopt, "4,2", 4},  // nested OpenMP list: the outer level
        {"7 ", std::nullopt, 7},
        {"100000", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        ScopedEnv blis("BLIS_NUM_THREADS", c.blis);
        ScopedEnv omp("OMP_NUM_THREADS", c.omp);
        int expected = c.expected > 0 ? c.expected : cpus;
        EXPECT_EQ(blas_threads_wanted(), expected)
            << "BLIS_NUM_THREADS=" << c.blis.value_or("(unset)")
            << " OMP_NUM_THREADS=" << c.omp.value_or("(unset)");
    }
}

// The scope must hand back whatever count was set, also when nested.
TEST(BlasSerialScope, RestoresTheCountItFound)
{
    for (int threads : {1, 3, processors()}) {
        blas_threads_set(threads);
        {
            BlasSerialScope outer;
            EXPECT_EQ(bli_thread_get_num_threads(), 1);
            {
                BlasSerialScope inner;
                EXPECT_EQ(bli_thread_get_num_threads(), 1);
            }
            EXPECT_EQ(bli_thread_get_num_threads(), 1);
        }
        EXPECT_EQ(bli_thread_get_num_threads(), threads);
    }
    blas_threads_set(blas_threads_wanted());
}

} // namespace
