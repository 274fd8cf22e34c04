/*
 * Sums a planned series into P and Q, applies the coefficients and divides, in memory or in far
 * memory. The in-memory runners live in one workspace: Q is cut from its bottom and stays, while
 * the memory after it serves in turn the summing, the temporaries of the finishing and the
 * division. The far runners describe themselves in a SwapSeriesRun and leave the flow to
 * run_swap_series, which commits P and Q between finishing and dividing. Both modes pass through
 * finish_series, and the sizes that plan_series_memory computes have to agree with the cuts
 * SeriesMemoryPlan::run makes.
 */
#include "series/planning/series_runners.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "checkpoint/checkpoint_manager.h"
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
#include "series/bsr/bsr_block.h"
#include "series/bsr/bsr_merges.h"
#include "series/bsr/parts_loop.h"
#include "series/bsr/swap_blocks.h"
#include "series/bsr/view_copies.h"
#include "series/bsr_verify.h"
#include "series/planning/psr_plan.h"
#include "series/planning/psr_swap_plan.h"
#include "series/series.h"
#include "series/series_plans.h"
#include "series/swap_series.h"
#include "swap/swap_division.h"
#include "swap/swap_float_o.h"
#include "swap/swap_newton.h"

namespace kvp {

namespace {

BigFloat64 cut(AlignedBufferC& space, uint64_t words) { return cut_number(space, words); }

// P becomes coefP P + coefQ Q and Q becomes coefD Q: the steps and their
// order, which both storage modes share. Equal magnitudes multiply once,
// after the sum. `ops` does each step in its mode.
template <class Ops>
void finish_series(Ops& ops, int64_t coefP, int64_t coefQ, uint64_t coefD) {
    const uint64_t mp = magnitude_of(coefP), mq = magnitude_of(coefQ);
    // With coefP = -3 and coefQ = 3, P is negated, Q is added and the sum is tripled: 3 (Q - P) =
    // -3P + 3Q. One multiplication replaces two and no separate term of Q is needed.
    if (mp == mq) {
        if (coefP < 0) ops.negate_p();
        ops.add_q(coefQ < 0);
        ops.scale_p(mp);
        // Q is scaled last because the sum above needs it without coefD.
        ops.scale_q(coefD);
        return;
    }
    ops.scale_p(mp);
    if (coefP < 0) ops.negate_p();
    // Without a Q term, P is already finished and the temporary stays unused.
    if (coefQ == 0) {
        ops.scale_q(coefD);
        return;
    }
    // The term is taken before Q is scaled, since coefQ applies to the unscaled Q. With
    // coefficients 2, -5 and 7, P becomes 2P, T becomes -5Q, Q becomes 7Q, and the last step gives
    // P = 2P - 5Q.
    ops.term_of_q(mq, coefQ < 0);
    ops.scale_q(coefD);
    ops.add_term();
}

// The steps in memory, to p words; T and U are temporaries (the sum of equal
// magnitudes waits in T for its product).
struct MemoryFinish {
    const ComputeContext& context;
    BigFloat64& P;
    BigFloat64& Q;
    BigFloat64& T;
    BigFloat64& U;
    uint64_t p;
    bool sum_in_t = false;

