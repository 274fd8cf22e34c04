// The in-memory parts loop: the parts of a series plan are evaluated one by
// one, from the last to the first, and each is merged onto the running
// result, which is kept only to the precision still needed where the part
// ends. Exact parts are checked against their residues.
#pragma once

#include <cstdint>

#include "series/bsr/bsr_context.h"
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
// parts of the series, and the end index that percentages count to.
template <SeriesForm F>
struct PsrParts {
    const PsrNodeList<F>& nodes;
    uint64_t first_part_index = 0;
    uint64_t progress_end = 0;
};

namespace BinarySplitting {

// CommonP2B3: the running P and Q of the whole plan into P and Q; X and Y
// are scratch buffers of twice the largest node's result words.
void run_parts_common(const PsrParts<SeriesForm::CommonP2B3>& plan, const BSR_ContextB& context,
                      StatusNode* progress, BigFloat64& P, BigFloat64& Q, BigFloat64& X, BigFloat64& Y);
// BinaryBBP: X of twice, Y of once the largest node's result words.
void run_parts_bbp(const PsrParts<SeriesForm::BinaryBBP>& plan, const BSR_ContextB& context, StatusNode* progress,
                   BigFloat64& P, BigFloat64& Q, BigFloat64& X, BigFloat64& Y);

// BrentMcMillanAB: the running Q, R and S of the whole plan; W, T2 and T3
// are scratch buffers of the nodes' largest figures f2, f3 and f4.
void run_parts_ab(const PsrParts<SeriesForm::BrentMcMillanAB>& plan, const BSR_ContextB& context,
                  StatusNode* progress, BigFloat64& Q, BigFloat64& R, BigFloat64& S, BigFloat64& W, BigFloat64& T2,
                  BigFloat64& T3);

}  // namespace BinarySplitting
}  // namespace kvp
