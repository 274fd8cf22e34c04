#include "transforms/c17/tables/c17_plan.h"

namespace kvp {

void C17Plan::init_sizes(C17Plan&, const C17PrimeSet&, uint32_t) {}

void C17Plan::setup(C17Plan&, const C17Tables&, uint32_t, uint32_t, uint32_t) {}

void C17Plan::set_row_fields(uint32_t) {}

void C17Plan::set_tasks(uint32_t, uint64_t) {}

void c17_plan_setup(NttPlan&, const TableRecord&, const ParamRecord&) {}

}  // namespace kvp
