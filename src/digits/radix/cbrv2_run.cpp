/*
 * Converts a binary fraction to radix words, using one block of working memory that the caller
 * sizes beforehand. The plan is made first, at the block's start, because its sizes place the
 * regions behind it; then the power table is built, the fraction is loaded into the workspace and
 * convert_T recurses over both. Short outputs skip all of this and go to the direct kernel. The
 * same path, fixed to the decimal radix, is packed with its two sizing functions into the records
 * handed over at registration.
 */
#include "digits/radix/cbrv2_run.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/sizes.h"
#include "digits/radix/cbrv2_convert.h"
#include "digits/radix/cbrv2_table.h"
#include "digits/radix/convert_plan_p.h"
#include "digits/radix/progress_section.h"
#include "digits/radix/word_moves.h"
#include "functions/newton/invsqrt.h"
#include "functions/roots/power.h"
#include "functions/text/float_string.h"
#include "numbers/fraction_windows.h"
#include "numbers/word_kernels.h"

namespace kvp {
namespace CBRv2 {

namespace {

// The level multipliers live in the caller's block; whatever happens they
// are destroyed before it is handed back.
template <typename W>
struct LevelMultipliers {
    ConvertPlanP<W>& plan;
    ~LevelMultipliers() { release_level_multipliers(plan); }
};

template <typename W>
uint64_t decimal_scratch_bytes(uint64_t n, uint64_t m, uint64_t threads) {
    uint64_t bytes = 0;
    plan_memory<W>(bytes, n, m, threads);
    return bytes;
}

template <typename W>
uint64_t decimal_block_bytes(uint64_t m, uint64_t threads) {
    return ConvertPlanP<W>::memory_bytes(decimal_radix<W>(), m, threads);
}

// Needs a block of at least decimal_block_bytes(m, threads) with threads equal to context.tasks:
// run_in_memory lays the block out from a plan of its own and does not check the size.
template <typename W>
void decimal_run(const ComputeContext& context, W* output, uint64_t m, const W* input_end, uint64_t n, void* block) {
    const TransformContext transform{context.tasks, context.parallelizer, nullptr, context.tables};
    run_in_memory<W>(nullptr, transform, decimal_radix<W>(), output, m, nullptr, input_end, n, block);
}

template <typename W>
constexpr DecimalConversion<W> decimal_conversion{&decimal_scratch_bytes<W>, &decimal_block_bytes<W>,
                                                  &decimal_run<W>};

}  // namespace

template <typename W>
W convert_without_levels(W radix, W* output, uint64_t L, const W* top, uint64_t w) {
    // The window keeps two guard words below the output.
    W window[18] = {};
    // With w = 0 nothing is copied, and the kernel is handed one zero word instead of an empty
    // window. The largest case, L = 15 with w = 17, still fits the 18 words.
    std::copy(top, top + w, window);
    return words_mul_word_window<W>(radix, output + L, L, window + std::max<uint64_t>(w, 1),
                                    std::max<uint64_t>(w, 1));
}

template <typename W>
void run_in_memory(StatusNode* sink, const TransformContext& context, W radix, W* output, uint64_t L, W* overlap,
                   const W* input_end, uint64_t c, void* memory) {
    auto* const block = static_cast<unsigned char*>(memory);
    auto* const plan = new (block) ConvertPlanP<W>;
    ConvertPlanP<W>::make(*plan, radix, L, context.parallelizer, context.tasks);
    if (plan->levels == 0) {
        const uint64_t w = std::min<uint64_t>(L + 2, c);
        const W next = convert_without_levels<W>(plan->radix, output, L, input_end - w, w);
        if (overlap != nullptr) *overlap = next;
        return;
    }
    // These offsets must follow the terms memory_bytes adds up. Each region's size is a multiple
    // of 64, so the regions start on 64-byte boundaries when the block does.
    unsigned char* const multipliers = block + round_up_64(sizeof(ConvertPlanP<W>));
    unsigned char* const table = multipliers + plan->mult_bytes;
    unsigned char* const spectra = table + plan->spectrum_offset[plan->levels];
    unsigned char* const scratch = spectra + plan->spectrum_peak;
    W* const work = reinterpret_cast<W*>(scratch + plan->scratch_peak);
    plan->multipliers = reinterpret_cast<MultiplierBuffer*>(multipliers);
    // Stands before the build so that an exception halfway through destroys the multipliers
    // already made; entries not yet built are null and are skipped.
    const LevelMultipliers<W> release{*plan};
    {
        const ProgressSection label(sink, {ColorString{'W', "Squaring...    "}}, true);
        // The transient spectra and scratch are idle during the build, so their space serves as
        // the transforms' work area; the squares pass through work, which the input overwrites
        // afterwards.
        kvp_CBRv2_ci_btrf_build_table<W>(context.tables, sink, *plan, table, nullptr, work, spectra,
                                         context.parallelizer);
    }
    const ProgressSection label(sink, {ColorString{'W', "Converting...  "}}, true);
    // Only the top m input words reach the L radix words.
    const uint64_t m = plan->work_words << (plan->levels - plan->work_level);
    // The input is aligned at the top: with m = 64 and c = 10 the lowest 54 words become zero and
    // the 10 words go above them; with c = 100 only the 64 words just below input_end are read.
    const uint64_t loaded = std::min(c, m);
    clear_words<W>(work, m - loaded, plan->parallelizer, plan->threads);
    copy_words<W>(work + (m - loaded), input_end - loaded, loaded, plan->parallelizer, plan->threads);
    W next = 0;
    convert_T<W>(sink, context, *plan, table, output + L, L, &next, work + m, plan->levels, spectra, scratch);
    if (overlap != nullptr) *overlap = next;
}

void register_decimal_conversion() {
    set_decimal_conversion<uint32_t>(&decimal_conversion<uint32_t>);
    set_decimal_conversion<uint64_t>(&decimal_conversion<uint64_t>);
}

int invsqrt_word_query(const ComputeContext& context, BigFloat<uint32_t>& T, uint32_t b, uint64_t p,
                       uint32_t* workspace, uint64_t words) {
    return invsqrt_word_BigFloat<uint32_t>(context, T, b, p, workspace, words);
}

int power_word_query(const ComputeContext& context, BigFloat<uint32_t>& T, uint32_t b, int64_t e, uint64_t p,
                     uint32_t* workspace, uint64_t words) {
    return power_uW_sL_BigFloat<uint32_t>(context, T, b, e, p, workspace, words);
}

#define KVP_CBRV2_RUN(W)                                                                                     \
    template void run_in_memory<W>(StatusNode*, const TransformContext&, W, W*, uint64_t, W*, const W*, uint64_t, \
                                   void*);                                                                  \
    template W convert_without_levels<W>(W, W*, uint64_t, const W*, uint64_t);
KVP_CBRV2_RUN(uint32_t)
KVP_CBRV2_RUN(uint64_t)
#undef KVP_CBRV2_RUN

}  // namespace CBRv2
}  // namespace kvp
