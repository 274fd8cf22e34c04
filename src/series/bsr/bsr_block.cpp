// One recursion body per layer, shared by the four forms: the forms differ
// only in their views, their short-range call, their buffer exchange and
// their merges (Form<F> below).
#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "numbers/number_views.h"
#include "numbers/power_weight_leaf.h"
#include "numbers/word_digits.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/status_nodes.h"
#include "series/bsr/bsr_block.h"
#include "series/bsr/bsr_merges.h"
#include "series/bsr/view_copies.h"
#include "series/bsr_context.h"
#include "series/bsr_views.h"
#include "series/series.h"
#include "series/series_plans.h"
#include "transforms/transform_merges.h"
#include "transforms/transform_merge_sides.h"

namespace kvp {

namespace {

// Computes the binary splitting of a series over [a, b): split at an index, compute both halves,
// merge them. A block plan walks its progress levels in the calling thread and hands each leaf to
// a runner plan. There, Recursion shares tasks, scratch and buffers between halves that run side
// by side until a sequential layer takes over. Truncated runs move to the exact layer, over the
// same buffers, where the exact size fits the precision. Views are checked before anything is
// written, and results reach the caller's views last. Precisions are clamped to the limit below,
// which no nonnegative int64_t size exceeds.
constexpr uint64_t kPrecisionLimit = uint64_t(1) << 63;

template <SeriesForm F>
constexpr int NV = BsrShape<F>::views;
// The results are the first NR of the NV views; the views behind them are scratch for the merges.
// Loops up to NR therefore leave scratch out, and loops up to NV include it.
template <SeriesForm F>
constexpr int NR = BsrShape<F>::results;

template <SeriesForm F, typename V>
using Set = std::array<V, NV<F>>;
// Words of each buffer that the fixed halving may use. They travel beside the views because a
// view's own capacity can be larger than the figure the plan was sized for.
template <SeriesForm F>
using Caps = std::array<uint64_t, NV<F>>;

uint64_t round_down_8(uint64_t x) { return x & ~uint64_t(7); }

// Hyperdescent and BrentMcMillanAB put a right half's P behind the left Q
// and its Q behind the left P, so that each merge writes its outputs over
// inputs it has already read.
constexpr bool exchanges(SeriesForm f) { return f == SeriesForm::Hyperdescent || f == SeriesForm::BrentMcMillanAB; }

// The free space after a result in its buffer; no room gives capacity 0, so
// the first write behind it fails its capacity check.
template <typename V>
V free_after(const V& x) {
    // A buffer that is filled exactly also counts as having no room. With offset 0, a length of 13
    // rounds up to 16: capacity 16 gives the empty view, capacity 24 a tail that starts at word
    // 16.
    const uint64_t used = round_up_8(x.length) + x.offset();
    if (used >= x.capacity) {
        // The tail view at 0 only supplies the remaining fields; the start and the capacity are
        // then overwritten so that the view sits at the end of the buffer with nothing in it.
        V v = V::tail_view(x, 0);
        v.buffer = v.words = x.buffer + x.capacity;
        v.capacity = 0;
        return v;
    }
    return V::tail_view(x, round_up_8(x.length));
}

// Exact views over a truncated run's buffers, and the results back.
template <SeriesForm F>
Set<F, ExactFloat64> exact_set(const Set<F, BigFloat64>& v) {
    Set<F, ExactFloat64> e;
    for (int i = 0; i < NV<F>; i++) e[i] = exact_over(v[i]);
    return e;
}
// Scratch views are left out: what they hold has no meaning once the exact run is over.
template <SeriesForm F>
void copy_results_back(Set<F, BigFloat64>& v, const Set<F, ExactFloat64>& e) {
    for (int i = 0; i < NR<F>; i++) copy_back(v[i], e[i]);
}

// The views of the two halves of a split that run side by side: the first
// half of every buffer (rounded down to 8 words) and the second.
template <SeriesForm F, typename V>
void split_views(const Set<F, V>& v, const Caps<F>& caps, Set<F, V>& left, Set<F, V>& right, Caps<F>& half) {
    for (int i = 0; i < NV<F>; i++) {
        // With a cap of 1003, the half is 501 rounded down to 496: left gets words 0 to 495, right
        // 496 to 991, and the last 11 stay unused until a merge works on the widened views.
        half[i] = round_down_8(caps[i] / 2);
        left[i] = V::buffer_view(v[i], 0, half[i]);
        right[i] = V::buffer_view(v[i], half[i], half[i]);
    }
    // Only the views are swapped, not `half`, so the caps of buffers 0 and 1 have to be equal in
    // the exchanging forms. caps_of and ab_caps both give them the same figure.
    if constexpr (exchanges(F)) std::swap(right[0], right[1]);
}

// The outputs of a merge over the left halves: the left results with the
// whole capacity of their buffers.
template <SeriesForm F, typename V>
Set<F, V> widen(Set<F, V> left, const Set<F, V>& whole) {
    // The left views start where the whole buffers start, so raising the capacity is enough.
    // Without it the merge could write no more than half a buffer, although its products are
    // longer than either half's values.
    for (int i = 0; i < NV<F>; i++) left[i].capacity = whole[i].capacity;
    return left;
}

// Takes copies of the views, so the recursion can move and resize its own set. The caller's views
// keep their old state until store_results, also when an exception ends the run, though the
// buffers behind them may have been written by then.
template <SeriesForm F, typename V>
Set<F, V> views_of(const BsrViews<F, V>& p) {
    Set<F, V> v;
    for (int i = 0; i < NV<F>; i++) v[i] = *p[i];
    return v;
}
template <SeriesForm F, typename V>
void store_results(const BsrViews<F, V>& p, const Set<F, V>& v) {
    for (int i = 0; i < NR<F>; i++) *p[i] = v[i];
}

// Splits a context's tasks (the first half takes the odd one) and scratch
// (halves rounded down to 64 bytes).
std::pair<BSR_Context, BSR_Context> split_context(const BSR_Context& ctx) {
    BSR_Context c1 = ctx, c2 = ctx;
    // 5 tasks become 3 and 2. Callers split from 2 tasks up, so each half has at least one.
    c1.tasks = ctx.tasks - ctx.tasks / 2;
    c2.tasks = ctx.tasks / 2;
    // 1000 bytes give 500, rounded down to 448 for each half. The second half then starts at a
    // multiple of 64 bytes from the first and keeps its alignment; the 104 bytes left over are
    // idle until the merge gets the undivided scratch.
    const uint64_t half = (ctx.scratch_bytes / 2) & ~uint64_t(63);
    c1.scratch_bytes = c2.scratch_bytes = half;
    c2.scratch = static_cast<unsigned char*>(ctx.scratch) + half;
    return {c1, c2};
}

// A progress frame that is a no-op without a node.
class ProgressLine {
public:
    // The frame lives as long as this object, so the scope a line is declared in decides how long
    // its text stands.
    explicit ProgressLine(StatusNode* node) : node_(node), frame_(node) {}
    void text(char color, std::string s) {
        if (node_ != nullptr) frame_.push_text(ColorString{color, std::move(s)});
    }
    void paren(char color, int64_t x) {
        if (node_ != nullptr) frame_.push_text(to_string_paren(color, x));
    }
    void print() {
        if (node_ != nullptr) node_->update(0);
    }

private:
    StatusNode* node_;
    StatusFrame frame_;
};

// ---- what differs between the forms ----

template <SeriesForm F>
struct Form;

template <>
struct Form<SeriesForm::Hyperdescent> {
    using S = Series;
    // Hyperdescent has two results and no scratch view, so v[0] and v[1] are the whole set.
    static void small(const S& s, BSR_Context ctx, Set<SeriesForm::Hyperdescent, ExactFloat64>& v, uint64_t a,
                      uint64_t b) {
        s.BSR_E(ctx, v[0], v[1], a, b);
    }
    static void merge(const BSR_Context& ctx, Set<SeriesForm::Hyperdescent, ExactFloat64>& out,
                      const Set<SeriesForm::Hyperdescent, ExactFloat64>& l,
                      Set<SeriesForm::Hyperdescent, ExactFloat64>& r) {
        // P = P1 Q2 + P2, Q = Q1 Q2.
        transform_mul_add(ctx, out[0], out[1], l[0], l[1], r[0], r[1]);
    }
};

template <>
struct Form<SeriesForm::BinaryBBP> {
    using S = Series;
    static constexpr SeriesForm F = SeriesForm::BinaryBBP;
    static void small(const S& s, BSR_Context ctx, Set<F, ExactFloat64>& v, uint64_t a, uint64_t b) {
        s.BSR_E(ctx, v[0], v[1], v[2], a, b);
    }
    static void merge(const BSR_Context& ctx, Set<F, ExactFloat64>& out, const Set<F, ExactFloat64>& l,
                      Set<F, ExactFloat64>& r) {
        // T = P2 Q1, Q = Q1 Q2, P = P1 Q2 + T.
        transform_mul_add_cross(ctx, out[0], out[1], out[2], l[0], l[1], r[0], r[1]);
    }
    // p is the precision of the merged range and p2 the one the right half was computed with.
    static void merge(const BSR_Context& ctx, Set<F, BigFloat64>& out, const Set<F, BigFloat64>& l,
                      Set<F, BigFloat64>& r, uint64_t p, uint64_t p2) {
        BinarySplitting::BinaryBBP::merge_truncated(ctx, out[0], out[1], out[2], l[0], l[1], r[0], r[1], p, p2);
    }
};

template <>
struct Form<SeriesForm::CommonP2B3> {
    using S = ExactSeries;
    static constexpr SeriesForm F = SeriesForm::CommonP2B3;
    static void small(const S& s, BSR_Context ctx, Set<F, ExactFloat64>& v, uint64_t a, uint64_t b) {
        s.BSR_Exact(ctx, v[0], v[1], v[2], v[3], a, b);
    }
    static void merge(const BSR_Context& ctx, Set<F, ExactFloat64>& out, const Set<F, ExactFloat64>& l,
                      Set<F, ExactFloat64>& r) {
        // T = P2 R1, R = R1 R2, P = P1 Q2 + T, Q = Q1 Q2.
        transform_merge_triple(ctx, out[0], out[1], out[2], out[3], l[0], l[1], l[2], r[0], r[1], r[2]);
    }
    // The scratch view comes after the six inputs here, while the exact merge takes it as the
    // fourth output.
    static void merge(const BSR_Context& ctx, Set<F, BigFloat64>& out, const Set<F, BigFloat64>& l,
                      Set<F, BigFloat64>& r, uint64_t p, uint64_t p2) {
        BinarySplitting::CommonP2B3::merge_truncated(ctx, out[0], out[1], out[2], l[0], l[1], l[2], r[0], r[1], r[2],
                                                     out[3], p, p2);
    }
};

template <>
struct Form<SeriesForm::BrentMcMillanAB> {
    using S = Series_BrentMcMillanAB;
    static constexpr SeriesForm F = SeriesForm::BrentMcMillanAB;
    // Only one- and two-term ranges reach here: the last term j = b gives
    // P = 1, Q = j, R = S = 2^(2kj); two terms the merged leaf.
    static void small(const S& s, BSR_Context, Set<F, ExactFloat64>& v, uint64_t a, uint64_t b) {
        // Going through uint32_t first widens k without sign extension, so that the shift count
        // below is computed in unsigned 64-bit arithmetic.
        const uint64_t k = static_cast<uint32_t>(s.k);
        if (b - a == 1) {
            // z is the exponent of two, stored as a bit in one word plus a word exponent. For k =
            // 5 and b = 13, z is 130: the word is 1 << 2 = 4 with exponent 2, which is 4 * 2^128 =
            // 2^130.
            const uint64_t z = 2 * k * b;
            v[0].set_word(1);
            v[1].set_u64(b);
            v[2].set_word(uint64_t(1) << (z % 64), static_cast<int64_t>(z / 64));
            v[3].set_word(uint64_t(1) << (z % 64), static_cast<int64_t>(z / 64));
            return;
        }
        // The two-term leaf writes P 1, Q 2, R 3 and S 4 words unchecked.
        static constexpr uint64_t need[4] = {1, 2, 3, 4};
        // The checks have to precede the leaf call, as nothing inside it stops a write past a view
        // that free_after left short.
        for (int i = 0; i < 4; i++) v[i].check_capacity("BSR_BlockT::run()", need[i]);
        PowerWeight_BSR_End2<uint64_t>(k, v[0], v[1], v[2], v[3], b);
    }
    static void merge(const BSR_Context& ctx, Set<F, ExactFloat64>& out, const Set<F, ExactFloat64>& l,
                      Set<F, ExactFloat64>& r) {
        QuadMergeOperands ops{};
        for (int i = 0; i < 4; i++) {
            ops.out[i] = &out[i];
            ops.left[i] = &l[i];
        }
        // The operand record has three right slots and three temps; the right S goes into a field
        // of its own, and the temps are views 4 to 6, behind the four results.
        for (int i = 0; i < 3; i++) {
            ops.right[i] = &r[i];
            ops.temp[i] = &out[4 + i];
        }
        ops.right4 = &r[3];
        transform_merge_quad(ctx, ops);
    }
    // The last parameter has no name because this merge takes a single precision; it is there so
    // that the recursion can call each truncated merge with the same arguments.
    static void merge(const BSR_Context& ctx, Set<F, BigFloat64>& out, const Set<F, BigFloat64>& l,
                      Set<F, BigFloat64>& r, uint64_t p, uint64_t) {
        BinarySplitting::BrentMcMillanAB::merge_truncated(ctx, out[0], out[1], out[2], out[3], l[0], l[1], l[2],
                                                          l[3], r[0], r[1], r[2], r[3], out[4], out[5], out[6], p);
    }
};

// ---- the recursion ----

template <SeriesForm F>
class Recursion {
public:
    using S = typename Form<F>::S;
    // Selects the Brent-McMillan rules for small ranges, split points and size queries at compile
    // time, so the other branch need not compile for a series type that lacks those members.
    static constexpr bool kAB = F == SeriesForm::BrentMcMillanAB;

