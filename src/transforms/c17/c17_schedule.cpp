// The shared schedule's drivers for Code 17, instantiated once; the row
// drivers come with the operations that run them.
#include "transforms/c17/c17_family.h"
#include "transforms/ntt/ntt_column_drivers.h"
#include "transforms/ntt/ntt_operation_paths.h"
#include "transforms/ntt/ntt_pass_drivers.h"

namespace kvp {

template struct NttTopDrivers<C17Family, false>;
template struct NttTopDrivers<C17Family, true>;
template struct NttColumnDrivers<C17Family, false>;
template struct NttColumnDrivers<C17Family, true>;
template struct NttOperationPaths<C17Family>;

}  // namespace kvp
