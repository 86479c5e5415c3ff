// Linked into a test copy of a module: its products run the BLIS kernel set
// named by VEMO_FORCED_KERNEL_SET (a compile definition) from the moment
// the module is loaded, the way the hash tests check every set on one
// machine. A set this processor cannot run leaves the module's own choice,
// which the module's 'defaults' query then tells.
#include "kernel_set.h"

namespace {

const bool forced = kernel_set_force(VEMO_FORCED_KERNEL_SET);

}  // namespace
