// The first term of a formula is summed straight into the result; every
// further one into a buffer beside it and folded in by one signed addition,
// so a term's sign travels in its series' coefficients.
#include "constants/log/log_machin.h"

#include "constants/logformula/log_formula.h"
#include "constants/series/series_runners.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"

namespace kvp {

namespace {

void print_term_line(const ComputeContext& context, ConsoleStatus* sink, uint64_t x, int64_t c) {
    const std::string line = arccoth_term_line(x, c);
    log_println_str(context.event_log, line);
    if (sink != nullptr) sink->println(line);
}

}  // namespace

std::string arccoth_term_line(uint64_t x, int64_t c) {
    return std::to_string(c) + " ArcCoth( " + std::to_string(x) + " ):";
}

LogMachinFormula machin_formula(const TermList& formula) {
    if (formula.count > LogMachinFormula::max_pairs) throw_unreachable();
    LogMachinFormula out;
    out.count = formula.count;
    for (uint64_t i = 0; i < formula.count; i++) {
        out.pairs[i] = {formula.terms[i].first, formula.terms[i].second};
    }
    return out;
}

LogMachinFormula derived_log_formula(uint64_t n, bool primary, uint64_t words) {
    LogFormulaPair pair;
    const char* error = derive_log_formulas(pair, n, static_cast<double>(words) * log_nats_per_word);
    if (error != nullptr) throw AlgorithmFailedException("Log_Machin_BigFloatR()", error);
    return machin_formula(primary ? pair.primary : pair.secondary);
}

void ArcCothAdd_Taylor_BigFloatR::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& S,
                                      const AlignedBufferC& workspace) const {
    if (workspace.bytes < scratch_bytes) {
        throw_buffer_too_small("ArcCothAdd_Taylor_BigFloatR::run()", workspace.bytes, scratch_bytes);
    }
    print_term_line(context, sink, x, coefficient);
    add(context, sink, S, workspace, evaluator().words);
}

void ArcCothAdd_Taylor_BigFloatR::add(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& S,
                                      const AlignedBufferC& workspace, uint64_t p) const {
    AlignedBufferC space = workspace;
    BigFloat<uint64_t> T = cut_number(space, term_words);
    evaluator().run(context, sink, T, space);
    BigFloat<uint64_t> U = cut_number(space, add_words);
    U.set_add(p, context, S, T);
    S.set_BigFloat(p, context, U);
}

void Log_Machin_BigFloatR::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& R,
                               const AlignedBufferC& workspace) const {
    if (workspace.bytes < scratch_bytes) {
        throw_buffer_too_small("Log_Machin_BigFloatR::run()", workspace.bytes, scratch_bytes);
    }
    print_term_line(context, sink, first->x, first->coefficient);
    first->evaluator().run(context, sink, R, workspace);
    print_blank_line(sink);
    for (const ArcCothAdd_Taylor_BigFloatR& term : terms) {
        term.run(context, sink, R, workspace);
        print_blank_line(sink);
    }
}

}  // namespace kvp
