/*
 * Cuts a series' term range into consecutive blocks and turns each block into a planned node.
 * Cutting asks the series for sizes in nats: a block normally ends where its own size catches up
 * with the precision still needed, and a minimum and a maximum cost can move that end. The
 * finished block list then goes to the node builder, which plans the blocks in list order because
 * each choice depends on the peak so far. The evaluator's constructor runs this chain over all
 * terms, then derives its buffer and workspace sizes from the plan's peak and the final division.
 */
#include "series/planning/psr_plan.h"

#include <algorithm>
#include <bit>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "series/series.h"

namespace kvp {

namespace {

void print_block_warning() { Console::print_warning("Performance Warning: PSR plan has exceeded 10000 blocks."); }

// Testing for equality prints the warning once, on the very block that reaches the threshold,
// while cutting goes on; a larger list passes silently.
void append_block(PsrBlockList& blocks, uint64_t start, uint64_t end) {
    blocks.emplace_back(start, end);
    if (blocks.size() == psr_block_warning_count) print_block_warning();
}

void report_plan_size(const PsrBlockList& blocks) {
    if (blocks.size() < psr_block_warning_count) return;
    Console::println();
    Console::print_label_value_line_commas("PSR plan has reached a size of", static_cast<int64_t>(blocks.size()),
                                           'R');
    Console::print_warning("It is not recommended to proceed with such a computation.\n");
    Console::println_color("If you are seeing this message, it means the series is either too slow or", 'Y');
    Console::println_color("there is something wrong with its convergence behavior.", 'Y');
    Console::println_white();
}

// Where the block starting at cur ends: where it reaches the precision still
// needed, moved to the minimum cost for 2 tds tasks or back to the maximum.
class BlockCutter {
public:
    BlockCutter(const Series& series, uint64_t end, uint64_t tds, const DoubleDouble& max_cost)
        : series_(series), end_(end), min_cost_(psr_min_block_cost(2 * tds)), max_cost_(max_cost) {}