    const S& s;
    // Upper bound on the tasks of a merge after a join, taken from the runner plan. The merges
    // that BlockWalk does itself do not use it.
    uint64_t merge_tasks;

    // Ranges of the exact layer that go whole to the short-range call.
    bool is_small(uint64_t a, uint64_t b) const {
        if constexpr (kAB) {
            return b - a <= 2;
        } else {
            // A strict bound: a range of exactly small_range terms is still split. The value has
            // to be at least 2, since a single term would split at m = a and its right half would
            // be the same range again.
            return b - a < static_cast<uint64_t>(s.small_range);
        }
    }

    // Needs a range that is not small, and returns a point strictly inside it. Up to 100 terms the
    // split is by count; longer ranges are split where the size model balances the cost.
    uint64_t split_point(uint64_t a, uint64_t b) const {
        if constexpr (kAB) {
            uint64_t m;
            if (b - a <= 100) {
                m = a + (b - a + 1) / 2;
            } else {
                m = kvp::cost_midpoint(s, a, b);
            }
            // Split points are even, so only the outer ends of the whole range can be odd. For
            // [11, 14) the middle 13 becomes 12, which leaves one term on the left and two on the
            // right.
            m &= ~uint64_t(1);
            // Both halves keep a term: an even point inside the range exists
            // for every range of three terms or more.
            if (m <= a) m = (a + 2) & ~uint64_t(1);
            // With b = 1201 this gives 1200, with b = 1200 it gives 1198. Three terms or more keep
            // either result above a.
            if (m >= b) m = (b - 1) & ~uint64_t(1);
            return m;
        } else {
            // Halving rounds down here: [10, 21) splits at 15 into 5 and 6 terms.
            return b - a <= 100 ? a + (b - a) / 2 : s.cost_midpoint(a, b);
        }
    }

