// The lemniscate constant as the sum of two ArcSinlemn terms in memory: the
// first term is summed straight into the result, the second beside it at
// the front of the workspace, and the two are added behind it.
#include <string>

#include "constants/series/series_runners.h"
#include "core/raise.h"
#include "numbers/compute_context.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"
#include "series/planning/series_evaluators.h"

namespace kvp {

namespace {

std::string term_line(const FusedArcSinlemnB& term) {
    return std::to_string(term.coefficient) + " ArcSinlemn( " + std::to_string(term.x) + "/" +
           std::to_string(term.y) + " ):";
}

void announce(const ComputeContext& context, ConsoleStatus* sink, const FusedArcSinlemnB& term) {
    const std::string line = term_line(term);
    if (sink != nullptr) sink->println(line);
    log_println_str(context.event_log, line);
}


}  // namespace

void Lemniscate_Machin_BigFloatR::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& R,
                                      const AlignedBufferC& workspace) const {
    if (workspace.bytes < scratch_bytes) {
        throw_buffer_too_small("Lemniscate_Machin_BigFloatR::run()", workspace.bytes, scratch_bytes);
    }
    const uint64_t p = first.evaluator().words;

    announce(context, sink, first);
    first.evaluator().run(context, sink, R, workspace);
    print_blank_line(sink);

    announce(context, sink, second);
    AlignedBufferC rest = workspace;
    BigFloat<uint64_t> T = cut_number(rest, second_words);
    second.evaluator().run(context, sink, T, rest);

    BigFloat<uint64_t> U = cut_number(rest, (p + 2 + 7) / 8 * 8);
    U.set_add(p, context, R, T);
    R.set_BigFloat(p, context, U);
    print_blank_line(sink);
}

}  // namespace kvp
