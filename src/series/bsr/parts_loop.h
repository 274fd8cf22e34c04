// The context and plan view of the in-memory parts loop
// (BinarySplitting::<form>::run_parts, parts_loop.cpp): the parts of a
// series plan are evaluated one by one, from the last to the first, and each
// is merged onto the running result, which is kept only to the precision
// still needed where the part ends. Exact parts are checked against their
// residues.
#pragma once

#include <cstdint>

#include "series/bsr_context.h"
#include "series/series_plans.h"

namespace kvp {

class EventLog;
class StatusNode;

// The context of a parts loop: the recursion's context and the
// computation's event log (null: no log).
struct BSR_ContextB : BSR_Context {
    EventLog* log = nullptr;
};

// The nodes of a plan in term order, the number of the first one among all
// parts of the series, and the end index that percentages count to: what
// the parts loop reads of a plan (PsrPlanB; the Brent-McMillan parts loop
// takes it directly until the pair has its plan).
template <SeriesForm F>
struct PsrParts {
    const PsrNodeList<F>& nodes;
    uint64_t first_part_index = 0;
    uint64_t progress_end = 0;
};

}  // namespace kvp
