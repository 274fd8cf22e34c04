// Code 17's driver set for the transform class: the shared schedule's
// driver set over C17Family (c17_family.h), every operation at every size
// and task count. prepare builds the plan of the row over the built
// descriptor, which must be the one the class sized its plan and regions
// from, and leaves it with the stage plan in the run's module plan; the
// stages are the generic ones on the module's stage kernels. A row whose
// kernel is a length only (a table without arithmetic) raises "Code 17
// Experiment is not available yet." before any stage is built.
#pragma once

#include "transforms/c17/c17_family.h"
#include "transforms/ntt/ntt_transform.h"

namespace kvp {

// The plan prepare left in the run.
const C17RunPlan& c17_run_plan(const NttRun& run);

// The module's driver set, one object for the whole run.
const NttDrivers* c17_ntt_drivers();

}  // namespace kvp
