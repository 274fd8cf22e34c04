/*
 * Converts the fraction of a BigFloat into radix words by recursive splitting with a table of kept
 * powers. The constructor fixes the levels and the workspace size; run builds the table, lays the
 * fraction out in the workspace and enters convertP. convertP splits the work between two tasks
 * until threads or levels run out, then hands over to convertL, which recurses in place with one
 * transform buffer. In both, the lower block's fraction is computed before either block is
 * converted, and join comes last because it reads the lower block and may correct the upper one.
 */
#include "digits/radix/direct_convert.h"

#include <algorithm>
#include <string>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "digits/radix/progress_section.h"
#include "digits/radix/word_moves.h"
#include "numbers/fraction_windows.h"
#include "numbers/word_digits.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

namespace {

// The split level below level_count: the highest L with w0 2^L < n, or -1.
template <typename W>
int64_t direct_split_level(const ConvertPlan<W>& plan, uint32_t level_count, uint64_t n) {
    // The strict comparison leaves the lower block at least one word: with w0 = 6, n = 12 splits
    // at L = 0 into 6 and 6, while n = 6 gives -1, the base case.
    for (int64_t L = static_cast<int64_t>(level_count) - 1; L >= 0; L--)
        if ((plan.w0 << L) < n) return L;
    return -1;
}

// Calls fixup only when the two words differ, since fixup would raise on equal ones. The lower
// block must be complete, as its top word is read from block_end[-c - 1].
template <typename W>
void join(W radix, W* block_end, uint64_t c, W l, bool increment) {
    if (increment) {
        l++;
        // An incremented word that reaches the radix carries into the c upper words and becomes 0,
        // so l remains a valid word for the comparison.
        if (l == radix) {
            add1(radix, block_end, c);
            l = 0;
        }
    }
    const W m = block_end[-static_cast<int64_t>(c) - 1];
    if (l != m) fixup(radix, m, l, block_end, c);
}

template <typename W>
ColorString direct_size_label(uint64_t words) {
    return to_string_paren('Y', digits_in_words<W>(static_cast<int64_t>(words)));
}

// One half of a parallel split. The overlap word is left in a member and is valid only after run;
// the plan is held by reference and must outlive the task.
template <typename W>
class DirectConvertTask final : public ParallelTask {
public:
    DirectConvertTask(const TransformContext& context, const ReadyTableB<W>& plan, uint32_t level_count,
                      W* block_end, uint64_t n, FractionDescriptor<W> fraction, AlignedBufferC transform)
        : context_(context),
          plan_(plan),
          level_count_(level_count),
          block_end_(block_end),
          n_(n),
          fraction_(fraction),
          transform_(transform) {}
    void run(uint64_t) override {
        overlap = convertP<W>(nullptr, context_, plan_, level_count_, block_end_, n_, fraction_, transform_, false);
    }
    W overlap = 0;

private:
    TransformContext context_;
    const ReadyTableB<W>& plan_;
    uint32_t level_count_;
    W* block_end_;
    uint64_t n_;
    FractionDescriptor<W> fraction_;
    AlignedBufferC transform_;
};

}  // namespace

template <typename W>
DirectConvertB<W>::DirectConvertB(uint64_t max_len_in, W radix_in, uint64_t threads) : max_len(max_len_in), radix(radix_in) {
    uint64_t b = max_len;
    uint32_t levels = 0;
    // Rounding up while halving keeps b 2^levels at or above max_len: 100 gives 50, then 25 with
    // two levels, and 25 * 4 = 100; 63 gives 32, then 16, and 16 * 4 = 64. Lengths up to 31 get no
    // level.
    while (b > 31) {
        b = (b + 1) / 2;
        levels++;
    }
    plan.init(radix, b, levels, threads);
    plan.parallel_span(frac_words, spectrum_bytes, levels, threads);
    frac_words = round_up_lines<W>(frac_words);
    spectrum_bytes = round_up_64(spectrum_bytes);
    // The table's bytes stay taken throughout. The scratch for building it and the conversion's
    // two buffers use the remaining bytes one after the other, so only the larger counts.
    total_bytes = std::max(spectrum_bytes + frac_words * sizeof(W), plan.peak) + plan.held;
}

