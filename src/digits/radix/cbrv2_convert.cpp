/*
 * Turns a binary fraction into radix words by splitting the block in two until a leaf can multiply
 * the words out directly. At each split level_product forms the fraction of the lower block, both
 * halves recurse with the split level as their new bound, and check_overlap joins them. convert_T
 * writes its products below the operand and hands over to convert_L under plan.work_level, which
 * overwrites the fraction as it goes. Words lie least significant first, so the upper block ends
 * at block_end and carries run toward higher addresses.
 */
#include "digits/radix/cbrv2_convert.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "digits/radix/progress_section.h"
#include "numbers/fraction_windows.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {
namespace CBRv2 {

namespace {

// Used for the sizes in progress labels only; no converted word depends on it.
template <typename W>
constexpr double digits_per_word = sizeof(W) == 8 ? 19.265919722494797 : 9.632959861247398;

ColorString size_label(double digits) {
    return to_string_paren('Y', static_cast<int64_t>(std::floor(digits)) + 1);
}

// The split level below level_count, or -1 for a leaf.
template <typename W>
int64_t split_level(const ConvertPlanP<W>& plan, uint32_t level_count, uint64_t n) {
    if (level_count == 0 || n <= 15 || n < plan.base_len) return -1;
    // The largest level whose block is shorter than n wins, so neither half is empty: with
    // base_len 16, level_count 4 and n = 40, level 1 gives c = 32 and leaves 8 words.
    for (int64_t L = static_cast<int64_t>(level_count) - 1; L >= 0; L--)
        if ((plan.base_len << L) < n) return L;
    return -1;
}

template <typename W>
W leaf(const ConvertPlanP<W>& plan, uint32_t level_count, W* block_end, uint64_t n, W* F) {
    // The leaf takes at most n + 2 fraction words, fewer when its level's window is smaller; at
    // level_count equal to plan.levels Psize is not consulted.
    const uint64_t window = level_count < plan.levels ? plan.Psize[level_count] : n + 2;
    return words_mul_word_window<W>(plan.radix, block_end, n, F, std::min(window, n + 2));
}

// Words [h - d, 2h - d) of the operand [F - 2h, F - d) times the level's
// power: the top h words of frac(x W^c), written from `out` up.
template <typename W>
void level_product(const TransformContext& context, const ConvertPlanP<W>& plan, const unsigned char* table,
                   uint32_t L, W* out, const W* F, unsigned char* spectrum, unsigned char* scratch) {
    // The top d words of x are skipped, since the shift by d words moves them past the point. With
    // h = 10 and d = 2, 18 operand words go in and product words 8 to 17 come out.
    const uint64_t h = plan.Psize[L], d = plan.shift_words[L];
    plan.level_multiplier[L]->mul_rf_xf(context, scratch, out, h - d, 2 * h - d, spectrum, F - 2 * h, 2 * h - d,
                                        table + plan.spectrum_offset[L]);
}

// One half of a split, for run_pair. It keeps pointers into the caller's buffers and to its
// overlap word, so these must outlive the run; it passes a null sink, so a half run as a task
// reports no progress.
template <typename W>
class ConvertTask final : public ParallelTask {
public:
    ConvertTask(const TransformContext& context, const ConvertPlanP<W>& plan, const unsigned char* table,
                W* block_end, uint64_t n, W* overlap, W* F, uint32_t level_count, unsigned char* spectrum,
                unsigned char* scratch)
        : context_(context),
          plan_(plan),
          table_(table),
          block_end_(block_end),
          n_(n),
          overlap_(overlap),
          F_(F),
          level_count_(level_count),
          spectrum_(spectrum),
          scratch_(scratch) {}
    void run(uint64_t) override {
        convert_T<W>(nullptr, context_, plan_, table_, block_end_, n_, overlap_, F_, level_count_, spectrum_, scratch_);
    }

private:
    TransformContext context_;
    const ConvertPlanP<W>& plan_;
    const unsigned char* table_;
    W* block_end_;
    uint64_t n_;
    W* overlap_;
    W* F_;
    uint32_t level_count_;
    unsigned char* spectrum_;
    unsigned char* scratch_;
};

}  // namespace

template <typename W>
void check_overlap(const char* function, W radix, W* block_end, uint64_t c, uint64_t rl, W m, W l) {
    if (l == m) return;
    W* word = block_end - c;
    // With radix 1000 and c = 3, an upper block of 999, 999, 5 with l = 999 and m = 0 becomes 0,
    // 0, 6; the next case is the reverse. A unit that runs past block_end is dropped.
    if (m == 0 && l == radix - 1) {
        for (; word < block_end && *word == radix - 1; word++) *word = 0;
        if (word < block_end) ++*word;
        return;
    }
    if (m == radix - 1 && l == 0) {
        for (; word < block_end && *word == 0; word++) *word = radix - 1;
        if (word < block_end) --*word;
        return;
    }
    if ((l > m ? l - m : m - l) == 1) return;
    throw AlgorithmFailedException(function, "Overlap Mismatch:\n    RL = " + std::to_string(rl) +
                                                 "\n    Expected = " + std::to_string(m) +
                                                 "\n    Actual   = " + std::to_string(l));
}

template <typename W>
void convert_L(const TransformContext& context, const ConvertPlanP<W>& plan, const unsigned char* table,
               W* block_end, uint64_t n, W* overlap, W* F, uint32_t level_count, unsigned char* spectrum,
               unsigned char* scratch) {
    const int64_t split = split_level(plan, level_count, n);
    if (split < 0) {
        *overlap = leaf(plan, level_count, block_end, n, F);
        return;
    }
    const uint32_t L = static_cast<uint32_t>(split);
    const uint64_t h = plan.Psize[L], c = plan.base_len << L;
    // The product must come first: it reads the window below F, which converting the upper block
    // uses as working space. It lands in the low h words of that window, so the lower block's
    // fraction ends at F - h.
    level_product(context, plan, table, L, F - 2 * h, F, spectrum, scratch);
    convert_L(context, plan, table, block_end - c, n - c, overlap, F - h, L, spectrum, scratch);
    W l = 0;
    convert_L(context, plan, table, block_end, c, &l, F, L, spectrum, scratch);
    check_overlap<W>("CBRv2::convert_L()", plan.radix, block_end, c, n, block_end[-static_cast<int64_t>(c) - 1], l);
}

template <typename W>
void convert_T(StatusNode* sink, const TransformContext& context, const ConvertPlanP<W>& plan,
               const unsigned char* table, W* block_end, uint64_t n, W* overlap, W* F, uint32_t level_count,
               unsigned char* spectrum, unsigned char* scratch) {
    const int64_t split = split_level(plan, level_count, n);
    if (split < 0) {
        *overlap = leaf(plan, level_count, block_end, n, F);
        return;
    }
    const uint32_t L = static_cast<uint32_t>(split);
    const double K = digits_per_word<W>;
    if (L < plan.work_level) {
        const ProgressSection section(sink, {{'B', " -> "}, {'R', "1 x "},
                                     size_label(std::floor(static_cast<double>(n) * plan.ratio) * K)});
        const TransformContext one{1, context.parallelizer, nullptr, context.tables};
        // Passing L + 1 lets convert_L find the same split L again, now on one thread.
        convert_L(one, plan, table, block_end, n, overlap, F, L + 1, spectrum, scratch);
        return;
    }
    const uint64_t h = plan.Psize[L], c = plan.base_len << L;
    // The product ends at FL and not inside the operand as in convert_L, which gives the two
    // halves separate fraction areas.
    W* FL = F - (plan.work_words << (L - plan.work_level));
    {
        const ProgressSection section(sink, {{'G', "-  "}, size_label(static_cast<double>(plan.mul_len[L] / 2) * K)});
        const TransformContext level{plan.level_threads[L], context.parallelizer, nullptr, context.tables};
        level_product(level, plan, table, L, FL - h, F, spectrum, scratch);
    }
    W l = 0;
    // Level 0 has no level below it, so no split depth is looked up and its halves run in turn.
    const uint32_t s = L > 0 ? plan.split_depth[L - 1] : 0;
    if (s == 0) {
        {
            const ProgressSection section(sink, {{'G', "1"}});
            convert_T(sink, context, plan, table, block_end - c, n - c, overlap, FL, L, spectrum, scratch);
        }
        const ProgressSection section(sink, {{'G', "0"}});
        convert_T(sink, context, plan, table, block_end, c, &l, F, L, spectrum, scratch);
    } else {
        const ProgressSection section(sink, {{'B', " -> "}, {'R', "2 x "},
                                     size_label(std::floor(static_cast<double>(c) * plan.ratio) * K)});
        ConvertTask<W> lower(context, plan, table, block_end - c, n - c, overlap, FL, L, spectrum, scratch);
        // Tasks that run at once need separate buffers, so the upper one starts at the peak
        // shifted right by s, rounded up to 64: a spectrum_peak of 1000 with s = 1 puts it 512
        // bytes in.
        ConvertTask<W> upper(context, plan, table, block_end, c, &l, F, L,
                             spectrum + round_up_64(plan.spectrum_peak >> s),
                             scratch + round_up_64(plan.scratch_peak >> s));
        plan.parallelizer->run_pair(lower, upper);
    }
    check_overlap<W>("CBRv2::convert_T()", plan.radix, block_end, c, n, block_end[-static_cast<int64_t>(c) - 1], l);
}

#define KVP_CBRV2_CONVERT(W)                                                                                        \
    template void convert_T<W>(StatusNode*, const TransformContext&, const ConvertPlanP<W>&, const unsigned char*, \
                               W*, uint64_t, W*, W*, uint32_t, unsigned char*, unsigned char*);                    \
    template void convert_L<W>(const TransformContext&, const ConvertPlanP<W>&, const unsigned char*, W*,         \
                               uint64_t, W*, W*, uint32_t, unsigned char*, unsigned char*);                        \
    template void check_overlap<W>(const char*, W, W*, uint64_t, uint64_t, W, W);
KVP_CBRV2_CONVERT(uint32_t)
KVP_CBRV2_CONVERT(uint64_t)
#undef KVP_CBRV2_CONVERT

}  // namespace CBRv2
}  // namespace kvp
