// Memory plans of binary-splitting blocks and of the nodes of a PSR plan, and
// the plan of a series' in-memory parts (PsrPlanB). The Brent-McMillan pair's
// block record is sized in brent_mcmillan_pair.cpp.
//
// Before a series is summed, every block of its term range is planned: how
// many bytes of product scratch and how many words of numbers its recursion
// needs at the worst moment, in memory or (swap mode) split between memory
// and far memory. The figures differ between series forms only by the
// constants below. All figures are for 64-bit words.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "multiply/product_memory.h"
#include "numbers/swap_context.h"
#include "series/bsr_views.h"

namespace kvp {

class FileAllocator;
class Series;
class Series_BrentMcMillanAB;
struct BSR_Context;

// Per-form constants: product offset k, memory multiplier u, far multipliers
// (v, w) and the words a far block keeps in memory.
constexpr uint64_t series_product_offset(SeriesForm f) { return f == SeriesForm::Hyperdescent ? 1 : 6; }
constexpr uint64_t series_memory_multiplier(SeriesForm f) {
    return f == SeriesForm::Hyperdescent ? 16 : f == SeriesForm::BinaryBBP ? 24 : f == SeriesForm::CommonP2B3 ? 32 : 48;
}
constexpr uint64_t series_far_multiplier_v(SeriesForm f) {
    return f == SeriesForm::Hyperdescent ? 8 : f == SeriesForm::BinaryBBP ? 16 : f == SeriesForm::CommonP2B3 ? 24 : 32;
}
constexpr uint64_t series_far_multiplier_w(SeriesForm f) {
    return f == SeriesForm::Hyperdescent || f == SeriesForm::BinaryBBP ? 16 : 24;
}
// The growth per recursion level: the series' own, or 22 for BrentMcMillanAB.
uint64_t series_growth(SeriesForm f, const Series& series);
// 100 * growth words, or 2200 for BrentMcMillanAB.
uint64_t series_in_memory_part(SeriesForm f, const Series& series);

// One path of the recursion run by a single task.
template <SeriesForm F>
struct BsrSequentialPlan {
    const Series* series = nullptr;
    uint64_t n = 0;
    uint64_t bytes = 0;
    uint64_t half_words = 0;  // BrentMcMillanAB only, else 0
    uint64_t words = 0;

    BsrSequentialPlan() = default;
    BsrSequentialPlan(const Series& series, uint64_t n);
};

// The top levels of the recursion, where 2^j products of t tasks run side by
// side, over the sequential plan of what is left.
template <SeriesForm F>
struct BsrParallelPlan {
    const Series* series = nullptr;
    uint64_t n = 0;
    uint64_t tasks = 0;       // w
    uint64_t used_tasks = 0;  // min(w, c)
    uint64_t bytes = 0;
    uint64_t half_words = 0;  // BrentMcMillanAB only, else 0
    uint64_t words = 0;
    std::unique_ptr<BsrSequentialPlan<F>> sequential;

    BsrParallelPlan() = default;
    BsrParallelPlan(const Series& series, uint64_t n, uint64_t w, uint64_t c);
};

// One block [a, b) with m tasks, split shift s and l pre-levels (forms
// BinaryBBP, CommonP2B3 and Hyperdescent).
template <SeriesForm F>
struct BsrBlockPlan {
    static_assert(F != SeriesForm::BrentMcMillanAB);

    const Series* series = nullptr;
    uint64_t a = 0;
    uint64_t b = 0;
    uint64_t size_at_a = 0;  // the precision at a: words still needed from a on (the truncated layer's limit)
    uint64_t n = 0;
    uint64_t m = 0;
    uint32_t s = 0;
    uint32_t l = 0;
    uint64_t bytes = 0;
    uint64_t words = 0;
    std::unique_ptr<BsrParallelPlan<F>> parallel;

    BsrBlockPlan() = default;
    BsrBlockPlan(const Series& series, uint64_t a, uint64_t b, uint64_t size_at_a, uint64_t m, uint32_t s, uint32_t l);
    BsrBlockPlan(const Series& series, uint64_t a, uint64_t b, uint64_t m, uint32_t s, uint32_t l)
        : BsrBlockPlan(series, a, b, 0, m, s, l) {}
};

// The figures of a PSR plan or node; w3 for BinaryBBP and BrentMcMillanAB,
// w4 for BrentMcMillanAB only.
struct PsrFigures {
    uint64_t bytes = 0;
    uint64_t w1 = 0;
    uint64_t w2 = 0;
    uint64_t w3 = 0;
    uint64_t w4 = 0;