    // Needs cur < end. The result lies in (cur, end], so a loop that continues from it advances
    // and lands exactly on end.
    uint64_t next(uint64_t cur) const {
        const uint64_t e = psr_find_cut(series_, end_, cur);
        const DoubleDouble size = series_.log_range_size(cur, e);
        // The maximum decides when both apply.
        if (dd_greater(size, max_cost_)) return psr_cost_search(series_, end_, cur, max_cost_);
        // Searching again from cur lengthens the block. If the minimum is not reached before end,
        // the block stops at end and stays below it.
        if (dd_less(size, min_cost_)) return psr_cost_search(series_, end_, cur, min_cost_);
        return e;
    }

private:
    const Series& series_;
    uint64_t end_;
    DoubleDouble min_cost_;
    DoubleDouble max_cost_;
};

template <SeriesForm F>
PsrNodeList<F> build_nodes(const Series& series, uint64_t start, uint64_t end, uint64_t tds,
                           const PsrBlockList& blocks) {
    // The builder carries the peak of the nodes chosen so far, so blocks must be visited in order
    // and the figures raised before the next choice.
    PsrMemoryPlan<F> builder(series, start, end, tds);
    for (const auto& [s, e] : blocks) {
        auto node = PsrPlan::choose_node(builder, s, e, e == end);
        // Must come before the push, which moves the node away and leaves the pointer null.
        builder.figures.raise(node_figures(*node));
        builder.nodes.push_back(std::move(node));
    }
    return std::move(builder.nodes);
}

}  // namespace

// Bits times ln 2 give nats. For 3 tasks a plan passes n = 6, which rounds up to p = 8: 8 *
// 1048577 = 8388616 bits, about 5.81 million nats. The integer product fits 64 bits for p up to
// 2^43.
DoubleDouble psr_min_block_cost(uint64_t n) {
    const uint64_t p = n <= 1 ? 1 : std::bit_ceil(n);
    return dd_mul(dd_from_u64(p * ((uint64_t(1) << 20) + 1)), dd_ln2());
}

DoubleDouble psr_max_block_cost(uint64_t words) { return dd_mul(dd_from_u64(words), dd_nats_per_word()); }

// Needs cur <= end, since the difference is unsigned. If 900, 700 and 500 nats are still needed at
// the next three indices and the block has grown to 300, 600 and 900 there, the first two hold and
// the third fails, so the cut is the third.
uint64_t psr_find_cut(const Series& series, uint64_t end, uint64_t cur) {
    if (end - cur <= 1) return end;
    return first_failing(cur, end, [&](uint64_t m) {
        return dd_greater(series.precision_nats(m), series.log_range_size(cur, m));
    });
}

// The comparison is strict, so a block exactly as large as the target ends there. One that
// overshoots does so by less than its last term.
uint64_t psr_cost_search(const Series& series, uint64_t end, uint64_t cur, const DoubleDouble& target) {
    return first_failing(cur, end, [&](uint64_t m) { return dd_greater(target, series.log_range_size(cur, m)); });
}

PsrBlockList psr_plan_cut_blocks(const Series& series, uint64_t start, uint64_t end, uint64_t tds,
                                 const DoubleDouble& max_cost, uint64_t block_limit) {
    PsrBlockList blocks;
    if (start == end) return blocks;
    BlockCutter cut(series, end, tds, max_cost);
    if (block_limit == psr_no_block_limit) {
        for (uint64_t cur = start; cur != end;) {
            const uint64_t e = cut.next(cur);
            append_block(blocks, cur, e);
            cur = e;
        }
    } else {
        // A refused plan prints nothing: its warning waits for the end.
        for (uint64_t cur = start; cur != end;) {
            // Tested before cutting, with terms still left: at a limit of 3, a plan of exactly 3
            // blocks passes and a fourth is refused uncut. The reported need is limit + 1 because
            // the true count is not known.
            if (blocks.size() == block_limit) {
                throw_limit_exceeded("psr_plan_cut_blocks()", "The PSR plan needs more blocks than its limit.",
                                     block_limit, block_limit + 1);
            }
            const uint64_t e = cut.next(cur);
            blocks.emplace_back(cur, e);
            cur = e;
        }
        if (blocks.size() >= psr_block_warning_count) print_block_warning();
    }
    report_plan_size(blocks);
    return blocks;
}

// A result above block_limit means the plan does not fit: with a limit of 3, a plan of 10 blocks
// returns 4. Zero does not mean unlimited here; it stops after the first block.
uint64_t psr_plan_block_count(const Series& series, uint64_t start, uint64_t end, uint64_t tds,
                              const DoubleDouble& max_cost, uint64_t block_limit) {
    BlockCutter cut(series, end, tds, max_cost);
    uint64_t count = 0;
    for (uint64_t cur = start; cur != end && count <= block_limit; count++) cur = cut.next(cur);
    return count;
}

// Neither the precision needed nor the minimum cost for the tasks plays a part; the target alone
// sets each end.
PsrBlockList psr_plan_cut_equal_cost(const Series& series, uint64_t start, uint64_t end, const DoubleDouble& target) {
    PsrBlockList blocks;
    // The loop tests for the end only after adding a block, so an empty range has to leave here.
    if (start == end) return blocks;
    for (uint64_t cur = start;;) {
        const uint64_t e = psr_cost_search(series, end, cur, target);
        append_block(blocks, cur, e);
        if (e == end) break;
        cur = e;
    }
    report_plan_size(blocks);
    return blocks;
}

// Cutting finishes before the first node is planned, so a refused limit throws without any node
// work.
template <SeriesForm F>
PsrNodeList<F> psr_plan_build_nodes(const Series& series, uint64_t start, uint64_t end, uint64_t tds,
                                    const DoubleDouble& max_cost, uint64_t block_limit) {
    return build_nodes<F>(series, start, end, tds,
                          psr_plan_cut_blocks(series, start, end, tds, max_cost, block_limit));
}

template <SeriesForm F>
PsrNodeList<F> psr_plan_build_equal_nodes(const Series& series, uint64_t start, uint64_t end, uint64_t tds,
                                          const DoubleDouble& target) {
    return build_nodes<F>(series, start, end, tds, psr_plan_cut_equal_cost(series, start, end, target));
}

template <SeriesForm F>
PsrNodeList<F> psr_plan_build(const Series& series, uint64_t start, uint64_t end, uint64_t words, uint64_t tds,
                              uint64_t block_limit) {
    return psr_plan_build_nodes<F>(series, start, end, tds, psr_max_block_cost(words), block_limit);
}

// Here the size of `words` words is the target of each block, not just a ceiling, so blocks do not
// shrink as the precision needed falls.
template <SeriesForm F>
PsrNodeList<F> psr_plan_build_equal(const Series& series, uint64_t start, uint64_t end, uint64_t words,
                                    uint64_t tds) {
    return psr_plan_build_equal_nodes<F>(series, start, end, tds, psr_max_block_cost(words));
}

// With `halve`, 101 words give a plan for 50. The last argument must stay a uint64_t: it selects
// the private constructor, where a bool would select this one again.
template <SeriesForm F>
PSR_SeriesB<F>::PSR_SeriesB(const Series& series, int32_t power, int64_t coefP_in, int64_t coefQ_in,
                            uint64_t coefD_in, uint64_t words_in, uint64_t tds, bool halve)
    requires(F == SeriesForm::CommonP2B3)
    : PSR_SeriesB(series, power, coefP_in, coefQ_in, coefD_in, words_in, tds, halve ? words_in / 2 : words_in) {}

template <SeriesForm F>
PSR_SeriesB<F>::PSR_SeriesB(const Series& series, int32_t power, int64_t coefP_in, int64_t coefQ_in,
                            uint64_t coefD_in, uint64_t words_in, uint64_t tds)
    requires(F == SeriesForm::BinaryBBP)
    : PSR_SeriesB(series, power, coefP_in, coefQ_in, coefD_in, words_in, tds, words_in) {}

// The 0 stands where the swap planner passes its number of far parts; all blocks are in memory
// here. No block limit is given, so a long plan warns but is not refused.
template <SeriesForm F>
PSR_SeriesB<F>::PSR_SeriesB(const Series& series, int32_t power, int64_t coefP_in, int64_t coefQ_in,
                            uint64_t coefD_in, uint64_t words_in, uint64_t tds, uint64_t plan_words)
    : words(words_in),
      plan(series, psr_plan_build<F>(series, 0, series.terms, plan_words, tds), 0),
      negative_power(power < 0),
      coefP(coefP_in),
      coefQ(coefQ_in),
      coefD(coefD_in) {
    // Sized by `words`, not plan_words, so a halved plan still gets a full-length division. The
    // figures below read this layout.
    plan_newton_memory_full<uint64_t>(division, words, tds);
    // Checked only now, so a plan's warnings come first.
    if (power != 1 && power != -1) throw_invalid_parameters("PSR_SeriesB()", "Power must be 1 or -1.");

    // The running sum, one line above the largest a node merges into.
    const uint64_t h = (plan.peak.w1 + 8) / 8 * 8;
    // h is a multiple of 8 strictly above the peak: w1 = 100 gives 104, and w1 = 104 gives 112.
    sum_words = sum_buffer_words = h;
    block_words = plan.peak.w2;
    block_buffer_words = F == SeriesForm::BinaryBBP ? plan.peak.w3 : plan.peak.w2;
    division_words = round_up_8(words + 2);
    // The destination must have room for the larger of the division's result and the running sum.
    result_words = std::max(division.result_words, h);
    if constexpr (F == SeriesForm::CommonP2B3) result_words = round_up_8(result_words);
    // The largest of three needs counts, not their sum; the factor 8 turns words into bytes. With
    // h = 104 and two block buffers of 60 words, the first adds 8 * 224 = 1792 bytes to the nodes'
    // own peak.
    scratch_bytes = std::max({plan.peak.bytes + 8 * (h + block_words + block_buffer_words),
                              8 * (division_words + 2 * h), division.scratch_bytes + 8 * (h + division.temp_words)});
}

// The template bodies are in this source, so other units can link only to the forms instantiated
// here; a new form needs its own lines.
template PsrNodeList<SeriesForm::BinaryBBP> psr_plan_build_nodes<SeriesForm::BinaryBBP>(
    const Series&, uint64_t, uint64_t, uint64_t, const DoubleDouble&, uint64_t);
template PsrNodeList<SeriesForm::CommonP2B3> psr_plan_build_nodes<SeriesForm::CommonP2B3>(
    const Series&, uint64_t, uint64_t, uint64_t, const DoubleDouble&, uint64_t);
template PsrNodeList<SeriesForm::BinaryBBP> psr_plan_build_equal_nodes<SeriesForm::BinaryBBP>(
    const Series&, uint64_t, uint64_t, uint64_t, const DoubleDouble&);
template PsrNodeList<SeriesForm::CommonP2B3> psr_plan_build_equal_nodes<SeriesForm::CommonP2B3>(
    const Series&, uint64_t, uint64_t, uint64_t, const DoubleDouble&);
// The swap planner's equilibrium plan calls this for the Brent-McMillan form too.
template PsrNodeList<SeriesForm::BrentMcMillanAB> psr_plan_build_equal_nodes<SeriesForm::BrentMcMillanAB>(
    const Series&, uint64_t, uint64_t, uint64_t, const DoubleDouble&);
template PsrNodeList<SeriesForm::BinaryBBP> psr_plan_build<SeriesForm::BinaryBBP>(const Series&, uint64_t, uint64_t,
                                                                                  uint64_t, uint64_t, uint64_t);
template PsrNodeList<SeriesForm::CommonP2B3> psr_plan_build<SeriesForm::CommonP2B3>(const Series&, uint64_t,
                                                                                    uint64_t, uint64_t, uint64_t,
                                                                                    uint64_t);
template PsrNodeList<SeriesForm::BinaryBBP> psr_plan_build_equal<SeriesForm::BinaryBBP>(const Series&, uint64_t,
                                                                                        uint64_t, uint64_t, uint64_t);
template PsrNodeList<SeriesForm::CommonP2B3> psr_plan_build_equal<SeriesForm::CommonP2B3>(const Series&, uint64_t,
                                                                                          uint64_t, uint64_t,
                                                                                          uint64_t);
template PsrNodeList<SeriesForm::BrentMcMillanAB> psr_plan_build<SeriesForm::BrentMcMillanAB>(const Series&, uint64_t,
                                                                                              uint64_t, uint64_t,
                                                                                              uint64_t, uint64_t);
// Each form gets only the public constructor whose requires clause it meets.
template class PSR_SeriesB<SeriesForm::BinaryBBP>;
template class PSR_SeriesB<SeriesForm::CommonP2B3>;

}  // namespace kvp
