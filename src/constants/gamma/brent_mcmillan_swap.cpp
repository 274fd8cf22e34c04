#include "constants/gamma/brent_mcmillan_swap.h"

#include <algorithm>
#include <optional>
#include <string>

#include "algorithms/swap_float_products.h"
#include "checkpoint/checkpoint_manager.h"
#include "constants/gamma/brent_mcmillan.h"
#include "constants/series/swap_frames.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "functions/newton/progress_step.h"
#include "multiply/product_memory.h"
#include "series/bsr/swap_blocks.h"
#include "series/planning/psr_swap_plan.h"
#include "series/planning/series_runners.h"
#include "swap/swap_newton.h"

namespace kvp {

namespace {

using Swap64 = SwapFloatO<uint64_t>;

BrentLogTermsS make_swap_log_terms(const SwapContext& context, uint32_t k, uint64_t target) {
    const int64_t c = static_cast<int64_t>(k);
    BrentLogTermsS terms;
    terms[0] = std::make_unique<Functions::ArcCothAdd_Taylor_SwapFloatO>(context, 26, -18 * c, target);
    terms[1] = std::make_unique<Functions::ArcCothAdd_Taylor_SwapFloatO>(context, 4801, 2 * c, target);
    terms[2] = std::make_unique<Functions::ArcCothAdd_Taylor_SwapFloatO>(context, 8749, -8 * c, target);
    return terms;
}

SwapDivisionLayout<uint64_t> swap_division_for(const SwapContext& context, uint64_t p) {
    SwapDivisionLayout<uint64_t> layout;
    plan_swap_newton_memory(layout, context, p);
    return layout;
}

// Series C's plan, by the equilibrium planner.
PSR_SeriesPartsS<SeriesForm::CommonP2B3> swap_c_parts(const SwapContext& context, const Series& series,
                                                       uint64_t words) {
    PsrPlannerS<SeriesForm::CommonP2B3> planner(context, series, 0, series.terms, words);
    planner.build_equilibrium();
    return make_series_parts(planner);
}

// The A/B plan, refused as the in-memory one is, its first cut (for the
// context's tasks) limited to the count.
PSR_SeriesPartsS<SeriesForm::BrentMcMillanAB> swap_ab_parts(const SwapContext& context,
                                                             const Series_BrentMcMillanAB& series, uint64_t words) {
    if (brent_plan_surely_too_long(series, words)) brent_refuse_long_plan();
    PsrPlannerS<SeriesForm::BrentMcMillanAB> planner(context, series, 0, series.terms, words);
    try {
        planner.build_aggressive(psr_block_warning_count);
    } catch (const LimitExceededException&) {
        brent_refuse_long_plan();
    }
    return make_series_parts(planner);
}

// The words of the A/B plan's first block: its first far part's precision,
// or the in-memory tail's largest number.
uint64_t first_block_words(const PSR_SeriesPartsS<SeriesForm::BrentMcMillanAB>& plan) {
    if (!plan.parts.empty()) return plan.parts.front()->sa;
    return plan.tail ? plan.tail->peak.w1 : 0;
}

uint64_t max_term_scratch(const BrentLogTermsS& terms) {
    uint64_t m = 0;
    for (const auto& t : terms) m = std::max(m, t->scratch_bytes);
    return m;
}

// The far bytes a checkpoint holds while the log terms run: each term's
// series beside the running sum it is added to, of `first` words before the
// first term.
uint64_t log_terms_operands(const BrentLogTermsS& terms, uint64_t first) {
    uint64_t m = 0;
    for (const auto& t : terms) {
        m = std::max(m, t->operand_bytes_beside(first));
        first = t->words;
    }
    return m;
}

// The working memory of the far products of 2 target + 6 words (in place:
// first, working: second).
FarProductBytes final_products(const SwapContext& context, uint64_t target) {
    return swap_product_inplace_bytes<uint64_t>(2 * target + 6, context.far, context.task_count());
}

[[noreturn]] void unknown_step(const char* function) {
    throw CheckpointObjectException(function, "Unknown checkpoint step.");
}

// A far number of an earlier step recorded once more: the committed object
// while running on, a new one filled from the checkpoint while resuming.
Swap64& keep_again(StackFrame& frame, const SwapContext& context, Swap64* object, const ObjectFigure& figure) {
    return checkpoint_swap_float(frame, *context.far_allocator, object, figure);
}

// A series run as a titled step: the title to the log and the sink, "Summing: "
// while it runs, taken off once the series is summed (the finishing items of
// the step follow it, not under it).
class SeriesStep {
public:
    SeriesStep(const SwapContext& context, ConsoleStatus* sink, const std::string& line)
        : step_(context.event_log, sink, line, line), summing_(std::in_place, step_.node(), ColorString{'w', "Summing: "}) {}
    StatusNode* node() const { return step_.node(); }
    void summed() { summing_.reset(); }

private:
    ProgressStep step_;
    std::optional<SwapNewtonStep> summing_;
};

// Step 0: the A/B series into Q, R and T.
void sum_ab(const Series_BrentMcMillanAB& series, const PSR_SeriesPartsS<SeriesForm::BrentMcMillanAB>& plan,
            const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* sink, uint64_t p, Swap64& Q,
            Swap64& R, Swap64& T) {
    const SeriesStep step(context, sink, brent_series_line("Series A and B...  ", series, p));
    BinarySplitting::swap_run_parts(plan, swap_series_context(context, checkpoints), step.node(), Q, R, T);
}

// Step 1's work: R = R + Q^2 and Q = Q (R + Q^2) as new numbers, Q
// transformed once for both products; S = Q^2 is kept when asked.
void finish_ab(const SwapContext& context, ConsoleStatus* sink, uint64_t p, const Swap64& Q_in, const Swap64& R_in,
               Swap64& Q, Swap64& R, Swap64* S_out) {
    const ProgressStep step(context.event_log, sink, "Finishing Series", "Finishing Series");
    StatusNode* node = step.node();
    const FarFloatTransform<uint64_t> transform(context, node, 2 * p + 6);
    FarSpectrum<uint64_t> fq;
    Swap64 S;
    {
        const SwapNewtonStep item(node, ColorString{'w', "Finalizing: Q^2: "});
        fq = transform.load_operand(Q_in, p);
        S = Swap64(FarFloatTransform<uint64_t>::inverse_fsqr(fq, true, p));
    }
    {
        const SwapNewtonStep item(node, ColorString{'w', "Finalizing: R + S: "});
        R = Swap64::add(context, node, R_in, S, p);
    }
    if (S_out != nullptr) {
        *S_out = std::move(S);
    } else {
        S = Swap64();
    }
    const SwapNewtonStep item(node, ColorString{'w', "Finalizing: Q * (R + S): "});
    FarSpectrum<uint64_t> fr = transform.load_operand(R, p);
    Q = Swap64(FarFloatTransform<uint64_t>::inverse_fmul(fr, fq, false, p));
}

// Steps 0 and 1 of both forms: the A/B series summed into Q, R and the
// result (T), recorded, then finished (S = Q^2 kept when asked). Returns T as
// step 1 recorded it, null when the run resumes after step 1.
Swap64* sum_and_finish_ab(StackFrame& frame, uint64_t& step, const Series_BrentMcMillanAB& series,
                          const PSR_SeriesPartsS<SeriesForm::BrentMcMillanAB>& plan, const SwapContext& context,
                          CheckpointManager& checkpoints, ConsoleStatus* sink, uint64_t p, Swap64& Q, Swap64& R,
                          Swap64& result, Swap64* S) {
    Swap64* kept_T = nullptr;
    if (step == 0) {
        sum_ab(series, plan, context, checkpoints, sink, p, Q, R, result);
        step = 1;
    }
    if (step == 1) {
        frame.begin_step(1);
        // The parts' sums, cut to the target as the finished ones are.
        const ObjectFigure cut = ObjectFigure::precision(p);
        const Swap64& q = keep_swap_float(frame, context, "SeriesQ", 0, Q, cut);
        const Swap64& r = keep_swap_float(frame, context, "SeriesR", 0, R, cut);
        kept_T = &keep_swap_float(frame, context, "SeriesT", 0, result, cut);
        frame.commit_checkpoint();
        finish_ab(context, sink, p, q, r, Q, R, S);
        step = 2;
    }
    return kept_T;
}

// One log term as its own step: the running sum recorded under `name`.
void log_term_step(StackFrame& frame, const SwapContext& context, CheckpointManager& checkpoints,
                   ConsoleStatus* sink, uint64_t step, const char* name,
                   const Functions::ArcCothAdd_Taylor_SwapFloatO& term, Swap64& result) {
    frame.begin_step(step);
    // Every sum before a term is cut to the target the terms are summed to.
    const Swap64& sum =
        keep_swap_float(frame, context, name, 0, result, ObjectFigure::precision(term.evaluator().words));
    frame.commit_checkpoint();
    result = term.run(context, checkpoints, sink, sum);
    print_blank_line(sink);
}

}  // namespace

namespace Functions {

// ---- the original form ----

BrentMcMillan_SwapFloatO::BrentMcMillan_SwapFloatO(const SwapContext& context, uint32_t k_in, uint64_t target_in)
    : target(target_in),
      k(k_in),
      series_ab(static_cast<int32_t>(k_in), target_in),
      plan_ab(swap_ab_parts(context, series_ab, target_in)),
      division_layout(swap_division_for(context, target_in)),
      division(context, target_in),
      log_terms(make_swap_log_terms(context, k_in, target_in)) {
    const uint64_t T = target;
    const uint64_t L = first_block_words(plan_ab);
    const uint64_t W = final_products(context, T).memory;
    const uint64_t nt = division_layout.result_words;
    const ArcCothAdd_Taylor_SwapFloatO &R1 = *log_terms[0], &R2 = *log_terms[1], &R3 = *log_terms[2];
    words = R3.words;
    scratch_bytes = std::max({plan_ab.scratch_bytes, division_layout.ram, max_term_scratch(log_terms), W});
    peak_bytes = std::max({plan_ab.peak_bytes, R1.term_peak + 8 * nt, R2.term_peak + 8 * R1.words,
                           R3.term_peak + 8 * R2.words, division_layout.far + 24 * L, 8 * (T + 3 * L)});
    operand_bytes = std::max({plan_ab.operand_bytes, 16 * nt, 16 * R1.words, 16 * R2.words, 24 * L,
                              log_terms_operands(log_terms, nt)});
}

SwapFloatO<uint64_t> BrentMcMillan_SwapFloatO::run(const SwapContext& context, CheckpointManager& checkpoints,
                                                   ConsoleStatus* sink) const {
    static constexpr const char* name = "Functions::BrentMcMillan_SwapFloatO::run()";
    euler_gamma_parameter_check(k, target);
    const uint64_t p = target;
    Swap64 result, Q, R;
    const std::unique_ptr<StackFrame> frame = checkpoints.function_begin(name, 5);
    uint64_t step = frame->get_step();
    if (step > 5) unknown_step(name);

    Swap64* kept_T = sum_and_finish_ab(*frame, step, series_ab, plan_ab, context, checkpoints, sink, p, Q, R, result,
                                       nullptr);
    if (step == 2) {
        frame->begin_step(2);
        const ObjectFigure cut = ObjectFigure::precision(p);
        const Swap64& t = keep_again(*frame, context, kept_T, cut);
        const Swap64& q = keep_swap_float(*frame, context, "SeriesQ", 1, Q, cut);
        frame->commit_checkpoint();
        R = Swap64();
        result = division.large(context, sink, t, q);
        print_blank_line(sink);
        step = 3;
    }
    static constexpr const char* term_names[] = {"T0", "T1", "T2"};
    for (; step <= 5; step++) {
        log_term_step(*frame, context, checkpoints, sink, step, term_names[step - 3], *log_terms[step - 3], result);
    }
    return result;
}

// ---- the refined form ----

BrentMcMillan_Refined_SwapFloatO::BrentMcMillan_Refined_SwapFloatO(const SwapContext& context, uint32_t k_in,
                                                                   uint64_t target_in)
    : BrentRefinedSizes(k_in, target_in),
      target(target_in),
      k(k_in),
      series_ab(static_cast<int32_t>(k_in), target_in),
      plan_ab(swap_ab_parts(context, series_ab, target_in)),
      division_layout(swap_division_for(context, target_in)),
      division(context, target_in),
      series_c(k_in, series_c_words),
      plan_c(series_c_words == 0 ? PSR_SeriesPartsS<SeriesForm::CommonP2B3>()
                                 : swap_c_parts(context, series_c, series_c_words)),
      division_c_layout(series_c_words == 0 ? SwapDivisionLayout<uint64_t>()
                                            : swap_division_for(context, series_c_words)),
      division_c(series_c_words == 0 ? Division_SwapFloatO<uint64_t>()
                                     : Division_SwapFloatO<uint64_t>(context, series_c_words)),
      log_terms(make_swap_log_terms(context, k_in, target_in)) {
    const uint64_t T = target, Cw = series_c_words;
    const uint64_t L = first_block_words(plan_ab);
    const FarProductBytes P1 = final_products(context, T), P2 = final_products(context, Cw);
    const uint64_t nt = division_layout.result_words;
    const ArcCothAdd_Taylor_SwapFloatO &R1 = *log_terms[0], &R2 = *log_terms[1], &R3 = *log_terms[2];
    words = R3.words;
    scratch_bytes = std::max({plan_ab.scratch_bytes, division_layout.ram, P1.memory, plan_c.scratch_bytes,
                              max_term_scratch(log_terms)});
    peak_bytes = std::max({plan_ab.peak_bytes, division_layout.far + 24 * L + 16 * T, P1.far + 16 * T + 24 * L,
                           plan_c.peak_bytes + 8 * (nt + 2 * Cw), P2.far + 16 * Cw + 8 * (nt + 2 * T),
                           R1.term_peak + 8 * T, R2.term_peak + 8 * R1.words, R3.term_peak + 8 * R2.words});
    // The first log term is added to the division's result or to the
    // correction's difference, neither longer than the division's words.
    operand_bytes = std::max({plan_ab.operand_bytes, 24 * L, 16 * (L + T), 16 * T, 16 * R1.words, 16 * R2.words,
                              plan_c.operand_bytes + 8 * (nt + 2 * Cw), 8 * (nt + 2 * T),
                              log_terms_operands(log_terms, nt)});
}

SwapFloatO<uint64_t> BrentMcMillan_Refined_SwapFloatO::run(const SwapContext& context,
                                                           CheckpointManager& checkpoints,
                                                           ConsoleStatus* sink) const {
    static constexpr const char* name = "Functions::BrentMcMillan_Refined_SwapFloatO::run()";
    euler_gamma_parameter_check(k + 1, target);
    const uint64_t p = target, pc = series_c_words;
    // The numbers of the target's steps, and those of the correction's.
    const ObjectFigure cut = ObjectFigure::precision(p), cut_c = ObjectFigure::precision(pc);
    Swap64 result, Q, R, S, P;
    const std::unique_ptr<StackFrame> frame = checkpoints.function_begin(name, 8);
    uint64_t step = frame->get_step();
    // Without a correction steps 3 to 5 are never entered.
    if (step > 8 || (pc == 0 && step >= 3 && step <= 5)) unknown_step(name);

    Swap64* kept_T =
        sum_and_finish_ab(*frame, step, series_ab, plan_ab, context, checkpoints, sink, p, Q, R, result, &S);
    Swap64 *kept_R = nullptr, *kept_S = nullptr, *kept_result = nullptr;
    if (step == 2) {
        frame->begin_step(2);
        const Swap64& t = keep_again(*frame, context, kept_T, cut);
        const Swap64& q = keep_swap_float(*frame, context, "SeriesQ", 1, Q, cut);
        kept_R = &keep_swap_float(*frame, context, "SeriesR", 1, R, cut);
        kept_S = &keep_swap_float(*frame, context, "SeriesS", 1, S, cut);
        frame->commit_checkpoint();
        result = division.large(context, sink, t, q);
        // Without a correction the log terms follow; with one, the squarings.
        if (pc == 0) print_blank_line(sink);
        step = pc == 0 ? 6 : 3;
    }
    if (step == 3) {
        frame->begin_step(3);
        kept_result = &keep_swap_float(*frame, context, "T0", 0, result, cut);
        const Swap64& r = keep_again(*frame, context, kept_R, cut);
        const Swap64& s = keep_again(*frame, context, kept_S, cut);
        frame->commit_checkpoint();
        const ProgressStep squaring(context.event_log, sink, "Squaring...", "Squaring...");
        StatusNode* node = squaring.node();
        const SwapNewtonStep item(node, ColorString{'w', "Squaring: "});
        {
            const SwapNewtonStep square(node, ColorString{'w', "S^2: "});
            S = Swap64::set_sqr(context, node, s, pc);
        }
        const SwapNewtonStep square(node, ColorString{'w', "R^2: "});
        R = Swap64::set_sqr(context, node, r, pc);
        step = 4;
    }
    if (step == 4) {
        frame->begin_step(4);
        kept_result = &keep_again(*frame, context, kept_result, cut);
        const Swap64& r2 = keep_swap_float(*frame, context, "R2", 0, R, cut_c);
        const Swap64& s2 = keep_swap_float(*frame, context, "S2", 0, S, cut_c);
        frame->commit_checkpoint();
        print_blank_line(sink);
        SeriesStep step_c(context, sink, brent_series_line("Series C...  ", series_c, pc));
        StatusNode* node = step_c.node();
        BinarySplitting::swap_run_parts(plan_c, swap_series_context(context, checkpoints), node, P, Q);
        step_c.summed();
        {
            const SwapNewtonStep item(node, ColorString{'w', "Finishing: P + Q: "});
            P = Swap64::add(context, node, P, Q, pc);
        }
        {
            // Q = 2^(k+2) Q = 4n Q: a word shift and one word product.
            const SwapNewtonStep item(node, ColorString{'w', "Finishing: Q * 2^(k+2): "});
            const uint32_t shift = k + 2;
            if (Q.L != 0 && shift != 0) {
                Q.exp += shift / 64;
                if (shift % 64 != 0) Q = Swap64::set_mul_uW(context, node, Q, uint64_t(1) << (shift % 64), pc);
            }
        }
        {
            const SwapNewtonStep item(node, ColorString{'w', "Finalizing: P * S: "});
            P = Swap64::set_mul(context, node, P, s2, pc);
        }
        const SwapNewtonStep item(node, ColorString{'w', "Finalizing: Q * R: "});
        Q = Swap64::set_mul(context, node, Q, r2, pc);
        step = 5;
    }
    if (step == 5) {
        frame->begin_step(5);
        const Swap64& sum = keep_again(*frame, context, kept_result, cut);
        const Swap64& numerator = keep_swap_float(*frame, context, "P", 0, P, cut_c);
        const Swap64& denominator = keep_swap_float(*frame, context, "Q", 0, Q, cut_c);
        frame->commit_checkpoint();
        R = Swap64();
        S = Swap64();
        const Swap64 correction = division_c.large(context, sink, numerator, denominator);
        {
            const ProgressStep subtracting(context.event_log, sink, "Substracting", "Subtracting...");
            const SwapNewtonStep item(subtracting.node(), ColorString{'w', "Subtracting: "});
            result = Swap64::sub(context, subtracting.node(), sum, correction, p);
        }
        print_blank_line(sink);
        step = 6;
    }
    R = Swap64();
    S = Swap64();
    static constexpr const char* term_names[] = {"T1", "T2", "T3"};
    for (; step <= 8; step++) {
        log_term_step(*frame, context, checkpoints, sink, step, term_names[step - 6], *log_terms[step - 6], result);
    }
    return result;
}

}  // namespace Functions
}  // namespace kvp
