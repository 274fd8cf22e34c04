// The shared schedule's drivers for the Vector Transform, instantiated once; the
// row drivers come with the operations that run them.
#include "transforms/ntt/ntt_column_drivers.h"
#include "transforms/ntt/ntt_operation_paths.h"
#include "transforms/ntt/ntt_pass_drivers.h"
#include "transforms/vst/drivers/vst_family.h"

namespace kvp {

template struct NttTopDrivers<VstFamily, false>;
template struct NttTopDrivers<VstFamily, true>;
template struct NttColumnDrivers<VstFamily, false>;
template struct NttColumnDrivers<VstFamily, true>;
template struct NttOperationPaths<VstFamily>;

}  // namespace kvp