    // Each figure to the larger of itself and the other's.
    void raise(const PsrFigures& other);
    friend bool operator==(const PsrFigures&, const PsrFigures&) = default;
};
PsrFigures max_figures(PsrFigures x, const PsrFigures& y);

// Bytes of a figure set: BinaryBBP bytes + 16 w1 + 8 (w2 + w3); CommonP2B3
// bytes + 16 (w1 + w2); BrentMcMillanAB bytes + 24 w1 + 8 (w2 + w3 + w4).
template <SeriesForm F>
uint64_t psr_cost(const PsrFigures& figures);

// The in-memory plan of one PSR node (BinaryBBP, CommonP2B3).
template <SeriesForm F>
struct PsrNodePlan {
    static_assert(F == SeriesForm::BinaryBBP || F == SeriesForm::CommonP2B3);

    uint64_t sa = 0;
    uint64_t sb = 0;
    uint64_t sa2 = 0;  // sa + 2
    BsrBlockPlan<F> block;
    PsrFigures figures;

    PsrNodePlan(const Series& series, bool last, uint64_t a, uint64_t b, uint64_t m, uint32_t s, uint32_t l);
};

// The block record of the Brent-McMillan pair: the sizes of its four values
// and the recursion plan (`node`) that evaluates them. P and Q need
// half_stack_words, R stack_words, S stack_words2, the scratch views
// stack_words.
struct BrentMcMillanBlockSizing {
    const Series* series = nullptr;  // a Series_BrentMcMillanAB
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t precision = 0;  // words still needed at start
    uint64_t range_words = 0;
    uint64_t tds = 0;
    uint32_t level_shift = 0;
    uint32_t split_levels = 0;  // progress levels of halves before the runner
    uint64_t p_words = 0, q_words = 0, r_words = 0, s_words = 0;
    uint64_t work_bytes = 0;
    uint64_t half_stack_words = 0;
    uint64_t stack_words = 0;
    uint64_t stack_words2 = 0;
    std::unique_ptr<BsrParallelPlan<SeriesForm::BrentMcMillanAB>> node;

    BrentMcMillanBlockSizing() = default;
    // The sizes of [start, end) and the runner of a block halved
    // split_levels times first (l = l/2 + 22 words each time); depth shifts
    // the runner's tasks when tds >= 2 (brent_mcmillan_pair.cpp).
    BrentMcMillanBlockSizing(const Series_BrentMcMillanAB& series, uint64_t start, uint64_t end, uint64_t precision,
                             uint64_t tds, uint32_t depth, uint32_t split_levels);
};

// The in-memory part of a Brent-McMillan series: its block and the figures of
// the buffers a part run gets (f0 bytes of scratch; Q, R and S f1 words, W f2,
// T2 f3, T3 f4).
template <>
struct PsrNodePlan<SeriesForm::BrentMcMillanAB> {
    uint64_t start_precision = 0;
    uint64_t end_precision = 0;
    uint64_t prec_start2 = 0;
    BrentMcMillanBlockSizing block;
    uint64_t f0 = 0, f1 = 0, f2 = 0, f3 = 0, f4 = 0;
    uint64_t scratch_words[3] = {};

    PsrNodePlan() = default;
    // The node of [a, b) of a Series_BrentMcMillanAB: the plans pass depth 1
    // and variant 0 or 1 (the block's split levels). A last node runs into
    // the caller's views and needs no scratch views.
    PsrNodePlan(const Series& series, bool last, uint64_t a, uint64_t b, uint64_t tds, uint32_t depth,
                uint32_t variant);

    PsrFigures figures() const { return {f0, f1, f2, f3, f4}; }
};

template <SeriesForm F>
using PsrNodeList = std::vector<std::unique_ptr<PsrNodePlan<F>>>;

// The figures of a node of any form.
template <SeriesForm F>
PsrFigures node_figures(const PsrNodePlan<F>& node) {
    if constexpr (F == SeriesForm::BrentMcMillanAB) {
        return node.figures();
    } else {
        return node.figures;
    }
}

// An in-memory plan over its nodes (never empty), in increasing term order.
template <SeriesForm F>
struct PsrPlanB {
    const Series* series;
    // Index of the first node among all parts of the series: 0, or the far
    // parts before it when the plan is the in-memory tail of a swap plan.
    uint64_t first_part_index;
    uint64_t start;
    uint64_t end;
    uint64_t progress_end;  // = end: progress is reported as progress_end - (end of the node merged)
    PsrNodeList<F> nodes;
    PsrFigures peak;  // the largest of each node figure

    // Takes the list over, leaving the caller's empty.
    PsrPlanB(const Series& series, PsrNodeList<F>&& nodes, uint64_t first_part_index);
};

// Destroy a node plan with its block plan's parallel and sequential plans.
void owned_record_deleter_a(std::unique_ptr<PsrNodePlan<SeriesForm::BinaryBBP>>& node);
void owned_record_deleter_b(std::unique_ptr<PsrNodePlan<SeriesForm::CommonP2B3>>& node);

// The in-memory PSR plan: its figures are the maxima over its nodes.
template <SeriesForm F>
class PsrMemoryPlan {
public:
    const Series* series;
    uint64_t start_term;
    uint64_t end_term;
    uint64_t tds;
    PsrFigures figures;
    PsrNodeList<F> nodes;

