// The shared schedule's drivers for Code 17, instantiated once; the row
// drivers come with the operations that run them.
#include "transforms/c17/c17_family.h"
#include "transforms/ntt/ntt_column_drivers.h"
#include "transforms/ntt/ntt_operation_paths.h"
#include "transforms/ntt/ntt_pass_drivers.h"

namespace kvp {

KVP_NTT_SCHEDULE_OF(, C17Family);

}  // namespace kvp