    void negate_p() { P.negate(); }
    void add_q(bool subtract) {
        if (subtract) {
            T.set_sub(p, context, P, Q);
        } else {
            T.set_add(p, context, P, Q);
        }
        // From here until scale_p runs, P is out of date and the sum is only in T. The flag is not
        // cleared again, so one MemoryFinish serves one finishing.
        sum_in_t = true;
    }
    void scale_p(uint64_t m) {
        // The product moves the sum from T back to P, so this call is needed even when m is 1.
        if (sum_in_t) {
            P.set_mul_uW(p, context, T, m);
        } else {
            P.mul_uW(context, m);
        }
    }
    void scale_q(uint64_t d) { Q.mul_uW(context, d); }
    void term_of_q(uint64_t m, bool negative) {
        T.set_mul_uW(p, context, Q, m);
        if (negative) T.negate();
    }
    void add_term() {
        // The sum goes to U first, so that P is not operand and result of the same addition; P
        // then takes the value, because the division reads it from there.
        U.set_add(p, context, P, T);
        P.set_BigFloat(p, context, U);
    }
};

void finish(const ComputeContext& context, BigFloat64& P, BigFloat64& Q, BigFloat64& T, BigFloat64& U, uint64_t p,
            int64_t coefP, int64_t coefQ, uint64_t coefD) {
    log_println(context.event_log, "Finishing Series");
    MemoryFinish ops{context, P, Q, T, U, p};
    finish_series(ops, coefP, coefQ, coefD);
}

// The title of a run as its step: the line to the log and the sink, then
// "Summing: " on the step's node until `summing` is reset.
struct SeriesStep {
    // Declared before `summing`, which sits on this step's node: members are destroyed in reverse
    // order, so the status goes before the step it belongs to.
    ProgressStep step;
    std::optional<QuietStatus> summing;

    SeriesStep(const ComputeContext& context, ConsoleStatus* sink, const std::string& line, char color = 'w')
        : step(context, sink, line, line) {
        summing.emplace(step.node(), ColorString{color, "Summing: "});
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
    // D holds the finished P on entry and the quotient on return, so the operand gets a name of
    // its own before the division writes to D.
    const BigFloat64 P = D;
    if (invert) {
        division.spawn(context, sink, D, Q, P, after_q);
    } else {
        division.spawn(context, sink, D, P, Q, after_q);
    }
}

// x = x w in place when x owns storage with room for a carry word, else as a
// copy of all its words with that room (a checkpoint's number is never
// written over).
void scale_far(const SwapContext& context, StatusNode* node, SwapFloat64O& x, uint64_t w) {
    // A factor of 1 returns before any work on the far number, and x stays the same object.
    if (w == 1) return;
    // The three tests guard the write in place: a named x, one that does not own its storage, or
    // one whose capacity AL leaves no word beyond its length L goes to the copy below instead.
    if (x.name.empty() && x.owns_storage && x.AL > x.L) {
        x.mul_udw(context, node, w);
        return;
    }
    x = SwapFloat64O::set_mul_uW(context, node, x, w, x.L);
}

// The steps in far memory, to p words, each shown on the node while it runs;
// T is the temporary of the other path.
struct SwapFinish {
    const SwapContext& context;
    StatusNode* node;
    SwapFloat64O& P;
    SwapFloat64O& Q;
    // Sums and the term of Q are cut to this many words; scale_p and scale_q go through scale_far,
    // which keeps the length of the number it scales.
    uint64_t p;
    SwapFloat64O T{};