    PsrMemoryPlan(const Series& series, uint64_t start, uint64_t end, uint64_t tds)
        : series(&series), start_term(start), end_term(end), tds(tds) {}

    uint64_t start() const { return start_term; }
    uint64_t end() const { return end_term; }
    // Diagnostic dump to standard output; the program does not call it.
    void print() const;
};

struct PsrPlan {
    // Node 1 (s = 1, l = 0) when it keeps the plan within its current cost;
    // else node 2 (s = 1, l = 1) when that does, or costs less than 8/9 of
    // node 1; else node 1. The other node is destroyed.
    template <SeriesForm F>
    static std::unique_ptr<PsrNodePlan<F>> choose_node(const PsrMemoryPlan<F>& plan, uint64_t a, uint64_t b,
                                                       bool last);
};

// The far-memory plan of one block: a head of in-memory levels over
// far-memory numbers. Its run (series/bsr/swap_blocks.cpp) accepts no range
// of more than n words, runs with at most the context's tasks, plans its
// in-memory leaves with oversubscribe s and, when the first layout does not
// fit, l progress levels, and cannot run at all in less than `ram` bytes.
template <SeriesForm F>
struct BsrSwapBlockPlan {
    const Series* series = nullptr;
    uint64_t n = 0;
    uint64_t size_at_a = 0;  // not Hyperdescent
    SwapContext context;     // Hyperdescent: far resource and tds only
    uint32_t s = 0;
    uint32_t l = 0;
    uint64_t ram = 0;
    uint64_t far = 0;
    uint64_t d2 = 0;  // far bytes of the recursion's numbers

    uint64_t max_size() const { return n; }
    // Words the far results are kept to; Hyperdescent is exact.
    uint64_t precision() const { return size_at_a; }
    uint64_t max_tds() const { return context.task_count(); }
    uint32_t oversubscribe() const { return s; }
    uint32_t levels() const { return l; }
    uint64_t min_memory() const { return ram; }

    BsrSwapBlockPlan() = default;
    // BinaryBBP, CommonP2B3, BrentMcMillanAB.
    BsrSwapBlockPlan(const SwapContext& context, const Series& series, uint64_t n, uint64_t size_at_a, uint32_t s,
                     uint32_t l)
        requires(F != SeriesForm::Hyperdescent);
    // Hyperdescent.
    BsrSwapBlockPlan(const Series& series, uint64_t n, const FileAllocator* far_resource, uint64_t tds, uint32_t s,
                     uint32_t l)
        requires(F == SeriesForm::Hyperdescent);

private:
    void plan(uint64_t tds);
};

// The far-memory plan of one PSR node (BinaryBBP, CommonP2B3).
template <SeriesForm F>
struct PsrSwapNodePlan {
    static_assert(F == SeriesForm::BinaryBBP || F == SeriesForm::CommonP2B3);

    uint64_t a = 0;
    uint64_t b = 0;
    uint64_t sa = 0;
    uint64_t sb = 0;
    uint64_t sa2 = 0;
    BsrSwapBlockPlan<F> block;
    uint64_t ram = 0;
    uint64_t far = 0;
    uint64_t fr = 0;  // far bytes of numbers

    PsrSwapNodePlan(const SwapContext& context, const Series& series, uint64_t a, uint64_t b, uint32_t s, uint32_t l);
};

// The far-memory part of a Brent-McMillan series: [a, b), the precision at
// a (sa, and sa2 = sa + 2 the part words), its block kept to sa words, and
// the part's working, peak and operand bytes (ram, far, fr). The pair's
// running result needs no precision at the part's end. Sized in
// brent_mcmillan_pair.cpp.
template <>
struct PsrSwapNodePlan<SeriesForm::BrentMcMillanAB> {
    uint64_t a = 0;
    uint64_t b = 0;
    uint64_t sa = 0;
    uint64_t sa2 = 0;
    BsrSwapBlockPlan<SeriesForm::BrentMcMillanAB> block;
    uint64_t ram = 0;
    uint64_t far = 0;
    uint64_t fr = 0;

    // series is a Series_BrentMcMillanAB; depth and variant are the block's
    // oversubscribe and levels.
    PsrSwapNodePlan(const SwapContext& context, const Series& series, uint64_t a, uint64_t b, uint32_t depth,
                    uint32_t variant);
};

template <SeriesForm F>
using PsrSwapNodeList = std::vector<std::unique_ptr<PsrSwapNodePlan<F>>>;

}  // namespace kvp