template <typename W>
W DirectConvertB<W>::run(StatusNode* sink, const TransformContext& context, W* block_end, uint64_t n,
                         const BigFloat<W>& x, AlignedBufferC workspace) const {
    if (n > max_len) throw_invalid_parameters("DirectConvertB::run()", "Input size is too large for conversion plan.");
    AlignedBufferC table = workspace.spawn(plan.held);
    const TransformContext top{plan.top_tasks(), context.parallelizer, nullptr, context.tables};
    const ReadyTableB<W> working(sink, top, plan, table, workspace);
    const ProgressSection converting(sink, {ColorString{'W', "Converting...  "}});

    AlignedBufferC fraction = workspace.template spawn_words<W>(frac_words);
    W* end = fraction.template words<W>() + frac_words;
    // A nonnegative exponent means no words below the point: k is then 0 and the conversion starts
    // from an empty fraction.
    const uint64_t below = x.exponent < 0 ? static_cast<uint64_t>(-x.exponent) : 0;
    const uint64_t k = std::min(below, frac_words);
    // The k words below the point, x's words below[-k, 0) from its top
    // down: those above its length are zero.
    const uint64_t first = below - k;
    // Example with exponent -10, length 8 and frac_words 6: below = 10, k = 6, first = 4, held =
    // 8, so present = 4 words are copied and the 2 words next to the point are cleared.
    const uint64_t held = std::min(below, x.length);
    const uint64_t present = held > first ? held - first : 0;
    copy_words<W>(end - k, x.words + first, present, top.parallelizer, top.tasks);
    clear_words<W>(end - k + present, k - present, top.parallelizer, top.tasks);
    AlignedBufferC transform = workspace.spawn(spectrum_bytes);
    return convertP<W>(sink, top, working, static_cast<uint32_t>(working.levels.size()), block_end, n,
                       FractionDescriptor<W>(end, static_cast<int64_t>(k), frac_words), transform, false);
}

template <typename W>
W convertP(StatusNode* sink, const TransformContext& context, const ReadyTableB<W>& plan, uint32_t level_count,
           W* block_end, uint64_t n, FractionDescriptor<W> fraction, AlignedBufferC transform, bool increment) {
    const int64_t split = direct_split_level(plan, level_count, n);
    const TransformContext one{1, context.parallelizer, nullptr, context.tables};
    auto transform_words = static_cast<unsigned char*>(transform.data);
    if (split < 0) return convertL<W>(one, plan, 0, block_end, n, fraction, transform_words, increment);
    const uint32_t L = static_cast<uint32_t>(split);
    const uint64_t h = plan.levels[L].L;
    // Passing L + 1 as the level count makes convertL find the same split again and carry out this
    // level itself.
    if (context.tasks < 2 || L == 0) {
        const ProgressSection section(sink, {{'B', " -> "}, {'R', "1 x "}, direct_size_label<W>(2 * h)});
        return convertL<W>(one, plan, L + 1, block_end, n, fraction, transform_words, increment);
    }
    const uint64_t S = fraction.capacity();
    if (S < 2 * h) throw_buffer_too_small("convertP()", S, 2 * h);
    const uint64_t c = plan.w0 << L;
    // The buffer is cut in two so that the tasks never share words. The upper half keeps at most
    // the top h words, which fit because S / 2 >= h; the lower one starts empty and is filled by
    // finish_level.
    FractionDescriptor<W> lower(fraction.top() - S / 2, 0, S - S / 2);
    FractionDescriptor<W> upper(fraction.top(), std::min<int64_t>(static_cast<int64_t>(h), fraction.length()), S / 2);
    {
        const ProgressSection section(sink, {{'G', "-  "}, direct_size_label<W>(h)});
        // Must finish before the tasks start: it reads the whole fraction, whose low words may lie
        // in the lower half's storage, and it uses the transform buffer that is divided between
        // the tasks next.
        plan.finish_level(context, L, lower, fraction, transform_words);
    }
    const TransformContext half{(context.tasks + 1) / 2, context.parallelizer, nullptr, context.tables};
    // Rounded down to whole 64-byte lines, so both halves fit: 1000 bytes give two of 448.
    const uint64_t half_bytes = transform.bytes / 2 / 64 * 64;
    AlignedBufferC first = transform.spawn(half_bytes);
    AlignedBufferC second = transform.spawn(half_bytes);
    DirectConvertTask<W> upper_task(half, plan, L, block_end, c, upper, first);
    DirectConvertTask<W> lower_task(half, plan, L, block_end - c, n - c, lower, second);
    {
        const ProgressSection section(sink, {{'B', " -> "}, {'R', "2 x "}, direct_size_label<W>(h)});
        context.parallelizer->run_pair(upper_task, lower_task);
    }
    // The lower block's overlap is the word after all n words, so it is returned, while the upper
    // one's serves only this join.
    join<W>(plan.radix, block_end, c, upper_task.overlap, increment);
    return lower_task.overlap;
}