    int64_t exact_words(uint64_t a, uint64_t b) const {
        if constexpr (kAB) {
            return words_for_range(static_cast<const TermSizer&>(s), a, b);
        } else {
            return s.words_for_range(a, b);
        }
    }
    int64_t digits(uint64_t a, uint64_t b) const {
        if constexpr (kAB) {
            return digits_for_range(static_cast<const TermSizer&>(s), a, b);
        } else {
            return s.digits_for_range(a, b);
        }
    }
    // The right half is cut to the series' figure at its own first index m instead of the parent's
    // precision. The clamp also catches a figure that becomes huge in the unsigned cast.
    uint64_t right_precision(uint64_t m) const {
        return std::min(static_cast<uint64_t>(s.precision_words(m)), kPrecisionLimit);
    }
    bool fits(uint64_t a, uint64_t b, uint64_t precision) const {
        // Equality counts as fitting. A negative size would turn into a huge unsigned number and
        // so not fit an ordinary precision.
        return static_cast<uint64_t>(exact_words(a, b)) <= precision;
    }

    // Results of [m, b) behind those of [a, m) in the same buffers.
    template <typename V>
    static Set<F, V> right_of(const Set<F, V>& v) {
        // Scratch views are taken over unmoved: the left half has finished with them when the
        // right half starts. Only the results must be stepped over.
        Set<F, V> r = v;
        for (int i = 0; i < NR<F>; i++) r[i] = free_after(v[i]);
        if constexpr (exchanges(F)) std::swap(r[0], r[1]);
        return r;
    }

