// The 64-bit NTT's driver set for its transform class (NttTransform): the
// generic stages on its stage kernels over the plan that prepare lays out in
// the run's module plan (the descriptor of the built block, the layout of the
// parameters, checked against the class's plan and regions), and the row
// bodies of Ntt64Tables. Until its recursive and parallel passes come, an
// operation that the class hands to a driver runs the row body on the
// caller's thread when its rows fit one data buffer and the form is cyclic,
// and raises "64-bit NTT is not available yet." otherwise.
#pragma once

#include "transforms/ntt/ntt_transform.h"

namespace kvp {

const NttDrivers* ntt64_ntt_drivers();

}  // namespace kvp