    void negate_p() { P.negate(); }
    void add_q(bool subtract) {
        const SwapNewtonStep item(node, ColorString{'w', "Finalizing: P + Q: "});
        // Here the sum replaces P at once, so scale_p needs no flag like the one in MemoryFinish.
        P = subtract ? SwapFloat64O::sub(context, node, P, Q, p) : SwapFloat64O::add(context, node, P, Q, p);
    }
    void scale_p(uint64_t m) {
        const SwapNewtonStep item(node, ColorString{'w', "Finalizing: P * coefP: "});
        scale_far(context, node, P, m);
    }
    void scale_q(uint64_t d) {
        const SwapNewtonStep item(node, ColorString{'w', "Finalizing: Q * coefD: "});
        scale_far(context, node, Q, d);
    }
    void term_of_q(uint64_t m, bool negative) {
        const SwapNewtonStep item(node, ColorString{'w', "Finalizing: Q * coefQ: "});
        // The product is a new number, so Q is still unscaled when scale_q comes to it.
        T = SwapFloat64O::set_mul_uW(context, node, Q, m, p);
        if (negative) T.negate();
    }
    void add_term() {
        const SwapNewtonStep item(node, ColorString{'w', "Finalizing: P + Q: "});
        P = SwapFloat64O::add(context, node, P, T, p);
        T = SwapFloat64O();
    }
};

// What a swap runner does besides its summing: its checkpoint frame and the
// names its finished P and Q are kept under, its title, and the finishing.
struct SwapSeriesRun {
    // The frame name and the two keys identify the saved state to the checkpoint manager, so a
    // resumed run has to use the same ones as the run that wrote it.
    const char* frame;
    const char* p_key;
    const char* q_key;
    char summing_color;
    std::string title;
    uint64_t words;
    int64_t coefP;
    int64_t coefQ;
    uint64_t coefD;
    bool invert;
    // What the plan gives the finished P and Q.
    ObjectFigure p_figure;
    ObjectFigure q_figure;
};

// The last step a swap runner stores: P and Q finished.
constexpr uint64_t swap_series_last_step = 1;

SwapFloat64O& swap_series_kept(StackFrame& frame, const SwapContext& context, const char* key, SwapFloat64O& x,
                               const ObjectFigure& figure) {
    // The index is 0 because each key holds one number. The cast relies on the frame handing back
    // the kind of object it was given, and callers go on with the returned reference, not with x.
    return static_cast<SwapFloat64O&>(frame.process_object(*context.far_allocator, key, 0, x, figure));
}

// Step 0 sums into P and Q (`sum` on the step's node) and finishes them;
// step 1 keeps them in a checkpoint and divides. Resumed at step 1 it only
// divides.
template <class Sum>
SwapFloat64O run_swap_series(const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* sink,
                             const SwapSeriesRun& run, Sum&& sum) {
    const std::unique_ptr<StackFrame> frame = checkpoints.function_begin(run.frame, swap_series_last_step);
    const uint64_t step = frame->get_step();
    // A step the runner does not have would skip the summing.
    if (step > swap_series_last_step) throw CheckpointObjectException(run.frame, "Unknown checkpoint step.");
    // On a resume at step 1 these stay empty, and the frame supplies the numbers through
    // swap_series_kept.
    SwapFloat64O P, Q;
    if (step == 0) {
        // SeriesStep takes a ComputeContext, so a bare one is made that carries nothing but the
        // event log.
        ComputeContext log_context;
        log_context.event_log = context.event_log;
        SeriesStep titled(log_context, sink, run.title, run.summing_color);
        sum(titled.step.node(), P, Q);
        // The "Summing: " status ends here because the finishing shows its own statuses on the
        // same node.
        titled.summing.reset();
        log_println(context.event_log, "Finishing Series");
        SwapFinish ops{context, titled.step.node(), P, Q, run.words};
        finish_series(ops, run.coefP, run.coefQ, run.coefD);
    }
    // The order matters: the step is entered, P and Q are registered with the frame, and only then
    // is the checkpoint committed. The division comes after the commit, so an interruption during
    // it costs neither the summing nor the finishing.
    frame->begin_step(1);
    const SwapFloat64O& kept_p = swap_series_kept(*frame, context, run.p_key, P, run.p_figure);
    const SwapFloat64O& kept_q = swap_series_kept(*frame, context, run.q_key, Q, run.q_figure);
    frame->commit_checkpoint();
    const Division_SwapFloatO<uint64_t> division(context, run.words);
    // A negative power gives Q / P. The operands are the kept references, which are valid for a
    // fresh run and a resumed one alike.
    return run.invert ? division.large(context, sink, kept_q, kept_p) : division.large(context, sink, kept_p, kept_q);
}

}  // namespace

BigFloat64 cut_number(AlignedBufferC& space, uint64_t words) {
    void* rest = nullptr;
    uint64_t rest_bytes = 0;
    // spawn_words is given bytes: 5 words ask for 40. The number only points into the workspace,
    // so it must not be used after that memory is released or cut anew.
    auto* w = static_cast<uint64_t*>(space.spawn_words(8 * words, rest, rest_bytes));
    // Moving `space` forward keeps successive cuts apart. A caller that wants to use the memory
    // again saves the buffer before cutting, as the runners do with after_q.
    space = AlignedBufferC{rest, rest_bytes};
    return BigFloat64{w, 0, 0, 1, w, words};
}

ComputeContext scratch_context(const ComputeContext& context, const AlignedBufferC& space) {
    ComputeContext c = context;
    c.scratch = space.data;
    c.scratch_bytes = space.bytes;
    return c;
}

BSR_ContextB summing_context(const ComputeContext& context, const AlignedBufferC& space) {
    BSR_ContextB bsr;
    // Assigns only the ComputeContext part of the new object. It brings the caller's scratch
    // along, so the scratch fields have to be set after it.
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
    // The cost is turned from nats into words and set against the target: sums worth 1,500 words
    // for a target of 1,000 show as 1.500. `words` must not be zero.
    const double factor = cost * kWordsPerNat / static_cast<double>(words);
    return std::string(title) + to_string_commas(terms) + " terms  (Expansion Factor = " + to_string_fixed(3, factor) +
           ")";
}

template <SeriesForm F>
void PSR_SeriesB<F>::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat64& D,
                         const AlignedBufferC& workspace) const {
    const char* name = "PSR_SeriesB::run()";
    // Both sizes are checked before anything is cut or written, so a buffer that is too small
    // leaves D unchanged.
    if (workspace.bytes < scratch_bytes) throw_buffer_too_small(name, workspace.bytes, scratch_bytes);
    D.check_capacity(name, result_words);

    AlignedBufferC space = workspace;
    BigFloat64 Q = cut(space, sum_words);
    // Marks the memory that is free once the summing is over; Q lies before it and survives each
    // later use.
    const AlignedBufferC after_q = space;
    {
        constexpr const char* title =
            F == SeriesForm::CommonP2B3 ? "Series CommonP2B3...  " : "Series BinaryBBP...  ";
        SeriesStep step(context, sink, title_of(title, *plan.series, plan.end, words));
        BigFloat64 R = cut(space, block_words);
        BigFloat64 S = cut(space, block_buffer_words);
        // Puts D's words back at the start of its buffer, so that the sum of P has the whole
        // capacity to grow in.
        D.words = D.buffer;
        // Built after R and S are cut, so the scratch of the products begins behind them.
        const BSR_ContextB bsr = summing_context(context, space);
        if constexpr (F == SeriesForm::CommonP2B3) {
            BinarySplitting::CommonP2B3::run_parts(plan, bsr, step.step.node(), D, Q, R, S);
        } else {
            BinarySplitting::BinaryBBP::run_parts(plan, bsr, step.step.node(), D, Q, R, S);
        }
        // The parts loop is done with R, S and its scratch, so T and U are laid over the same
        // memory. R and S must not be read from here on.
        space = after_q;
        BigFloat64 T = cut(space, sum_words);
        BigFloat64 U = cut(space, division_words);
        finish(context, D, Q, T, U, words, coefP, coefQ, coefD);
    }
    // By now only D and Q matter, so the division may overwrite T and U. The step's scope has
    // closed, which ends the series' step before the division opens its own.
    divide(division, negative_power, context, sink, D, Q, after_q);
}

// ---- Hyperdescent evaluators ----

void plan_series_memory(SeriesMemoryPlan& plan, const Series& series, int64_t power, uint64_t c1, uint64_t c2,
                        uint64_t c3, uint64_t n, uint64_t tds) {
    plan.n = n;
    plan.block = BsrBlockPlan<SeriesForm::Hyperdescent>(series, 0, series.terms, tds, 1, 0);
    plan.power_negative = power < 0;
    plan.c1 = c1;
    plan.c2 = c2;
    plan.c3 = c3;
    plan_newton_memory_full<uint64_t>(plan.division, n, tds);
    // The extra word leaves room beyond the block's sums: 100 block words become 101, rounded up
    // to 104. R1 is the size of Q and of T, R2 that of U; SeriesMemoryPlan::run repeats both
    // formulas, so they have to change together.
    const uint64_t R1 = round_up_8(plan.block.words + 1);
    const uint64_t R2 = round_up_8(n + 2);
    const DivisionLayout<uint64_t>& d = plan.division;
    // D first holds the exact P of the block and later the quotient, so it needs room for the
    // larger.
    plan.words = std::max(plan.block.words + 1, d.result_words);
    // The phases follow one another over the same memory, so the largest counts: the division
    // beside Q, the summing beside Q, or the finishing with Q, T and U. With R1 = 104 and R2 = 96
    // the finishing takes 8 (96 + 208) = 2,432 bytes.
    plan.bytes = std::max({d.scratch_bytes + 8 * (d.temp_words + R1), plan.block.bytes + 8 * R1, 8 * (R2 + 2 * R1)});
}

void plan_swap_series_memory(SwapSeriesMemoryPlan& plan, const SwapContext& context, const Series& series,
                             int64_t power, uint64_t c1, uint64_t c2, uint64_t c3, uint64_t n) {
    plan.n = n;
    const uint64_t words = static_cast<uint64_t>(series.words_for_range(0, series.terms));
    plan.block = BsrSwapBlockPlan<SeriesForm::Hyperdescent>(series, words, context.far, context.task_count(), 1, 0);
    plan.power_negative = power < 0;
    plan.c1 = c1;
    plan.c2 = c2;
    plan.c3 = c3;
    plan_swap_newton_memory<uint64_t>(plan.division, context, n);
    // Summing and dividing do not overlap, so the plan takes the larger need of the two, not their
    // sum.
    plan.ram = std::max(plan.block.ram, plan.division.ram);
    // The division's far memory is not enough alone, because the finished P and Q stay there as
    // its operands.
    plan.far = std::max(plan.division.far + 16 * plan.block.n, plan.block.far);
    plan.fr = std::max(16 * plan.block.n, plan.block.d2);
}

void SeriesMemoryPlan::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat64& D,
                           const AlignedBufferC& workspace) const {
    if (workspace.bytes < bytes) throw_buffer_too_small("Hyperdescent::SeriesB::run()", workspace.bytes, bytes);
    D.check_capacity("PSR_SeriesB::run()", words);

    // Has to equal R1 in plan_series_memory, or the cuts would no longer fit the planned bytes.
    const uint64_t q_words = round_up_8(block.words + 1);
    AlignedBufferC space = workspace;
    BigFloat64 Q = cut(space, q_words);
    const AlignedBufferC after_q = space;
    {
        const uint64_t terms = block.series->terms;
        SeriesStep step(context, sink, title_of("Series Hyperdescent...  ", *block.series, terms, n));
        // The block is summed as exact numbers over D and Q; copy_back below returns them to the
        // floating form that the finishing takes.
        ExactFloat64 P = exact_over(D), Qe = exact_over(Q);
        run_plan(block, summing_context(context, space), step.step.node(), {&P, &Qe});
        ExactFloat64* const disturbed[2] = {&P, &Qe};
        // This call gets P and Qe writable, so it stands before the verification, which then sees
        // whatever it leaves in them.
        before_series_check(0, terms, disturbed, 2);
        const ExactFloat64* const results[2] = {&P, &Qe};
        // The check covers the same range as the sum and runs on the exact P and Q, before the
        // finishing cuts to n words.
        kqb_Verify_BSR<uint64_t, 2>(0, terms, results, *context.parallelizer, context.tasks);
        copy_back(D, P);
        copy_back(Q, Qe);
        step.summing.reset();
        // Gives the summing's scratch back, so that T and U start right after Q.
        space = after_q;
        BigFloat64 T = cut(space, q_words);
        BigFloat64 U = cut(space, round_up_8(n + 2));
        // c1 and c2 are stored unsigned but carry signed values: 2^64 - 5 is read as -5. c3 scales
        // Q as an unsigned number.
        finish(context, D, Q, T, U, n, static_cast<int64_t>(c1), static_cast<int64_t>(c2), c3);
    }
    divide(division, power_negative, context, sink, D, Q, after_q);
}