    // Works in one set of buffers without a fixed halving. The left half has to run first, because
    // the place of the right results depends on the lengths of the left ones.
    void sequential(const BSR_Context& ctx, Set<F, ExactFloat64>& v, uint64_t a, uint64_t b) const {
        if (is_small(a, b)) {
            Form<F>::small(s, ctx, v, a, b);
            return;
        }
        const uint64_t m = split_point(a, b);
        sequential(ctx, v, a, m);
        Set<F, ExactFloat64> r = right_of(v);
        sequential(ctx, r, m, b);
        // This copy keeps the left lengths and positions for the merge, which updates the views in
        // v while it still needs its left inputs.
        const Set<F, ExactFloat64> l = v;
        Form<F>::merge(ctx, v, l, r);
    }

    // On entry each view must offer at least caps[i] words. The halves get fixed parts of the
    // buffers, since neither can wait to learn how long the other's results are.
    void parallel(const BSR_Context& ctx, Set<F, ExactFloat64>& v, uint64_t a, uint64_t b,
                  const Caps<F>& caps) const {
        if (ctx.tasks < 2 || b - a <= 999) {
            BSR_Context one = ctx;
            // A short range can arrive with several tasks; setting one keeps its leaves and merges
            // from being given more.
            one.tasks = 1;
            sequential(one, v, a, b);
            return;
        }
        const uint64_t m = split_point(a, b);
        auto [c1, c2] = split_context(ctx);
        Set<F, ExactFloat64> left, right;
        Caps<F> half;
        split_views<F>(v, caps, left, right, half);
        // c1 and c2 are structured bindings, so the lambdas capture them by explicit copies. The
        // views are captured by reference: both calls must have returned before the merge reads
        // left and right.
        run_side_by_side(
            *ctx.parallelizer, [&, c1 = c1] { parallel(c1, left, a, m, half); },
            [&, c2 = c2] { parallel(c2, right, m, b, half); });
        merge_whole(ctx, v, left, right);
    }

    // The merge after a join: the whole scratch, at most the merge tasks.
    void merge_whole(const BSR_Context& ctx, Set<F, ExactFloat64>& v, const Set<F, ExactFloat64>& left,
                     Set<F, ExactFloat64>& right) const {
        BSR_Context mc = ctx;
        mc.tasks = std::min(ctx.tasks, merge_tasks);
        // From here v names the left results in their place with the full capacities, so the merge
        // writes its outputs over its left inputs.
        v = widen<F>(left, v);
        Form<F>::merge(mc, v, left, right);
    }

