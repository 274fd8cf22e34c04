// The 32-bit NTT's driver set: its own stages (the generic ones on its
// stage kernels, over a stage layout drawn from the pair's records) and the
// row bodies of its tables. Until its passes come, an operation runs only
// where the row bodies hold it: a top with several tasks runs the row body
// on its own thread, and the negacyclic form and any operation past the
// row bodies raise "32-bit NTT is not available yet.".
#pragma once

#include <cstdint>

#include "transforms/ntt/stages.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_stage_kernels.h"

namespace kvp {

class NttDrivers;
struct NttPlan;
struct ParamRecord;
struct TableRecord;
struct Ntt32Tables;

// What prepare leaves in an operation's module plan, the stage layout the
// stage plan points at included.
struct Ntt32RunPlan {
    const Ntt32Tables* tables;
    Ntt32Plan plan;
    StagePlan stage_plan;
    Ntt32StageLayout layout;
};

const NttDrivers* ntt32_ntt_drivers();

// The shared plan formulas, except that a row without levels of its own
// takes its pair's default levels rather than the static record's. The
// module's tables are only ever built for a product table's capacity, and
// hold the defaults of every default row they serve, where the static
// record holds the largest levels of all the pair's rows.
void ntt32_transform_plan_setup(NttPlan& plan, const TableRecord& record, const ParamRecord& params);

}  // namespace kvp