template <SeriesForm F>
SwapFloat64O PSR_SeriesS<F>::run(const SwapContext& context, CheckpointManager& checkpoints,
                                 ConsoleStatus* sink) const {
    constexpr bool common = F == SeriesForm::CommonP2B3;
    // The fields are filled by position, so the order here has to follow SwapSeriesRun. Two
    // neighbours of the same type, such as the P and Q keys, could be swapped without an error
    // from the compiler.
    const SwapSeriesRun run{
        common ? "BinarySplitting::CommonP2B3::PSR_SeriesS::run()" : "BinarySplitting::BinaryBBP::PSR_SeriesS::run()",
        "SeriesP",
        "SeriesQ",
        'w',
        title_of(common ? "Series CommonP2B3...  " : "Series BinaryBBP...  ", *plan.series, plan.end, words),
        words,
        coefP,
        coefQ,
        coefD,
        negative_power,
        // Both finished to the words (Q as the parts' merges cut it).
        ObjectFigure::precision(words),
        ObjectFigure::precision(words)};
    // The lambda runs inside this call, so its captures by reference stay valid; on a resume at
    // step 1 it is not called.
    return run_swap_series(context, checkpoints, sink, run, [&](StatusNode* node, SwapFloat64O& P, SwapFloat64O& Q) {
        BinarySplitting::swap_run_parts(plan, swap_series_context(context, checkpoints), node, P, Q);
    });
}

