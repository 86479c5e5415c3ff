#include "thread_policy.h"

#include <sched.h>

#include <cstdlib>

namespace {

constexpr int kMaxThreads = 1024;

// Slab widths are whole multiples of this many columns.
constexpr int kSlabQuantum = 64;

// Slabs per member: enough that a member held up by another process leaves
// its share to the others, few enough that each BLAS call stays long.
constexpr int kSlabsPerThread = 4;

int round_up(int value, int quantum)
{
    return (value + quantum - 1) / quantum * quantum;
}

// The narrowest slab a product with this many rows may be cut into.
int min_slab_width(int rows)
{
    int twice = rows > kMaxThreads * kSlabQuantum ? kMaxThreads * kSlabQuantum : 2 * rows;
    return round_up(twice > kSlabQuantum ? twice : kSlabQuantum, kSlabQuantum);
}

} // namespace

int thread_count_from_text(const char* text)
{
    if (text == nullptr)
        return 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || value < 1 || value > kMaxThreads)
        return 0;
    // Trailing blanks, or the rest of an OpenMP list, are fine.
    if (*end != '\0' && *end != ',' && *end != ' ')
        return 0;
    return static_cast<int>(value);
}

int team_size_from(const char* vemo_num_threads, const char* omp_num_threads, int processors,
                   int rows, int columns, int inner)
{
    int chosen = thread_count_from_text(vemo_num_threads);
    if (chosen > 0)
        return chosen;
    chosen = thread_count_from_text(omp_num_threads);
    if (chosen == 0)
        chosen = processors > 0 ? processors : 1;

    // One slab at least per member.
    long long slabs = columns / min_slab_width(rows);
    if (slabs < chosen)
        chosen = slabs > 1 ? static_cast<int>(slabs) : 1;
    // Enough of the large operand per member.
    long long useful = static_cast<long long>(inner) * columns / kMinElementsPerThread;
    if (useful < chosen)
        chosen = useful > 1 ? static_cast<int>(useful) : 1;
    return chosen;
}

int affinity_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

int team_size_for(int rows, int columns, int inner)
{
    return team_size_from(std::getenv("VEMO_NUM_THREADS"), std::getenv("OMP_NUM_THREADS"),
                          affinity_processors(), rows, columns, inner);
}

int slab_width(int rows, int columns, int team_size)
{
    const int narrowest = min_slab_width(rows);
    if (team_size <= 1 || columns < 2 * narrowest)
        return columns > 0 ? columns : 1;
    int width = round_up(columns / (team_size * kSlabsPerThread) + 1, kSlabQuantum);
    return width > narrowest ? width : narrowest;
}
