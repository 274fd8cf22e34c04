#include "series/planning/series_runners.h"

#include <optional>
#include <utility>

#include "core/raise.h"
#include "core/sizes.h"
#include "functions/newton/division.h"
#include "functions/newton/progress_step.h"
#include "numbers/compute_context.h"
#include "numbers/double_double.h"
#include "numbers/number_views.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"
#include "series/bsr/bsr_merges.h"
#include "series/bsr/parts_loop.h"
#include "series/bsr/view_copies.h"
#include "series/bsr_verify.h"
#include "series/planning/psr_plan.h"
#include "series/series.h"
#include "series/series_plans.h"

namespace kvp {

namespace {

BigFloat64 cut(AlignedBufferC& space, uint64_t words) { return cut_number(space, words); }

// P becomes coefP P + coefQ Q and Q becomes coefD Q, to p words; T and U
// are temporaries. Equal magnitudes multiply once, after the sum.
void finish(const ComputeContext& context, BigFloat64& P, BigFloat64& Q, BigFloat64& T, BigFloat64& U, uint64_t p,
            int64_t coefP, int64_t coefQ, uint64_t coefD) {
    log_println(context.event_log, "Finishing Series");
    const uint64_t mp = magnitude_of(coefP), mq = magnitude_of(coefQ);
    if (mp == mq) {
        if (coefP < 0) P.negate();
        if (coefQ < 0) {
            T.set_sub(p, context, P, Q);
        } else {
            T.set_add(p, context, P, Q);
        }
        P.set_mul_uW(p, context, T, mp);
        Q.mul_uW(context, coefD);
        return;
    }
    P.mul_uW(context, mp);
    if (coefP < 0) P.negate();
    if (coefQ != 0) {
        T.set_mul_uW(p, context, Q, mq);
        if (coefQ < 0) T.negate();
        Q.mul_uW(context, coefD);
        U.set_add(p, context, P, T);
        P.set_BigFloat(p, context, U);
    } else {
        Q.mul_uW(context, coefD);
    }
}

// The title of a run as its step: the line to the log and the sink, then
// "Summing: " on the step's node until `summing` is reset.
struct SeriesStep {
    ProgressStep step;
    std::optional<QuietStatus> summing;

