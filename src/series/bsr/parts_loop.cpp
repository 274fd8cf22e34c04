/*
 * Computes a series in memory by running its plan's last node into the caller's views and then
 * merging each earlier node onto that running result. The public run_parts overloads wrap their
 * plan in a PsrParts and hand it to run_parts_of, which logs each node, shows its progress and
 * calls run_last or run_merge; the last Brent-McMillan node goes to run_plan instead. Both helpers
 * evaluate a node through run_block, which picks truncated or exact arithmetic and checks exact
 * results. The scratch views hold a node's results and work space together, so their contents do
 * not carry over from one node to the next.
 */
#include "series/bsr/parts_loop.h"

#include <algorithm>

#include "core/raise.h"
#include "core/text_format.h"
#include "numbers/number_views.h"
#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"
#include "series/bsr/bsr_block.h"
#include "series/bsr/bsr_merges.h"
#include "series/bsr/view_copies.h"
#include "series/bsr_verify.h"
#include "series/bsr_views.h"
#include "series/series_plans.h"

namespace kvp::BinarySplitting {

namespace {

constexpr SeriesForm kCommon = SeriesForm::CommonP2B3;
constexpr SeriesForm kBbp = SeriesForm::BinaryBBP;
constexpr SeriesForm kAB = SeriesForm::BrentMcMillanAB;

// Items on the progress node that go when the frame does; nothing without a
// node.
class Items {
public:
    explicit Items(StatusNode* node) : node_(node), frame_(node) {}
    void add(ColorString text) {
        if (node_ != nullptr) frame_.push_text(std::move(text));
    }

private:
    StatusNode* node_;
    StatusFrame frame_;
};

// A node runs truncated when the running result needs fewer words at its
// start than the node's exact products have.
template <SeriesForm F>
bool truncated(const PsrNodePlan<F>& node) {
    // The comparison is strict: a node whose sa2 equals block.n runs exact.
    return node.sa2 < node.block.n;
}
// Overload resolution prefers this plain function to the template for the pair, whose plan keeps
// the two sizes under other names. end_of below is split in the same way.
bool truncated(const PsrNodePlan<kAB>& node) { return node.prec_start2 < node.block.range_words; }

template <SeriesForm F>
void log_part(const BSR_ContextB& context, const PsrNodePlan<F>& node, uint64_t index, uint64_t done,
              uint64_t total) {
    // The log is optional, so each call ends here without one. The letters A and E match the items
    // that run_block shows.
    if (context.log == nullptr) return;
    if constexpr (F == kAB) {
        context.log->add_timed_line(truncated(node) ? "Series A and B: A" : "Series A and B: E", index, done, total);
    } else {
        context.log->add_timed_line(truncated(node) ? "Series: A" : "Series: E", index, done, total);
    }
}

template <SeriesForm F>
uint64_t end_of(const PsrNodePlan<F>& node) {
    return node.block.b;
}
uint64_t end_of(const PsrNodePlan<kAB>& node) { return node.block.end; }

// Runs a node's block into the views (results first, then the scratch
// view): truncated (" A ") or exact (" E ") and checked against the residues
// of its first `checked` results. The item stays up while `items` lives.
template <SeriesForm F, size_t Checked>
void run_block(const PsrNodePlan<F>& node, const BSR_ContextB& context, StatusNode* progress, Items& items,
               const BsrViews<F, BigFloat64>& views) {
    // This path writes straight into the caller's views and returns before the residue check,
    // which covers exact results alone.
    if (truncated(node)) {
        items.add(ColorString{'R', " A "});
        run_plan(node.block, context, progress, views);
        return;
    }
    // Each ExactFloat64 is made over one of the caller's views, and the run works through pointers
    // into e. The array must therefore stay in place until the results are copied back.
    items.add(ColorString{'R', " E "});
    constexpr int n = BsrShape<F>::views;
    ExactFloat64 e[n];
    BsrViews<F, ExactFloat64> exact;
    for (int i = 0; i < n; i++) {
        e[i] = exact_over(*views[i]);
        exact[i] = &e[i];
    }
    run_plan(node.block, context, progress, exact);
    // Checked may be smaller than the form's number of results: the last CommonP2B3 node checks P
    // and Q but not R, which the running result does not keep. It counts from the front, so the
    // views must list the results to be checked first.
    const ExactFloat64* checked[Checked];
    for (size_t i = 0; i < Checked; i++) checked[i] = &e[i];
    uint64_t a, b;
    if constexpr (F == kAB) {
        a = node.block.start;
        b = node.block.end;
    } else {
        a = node.block.a;
        b = node.block.b;
    }
    // The check comes before copy_back, so the caller's views take over the exact results only
    // once it has returned. Scratch views are not copied back, and their contents mean nothing
    // afterwards.
    before_series_check(a, b, exact.data(), Checked);
    kqb_Verify_BSR<uint64_t, Checked>(a, b, checked, *context.parallelizer, context.tasks);
    for (int i = 0; i < BsrShape<F>::results; i++) copy_back(*views[i], e[i]);
}

// Sizes are in words. All shortages are reported under the one name given here, whichever buffer
// is too small.
void check_scratch(const BigFloat64& x, uint64_t need) { x.check_capacity("PSR_BlockB::run()", need); }


// The last node straight into the caller's views.
void run_last(const PsrNodePlan<kCommon>& node, const BSR_ContextB& context, StatusNode* progress, BigFloat64& P,
              BigFloat64& Q, BigFloat64& X, BigFloat64& Y) {
    // X stands in for the block's R and Y for its scratch view. P and Q are already the running
    // result, so nothing is merged.
    Items items(progress);
    run_block<kCommon, 2>(node, context, progress, items, {&P, &Q, &X, &Y});
}
// The unnamed last view is unused, but it keeps the argument list equal to the other overload's,
// since run_parts_of passes the same pack of views to either.
void run_last(const PsrNodePlan<kBbp>& node, const BSR_ContextB& context, StatusNode* progress, BigFloat64& P,
              BigFloat64& Q, BigFloat64& X, BigFloat64&) {
    Items items(progress);
    run_block<kBbp, 2>(node, context, progress, items, {&P, &Q, &X});
}

// Any other node into X and Y, then merged onto the running P and Q.
void run_merge(const PsrNodePlan<kCommon>& node, const BSR_ContextB& context, StatusNode* progress, BigFloat64& P,
               BigFloat64& Q, BigFloat64& X, BigFloat64& Y) {
    // X and Y are each cut into two halves of b words. With b = 1000, Rn takes words 0 to 999 of X
    // and Qn words 1000 to 1999, hence the need for 2b words in each.
    const uint64_t b = node.block.words;
    check_scratch(X, 2 * b);
    check_scratch(Y, 2 * b);
    check_block_tasks(context, node.block.m);
    BigFloat64 Rn = BigFloat64::buffer_view(X, 0, b), Qn = BigFloat64::buffer_view(X, b, b);
    BigFloat64 Pn = BigFloat64::buffer_view(Y, 0, b), T = BigFloat64::buffer_view(Y, b, b);
    Items items(progress);
    run_block<kCommon, 3>(node, context, progress, items, {&Pn, &Qn, &Rn, &T});
    // The merge gets the part's results and also the whole of X and Y in which they lie, so the
    // two sets of arguments overlap in memory.
    CommonP2B3::merge_part(context, progress, P, Q, Pn, Qn, Rn, X, Y, node.sa, node.sb);
}
void run_merge(const PsrNodePlan<kBbp>& node, const BSR_ContextB& context, StatusNode* progress, BigFloat64& P,
               BigFloat64& Q, BigFloat64& X, BigFloat64& Y) {
    // This form has no R, so P and Q share X, and Y serves whole as the scratch view: b words are
    // its minimum, but all of its capacity is offered.
    const uint64_t b = node.block.words;
    check_scratch(X, 2 * b);
    check_scratch(Y, b);
    check_block_tasks(context, node.block.m);
    BigFloat64 Pn = BigFloat64::buffer_view(X, 0, b), Qn = BigFloat64::buffer_view(X, b, b);
    BigFloat64 T = BigFloat64::buffer_view(Y, 0, Y.capacity);
    Items items(progress);
    run_block<kBbp, 2>(node, context, progress, items, {&Pn, &Qn, &T});
    BinaryBBP::merge_part(context, progress, P, Q, X, Y, Pn, Qn, node.sa);
}

// A Brent-McMillan part into the scratch buffers: W holds T1, then P and Q;
// T2 holds T2, then R; T3 holds T3, then S. Then merged onto the running Q,
// R and S.
void run_merge(const PsrNodePlan<kAB>& node, const BSR_ContextB& context, StatusNode* progress, BigFloat64& Q,
               BigFloat64& R, BigFloat64& S, BigFloat64& W, BigFloat64& T2, BigFloat64& T3) {
    // The running numbers are checked as well as the scratch, because the merge writes its results
    // back into Q, R and S.
    for (BigFloat64* x : {&Q, &R, &S}) check_scratch(*x, node.f1);
    check_scratch(W, node.f2);
    check_scratch(T2, node.f3);
    check_scratch(T3, node.f4);
    check_block_tasks(context, node.block.tds);
    const BrentMcMillanBlockSizing& b = node.block;
    const uint64_t w0 = node.scratch_words[0], w1 = node.scratch_words[1], w2 = node.scratch_words[2];
    // Each buffer starts with its scratch view and the results follow. With w0 = 100 and
    // half_stack_words = 50, t1 takes words 0 to 99 of W, Pn 100 to 149 and Qn 150 to 199.
    BigFloat64 t1 = BigFloat64::buffer_view(W, 0, w0);
    BigFloat64 Pn = BigFloat64::buffer_view(W, w0, b.half_stack_words);
    BigFloat64 Qn = BigFloat64::buffer_view(W, w0 + b.half_stack_words, b.half_stack_words);
    BigFloat64 t2 = BigFloat64::buffer_view(T2, 0, w1);
    BigFloat64 Rn = BigFloat64::buffer_view(T2, w1, b.stack_words);
    BigFloat64 t3 = BigFloat64::buffer_view(T3, 0, w2);
    // Sn gets the larger of its two possible sizes, since the same layout serves a truncated and
    // an exact run.
    BigFloat64 Sn = BigFloat64::buffer_view(T3, w2, std::max(node.prec_start2, b.stack_words2));
    Items items(progress);
    // The order of this list is fixed by the form, results before scratch, and differs from the
    // order in memory.
    run_block<kAB, 4>(node, context, progress, items, {&Pn, &Qn, &Rn, &Sn, &t1, &t2, &t3});
    BrentMcMillanAB::merge_part(context, progress, Q, R, S, Pn, Qn, Rn, Sn, t1, t2, t3, node.start_precision);
}

// From the last node to the first: the last runs into the caller's views,
// every earlier one is merged onto them.
template <SeriesForm F, typename... Views>
void run_parts_of(const PsrParts<F>& plan, const BSR_ContextB& context, StatusNode* progress, Views&... views) {
    // Without this test, size() - 1 below would wrap round to the largest uint64_t for an empty
    // plan.
    if (plan.nodes.empty()) throw_invalid_parameters("run_parts()", "The plan has no parts.");
    const uint64_t total = plan.progress_end;
    uint64_t n = plan.nodes.size() - 1;
    // n is captured by reference, so the label follows the loop: with first_part_index = 3 and n =
    // 2 it shows part 5.
    auto line = [&](Items& items, uint64_t done) {
        items.add(format_progress_percent('G', done, total));
        items.add(ColorString{'P', "  "});
        items.add(to_string_paren('P', static_cast<int64_t>(plan.first_part_index + n)));
    };
    {
        const PsrNodePlan<F>& node = *plan.nodes[n];
        log_part(context, node, plan.first_part_index + n, 0, total);
        Items items(progress);
        line(items, 0);
        // For the pair, run_plan takes the whole node and all six views, not just its block.
        if constexpr (F == kAB) {
            run_plan(node, context, progress, views...);
        } else {
            run_last(node, context, progress, views...);
        }
    }
    while (n > 0) {
        n--;
        const PsrNodePlan<F>& node = *plan.nodes[n];
        // Nodes run from the end backwards, so all that lies past this node's end is finished:
        // with total = 1000 and a node ending at 600, 400 are done and the line shows 40 percent.
        const uint64_t done = total - end_of(node);
        log_part(context, node, plan.first_part_index + n, done, total);
        // Made anew on each pass, so one node's line goes before the next one's appears.
        Items items(progress);
        line(items, done);
        run_merge(node, context, progress, views...);
    }
}

}  // namespace

void CommonP2B3::run_parts(const PsrPlanB<kCommon>& plan, const BSR_ContextB& context, StatusNode* progress,
                           BigFloat64& P, BigFloat64& Q, BigFloat64& X, BigFloat64& Y) {
    // PsrParts refers to the plan's node list without copying it, so the plan must outlive the
    // call.
    run_parts_of(PsrParts<kCommon>{plan.nodes, plan.first_part_index, plan.progress_end}, context, progress, P, Q, X, Y);
}

void BinaryBBP::run_parts(const PsrPlanB<kBbp>& plan, const BSR_ContextB& context, StatusNode* progress,
                          BigFloat64& P, BigFloat64& Q, BigFloat64& X, BigFloat64& Y) {
    run_parts_of(PsrParts<kBbp>{plan.nodes, plan.first_part_index, plan.progress_end}, context, progress, P, Q, X, Y);
}

// Takes the parts view directly, without a PsrPlanB; the overload below builds one and runs the
// same loop.
void BrentMcMillanAB::run_parts(const PsrParts<kAB>& plan, const BSR_ContextB& context, StatusNode* progress,
                                BigFloat64& Q, BigFloat64& R, BigFloat64& S, BigFloat64& W, BigFloat64& T2,
                                BigFloat64& T3) {
    run_parts_of(plan, context, progress, Q, R, S, W, T2, T3);
}

void BrentMcMillanAB::run_parts(const PsrPlanB<kAB>& plan, const BSR_ContextB& context, StatusNode* progress,
                                BigFloat64& Q, BigFloat64& R, BigFloat64& S, BigFloat64& W, BigFloat64& T2,
                                BigFloat64& T3) {
    run_parts_of(PsrParts<kAB>{plan.nodes, plan.first_part_index, plan.progress_end}, context, progress, Q, R, S, W,
                 T2, T3);
}

}  // namespace kvp::BinarySplitting
