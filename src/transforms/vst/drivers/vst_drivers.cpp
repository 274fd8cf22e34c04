/*
 * Keeps the VstFamily template machinery behind one plain function returning an NttDrivers
 * pointer.
 */
#include "transforms/vst/drivers/vst_drivers.h"

#include "transforms/ntt/ntt_family_drivers.h"
#include "transforms/vst/drivers/vst_family.h"

namespace kvp {

const NttDrivers* vst_ntt_drivers() { return ntt_family_drivers<VstFamily>(); }

}  // namespace kvp