    // ---- truncated layer ----

    void exact_copy(const BSR_Context& ctx, Set<F, BigFloat64>& v, uint64_t a, uint64_t b) const {
        // The exact views lie over the buffers of v, so nothing is set aside for the exact run;
        // copying back makes the results readable as truncated numbers.
        Set<F, ExactFloat64> e = exact_set<F>(v);
        sequential(ctx, e, a, b);
        copy_results_back<F>(v, e);
    }

    // Three cases by length: the shortest ranges are exact, ranges up to 100 terms are split
    // without asking the size model, and longer ones are exact if they fit. For the Brent-McMillan
    // pair, [0, 8) splits at 4 into two exact ranges of 4 terms, whose merge is then truncated to
    // the precision.
    void truncated(const BSR_Context& ctx, Set<F, BigFloat64>& v, uint64_t a, uint64_t b,
                   uint64_t precision) const {
        uint64_t m;
        if constexpr (kAB) {
            if (b - a <= 7) return exact_copy(ctx, v, a, b);
            if (b - a <= 100) {
                m = split_point(a, b);
            } else {
                if (fits(a, b, precision)) return exact_copy(ctx, v, a, b);
                m = split_point(a, b);
            }
        } else {
            if (is_small(a, b)) return exact_copy(ctx, v, a, b);
            if (b - a <= 100) {
                m = split_point(a, b);
            } else {
                if (fits(a, b, precision)) return exact_copy(ctx, v, a, b);
                m = split_point(a, b);
            }
        }
        const uint64_t p2 = right_precision(m);
        // The left half keeps the parent's precision, as it starts at the same term; only the
        // right half gets the one for m.
        truncated(ctx, v, a, m, precision);
        Set<F, BigFloat64> r = right_of(v);
        truncated(ctx, r, m, b, p2);
        const Set<F, BigFloat64> l = v;
        Form<F>::merge(ctx, v, l, r, precision, p2);
    }

    void truncated_parallel(const BSR_Context& ctx, Set<F, BigFloat64>& v, uint64_t a, uint64_t b,
                            const Caps<F>& caps, uint64_t precision) const {
        // Unlike the exact layer, this passes the context on with its task count unchanged, so the
        // merges of a short range may still be given several tasks.
        if (ctx.tasks < 2 || b - a <= 999) return truncated(ctx, v, a, b, precision);
        // Once a range fits, all its subranges are left to the exact parallel layer, and no
        // precision is looked up further down.
        if (fits(a, b, precision)) {
            Set<F, ExactFloat64> e = exact_set<F>(v);
            parallel(ctx, e, a, b, caps);
            copy_results_back<F>(v, e);
            return;
        }
        const uint64_t m = split_point(a, b);
        const uint64_t p2 = right_precision(m);
        auto [c1, c2] = split_context(ctx);
        Set<F, BigFloat64> left, right;
        Caps<F> half;
        split_views<F>(v, caps, left, right, half);
        run_side_by_side(
            *ctx.parallelizer, [&, c1 = c1] { truncated_parallel(c1, left, a, m, half, precision); },
            [&, c2 = c2] { truncated_parallel(c2, right, m, b, half, p2); });
        // As in merge_whole, the merge starts from the undivided context, because both halves have
        // returned their parts of the scratch.
        BSR_Context mc = ctx;
        mc.tasks = std::min(ctx.tasks, merge_tasks);
        v = widen<F>(left, v);
        Form<F>::merge(mc, v, left, right, precision, p2);
    }
};

// The second figure counts only for BrentMcMillanAB, where it covers R, S and the three temps; P
// and Q keep the first. The other forms use the first for every buffer.
template <SeriesForm F>
Caps<F> caps_of(uint64_t capacity, uint64_t capacity2) {
    Caps<F> caps;
    caps.fill(capacity);
    if constexpr (F == SeriesForm::BrentMcMillanAB) {
        for (int i = 2; i < NV<F>; i++) caps[i] = capacity2;
    }
    return caps;
}

// Every view of a runner against its words; BrentMcMillanAB P and Q against
// its half words.
template <SeriesForm F, typename V>
void check_runner_views(const BsrParallelPlan<F>& plan, const BsrViews<F, V>& views) {
    for (int i = 0; i < NV<F>; i++) {
        const uint64_t need = F == SeriesForm::BrentMcMillanAB && i < 2 ? plan.half_words : plan.words;
        views[i]->check_capacity("BSR_BlockT::run()", need);
    }
}

// The series of a plan as its form needs it: CommonP2B3 sums short ranges
// in the exact layer, BrentMcMillanAB needs its model.
template <SeriesForm F>
const typename Form<F>::S& series_of(const Series* series) {
    using S = typename Form<F>::S;
    // Where the form needs nothing beyond Series there is no cast. Otherwise a series of another
    // type, or a null pointer, ends in the exception before the recursion starts.
    if constexpr (std::is_same_v<S, Series>) {
        return *series;
    } else {
        const S* s = dynamic_cast<const S*>(series);
        if (s == nullptr) throw_invalid_parameters("BSR_BlockT::run()", "The series does not have this form.");
        return *s;
    }
}

}  // namespace

void check_block_tasks(const BSR_Context& context, uint64_t max_tds) {
    // Running with exactly the plan's number is allowed, and so is running with fewer.
    if (context.tasks > max_tds) throw_invalid_parameters("BSR_BlockB::run()", "Attempted to run with a larger tds than the plan supports.");
}

// ---- the parallel plan: the runner of a block ----

template <SeriesForm F>
void run_plan(const BsrParallelPlan<F>& plan, const BSR_Context& context, const BsrViews<F, ExactFloat64>& views,
              uint64_t a, uint64_t b, uint64_t capacity, uint64_t capacity2) {
    check_runner_views<F>(plan, views);
    BSR_Context ctx = context;
    // The plan's task count replaces the one in the context, since the plan's sizes belong to that
    // count.
    ctx.tasks = plan.tasks;
    Set<F, ExactFloat64> v = views_of<F>(views);
    Recursion<F>{series_of<F>(plan.series), plan.used_tasks}.parallel(ctx, v, a, b, caps_of<F>(capacity, capacity2));
    store_results<F>(views, v);
}

template <SeriesForm F>
void run_plan(const BsrParallelPlan<F>& plan, const BSR_Context& context, const BsrViews<F, BigFloat64>& views,
              uint64_t a, uint64_t b, uint64_t capacity, uint64_t precision, uint64_t capacity2) {
    // Form has no truncated merge for Hyperdescent, so the recursion must not be instantiated for
    // it. The function itself still compiles and reports the call at run time.
    if constexpr (F == SeriesForm::Hyperdescent) {
        throw_invalid_parameters("BSR_BlockT::run()", "Not implemented.");
    } else {
        check_runner_views<F>(plan, views);
        BSR_Context ctx = context;
        ctx.tasks = plan.tasks;
        Set<F, BigFloat64> v = views_of<F>(views);
        Recursion<F>{series_of<F>(plan.series), plan.used_tasks}.truncated_parallel(
            ctx, v, a, b, caps_of<F>(capacity, capacity2), std::min(precision, kPrecisionLimit));
        store_results<F>(views, v);
    }
}

// ---- the block plan: a block with its progress levels ----

namespace {

// The progress tree of a block: `levels` levels of halves run one after the
// other in the calling thread, each leaf by the block's runner.
template <SeriesForm F>
struct BlockWalk {
    const BsrParallelPlan<F>& runner;
    // Serves here for split points, size queries and precisions; the ranges themselves are
    // computed through the runner.
    Recursion<F> rec;
    StatusNode* progress;

