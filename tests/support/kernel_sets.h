// The BLIS kernel sets the module can choose (trainer/blas/kernel_set.h), and
// a scope in which this process's products run one of them: the tests force
// each set this processor can run in turn, so that every set's results are
// checked on one machine.
#ifndef VEMO_TESTS_SUPPORT_KERNEL_SETS_H
#define VEMO_TESTS_SUPPORT_KERNEL_SETS_H

#include "kernel_set.h"

namespace vemo_test {

// The sets the module can choose, in the order of the hashes in a table
// row: AVX2 and FMA, then the rest.
const char* const kKernelSets[] = {"zen", "generic"};
constexpr int kKernelSetCount = 2;

// The products of this process run the named set while it lives; the
// module's own choice again after.
class ForcedKernels {
public:
    explicit ForcedKernels(const char* name) : ok(kernel_set_force(name)) {}
    ~ForcedKernels() { kernel_set_force(nullptr); }
    ForcedKernels(const ForcedKernels&) = delete;
    ForcedKernels& operator=(const ForcedKernels&) = delete;
    const bool ok;
};

}  // namespace vemo_test

#endif