SwapFloat64O SwapSeriesMemoryPlan::run(const SwapContext& context, CheckpointManager& checkpoints,
                                       ConsoleStatus* sink) const {
    const uint64_t terms = block.series->terms;
    const SwapSeriesRun run{"BinarySplitting::Hyperdescent::SeriesS::run()",
                            "P",
                            "Q",
                            'W',
                            title_of("Series Hyperdescent...  ", *block.series, terms, n),
                            n,
                            static_cast<int64_t>(c1),
                            static_cast<int64_t>(c2),
                            c3,
                            power_negative,
                            // P finished to n words; Q exact, as the block keeps it.
                            ObjectFigure::precision(n),
                            ObjectFigure::at_most(block.max_size() + ObjectFigure::spare_words)};
    // The block is summed over the whole range [0, terms), and its results go straight into the
    // runner's P and Q.
    return run_swap_series(context, checkpoints, sink, run, [&](StatusNode* node, SwapFloat64O& P, SwapFloat64O& Q) {
        BinarySplitting::swap_block_run<SeriesForm::Hyperdescent>(block, swap_series_context(context, checkpoints),
                                                                  node, {&P, &Q}, 0, 0, terms);
    });
}

// The member templates are defined in this source file, so each form that is run from elsewhere
// needs an instantiation here.
template void PSR_SeriesB<SeriesForm::BinaryBBP>::run(const ComputeContext&, ConsoleStatus*, BigFloat64&,
                                                      const AlignedBufferC&) const;
template void PSR_SeriesB<SeriesForm::CommonP2B3>::run(const ComputeContext&, ConsoleStatus*, BigFloat64&,
                                                       const AlignedBufferC&) const;
template SwapFloat64O PSR_SeriesS<SeriesForm::BinaryBBP>::run(const SwapContext&, CheckpointManager&,
                                                              ConsoleStatus*) const;
template SwapFloat64O PSR_SeriesS<SeriesForm::CommonP2B3>::run(const SwapContext&, CheckpointManager&,
                                                               ConsoleStatus*) const;

}  // namespace kvp
