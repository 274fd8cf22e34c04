// The Vector Transform's driver set for its transform class: the shared
// schedule's NttFamilyDrivers over VstFamily. The plan of an operation is a
// VstLayout over the table block built for the product, the stages are the
// Vector Transform's own, and every operation runs the direct body of
// VstTables or the shared operation paths.
#pragma once

#include "transforms/ntt/ntt_family_drivers.h"
#include "transforms/vst/drivers/vst_family.h"

namespace kvp {

// The module's own set (its descriptor names it), made on first use.
inline constexpr auto vst_ntt_drivers = ntt_family_drivers<VstFamily>;

}  // namespace kvp
