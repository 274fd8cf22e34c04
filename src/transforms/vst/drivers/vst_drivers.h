// The Vector Transform's driver set for its transform class: the shared
// schedule's NttFamilyDrivers over VstFamily. The plan of an operation is a
// VstLayout over the table block built for the product, the stages are the
// Vector Transform's own, and every operation runs the direct body of
// VstTables or the shared operation paths.
#pragma once

namespace kvp {

class NttDrivers;

// The module's own set (its descriptor names it), made on first use.
const NttDrivers* vst_ntt_drivers();

}  // namespace kvp