    // The pointers refer to v's own elements, so the runner's store_results writes straight into
    // v, which has to outlive the call.
    template <typename V>
    static BsrViews<F, V> pointers(Set<F, V>& v) {
        BsrViews<F, V> p;
        for (int i = 0; i < NV<F>; i++) p[i] = &v[i];
        return p;
    }

    void leaf_line(ProgressLine& line, uint64_t a, uint64_t b) const {
        line.text('B', " -> ");
        // This is the digit count of the exact values, also when the leaf is going to be
        // truncated.
        line.paren('Y', rec.digits(a, b));
        line.print();
    }
    template <typename V>
    void merge_line(ProgressLine& line, const Set<F, V>& left) const {
        line.text('G', "-  ");
        // The size shown is that of the left half's P before the merge, not that of the result.
        line.paren('Y', digits_in_words<uint64_t>(static_cast<int64_t>(left[0].length)));
        line.print();
    }

    // The halves run one after the other, so each gets the whole context with all tasks and
    // scratch. The buffers are still halved by caps, because the runner below needs a fixed figure
    // for its own splitting. Two levels give at most four leaves, fewer where a range is down to
    // 999 terms.
    void exact(const BSR_Context& ctx, Set<F, ExactFloat64>& v, uint64_t a, uint64_t b, const Caps<F>& caps,
               uint32_t levels) const {
        if (b - a <= 999 || levels == 0) {
            ProgressLine line(progress);
            leaf_line(line, a, b);
            // Of the caps only the first and the last go to the runner. For BrentMcMillanAB these
            // are the figures for P and Q and for the last temp, so the runner splits S by the
            // latter and not by S's own cap.
            run_plan(runner, ctx, pointers<ExactFloat64>(v), a, b, caps[0], caps[NV<F> - 1]);
            return;
        }
        const uint64_t m = rec.split_point(a, b);
        Set<F, ExactFloat64> left, right;
        Caps<F> half;
        split_views<F>(v, caps, left, right, half);
        {
            // The braces end this line before the second half opens its own; the lines of deeper
            // levels are created and destroyed within it.
            ProgressLine line(progress);
            line.text('G', "0");
            exact(ctx, left, a, m, half, levels - 1);
        }
        {
            ProgressLine line(progress);
            line.text('G', "1");
            exact(ctx, right, m, b, half, levels - 1);
        }
        ProgressLine line(progress);
        merge_line(line, left);
        v = widen<F>(left, v);
        Form<F>::merge(ctx, v, left, right);
    }

