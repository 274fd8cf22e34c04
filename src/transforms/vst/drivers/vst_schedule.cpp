// The shared schedule's drivers for the Vector Transform, instantiated once; the
// row drivers come with the operations that run them.
#include "transforms/ntt/ntt_column_drivers.h"
#include "transforms/ntt/ntt_operation_paths.h"
#include "transforms/ntt/ntt_pass_drivers.h"
#include "transforms/vst/drivers/vst_family.h"

namespace kvp {

KVP_NTT_SCHEDULE_OF(, VstFamily);

}  // namespace kvp
