// The FNV-1a hash of the bytes of a result, the fingerprint by which the
// hash tests pin coefficients bit for bit, and the BLIS kernel sets the
// module can choose, each with a table of its own (the rounding of a
// product depends on the kernels; trainer/blas/kernel_set.h).
#ifndef VEMO_TESTS_SUPPORT_RECORDED_HASH_H
#define VEMO_TESTS_SUPPORT_RECORDED_HASH_H

#include "kernel_sets.h"

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vemo_test {

// Recorded hashes of one result, one for each of kKernelSets.
struct Hashes {
    std::uint64_t zen;
    std::uint64_t generic;

    std::uint64_t of(int set) const { return set == 0 ? zen : generic; }
};

inline std::uint64_t fnv1a(const std::vector<double>& m)
{
    std::uint64_t h = 14695981039346656037ULL;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(m.data());
    for (std::size_t i = 0; i < m.size() * sizeof(double); i++) {
        h ^= bytes[i];
        h *= 1099511628211ULL;
    }
    return h;
}

// A hash as it is written in a table: 0x0123456789abcdefULL.
inline std::string hash_literal(std::uint64_t h)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%016" PRIx64 "ULL", h);
    return text;
}

}  // namespace vemo_test

#endif
