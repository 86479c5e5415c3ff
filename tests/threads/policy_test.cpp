// The thread policy (thread_policy.h) as a table: the environment, the
// processors available and the size of the problem.
#include "thread_policy.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

struct Case {
    const char* vemo;  // VEMO_NUM_THREADS, null: unset
    const char* omp;   // OMP_NUM_THREADS, null: unset
    int processors;
    int rows, columns, inner;
    int expected;
};

std::string describe(const Case& c)
{
    return std::string("VEMO_NUM_THREADS=") + (c.vemo ? c.vemo : "(unset)") +
           " OMP_NUM_THREADS=" + (c.omp ? c.omp : "(unset)") + " processors=" +
           std::to_string(c.processors) + " product " + std::to_string(c.rows) + " x " +
           std::to_string(c.columns) + " inner " + std::to_string(c.inner);
}

TEST(ThreadPolicy, TeamSizeTable)
{
    const Case cases[] = {
        // Nothing set: the processors, for a problem large enough.
        {nullptr, nullptr, 8, 10, 10000, 10000, 8},
        {nullptr, nullptr, 1, 10, 10000, 10000, 1},
        {nullptr, nullptr, 15, 3, 2000, 2000, 15},
        // VEMO_NUM_THREADS is taken as it is, even for a tiny problem.
        {"4", nullptr, 8, 10, 100, 100, 4},
        {"12", nullptr, 2, 10, 10000, 10000, 12},
        {"1", "6", 8, 10, 10000, 10000, 1},
        {"7 ", nullptr, 8, 10, 10000, 10000, 7},
        {"1024", nullptr, 8, 10, 10000, 10000, 1024},
        // Not a count: the next source.
        {"0", nullptr, 8, 10, 10000, 10000, 8},
        {"-3", nullptr, 8, 10, 10000, 10000, 8},
        {"many", nullptr, 8, 10, 10000, 10000, 8},
        {"", nullptr, 8, 10, 10000, 10000, 8},
        {"4x", nullptr, 8, 10, 10000, 10000, 8},
        {"1025", nullptr, 8, 10, 10000, 10000, 8},
        {"0", "3", 8, 10, 10000, 10000, 3},
        // OMP_NUM_THREADS, its first entry when a list; capped by the problem.
        {nullptr, "3", 8, 10, 10000, 10000, 3},
        {nullptr, "4,2", 8, 10, 10000, 10000, 4},
        {nullptr, "16", 8, 10, 10000, 10000, 16},
        {nullptr, "16", 8, 10, 700, 700, 1},
        {nullptr, "abc", 8, 10, 10000, 10000, 8},
        // Around the cap of 256 Ki elements of K per member.
        {nullptr, nullptr, 15, 3, 511, 511, 1},
        {nullptr, nullptr, 15, 3, 724, 724, 1},   // 524176 elements: just under 2 members
        {nullptr, nullptr, 15, 3, 725, 725, 2},   // 525625: just over
        {nullptr, nullptr, 15, 3, 1024, 1024, 4},
        {nullptr, nullptr, 15, 3, 1982, 1982, 14},
        {nullptr, nullptr, 15, 3, 1983, 1983, 15},
        // At least one slab each: 64 columns, or twice the rows.
        {nullptr, nullptr, 15, 3, 100, 20000, 1},
        {nullptr, nullptr, 15, 3, 192, 20000, 3},
        {nullptr, nullptr, 15, 100, 1024, 1024, 4},
        {nullptr, nullptr, 15, 100, 2000, 2000, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(team_size_from(c.vemo, c.omp, c.processors, c.rows, c.columns, c.inner),
                  c.expected)
            << describe(c);
}

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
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

// The environment and the affinity mask of the calling thread, as read.
TEST(ThreadPolicy, ReadsTheEnvironmentAndTheAffinityMask)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    ScopedEnv vemo("VEMO_NUM_THREADS", nullptr);
    ScopedEnv omp("OMP_NUM_THREADS", nullptr);
    EXPECT_EQ(affinity_processors(), CPU_COUNT(&all));
    EXPECT_EQ(team_size_for(10, 4000, 4000), CPU_COUNT(&all) < 61 ? CPU_COUNT(&all) : 61);
    {
        ScopedEnv set("VEMO_NUM_THREADS", "3");
        EXPECT_EQ(team_size_for(10, 100, 100), 3);
    }
    {
        ScopedEnv set("OMP_NUM_THREADS", "2");
        EXPECT_EQ(team_size_for(10, 4000, 4000), 2);
    }

    // A mask of the first one or two processors this process may use.
    cpu_set_t few;
    CPU_ZERO(&few);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; cpu++)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &few);
            taken++;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof(few), &few), 0);
    const int seen = affinity_processors();
    const int team = team_size_for(10, 4000, 4000);
    ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(seen, taken);
    EXPECT_EQ(team, taken);
}

TEST(ThreadPolicy, SlabsCoverTheColumns)
{
    // Over shapes and team sizes, the cut team_product makes (columns /
    // width slabs, at least one, the last taking the remainder): the slabs
    // tile the columns exactly, start on whole multiples of 64 columns, are
    // at least twice as wide as the product has rows, and there is a slab
    // for every member wherever the columns allow that many of the
    // narrowest width. One member gets one slab.
    const int rows_list[] = {1, 2, 3, 10, 31, 32, 33, 100, 500};
    const int columns_list[] = {1, 63, 64, 100, 127, 128, 129, 1000, 2000, 2049, 10000, 46340};
    const int teams[] = {1, 2, 3, 8, 15, 61, 1024};
    for (int rows : rows_list)
        for (int columns : columns_list)
            for (int team : teams) {
                SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(columns) + " on " +
                             std::to_string(team));
                const int width = slab_width(rows, columns, team);
                ASSERT_GE(width, 1);
                const int count = columns / width > 1 ? columns / width : 1;
                // Tiling: slab i covers [i width, (i + 1) width), the last
                // one up to the end; none is empty or narrower than the rest.
                const int last_first = (count - 1) * width;
                ASSERT_LT(last_first, columns);
                if (count > 1) {
                    EXPECT_GE(columns - last_first, width);
                    EXPECT_LT(columns - last_first, 2 * width);
                    EXPECT_EQ(width % 64, 0);
                    EXPECT_GE(width, 2 * rows);
                } else {
                    EXPECT_EQ(width, columns);
                }
                if (team == 1) {
                    EXPECT_EQ(count, 1);
                }
                const int narrowest = (std::max(2 * rows, 64) + 63) / 64 * 64;
                if (team > 1 && columns >= 2 * narrowest) {
                    EXPECT_GE(count, std::min(team, columns / narrowest));
                }
            }
}

} // namespace