    void truncated(const BSR_Context& ctx, Set<F, BigFloat64>& v, uint64_t a, uint64_t b, const Caps<F>& caps,
                   uint64_t precision, uint32_t levels) const {
        if (b - a <= 999 || levels == 0) {
            ProgressLine line(progress);
            leaf_line(line, a, b);
            run_plan(runner, ctx, pointers<BigFloat64>(v), a, b, caps[0], precision, caps[NV<F> - 1]);
            return;
        }
        // An exact range keeps its remaining levels, so its progress tree has the same depth. A
        // leaf skips this test here because the runner makes it.
        if (rec.fits(a, b, precision)) {
            Set<F, ExactFloat64> e = exact_set<F>(v);
            exact(ctx, e, a, b, caps, levels);
            copy_results_back<F>(v, e);
            return;
        }
        const uint64_t m = rec.split_point(a, b);
        const uint64_t p2 = rec.right_precision(m);
        Set<F, BigFloat64> left, right;
        Caps<F> half;
        split_views<F>(v, caps, left, right, half);
        {
            ProgressLine line(progress);
            line.text('G', "0");
            truncated(ctx, left, a, m, half, precision, levels - 1);
        }
        {
            ProgressLine line(progress);
            line.text('G', "1");
            truncated(ctx, right, m, b, half, p2, levels - 1);
        }
        ProgressLine line(progress);
        merge_line(line, left);
        v = widen<F>(left, v);
        Form<F>::merge(ctx, v, left, right, precision, p2);
    }
};

// Every view against the block's words (Hyperdescent has no scratch view),
// then the tasks against the plan's: both before anything is written.
template <SeriesForm F, typename V>
void check_block(const BsrBlockPlan<F>& block, const BSR_Context& context, const BsrViews<F, V>& views) {
    for (int i = 0; i < NV<F>; i++) views[i]->check_capacity("BSR_BlockB::run()", block.words);
    check_block_tasks(context, block.m);
}

}  // namespace

namespace {

// A block's progress levels over its runner, into the views: exact, or
// truncated to `precision` words.
template <SeriesForm F, typename V>
void walk_block(const BsrParallelPlan<F>& runner, const Series* series, const BSR_Context& context,
                StatusNode* progress, const BsrViews<F, V>& views, uint64_t a, uint64_t b, const Caps<F>& caps,
                uint64_t precision, uint32_t levels) {
    // The walk works on local copies of the views, and a failure in it leaves the caller's views
    // unset.
    Set<F, V> v = views_of<F>(views);
    const BlockWalk<F> walk{runner, Recursion<F>{series_of<F>(series), runner.used_tasks}, progress};
    // An exact walk ignores `precision`; its callers pass 0.
    if constexpr (std::is_same_v<V, ExactFloat64>) {
        walk.exact(context, v, a, b, caps, levels);
    } else {
        walk.truncated(context, v, a, b, caps, std::min(precision, kPrecisionLimit), levels);
    }
    store_results<F>(views, v);
}

}  // namespace

template <SeriesForm F>
void run_plan(const BsrBlockPlan<F>& plan, const BSR_Context& context, StatusNode* progress,
              const BsrViews<F, ExactFloat64>& views) {
    check_block<F>(plan, context, views);
    walk_block(*plan.parallel, plan.series, context, progress, views, plan.a, plan.b,
               caps_of<F>(plan.words, plan.words), 0, plan.l);
}

template <SeriesForm F>
void run_plan(const BsrBlockPlan<F>& plan, const BSR_Context& context, StatusNode* progress,
              const BsrViews<F, BigFloat64>& views) {
    if constexpr (F == SeriesForm::Hyperdescent) {
        throw_invalid_parameters("BSR_BlockB::run()", "Not implemented.");
    } else {
        check_block<F>(plan, context, views);
        // The whole block is cut to the precision at its first index a. Right halves get smaller
        // figures of their own through right_precision.
        walk_block(*plan.parallel, plan.series, context, progress, views, plan.a, plan.b,
                   caps_of<F>(plan.words, plan.words), plan.size_at_a, plan.l);
    }
}

// ---- the Brent-McMillan block and part ----

namespace {

constexpr SeriesForm kAB = SeriesForm::BrentMcMillanAB;

Caps<kAB> ab_caps(const BrentMcMillanBlockSizing& block) {
    // The order is that of the views: P, Q, R, S and the three temps. S alone has the separate
    // figure stack_words2.
    return Caps<kAB>{block.half_stack_words, block.half_stack_words, block.stack_words, block.stack_words2,
                     block.stack_words,      block.stack_words,      block.stack_words};
}

// P and Q against the first figure, R the second, S the third; then the
// tasks.
template <typename V>
void check_ab_block(const BrentMcMillanBlockSizing& block, const BSR_Context& context,
                    const BsrViews<kAB, V>& views) {
    // The three temps are not checked at this point; the runner checks all seven views at each
    // leaf.
    const Caps<kAB> caps = ab_caps(block);
    for (int i = 0; i < 4; i++) views[i]->check_capacity("BSR_BlockB::run()", caps[i]);
    check_block_tasks(context, block.tds);
}

}  // namespace

void run_plan(const BrentMcMillanBlockSizing& plan, const BSR_Context& context, StatusNode* progress,
              const BsrViews<kAB, ExactFloat64>& views) {
    check_ab_block(plan, context, views);
    walk_block(*plan.node, plan.series, context, progress, views, plan.start, plan.end, ab_caps(plan), 0,
               plan.split_levels);
}

void run_plan(const BrentMcMillanBlockSizing& plan, const BSR_Context& context, StatusNode* progress,
              const BsrViews<kAB, BigFloat64>& views) {
    check_ab_block(plan, context, views);
    walk_block(*plan.node, plan.series, context, progress, views, plan.start, plan.end, ab_caps(plan),
               plan.precision, plan.split_levels);
}

// Returns Q, R and S of the last part. P is needed only inside the merges, so it shares W with the
// first temp and is dropped at the end.
void run_plan(const PsrNodePlan<kAB>& plan, const BSR_Context& context, StatusNode* progress, BigFloat64& Q,
              BigFloat64& R, BigFloat64& S, BigFloat64& W, BigFloat64& T2, BigFloat64& T3) {
    const BrentMcMillanBlockSizing& block = plan.block;
    const char* name = "PSR_BlockB::run()";
    for (const BigFloat64* x : {&Q, &R, &S}) x->check_capacity(name, plan.f1);
    W.check_capacity(name, plan.f2);
    T2.check_capacity(name, plan.f3);
    T3.check_capacity(name, plan.f4);
    // With stack_words2 = 600 and a W of 1000 words, T1 gets the first 600 and P the remaining
    // 400. If W is no longer than stack_words2, P is left with no words and the block's check of P
    // decides.
    const uint64_t t1 = std::min(block.stack_words2, W.capacity);
    BigFloat64 T1 = BigFloat64::buffer_view(W, 0, t1);
    BigFloat64 P = BigFloat64::buffer_view(W, t1, W.capacity - t1);
    ProgressLine line(progress);
    // The range is truncated only if its exact words exceed the precision at its start; equal
    // figures take the exact path.
    if (plan.prec_start2 < block.range_words) {
        line.text('R', " A ");
        // The truncated run stores its results through these pointers, so Q, R and S need no
        // copying afterwards.
        run_plan(block, context, progress, BsrViews<kAB, BigFloat64>{&P, &Q, &R, &S, &T1, &T2, &T3});
        return;
    }
    line.text('R', " E ");
    Set<kAB, BigFloat64> v{P, Q, R, S, T1, T2, T3};
    Set<kAB, ExactFloat64> e = exact_set<kAB>(v);
    BsrViews<kAB, ExactFloat64> pointers;
    for (int i = 0; i < NV<kAB>; i++) pointers[i] = &e[i];
    run_plan(block, context, progress, pointers);
    // Index 0 is P, which is not handed back. The exact results already lie in the buffers of Q, R
    // and S; this sets the callers' views to them.
    copy_back(Q, e[1]);
    copy_back(R, e[2]);
    copy_back(S, e[3]);
}

// The templates are defined in this source file, so each form used elsewhere has to be
// instantiated here. Note the argument order: the truncated runner takes the precision between the
// two capacities.
#define KVP_BSR_RUNNER(F)                                                                                        \
    template void run_plan(const BsrParallelPlan<F>&, const BSR_Context&, const BsrViews<F, ExactFloat64>&,      \
                           uint64_t, uint64_t, uint64_t, uint64_t);                                              \
    template void run_plan(const BsrParallelPlan<F>&, const BSR_Context&, const BsrViews<F, BigFloat64>&,        \
                           uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
#define KVP_BSR_BLOCK(F)                                                                                         \
    template void run_plan(const BsrBlockPlan<F>&, const BSR_Context&, StatusNode*,                              \
                           const BsrViews<F, ExactFloat64>&);                                                    \
    template void run_plan(const BsrBlockPlan<F>&, const BSR_Context&, StatusNode*, const BsrViews<F, BigFloat64>&);

// BrentMcMillanAB gets a runner but no block instantiation, because its blocks go through the
// plain overloads on BrentMcMillanBlockSizing above. A new form needs a line for each kind of plan
// it uses.
KVP_BSR_RUNNER(SeriesForm::Hyperdescent)
KVP_BSR_RUNNER(SeriesForm::BinaryBBP)
KVP_BSR_RUNNER(SeriesForm::CommonP2B3)
KVP_BSR_RUNNER(SeriesForm::BrentMcMillanAB)
KVP_BSR_BLOCK(SeriesForm::Hyperdescent)
KVP_BSR_BLOCK(SeriesForm::BinaryBBP)
KVP_BSR_BLOCK(SeriesForm::CommonP2B3)

#undef KVP_BSR_RUNNER
#undef KVP_BSR_BLOCK

}  // namespace kvp
