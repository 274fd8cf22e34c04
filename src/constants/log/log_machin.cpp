// The first term of a formula is summed straight into the result; every
// further one into a buffer beside it and folded in by one signed addition,
// so a term's sign travels in its series' coefficients.
#include "constants/log/log_machin.h"

#include <algorithm>

#include "constants/logformula/log_formula.h"
#include "constants/series/term_line.h"
#include "core/exceptions.h"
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

void print_term_line(const ComputeContext& context, ConsoleStatus* sink, uint64_t x, int64_t c) {
    print_term_line(context.event_log, sink, arccoth_term_line(x, c));
}

}  // namespace

std::string arccoth_term_line(uint64_t x, int64_t c) {
    return std::to_string(c) + " ArcCoth( " + std::to_string(x) + " ):";
}

LogMachinFormula machin_formula(const TermList& formula) {
    // The bound protects the fixed array written below. An empty formula passes here and is
    // refused by the evaluators' constructors.
    if (formula.count > LogMachinFormula::max_pairs) throw_unreachable();
    LogMachinFormula out;
    out.count = formula.count;
    for (uint64_t i = 0; i < formula.count; i++) {
        out.pairs[i] = {formula.terms[i].first, formula.terms[i].second};
    }
    return out;
}

LogMachinFormula derived_log_formula(uint64_t n, bool primary, uint64_t words, const char* function) {
    LogFormulaPair pair;
    // The precision is handed over in nats, as a double. Both formulas are derived in one call and
    // the one not asked for is dropped; a null return means success, any other is the text of the
    // exception.
    const char* error = derive_log_formulas(pair, n, static_cast<double>(words) * log_nats_per_word);
    if (error != nullptr) throw AlgorithmFailedException(function, error);
    return machin_formula(primary ? pair.primary : pair.secondary);
}

void ArcCothAdd_Taylor_BigFloatR::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& S,
                                      const AlignedBufferC& workspace) const {
    // The check comes before the term line, so a refused call prints nothing and leaves S alone.
    if (workspace.bytes < scratch_bytes) {
        throw_buffer_too_small("ArcCothAdd_Taylor_BigFloatR::run()", workspace.bytes, scratch_bytes);
    }
    print_term_line(context, sink, x, coefficient);
    add(context, sink, S, workspace, evaluator().words);
}

void ArcCothAdd_Taylor_BigFloatR::add(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& S,
                                      const AlignedBufferC& workspace, uint64_t p) const {
    // The local copy is what gets cut up, so the caller's workspace stays whole and the next term
    // can start again from its front. T takes the first term_words words and the series works in
    // what is left.
    AlignedBufferC space = workspace;
    BigFloat<uint64_t> T = cut_number(space, term_words);
    evaluator().run(context, sink, T, space);
    // U is cut only after the series has finished, because it takes over space the series used as
    // scratch. Cutting it earlier would need more than scratch_bytes promises.
    BigFloat<uint64_t> U = cut_number(space, add_words);
    U.set_add(p, context, S, T);
    // The sum has to be copied back into S, since U lies in the workspace that the next term
    // overwrites.
    S.set_BigFloat(p, context, U);
}

void Log_Machin_BigFloatR::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& R,
                               const AlignedBufferC& workspace) const {
    if (workspace.bytes < scratch_bytes) {
        throw_buffer_too_small("Log_Machin_BigFloatR::run()", workspace.bytes, scratch_bytes);
    }
    print_term_line(context, sink, first->x, first->coefficient);
    // The first term needs no space for a value of its own: it is written to R and the series gets
    // the whole workspace. The further terms reuse that same workspace one after another, so R
    // alone carries the sum between them.
    first->evaluator().run(context, sink, R, workspace);
    print_blank_line(sink);
    for (const ArcCothAdd_Taylor_BigFloatR& term : terms) {
        term.run(context, sink, R, workspace);
        print_blank_line(sink);
    }
}

ArcCothAdd_Taylor_BigFloatR::ArcCothAdd_Taylor_BigFloatR(uint64_t x, int64_t c, uint64_t target, uint64_t tds)
    : FusedArcCothB(x, c, 1, target, tds),
      result_words(target + 2),
      add_words(LayoutUnits<uint64_t>::round_words(target + 2)),
      term_words(LayoutUnits<uint64_t>::round_words(evaluator().result_words)) {
    // The two figures are the two stages of add(): T beside the series' scratch, then T beside U.
    // With both word counts at 128, a series scratch of 10000 bytes gives max(11024, 2048) =
    // 11024, and one of 500 bytes gives max(1524, 2048) = 2048. It is set in the body because
    // term_words is declared after scratch_bytes and so would not yet be initialised in the list.
    scratch_bytes = std::max(evaluator().scratch_bytes + 8 * term_words, 8 * (term_words + add_words));
}

Log_Machin_BigFloatR Log_Machin_BigFloatR::from_formula(const LogMachinFormula& formula, uint64_t target,
                                                         uint64_t tds) {
    return Log_Machin_BigFloatR(formula, target, tds);
}

// Only the further terms, evaluated beside the result, carry the figures of
// an addition.
Log_Machin_BigFloatR::Log_Machin_BigFloatR(const LogMachinFormula& formula, uint64_t target, uint64_t tds) {
    // Besides guarding pairs[0], this keeps formula.count - 1 below from wrapping round to a huge
    // capacity. A single pair is valid: the array is then empty and the loop does not run.
    if (formula.count == 0 || formula.count > LogMachinFormula::max_pairs) throw_unreachable();
    const LogMachinFormula::Pair& head = formula.pairs[0];
    first = std::make_unique<FusedArcCothB>(head.x, head.coefficient, 1, target, tds);
    result_words = first->result_words;
    scratch_bytes = first->scratch_bytes;
    terms.reset(formula.count - 1);
    for (uint64_t i = 1; i < formula.count; i++) {
        const ArcCothAdd_Taylor_BigFloatR& term =
            terms.emplace_back(formula.pairs[i].x, formula.pairs[i].coefficient, target, tds);
        // Terms are evaluated in turn into one R and one workspace, so the owner needs the largest
        // figure of any term, not their sum.
        result_words = std::max(result_words, term.result_words);
        scratch_bytes = std::max(scratch_bytes, term.scratch_bytes);
    }
}

}  // namespace kvp