    SeriesStep(const ComputeContext& context, ConsoleStatus* sink, const std::string& line)
        : step(context, sink, line, line) {
        summing.emplace(step.node(), ColorString{'w', "Summing: "});
    }
};

std::string title_of(const char* title, const Series& series, uint64_t terms, uint64_t words) {
    return series_title_line(title, terms, series.log_range_size(0, terms).hi, words);
}

// D = P / Q, or Q / P when inverted, as the "Large Division" step on the
// memory after Q; P is D.
void divide(const DivisionLayout<uint64_t>& plan, bool invert, const ComputeContext& context, ConsoleStatus* sink,
            BigFloat64& D, const BigFloat64& Q, const AlignedBufferC& after_q) {
    const Division_BigFloatR<uint64_t> division(plan.p, plan.tds);
    const BigFloat64 P = D;
    if (invert) {
        division.spawn(context, sink, D, Q, P, after_q);
    } else {
        division.spawn(context, sink, D, P, Q, after_q);
    }
}

}  // namespace

BigFloat64 cut_number(AlignedBufferC& space, uint64_t words) {
    void* rest = nullptr;
    uint64_t rest_bytes = 0;
    auto* w = static_cast<uint64_t*>(space.spawn_words(8 * words, rest, rest_bytes));
    space = AlignedBufferC{rest, rest_bytes};
    return BigFloat64{w, 0, 0, 1, w, words};
}

BSR_ContextB summing_context(const ComputeContext& context, const AlignedBufferC& space) {
    BSR_ContextB bsr;
    static_cast<ComputeContext&>(bsr) = context;
    bsr.scratch = space.data;
    bsr.scratch_bytes = space.bytes;
    bsr.log = context.event_log;
    return bsr;
}

void print_blank_line(ConsoleStatus* sink) {
    if (sink != nullptr) sink->println("");
}

void print_heading(ConsoleStatus* sink, ColorString item) {
    if (sink == nullptr) return;
    std::vector<ColorString> items;
    items.push_back(std::move(item));
    sink->print_segments(items);
}

std::string series_title_line(const char* title, uint64_t terms, double cost, uint64_t words) {
    const double factor = cost * kWordsPerNat / static_cast<double>(words);
    return std::string(title) + to_string_commas(terms) + " terms  (Expansion Factor = " + to_string_fixed(3, factor) +
           ")";
}

template <SeriesForm F>
void PSR_SeriesB<F>::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat64& D,
                         const AlignedBufferC& workspace) const {
    const char* name = "PSR_SeriesB::run()";
    if (workspace.bytes < scratch_bytes) throw_buffer_too_small(name, workspace.bytes, scratch_bytes);
    D.check_capacity(name, result_words);

    AlignedBufferC space = workspace;
    BigFloat64 Q = cut(space, sum_words);
    const AlignedBufferC after_q = space;
    {
        constexpr const char* title =
            F == SeriesForm::CommonP2B3 ? "Series CommonP2B3...  " : "Series BinaryBBP...  ";
        SeriesStep step(context, sink, title_of(title, *plan.series, plan.end, words));
        BigFloat64 R = cut(space, block_words);
        BigFloat64 S = cut(space, block_buffer_words);
        D.words = D.buffer;
        const BSR_ContextB bsr = summing_context(context, space);
        if constexpr (F == SeriesForm::CommonP2B3) {
            BinarySplitting::CommonP2B3::run_parts(plan, bsr, step.step.node(), D, Q, R, S);
        } else {
            BinarySplitting::BinaryBBP::run_parts(plan, bsr, step.step.node(), D, Q, R, S);
        }
        space = after_q;
        BigFloat64 T = cut(space, sum_words);
        BigFloat64 U = cut(space, division_words);
        finish(context, D, Q, T, U, words, coefP, coefQ, coefD);
    }
    divide(division, negative_power, context, sink, D, Q, after_q);
}

void SeriesMemoryPlan::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat64& D,
                           const AlignedBufferC& workspace) const {
    if (workspace.bytes < bytes) throw_buffer_too_small("Hyperdescent::SeriesB::run()", workspace.bytes, bytes);
    D.check_capacity("PSR_SeriesB::run()", words);

    const uint64_t q_words = round_up_8(block.words + 1);
    AlignedBufferC space = workspace;
    BigFloat64 Q = cut(space, q_words);
    const AlignedBufferC after_q = space;
    {
        const uint64_t terms = block.series->terms;
        SeriesStep step(context, sink, title_of("Series Hyperdescent...  ", *block.series, terms, n));
        ExactFloat64 P = exact_over(D), Qe = exact_over(Q);
        block.run(summing_context(context, space), step.step.node(), {&P, &Qe});
        ExactFloat64* const disturbed[2] = {&P, &Qe};
        before_series_check(0, terms, disturbed, 2);
        const ExactFloat64* const results[2] = {&P, &Qe};
        kqb_Verify_BSR<uint64_t, 2>(0, terms, results, *context.parallelizer, context.tasks);
        copy_back(D, P);
        copy_back(Q, Qe);
        step.summing.reset();
        space = after_q;
        BigFloat64 T = cut(space, q_words);
        BigFloat64 U = cut(space, round_up_8(n + 2));
        finish(context, D, Q, T, U, n, static_cast<int64_t>(c1), static_cast<int64_t>(c2), c3);
    }
    divide(division, power_negative, context, sink, D, Q, after_q);
}

template void PSR_SeriesB<SeriesForm::BinaryBBP>::run(const ComputeContext&, ConsoleStatus*, BigFloat64&,
                                                      const AlignedBufferC&) const;
template void PSR_SeriesB<SeriesForm::CommonP2B3>::run(const ComputeContext&, ConsoleStatus*, BigFloat64&,
                                                       const AlignedBufferC&) const;

}  // namespace kvp
