/*
 * Works out, before a series is summed, how many scratch bytes and number words its recursion
 * needs at the worst moment, in memory or split with far memory. Plans nest: a block plan builds a
 * parallel plan for its top levels, which builds a sequential plan for the size that is left, and
 * each outer plan takes maxima over the inner figures. A PSR node joins a block plan with the
 * merge that follows it, and choose_node picks between two node layouts by cost. The swap plans
 * use the same halving rule, but size their in-memory part from a fixed word count.
 */
#include "series/series_plans.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/product_memory.h"
#include "series/series.h"

namespace kvp {

namespace {

using std::max;

uint64_t PB(uint64_t length, uint64_t tds) { return product_memory_bytes<uint64_t>(length, tds); }

constexpr bool has_half_words(SeriesForm f) { return f == SeriesForm::BrentMcMillanAB; }

}  // namespace

uint64_t series_growth(SeriesForm f, const Series& series) {
    return f == SeriesForm::BrentMcMillanAB ? 22 : static_cast<uint64_t>(series.series_param);
}

// The factor of 100 over the growth matters to the far plan: halving with growth g settles near 2g
// words, well below 100g, so a loop that halves down to this size ends. With series_param 3 the
// growth is 3 and the part 300 words.
uint64_t series_in_memory_part(SeriesForm f, const Series& series) {
    return f == SeriesForm::BrentMcMillanAB ? 2200 : 100 * static_cast<uint64_t>(series.series_param);
}

// ---- sequential and parallel plans ----

template <SeriesForm F>
BsrSequentialPlan<F>::BsrSequentialPlan(const Series& series_in, uint64_t n_in) : series(&series_in), n(n_in) {
    const uint64_t inc = series_growth(F, series_in);
    // Only the top product is sized, since the operands shrink further down and one task runs one
    // product at a time.
    const uint64_t P = PB(n + series_product_offset(F), 1);
    // The words held along one path of 64 halvings.
    uint64_t h = n;
    uint64_t sum = 0;
    for (int i = 1; i <= 64; i++) {
        // With n = 1000 and growth 3 this runs 503, 254, 130, 68 and so on down to 6, where it
        // stays because 6 / 2 + 3 = 6. The remaining passes each add about twice the growth, so
        // the sum covers a full 64 levels whatever n is.
        h = h / 2 + inc;
        sum += h;
    }
    bytes = round_up_64(P);
    words = round_up_8(sum);
    if constexpr (has_half_words(F)) half_words = round_up_8(words / 2);
}

// The levels follow w, the split count; c only caps used_tasks. With w below 2 the loop is skipped
// and the figures are those of one sequential plan.
template <SeriesForm F>
BsrParallelPlan<F>::BsrParallelPlan(const Series& series_in, uint64_t n_in, uint64_t w, uint64_t c)
    : series(&series_in), n(n_in), tasks(w), used_tasks(std::min(w, c)) {
    const uint64_t inc = series_growth(F, series_in);
    const uint64_t k = series_product_offset(F);
    uint64_t t = w;
    uint64_t size = n_in;
    uint32_t j = 0;
    uint64_t A = 0;
    uint64_t B = 0;
    // At level j, 2^j products of t tasks run side by side.
    while (t >= 2) {
        // The shift comes after the rounding, so each of the 2^j products gets its own rounded
        // scratch. This line needs the size before halving, while B below needs the halved size
        // and the raised j.
        A = max(A, round_up_64(PB(size + k, t)) << j);
        size = size / 2 + inc;
        j++;
        B = max(B, size << j);
        // Rounding up means no task is dropped, but may give more leaves than tasks: w = 5 goes 5,
        // 3, 2, 1, so j = 3 and eight sequential plans are counted.
        t = (t + 1) / 2;
    }
    sequential = std::make_unique<BsrSequentialPlan<F>>(series_in, size);
    // Maxima, not sums: the scratch of the upper products and that of the leaves are counted as
    // one buffer used in turn.
    bytes = round_up_64(max(sequential->bytes << j, A));
    words = round_up_8(max(sequential->words << j, B));
    if constexpr (has_half_words(F)) half_words = round_up_8(words / 2);
}

// ---- block plans ----

template <SeriesForm F>
BsrBlockPlan<F>::BsrBlockPlan(const Series& series_in, uint64_t a_in, uint64_t b_in, uint64_t size_at_a_in,
                              uint64_t m_in, uint32_t s_in, uint32_t l_in)
    : series(&series_in), a(a_in), b(b_in), size_at_a(size_at_a_in), m(m_in), s(s_in), l(l_in) {
    const uint64_t inc = series_growth(F, series_in);
    n = static_cast<uint64_t>(series_in.words_for_range(a, b));
    uint64_t w = m;
    if (m > 1) {
        w = m << s;
    } else {
        // A single task is not split further, so the stored shift is cleared to agree with w = m.
        s = 0;
    }
    uint64_t P0 = 0;
    uint64_t B = 0;
    uint64_t size = n;
    if (l > 0) {
        // Only the first pre-level's product is sized, as the later ones are smaller. All m tasks
        // share it.
        P0 = PB(n + series_product_offset(F), m);
        for (uint32_t i = 1; i <= l; i++) {
            size = size / 2 + inc;
            B = max(B, size << (i - 1));
        }
    }
    parallel = std::make_unique<BsrParallelPlan<F>>(series_in, size, w, m);
    bytes = round_up_64(max(P0, parallel->bytes));
    // The words are multiplied by the 2^l pieces the pre-levels make, while the bytes above are
    // not, so the pieces share one product scratch.
    words = round_up_8(max(B, parallel->words << l));
}

// ---- PSR figures and nodes ----

void PsrFigures::raise(const PsrFigures& other) {
    // Each figure is raised on its own, so the result can match no single node: bytes 10 and w1 4
    // raised by bytes 6 and w1 9 give 10 and 9.
    bytes = max(bytes, other.bytes);
    w1 = max(w1, other.w1);
    w2 = max(w2, other.w2);
    w3 = max(w3, other.w3);
    w4 = max(w4, other.w4);
}

PsrFigures max_figures(PsrFigures x, const PsrFigures& y) {
    x.raise(y);
    return x;
}

// The w figures count 8-byte words and f.bytes is already in bytes, so every weight is a multiple
// of 8.
template <SeriesForm F>
uint64_t psr_cost(const PsrFigures& f) {
    if constexpr (F == SeriesForm::BinaryBBP) {
        return f.bytes + 16 * f.w1 + 8 * (f.w2 + f.w3);
    } else if constexpr (F == SeriesForm::BrentMcMillanAB) {
        return f.bytes + 24 * f.w1 + 8 * (f.w2 + f.w3 + f.w4);
    } else {
        return f.bytes + 16 * (f.w1 + f.w2);
    }
}

// The initializers rely on the member order in the class: sa must be set before sa2 and before the
// block, which takes it as its precision.
template <SeriesForm F>
PsrNodePlan<F>::PsrNodePlan(const Series& series, bool last, uint64_t a, uint64_t b, uint64_t m, uint32_t s,
                            uint32_t l)
    : sa(static_cast<uint64_t>(series.precision_words(a))),
      sb(static_cast<uint64_t>(series.precision_words(b))),
      sa2(sa + 2),
      block(series, a, b, sa, m, s, l) {
    const uint64_t inc = series_growth(F, series);
    // The merge product is bounded both by the precision at a and by the real operand sizes. With
    // sa = 100, block.n = 60, growth 3 and sb = 45 it is min(202, 108) = 108 words.
    const uint64_t L = std::min(2 * sa + 2, block.n + inc + sb);
    figures.bytes = round_up_64(max(PB(L + 6, m), block.bytes));
    figures.w1 = round_up_8(sa + 2);
    // For the last node w1 must also hold the block's own words, not just the sa + 2 of a merged
    // result.
    if (last) figures.w1 = max(figures.w1, block.words);
    if constexpr (F == SeriesForm::BinaryBBP) {
        figures.w2 = 2 * block.words;
        figures.w3 = round_up_8(max(sa + 2, block.words));
    } else {
        figures.w2 = round_up_8(max(2 * block.words, block.n + sb));
    }
}

// The caller's pointer is left null, so a second call does nothing.
void owned_record_deleter_a(std::unique_ptr<PsrNodePlan<SeriesForm::BinaryBBP>>& node) { node.reset(); }
void owned_record_deleter_b(std::unique_ptr<PsrNodePlan<SeriesForm::CommonP2B3>>& node) { node.reset(); }

template <SeriesForm F>
void PsrMemoryPlan<F>::print() const {
    std::printf("Index: %llu - %llu\n", static_cast<unsigned long long>(start_term),
                static_cast<unsigned long long>(end_term));
    std::fflush(stdout);
    for (const auto& node : nodes) {
        std::printf("%llu - %llu : %llu / %llu - %llu\n", static_cast<unsigned long long>(node->block.a),
                    static_cast<unsigned long long>(node->block.b), static_cast<unsigned long long>(node->sa2),
                    static_cast<unsigned long long>(node->sa), static_cast<unsigned long long>(node->sb));
        std::fflush(stdout);
    }
}

template <SeriesForm F>
std::unique_ptr<PsrNodePlan<F>> PsrPlan::choose_node(const PsrMemoryPlan<F>& plan, uint64_t a, uint64_t b,
                                                     bool last) {
    // Nodes share the plan's buffers, so a candidate is judged by what the plan would cost with
    // it, not by its own size. A plan with all figures zero has budget 0, which leaves the choice
    // to the ratio test below. The plan is not changed here; adding the node and raising the
    // figures is left to the caller.
    const uint64_t budget = psr_cost<F>(plan.figures);
    auto node1 = std::make_unique<PsrNodePlan<F>>(*plan.series, last, a, b, plan.tds, 1, 0);
    const uint64_t cost1 = psr_cost<F>(max_figures(plan.figures, node_figures(*node1)));
    if (cost1 <= budget) return node1;
    auto node2 = std::make_unique<PsrNodePlan<F>>(*plan.series, last, a, b, plan.tds, 1, 1);
    // With cost1 = 900, a cost2 of 799 wins because 799 + 99 = 898 is below 900, while 800 + 100 =
    // 900 is not.
    const uint64_t cost2 = psr_cost<F>(max_figures(plan.figures, node_figures(*node2)));
    // A pre-level is worth it when it fits, or saves more than a ninth.
    if (cost2 <= budget || cost2 + cost2 / 8 < cost1) return node2;
    return node1;
}

// ---- far-memory plans ----

template <SeriesForm F>
BsrSwapBlockPlan<F>::BsrSwapBlockPlan(const SwapContext& context_in, const Series& series_in, uint64_t n_in,
                                      uint64_t size_at_a_in, uint32_t s_in, uint32_t l_in)
    requires(F != SeriesForm::Hyperdescent)
    : series(&series_in), n(n_in), size_at_a(size_at_a_in), context(context_in), s(s_in), l(l_in) {
    plan(context_in.task_count());
}

template <SeriesForm F>
BsrSwapBlockPlan<F>::BsrSwapBlockPlan(const Series& series_in, uint64_t n_in, const FileAllocator* far_resource,
                                      uint64_t tds, uint32_t s_in, uint32_t l_in)
    requires(F == SeriesForm::Hyperdescent)
    : series(&series_in), n(n_in), s(s_in), l(l_in) {
    // The context must be filled before plan() runs, which reads its far resource.
    context.far = far_resource;
    context.tasks = tds;
    plan(tds);
}

template <SeriesForm F>
void BsrSwapBlockPlan<F>::plan(uint64_t tds) {
    const uint64_t inc = series_growth(F, *series);
    const uint64_t k = series_product_offset(F);
    const FarProductBytes fi = swap_product_inplace_bytes<uint64_t>(n + 8, context.far, tds);

    // The in-memory part is sized from this constant even when n is smaller, so a short range does
    // not lower that share of ram.
    const uint64_t N0 = series_in_memory_part(F, *series);
    const uint64_t w = tds << s;
    uint64_t P0 = 0;
    uint64_t B = 0;
    uint64_t size = N0;
    if (l > 0) {
        P0 = PB(N0 + k, tds);
        for (uint32_t i = 1; i <= l; i++) {
            size = size / 2 + inc;
            B = max(B, size << (i - 1));
        }
    }
    uint64_t parallel_bytes = 0;
    uint64_t parallel_words = 0;
    {
        // Scoped so that the plan and the sequential plan it owns are freed once the two figures
        // are copied.
        const BsrParallelPlan<F> parallel(*series, size, w, tds);
        parallel_bytes = parallel.bytes;
        parallel_words = has_half_words(F) ? parallel.half_words : parallel.words;
    }
    const uint64_t in_memory_words = round_up_8(max(parallel_words << l, B));
    ram = max(fi.memory, round_up_64(max(P0, parallel_bytes)) + series_memory_multiplier(F) * in_memory_words);

    // The far levels above the in-memory part: the largest pair of halves.
    uint64_t D = 0;
    if (n > N0) {
        uint64_t A = n;
        while (A > N0) {
            // With growth 3, N0 = 300 and n = 1000, A goes 503, 254 and stops, so D = 1006. The
            // first halving gives the largest pair; for n up to N0 there are no far levels and D
            // stays 0.
            A = A / 2 + inc;
            D = max(D, 2 * A);
        }
    }
    d2 = series_far_multiplier_w(F) * D;
    far = fi.far + series_far_multiplier_v(F) * n + d2;
}

template <SeriesForm F>
PsrSwapNodePlan<F>::PsrSwapNodePlan(const SwapContext& context, const Series& series, uint64_t a_in, uint64_t b_in,
                                    uint32_t s, uint32_t l)
    : a(a_in),
      b(b_in),
      sa(static_cast<uint64_t>(series.precision_words(a_in))),
      sb(static_cast<uint64_t>(series.precision_words(b_in))),
      sa2(sa + 2),
      block(context, series, static_cast<uint64_t>(series.words_for_range(a_in, b_in)), sa, s, l) {
    // Bytes per word of the block's results: two 8-byte numbers (P, Q) for BinaryBBP, three (P, Q,
    // R) for CommonP2B3.
    const uint64_t x = F == SeriesForm::BinaryBBP ? 16 : 24;
    const FarProductBytes fi =
        swap_product_inplace_bytes<uint64_t>(block.n + sb + 8, context.far, context.task_count());
    ram = max(fi.memory, block.ram);
    fr = max(block.d2, x * block.n);
    // The larger of two moments: the merge with its product, block results and running values, or
    // the block's own recursion. The 16 * sb bytes count in both.
    far = max(fi.far + x * block.n + 16 * (sa + 2) + 16 * sb, block.far + 16 * sb);
}

// The template bodies are in this file, so other files can link only to the forms listed here and
// below. BsrBlockPlan has no BrentMcMillanAB entry because its static_assert rejects that form.
template struct BsrSequentialPlan<SeriesForm::Hyperdescent>;
template struct BsrSequentialPlan<SeriesForm::BinaryBBP>;
template struct BsrSequentialPlan<SeriesForm::CommonP2B3>;
template struct BsrSequentialPlan<SeriesForm::BrentMcMillanAB>;
template struct BsrParallelPlan<SeriesForm::Hyperdescent>;
template struct BsrParallelPlan<SeriesForm::BinaryBBP>;
template struct BsrParallelPlan<SeriesForm::CommonP2B3>;
template struct BsrParallelPlan<SeriesForm::BrentMcMillanAB>;
template struct BsrBlockPlan<SeriesForm::Hyperdescent>;
template struct BsrBlockPlan<SeriesForm::BinaryBBP>;
template struct BsrBlockPlan<SeriesForm::CommonP2B3>;
template uint64_t psr_cost<SeriesForm::BinaryBBP>(const PsrFigures&);
template uint64_t psr_cost<SeriesForm::CommonP2B3>(const PsrFigures&);
template uint64_t psr_cost<SeriesForm::BrentMcMillanAB>(const PsrFigures&);
namespace {

// The BrentMcMillanAB block names its bounds differently, so the choice must be made at compile
// time.
template <SeriesForm F>
std::pair<uint64_t, uint64_t> range_of(const PsrNodePlan<F>& node) {
    if constexpr (F == SeriesForm::BrentMcMillanAB) {
        return {node.block.start, node.block.end};
    } else {
        return {node.block.a, node.block.b};
    }
}

}  // namespace

template <SeriesForm F>
PsrPlanB<F>::PsrPlanB(const Series& series_in, PsrNodeList<F>&& nodes_in, uint64_t first_part_index_in)
    : series(&series_in), first_part_index(first_part_index_in), start(0), end(0), progress_end(0) {
    // Every series has a term, so no plan is built from an empty range.
    if (nodes_in.empty()) throw_unreachable();
    // Taking the first start and the last end relies on the nodes being in term order. Both are
    // read before the list is moved out.
    start = range_of(*nodes_in.front()).first;
    end = progress_end = range_of(*nodes_in.back()).second;
    nodes = std::exchange(nodes_in, {});
    // Reads the member list, as nodes_in is empty by now.
    for (const auto& node : nodes) peak.raise(node_figures(*node));
}

template struct PsrNodePlan<SeriesForm::BinaryBBP>;
template struct PsrNodePlan<SeriesForm::CommonP2B3>;
template class PsrMemoryPlan<SeriesForm::BinaryBBP>;
template class PsrMemoryPlan<SeriesForm::CommonP2B3>;
template struct PsrPlanB<SeriesForm::BinaryBBP>;
template struct PsrPlanB<SeriesForm::CommonP2B3>;
template struct PsrPlanB<SeriesForm::BrentMcMillanAB>;
template std::unique_ptr<PsrNodePlan<SeriesForm::BinaryBBP>> PsrPlan::choose_node(
    const PsrMemoryPlan<SeriesForm::BinaryBBP>&, uint64_t, uint64_t, bool);
template std::unique_ptr<PsrNodePlan<SeriesForm::CommonP2B3>> PsrPlan::choose_node(
    const PsrMemoryPlan<SeriesForm::CommonP2B3>&, uint64_t, uint64_t, bool);
template std::unique_ptr<PsrNodePlan<SeriesForm::BrentMcMillanAB>> PsrPlan::choose_node(
    const PsrMemoryPlan<SeriesForm::BrentMcMillanAB>&, uint64_t, uint64_t, bool);
template struct BsrSwapBlockPlan<SeriesForm::Hyperdescent>;
template struct BsrSwapBlockPlan<SeriesForm::BinaryBBP>;
template struct BsrSwapBlockPlan<SeriesForm::CommonP2B3>;
template struct BsrSwapBlockPlan<SeriesForm::BrentMcMillanAB>;
template struct PsrSwapNodePlan<SeriesForm::BinaryBBP>;
template struct PsrSwapNodePlan<SeriesForm::CommonP2B3>;

}  // namespace kvp
