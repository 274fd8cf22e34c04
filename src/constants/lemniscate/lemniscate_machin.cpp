// The lemniscate constant as the sum of two ArcSinlemn terms in memory: the
// first term is summed straight into the result, the second beside it at
// the front of the workspace, and the two are added behind it.
#include "constants/lemniscate/lemniscate_machin.h"

#include <algorithm>
#include <string>

#include "constants/series/term_line.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"
#include "series/planning/series_runners.h"

namespace kvp {

namespace {

void announce(const ComputeContext& context, ConsoleStatus* sink, const FusedArcSinlemnB& term) {
    print_term_line(context.event_log, sink, arcsinlemn_term_line(term.x, term.y, term.coefficient));
}


}  // namespace

std::string arcsinlemn_term_line(uint64_t x, uint64_t y, int64_t c) {
    // The coefficient is the last argument but the first thing printed, and it brings its own
    // minus sign.
    return std::to_string(c) + " ArcSinlemn( " + std::to_string(x) + "/" + std::to_string(y) + " ):";
}

void Lemniscate_Machin_BigFloatR::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& R,
                                      const AlignedBufferC& workspace) const {
    if (workspace.bytes < scratch_bytes) {
        throw_buffer_too_small("Lemniscate_Machin_BigFloatR::run()", workspace.bytes, scratch_bytes);
    }
    // The first term's precision also serves for the sum below.
    const uint64_t p = first.evaluator().words;

    announce(context, sink, first);
    // The first series may use the whole workspace, as its value goes straight to R; the second
    // term's block is cut after it has returned.
    first.evaluator().run(context, sink, R, workspace);
    print_blank_line(sink);

    announce(context, sink, second);
    AlignedBufferC rest = workspace;
    BigFloat<uint64_t> T = cut_number(rest, second_words);
    second.evaluator().run(context, sink, T, rest);

    // Cut from `rest` once the second series is done with it, so the sum reuses that series'
    // scratch space while T stays untouched in front. The size is p + 2 rounded up to a multiple
    // of 8: p = 1000 gives 1009 / 8 * 8 = 1008 words.
    BigFloat<uint64_t> U = cut_number(rest, (p + 2 + 7) / 8 * 8);
    // An addition serves both formulas, because a term's sign lies in its coefficient: Sebah's
    // second term is summed with -4.
    U.set_add(p, context, R, T);
    R.set_BigFloat(p, context, U);
    print_blank_line(sink);
}

// second_words reads second.result_words, so `second` must stay declared before it; the body then
// builds the other two figures from all three.
Lemniscate_Machin_BigFloatR::Lemniscate_Machin_BigFloatR(uint64_t x1, uint64_t y1, int64_t c1, uint64_t x2,
                                                         uint64_t y2, int64_t c2, uint64_t target, uint64_t tds)
    : first(x1, y1, c1, 1, target, tds), second(x2, y2, c2, 1, target, tds), second_words(LayoutUnits<uint64_t>::round_words(second.result_words)) {
    result_words = std::max(target + 2, first.result_words);
    // One entry for each phase of run(): the first series alone, the second series behind T, and
    // the sum U behind T. The phases follow one another, so the largest counts and not their
    // total.
    scratch_bytes = std::max({first.scratch_bytes, second.scratch_bytes + 8 * second_words,
                              8 * (LayoutUnits<uint64_t>::round_words(target + 2) + second_words)});
}

// The numbers are x1, y1, c1, x2, y2, c2: here 8 times the term at 1/2 plus 4 times the term at
// 7/23.
Lemniscate_Gauss_BigFloatR::Lemniscate_Gauss_BigFloatR(uint64_t target, uint64_t tds)
    : Lemniscate_Machin_BigFloatR(1, 2, 8, 7, 23, 4, target, tds) {}

Lemniscate_Sebah_BigFloatR::Lemniscate_Sebah_BigFloatR(uint64_t target, uint64_t tds)
    : Lemniscate_Machin_BigFloatR(2, 3, 8, 7, 137, -4, target, tds) {}

}  // namespace kvp
