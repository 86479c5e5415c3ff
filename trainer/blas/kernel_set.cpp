#include "kernel_set.h"

#include <blis.h>
#include <cpuid.h>

#include <atomic>
#include <cstring>

namespace {

// What the processor and the operating system let a program run.
struct Features {
    bool avx2_fma = false;
    bool avx512 = false;  // F, DQ, CD, BW and VL, as BLIS's skx kernels need
};

unsigned long long enabled_state()
{
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<unsigned long long>(hi) << 32) | lo;
}

Features processor_features()
{
    Features f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return f;
    const bool fma = c & bit_FMA;
    const bool avx = c & bit_AVX;
    const bool osxsave = c & bit_OSXSAVE;
    if (!(fma && avx && osxsave))
        return f;
    const unsigned long long state = enabled_state();
    if ((state & 0x6) != 0x6)  // SSE and AVX registers saved
        return f;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return f;
    f.avx2_fma = b & bit_AVX2;
    const unsigned avx512 = bit_AVX512F | bit_AVX512DQ | bit_AVX512CD | bit_AVX512BW | bit_AVX512VL;
    f.avx512 = f.avx2_fma && (b & avx512) == avx512 && (state & 0xe0) == 0xe0;
    return f;
}

// The processor's features once asked: 1, plus 2 for AVX2 and FMA, plus 4
// for AVX-512; 0 before. Threads that ask at once store the same value, so
// no lock is needed (nor a guarded static, whose guard would tie the module
// to a newer C library).
std::atomic<unsigned> known_features{0};

Features features()
{
    unsigned known = known_features.load(std::memory_order_relaxed);
    if (known == 0) {
        const Features f = processor_features();
        known = 1u | (f.avx2_fma ? 2u : 0u) | (f.avx512 ? 4u : 0u);
        known_features.store(known, std::memory_order_relaxed);
    }
    Features f;
    f.avx2_fma = known & 2u;
    f.avx512 = known & 4u;
    return f;
}

struct Set {
    const char* name;
    arch_t id;
    bool (*runs)(const Features&);
};

bool any(const Features&)
{
    return true;
}

bool with_avx2(const Features& f)
{
    return f.avx2_fma;
}

bool with_avx512(const Features& f)
{
    return f.avx512;
}

const Set kSets[] = {
    {"generic", BLIS_ARCH_GENERIC, any},   {"haswell", BLIS_ARCH_HASWELL, with_avx2},
    {"zen", BLIS_ARCH_ZEN, with_avx2},     {"zen2", BLIS_ARCH_ZEN2, with_avx2},
    {"zen3", BLIS_ARCH_ZEN3, with_avx2},   {"skx", BLIS_ARCH_SKX, with_avx512},
    {"avx512", BLIS_ARCH_ZEN, with_avx512},
};
constexpr int kGeneric = 0;
constexpr int kAvx2 = 2;    // zen
constexpr int kAvx512 = 6;  // the module's own kernel, and zen

const Set* find_set(const char* name)
{
    for (const Set& s : kSets)
        if (std::strcmp(s.name, name) == 0)
            return &s;
    return nullptr;
}

int chosen_set()
{
    const Features f = features();
    return f.avx512 ? kAvx512 : f.avx2_fma ? kAvx2 : kGeneric;
}

// The set forced by a test, or -1.
std::atomic<int> forced{-1};

const Set& set_in_use()
{
    const int f = forced.load(std::memory_order_relaxed);
    return kSets[f >= 0 ? f : chosen_set()];
}

} // namespace

// BLIS's question for the sub-configuration whose context a product runs
// with, answered for the module (kernel_set.h).
extern "C" arch_t __wrap_bli_arch_query_id(void)
{
    return set_in_use().id;
}

const char* kernel_set_name()
{
    return set_in_use().name;
}

bool kernel_set_own_products()
{
    return &set_in_use() == &kSets[kAvx512];
}

bool kernel_set_runs(const char* name)
{
    const Set* s = name != nullptr ? find_set(name) : nullptr;
    return s != nullptr && s->runs(features());
}

bool kernel_set_force(const char* name)
{
    if (name == nullptr) {
        forced.store(-1);
        return true;
    }
    if (!kernel_set_runs(name))
        return false;
    forced.store(static_cast<int>(find_set(name) - kSets));
    return true;
}
