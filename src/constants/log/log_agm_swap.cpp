// Both step machines share their steps' work: the checks and the scaling of
// X, A = AGM(1, 2 x'), the quotient, the product by Pi and the finishing
// x'/AGM Pi - s log 2. They differ in where Pi and log 2 come from, so in
// their step tables.
#include "constants/log/log_agm_swap.h"

#include <algorithm>
#include <memory>

#include "checkpoint/checkpoint_manager.h"
#include "constants/log/log_agm.h"
#include "constants/series/swap_frames.h"
#include "core/raise.h"
#include "functions/newton/division.h"
#include "functions/newton/newton_layout.h"
#include "functions/newton/progress_step.h"
#include "functions/roots/agm.h"
#include "platform/system/status_nodes.h"
#include "series/planning/series_runners.h"

namespace kvp {
namespace Functions {

namespace {

// The last steps of the two tables; a stored step beyond is refused when the
// frame opens.
constexpr uint64_t log_agm_last_step = 4;
constexpr uint64_t log_agm_alone_last_step = 6;

// Step 0: the checks, X cut to its top q + 2 words and shifted to x';
// returns the scale s.
int64_t log_agm_prepare(const char* name, SwapFloat64O& X, uint64_t q, uint64_t p) {
    // The tests and the shift, which can itself throw, come before the first write to X, so a
    // refused call leaves X as it was. A zero is recognised by its length of 0 and is tested
    // before the sign, so it gets its own message whatever its sign field holds.
    if (q > p) throw_invalid_parameters(name, "p is larger than plan.");
    if (X.L == 0) throw_invalid_parameters(name, "Log(0) is negative infinity.");
    if (X.sign == 0) throw_invalid_parameters(name, "Log of a negative number is complex.");
    // The shift follows q, the precision of this run, not the planned p: for q = 100 the top word
    // of x' goes to position floor(102 / 2) + 2 = 53. It is taken from the uncut length and
    // exponent, but cutting low words leaves the top word in place, so k still fits afterwards.
    const int64_t k = log_agm_shift(name, X.L, X.exp, q);
    X.truncate(q);
    X.exp += k;
    // The 3 comes from the formula: for large x', Pi x' / AGM(1, 2 x') tends to log(8 x') = log x
    // + (64 k + 3) log 2. So k = 5 gives s = 323 and k = -1 gives s = -61. With k below 2^57 the
    // largest s is 2^63 - 61, which still fits the signed word.
    return 64 * k + 3;
}

// A = AGM(1, 2 T).
SwapFloat64O log_agm_mean(const AGM1_SwapFloatO<uint64_t>& agm, const SwapContext& context,
                          CheckpointManager& checkpoints, ConsoleStatus* sink, const SwapFloat64O& T, uint64_t q) {
    SwapFloat64O A;
    {
        const ProgressStep step(context.event_log, sink, "Scaling", "Scaling...");
        const QuietStatus status(step.node(), ColorString{' ', "Scaling: "});
        // The doubled value goes into a number of its own because T, the shifted argument, is read
        // again as the dividend of the next step.
        A = SwapFloat64O::set_mul_uW(context, step.node(), T, 2, q);
    }
    const ProgressStep step(context.event_log, sink, "AGM(1,x)", "AGM(1,x)...");
    const QuietStatus status(step.node(), ColorString{' ', "AGM: "});
    // The AGM works in place: A goes in as 2 x' and comes out as the mean.
    agm.run(context, checkpoints, step.node(), A, q);
    return A;
}

SwapFloat64O log_agm_product(const SwapContext& context, ConsoleStatus* sink, const SwapFloat64O& quotient,
                             const SwapFloat<uint64_t>& pi, uint64_t q) {
    const ProgressStep step(context.event_log, sink, "Large Multiply", "Large Multiply...");
    const QuietStatus status(step.node(), ColorString{' ', "Multiplying: "});
    return SwapFloat64O::set_mul(context, step.node(), quotient, pi, q);
}

// product - s log 2.
SwapFloat64O log_agm_finish(const SwapContext& context, ConsoleStatus* sink, const SwapFloat64O& product,
                            const SwapFloat<uint64_t>& log2, int64_t s, uint64_t q) {
    const ProgressStep step(context.event_log, sink, "Finishing Log(x)", "Finishing Log(x)...");
    SwapFloat64O A;
    {
        const QuietStatus status(step.node(), ColorString{' ', "Scaling: "});
        // s is signed. For a negative s, which a very large x gives, this product is negative too,
        // and the subtraction below then adds its magnitude.
        A = SwapFloat64O::set_mul_sL(context, step.node(), log2, s, q);
    }
    const QuietStatus status(step.node(), ColorString{' ', "Adding: "});
    return SwapFloat64O::sub(context, step.node(), product, A, q);
}

// Its numbers are a formula's, which may be exact and hold fewer words than
// the precision: they carry no figure.
constexpr ObjectFigure log_agm_unfigured{};

}  // namespace

Log_AGM_SwapFloatO::Log_AGM_SwapFloatO(const SwapContext& context, uint64_t p_in)
    : p(p_in), agm(context, p_in), division(context, p_in) {}

// A fresh run enters at the first block, a run resumed in step n at block n, and both go on
// through the rest. Pi and log 2 are not stored in the frame, so the caller has to pass them again
// to a resumed run, even one resumed in step 4.
void Log_AGM_SwapFloatO::run(const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* sink,
                             SwapFloat64O& X, const SwapFloat<uint64_t>& pi, const SwapFloat<uint64_t>& log2,
                             uint64_t q) const {
    const std::unique_ptr<StackFrame> frame =
        checkpoints.function_begin("Functions::Log_AGM_SwapFloatO::run()", log_agm_last_step);
    const uint64_t resumed = frame->get_step();
    int64_t s = 0;
    // A resumed run has no input to check or shift. Its s stays 0 until process_sL in the block it
    // enters brings back the stored scale.
    if (resumed == 0) s = log_agm_prepare("Log_AGM_SwapFloatO::run()", X, q, p);

    SwapFloat64O A;
    SwapFloat64O* T = nullptr;
    if (resumed <= 1) {
        frame->begin_step(1);
        frame->process_sL("Scale", s);
        // T points at the frame's number, so x' outlives this block and step 2 can read it after A
        // has become the mean.
        T = &keep_swap_float(*frame, context, "T", 0, X, log_agm_unfigured);
        frame->commit_checkpoint();
        A = log_agm_mean(agm, context, checkpoints, sink, *T, q);
    }
    if (resumed <= 2) {
        frame->begin_step(2);
        frame->process_sL("Scale", s);
        SwapFloat64O& mean = keep_swap_float(*frame, context, "AGM", 0, A, log_agm_unfigured);
        // A run that came through step 1 passes the number the frame already keeps. One resumed in
        // step 2 never set T and passes null, so x' comes from the checkpoint. Both operands are
        // registered before the commit and the division starts after it, so an interrupted
        // division can be redone from them.
        SwapFloat64O& t =
            checkpoint_swap_float(*frame, *context.far_allocator, resumed == 2 ? nullptr : T, log_agm_unfigured);
        frame->commit_checkpoint();
        X = division.large(context, sink, t, mean);
    }
    if (resumed <= 3) {
        frame->begin_step(3);
        frame->process_sL("Scale", s);
        // The labels name slots, not contents: here "AGM" holds the quotient x' / AGM, and in step
        // 4 "T" holds the product with Pi. x' itself is no longer needed.
        SwapFloat64O& quotient = keep_swap_float(*frame, context, "AGM", 0, X, log_agm_unfigured);
        frame->commit_checkpoint();
        X = log_agm_product(context, sink, quotient, pi, q);
    }
    frame->begin_step(4);
    frame->process_sL("Scale", s);
    SwapFloat64O& product = keep_swap_float(*frame, context, "T", 0, X, log_agm_unfigured);
    frame->commit_checkpoint();
    X = log_agm_finish(context, sink, product, log2, s, q);
}

// The phases in turn: the mean beside the shifted argument, the quotient
// beside both, Pi's series, root and product beside the quotient, their
// product, log 2's terms beside that product, and the finishing.
Log_AGM_alone_SwapFloatO::Log_AGM_alone_SwapFloatO(const SwapContext& context, uint64_t argument_words,
                                                   uint64_t p_in)
    : p(p_in),
      agm(context, p_in),
      division(context, p_in),
      pi(context, false, p_in, false),
      log2(context, 2, true, p_in) {
    const uint64_t a = argument_words;
    SwapAgmLayout<uint64_t> mean;
    plan_swap_agm_memory<uint64_t>(mean, context, a, p + 3, p);
    SwapDivisionLayout<uint64_t> quotient;
    plan_swap_newton_memory<uint64_t>(quotient, context, p);
    const FarProductFigures product = far_inplace_figures<uint64_t>(context, 2 * p + 6);
    const uint64_t o = mean.words;
    const uint64_t w_pi = pi.psr.words;
    const Functions::Pi_Series_SwapFloatO& pi_run = pi.evaluator();
    // X holds the argument before step 0 cuts it, and later the result, so the longer one counts:
    // with p = 1000, an argument of 5000 words gives 5000 and one of 10 words gives 1002.
    words = std::max(a, p + 2);
    // The steps run one after another, so this is the largest single need, not the sum.
    scratch_bytes = std::max({mean.ram, quotient.ram, pi_run.scratch_bytes, log2.scratch_bytes, product.memory});
    // Word counts times 8 give bytes. A phase needs its own far peak plus the numbers held through
    // it: Pi's series runs beside the quotient, which adds 8 (p + 2) bytes, or 8016 for p = 1000.
    // These maxima mirror the step table of run(), so a step that holds or reads another number
    // has to be reflected here and in operand_bytes.
    peak_bytes = std::max({8 * (log2.words + 3 * words + 2), 8 * (p + 2 + words + o), pi_run.peak_bytes + 8 * (p + 2),
                           mean.far + 8 * words, product.far + 8 * (2 * w_pi + p + 4), log2.peak_bytes + 8 * words});
    operand_bytes = std::max({8 * (p + 2), 8 * (p + 3) + mean.number_far, 8 * o, 8 * (o + p + 3),
                              pi_run.operand_bytes + 8 * o, log2.operand_bytes + 8 * (p + 2), 8 * (p + 2 + log2.words),
                              8 * (2 * w_pi + 2 + o)});
}

// Three variables carry the numbers between the six steps. X takes the quotient, the product and
// the result; A takes the mean, Pi and log 2; kept points at the frame's number that must survive
// a computation: x' from step 1 to 2, the quotient from 3 to 4, the product from 5 to 6.
void Log_AGM_alone_SwapFloatO::run(const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* sink,
                                   SwapFloat64O& X, uint64_t q) const {
    const std::unique_ptr<StackFrame> frame =
        checkpoints.function_begin("Functions::Log_AGM_alone_SwapFloatO::run()", log_agm_alone_last_step);
    const uint64_t resumed = frame->get_step();
    int64_t s = 0;
    if (resumed == 0) s = log_agm_prepare("Log_AGM_alone_SwapFloatO::run()", X, q, p);
    FileAllocator& allocator = *context.far_allocator;

    SwapFloat64O A;
    SwapFloat64O* kept = nullptr;  // the number the next step reads again
    if (resumed <= 1) {
        frame->begin_step(1);
        frame->process_sL("Scale", s);
        kept = &keep_swap_float(*frame, context, "T", 0, X, log_agm_unfigured);
        frame->commit_checkpoint();
        A = log_agm_mean(agm, context, checkpoints, sink, *kept, q);
    }
    if (resumed <= 2) {
        frame->begin_step(2);
        frame->process_sL("Scale", s);
        SwapFloat64O& mean = keep_swap_float(*frame, context, "AGM", 0, A, log_agm_unfigured);
        SwapFloat64O& t = checkpoint_swap_float(*frame, allocator, resumed == 2 ? nullptr : kept, log_agm_unfigured);
        frame->commit_checkpoint();
        X = division.large(context, sink, t, mean);
        print_blank_line(sink);
    }
    if (resumed <= 3) {
        frame->begin_step(3);
        frame->process_sL("Scale", s);
        kept = &keep_swap_float(*frame, context, "AGM", 0, X, log_agm_unfigured);
        frame->commit_checkpoint();
        // The quotient is committed before this long series starts, so an interruption in it does
        // not cost the mean and the division again.
        A = pi.evaluator().run(context, checkpoints, sink);
    }
    if (resumed <= 4) {
        frame->begin_step(4);
        frame->process_sL("Scale", s);
        SwapFloat64O& pi_value = keep_swap_float(*frame, context, "Pi", 0, A, log_agm_unfigured);
        // Resuming in step 4 skips the blocks that set A and kept, so Pi and the quotient both
        // come from the checkpoint.
        SwapFloat64O& quotient =
            checkpoint_swap_float(*frame, allocator, resumed == 4 ? nullptr : kept, log_agm_unfigured);
        frame->commit_checkpoint();
        X = log_agm_product(context, sink, quotient, pi_value, q);
        print_blank_line(sink);
    }
    if (resumed <= 5) {
        frame->begin_step(5);
        frame->process_sL("Scale", s);
        kept = &keep_swap_float(*frame, context, "T", 0, X, log_agm_unfigured);
        frame->commit_checkpoint();
        A = log2.run(context, checkpoints, sink);
    }
    frame->begin_step(6);
    frame->process_sL("Scale", s);
    // As in step 4, the value just computed is stored anew while the product is carried over from
    // the step before, or reloaded when the run resumes here.
    SwapFloat64O& log2_value = keep_swap_float(*frame, context, "log2", 0, A, log_agm_unfigured);
    SwapFloat64O& product = checkpoint_swap_float(*frame, allocator, resumed == 6 ? nullptr : kept, log_agm_unfigured);
    frame->commit_checkpoint();
    X = log_agm_finish(context, sink, product, log2_value, s, q);
}

}  // namespace Functions
}  // namespace kvp
