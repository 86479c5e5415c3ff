// The FNV-1a hash of the bytes of a result, the fingerprint by which the
// hash tests pin coefficients bit for bit, and the BLIS kernels those
// fingerprints were recorded with (the rounding of a product depends on
// the kernel).
#ifndef VEMO_TESTS_SUPPORT_RECORDED_HASH_H
#define VEMO_TESTS_SUPPORT_RECORDED_HASH_H

#include <blis.h>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vemo_test {

// The kernels the hash tables were recorded with.
const char kRecordedArch[] = "zen";

// The kernels this process multiplies with.
inline std::string blis_arch()
{
    return bli_arch_string(bli_arch_query_id());
}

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