template <typename W>
W convertL(const TransformContext& context, const ReadyTableB<W>& plan, uint32_t level_count, W* block_end,
           uint64_t n, FractionDescriptor<W> fraction, unsigned char* transform, bool increment) {
    const int64_t split = direct_split_level(plan, level_count, n);
    if (split < 0) {
        // Without a split there is no join, so increment has no effect here.
        const W overlap = words_mul_word_window<W>(plan.radix, block_end, n, fraction.top(),
                                                   static_cast<uint64_t>(fraction.length()));
        return overlap;
    }
    const uint32_t L = static_cast<uint32_t>(split);
    const uint64_t h = plan.levels[L].L;
    const uint64_t S = fraction.capacity();
    if (S < 2 * h) throw_buffer_too_small("convertL()", S, 2 * h);
    const uint64_t c = plan.w0 << L;
    FractionDescriptor<W> lower(fraction.top() - h, 0, S - h);
    plan.finish_level(context, L, lower, fraction, transform);
    fraction.truncate(h);
    // The lower block goes first, so its fraction is already used up when the upper block's
    // recursion writes to the buffer. Both calls can share the transform buffer because they run
    // in turn, and both pass increment as false, which confines it to this level's join.
    const W overlap = convertL<W>(context, plan, L, block_end - c, n - c, lower, transform, false);
    const W l = convertL<W>(context, plan, L, block_end, c, fraction, transform, false);
    join<W>(plan.radix, block_end, c, l, increment);
    return overlap;
}

template <typename W>
void fixup(W radix, W expected, W actual, W* block_end, uint64_t c) {
    const W m = expected, l = actual;
    // The larger word is chosen first because an unsigned difference would wrap.
    if ((l > m ? l - m : m - l) == 1) return;
    Console::print_warning("Overlap Mismatch", true);
    Console::print_labeled_int("Expected:", static_cast<int64_t>(m), ' ');
    Console::print_labeled_int("Actual:", static_cast<int64_t>(l), ' ');
    Console::set_color('w');
    // With radix 10^9, an expected 0 against an actual 999999999 means the upper block ended just
    // under a carry and needs one unit more; 999999999 against 0 is the reverse.
    if (m == 0 && l == radix - 1) {
        add1(radix, block_end, c);
    } else if (m == radix - 1 && l == 0) {
        sub1(radix, block_end, c);
    } else {
        throw AlgorithmFailedException("fixup()", "Overlap Mismatch:\n    RL = " + std::to_string(c) +
                                                      "\n    Expected = " + std::to_string(m) +
                                                      "\n    Actual   = " + std::to_string(l));
    }
}

template <typename W>
void add1(W radix, W* block_end, uint64_t c) {
    Console::println_color("Performing additive correction...", 'Y');
    Console::println_color("", 'w');
    // Goes from the least significant word upwards and stops at the first word that can take the
    // unit: 999999999, 999999999, 41 becomes 0, 0, 42. If none can, the words are already all 0
    // when the exception is raised.
    for (W* word = block_end - c; word < block_end; word++) {
        if (*word != radix - 1) {
            ++*word;
            return;
        }
        *word = 0;
    }
    throw AlgorithmFailedException("add1()", "Impossible carryout.");
}

template <typename W>
void sub1(W radix, W* block_end, uint64_t c) {
    Console::println_color("Performing subtractive correction...", 'Y');
    Console::set_color('w');
    // The borrow runs upwards in the same way: 0, 0, 42 becomes 999999999, 999999999, 41 in radix
    // 10^9.
    for (W* word = block_end - c; word < block_end; word++) {
        if (*word != 0) {
            --*word;
            return;
        }
        *word = radix - 1;
    }
    throw AlgorithmFailedException("sub1()", "Impossible carryout.");
}

// The templates are defined only in this source, so a word type needs an entry here before other
// sources can link against them.
#define KVP_DIRECT_CONVERT(W)                                                                                      \
    template class DirectConvertB<W>;                                                                              \
    template W convertP<W>(StatusNode*, const TransformContext&, const ReadyTableB<W>&, uint32_t, W*, uint64_t,    \
                           FractionDescriptor<W>, AlignedBufferC, bool);                                           \
    template W convertL<W>(const TransformContext&, const ReadyTableB<W>&, uint32_t, W*, uint64_t,                 \
                           FractionDescriptor<W>, unsigned char*, bool);                                           \
    template void fixup<W>(W, W, W, W*, uint64_t);                                                                 \
    template void add1<W>(W, W*, uint64_t);                                                                        \
    template void sub1<W>(W, W*, uint64_t);
KVP_DIRECT_CONVERT(uint32_t)
KVP_DIRECT_CONVERT(uint64_t)
#undef KVP_DIRECT_CONVERT

}  // namespace kvp
