/*
 * Works out the shape and sizes of a conversion before anything is converted. The in-memory plan
 * halves the output length into levels, computes the base power, shares the threads out over the
 * levels and then sizes the table, spectra, scratch and workspace from those figures. The far plan
 * starts from it, lowers the level count until the in-memory part fits the RAM budget, and sizes
 * the levels above for far transforms. The remaining functions turn such plans into byte counts
 * and text lengths for callers that must allocate first.
 */
#include "digits/radix/convert_plan_p.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/fatal.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "digits/radix_sizes.h"
#include "functions/roots/power.h"
#include "farmemory/far_memory.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/product_memory.h"
#include "numbers/word_kernels.h"

namespace kvp {

namespace {

template <typename W>
constexpr uint64_t round_words_64(uint64_t words) {
    constexpr uint64_t g = 64 / sizeof(W);
    return (words + g - 1) / g * g;
}

}  // namespace

template <typename W>
void ConvertPlanP<W>::make(ConvertPlanP& plan, W radix, uint64_t length, Parallelizer* parallelizer, uint64_t T) {
    if (radix < 2) throw_invalid_parameters("ConvertPlanP::make()", "Invalid Parameters");
    plan = ConvertPlanP{};
    plan.radix = radix;
    plan.length = length;
    plan.parallelizer = parallelizer;
    plan.radix_tz = static_cast<uint64_t>(std::countr_zero(radix));
    const double log2_radix = std::log(static_cast<double>(radix)) * 1.4426950408889634;
    plan.ratio = log2_radix / static_cast<double>(word_bits);
    plan.ratio_odd = (log2_radix - static_cast<double>(plan.radix_tz)) / static_cast<double>(word_bits);

    uint64_t L = length;
    uint32_t levels = 0;
    // Halves rounding up, so base_len 2^levels covers the length: 100 goes 50, 25, 13, giving 3
    // levels and base_len 13, which reach 104. With levels, base_len lies between 8 and 15; below
    // 16 words there are none and base_len is the length itself.
    while (L >= 16) {
        L = (L + 1) / 2;
        levels++;
    }
    plan.levels = levels;
    plan.base_len = L;
    if (levels > 0) {
        // radix^base_len: base_len <= 15 factors, so at most 15 words.
        uint64_t n = 1;
        plan.base_power[0] = radix;
        for (uint64_t i = 1; i < L; i++) {
            const W carry = mul_uW_carry_inplace<W>(plan.base_power, n, radix, 0);
            if (carry != 0) plan.base_power[n++] = carry;
        }
        // The power is not zero, so the search ends. Radix 2^31 with base_len 8 and 32-bit words
        // gives 2^248, whose 7 zero low words are left out of power_len.
        uint64_t start = 0;
        while (plan.base_power[start] == 0) start++;
        plan.power_start = start;
        plan.power_len = n - start;
    }

    // Depth of the thread splits: enough to bring the threads down to one, but at most levels - 8,
    // so up to 8 levels run unsplit. With 20 levels, T = 6 gives d = 3 and t = 6; with 10 levels
    // it gives d = 2 and t = 4.
    const uint32_t d = std::min<uint32_t>(T <= 1 ? 0 : ceil_log2(T), levels > 8 ? levels - 8 : 0);
    uint64_t t = std::min<uint64_t>(uint64_t{1} << d, T);
    plan.max_depth = d;
    plan.top_tasks = t;
    plan.threads = T;
    for (uint32_t k = levels; k-- > 0 && k + 2 >= levels;) {
        plan.level_threads[k] = T;
        plan.split_depth[k] = 0;
    }
    uint32_t splits = 0;
    // Below the two top levels, which run unsplit with all threads, each split halves the threads,
    // rounding up: 20 levels and T = 6 give 6, 3, 2, 1 threads at depths 0, 1, 2, 3 from level 17
    // down. The cap on d leaves enough levels for split_depth to reach max_depth, which
    // populate_fft_plans needs to find work_level.
    for (uint32_t k = levels >= 2 ? levels - 2 : 0; k-- > 0;) {
        plan.level_threads[k] = std::min(t, T);
        plan.split_depth[k] = splits;
        if (t >= 2) splits++;
        t = (t + 1) / 2;
    }
    populate_fft_plans(plan);
    plan.work_bytes = (plan.work_words << (plan.levels - plan.work_level)) * sizeof(W);
    plan.mult_bytes = round_up_64(plan.levels * sizeof(MultiplierBuffer));
}

template <typename W>
void ConvertPlanP<W>::populate_fft_plans(ConvertPlanP& plan) {
    plan.spectrum_peak = 0;
    plan.scratch_peak = 0;
    uint64_t w = plan.power_start + plan.power_len;
    plan.work_level = 0;
    uint64_t r = 0, s = 0;
    uint64_t z = plan.radix_tz * plan.base_len;
    constexpr uint32_t word_shift = std::countr_zero(word_bits);
    for (uint32_t k = 0; k < plan.levels; k++) {
        plan.Psize[k] = static_cast<uint64_t>(static_cast<double>(plan.base_len << k) * plan.ratio) + 4;
        // Levels at the full split depth add two Psize-word areas each to one workspace; for each
        // level from work_level up, make doubles that workspace. Without splits all levels qualify
        // and nothing is doubled.
        if (plan.split_depth[k] == plan.max_depth) {
            w += 2 * plan.Psize[k];
            plan.work_level = k + 1;
        }
        plan.spectrum_offset[k] = s;
        plan.shift_words[k] = z >> word_shift;
        z *= 2;
        plan.mul_len[k] = 2 * plan.Psize[k] - plan.shift_words[k];
        // The table's spectra are made with all threads and used by products
        // with the level's threads: both must lay them out alike.
        MultiplierBuffer level_buffer, all_buffer;
        MultiplierGuard level(AlgorithmTable::build_multiplier<W>(&level_buffer, plan.mul_len[k], plan.level_threads[k]));
        MultiplierGuard all(AlgorithmTable::build_multiplier<W>(&all_buffer, plan.mul_len[k], plan.threads));
        if (level->spectrum_bytes != all->spectrum_bytes)
            fatal_error("ConvertPlanP::populate_fft_plans(): Thread Inconsistancy");
        const uint64_t a = round_up_64(level->spectrum_bytes);
        // The shift makes room for 2^split_depth branches at this level, each with a spectrum of
        // its own. scratch_peak is scaled alike and takes the larger need of the two thread
        // counts, because both use that area.
        plan.spectrum_peak = std::max(plan.spectrum_peak, a << plan.split_depth[k]);
        plan.scratch_peak = std::max(plan.scratch_peak, round_up_64(std::max(level->work_bytes, all->work_bytes))
                                                            << plan.split_depth[k]);
        // A slot is as large as the largest spectrum up to its level, so slots do not shrink as k
        // grows, and the last offset is the size of the whole table.
        r = std::max(r, a);
        s += r;
    }
    plan.spectrum_offset[plan.levels] = s;
    plan.work_words = round_words_64<W>(w);
}

// Plans without a parallelizer because only the sizes matter. The terms are the regions
// run_in_memory lays out, so a region added there must be added here. Under 16 words just the
// record counts.
template <typename W>
uint64_t ConvertPlanP<W>::memory_bytes(W radix, uint64_t L, uint64_t T) {
    ConvertPlanP plan;
    make(plan, radix, L, nullptr, T);
    return plan.mult_bytes + plan.work_bytes + plan.spectrum_peak + plan.scratch_peak +
           plan.spectrum_offset[plan.levels] + round_up_64(sizeof(ConvertPlanP));
}

template <typename W>
uint64_t ConvertPlanP<W>::check_Psize(W R, uint64_t D, uint64_t tds) {
    if (R <= 1) throw_invalid_parameters("ConvertPlanP::check_Psize()", "Invalid radix.");
    MultiplierBuffer buffer;
    uint64_t P = 0, total = 0, T = 0, S = 0;
    MultiplierGuard m(radix_power_sizes<W>(R, D, tds, &buffer, P, total, T, S));
    return total;
}

template struct ConvertPlanP<uint32_t>;
template struct ConvertPlanP<uint64_t>;

template <typename W>
void ConvertPlanS<W>::check_Psize(const SwapContext& context, uint64_t& memory_bytes, uint64_t& far_bytes, W R,
                                  uint64_t D) {
    if (R <= 1) throw_invalid_parameters("ConvertPlanS::check_Psize()", "Invalid radix.");
    swap_product_inplace_sizes<W>(far_bytes, memory_bytes, radix_power_product_words(R, D), context.far,
                                  context.task_count(), false);
}

template <typename W>
ConvertPlanS<W>::ConvertPlanS() {}

// The far multipliers lie in far_area, which the caller must therefore keep until the plan is
// gone. Levels without one hold null and are skipped. The in-memory level multipliers are not
// destroyed here; release_level_multipliers does that.
template <typename W>
ConvertPlanS<W>::~ConvertPlanS() {
    for (uint32_t k = ConvertPlanP<W>::max_levels; k-- > 0;) {
        far_spectra[k].reset();
        if (far_multiplier[k] != nullptr) far_multiplier[k]->~SwapTransform();
    }
    far_table.reset();
}

template <typename W>
void ConvertPlanS<W>::make(ConvertPlanS& plan, const ConvertPlanSParameters& parameters, W radix, uint64_t L) {
    constexpr uint32_t word_shift = std::countr_zero(ConvertPlanP<W>::word_bits);
    ConvertPlanP<W>& p = plan;
    const FarProductContext& record = parameters.record;
    ConvertPlanP<W>::make(p, radix, L, record.parallelizer, record.tasks);
    plan.far_device = parameters.far;
    plan.all_levels = p.levels;
    auto in_memory = [&p](uint64_t length) {
        return p.scratch_peak + sizeof(W) * length + p.spectrum_peak + p.work_bytes + p.spectrum_offset[p.levels];
    };
    uint64_t reduced_length = L;
    uint32_t i = p.levels;
    if (in_memory(L) > record.memory_bytes && i > 4) {
        const uint64_t base = p.base_len;
        do {
            i--;
            // base << i halves back to the same base_len in i steps, so the reduced plan's levels
            // match the lower levels of the full tree: 13 << 6 = 832 gives 13 again. The loop
            // stops at 4 levels even if they still exceed the budget, and ram_bytes then shows the
            // larger need.
            reduced_length = base << i;
            ConvertPlanP<W>::make(p, radix, reduced_length, record.parallelizer, record.tasks);
        } while (i > 4 && in_memory(reduced_length) > record.memory_bytes);
    }
    plan.mem_levels = i;
    plan.mem_spectra_bytes = p.spectrum_offset[p.levels];
    plan.all_spectra_bytes = plan.mem_spectra_bytes;
    plan.far_spectrum_peak = 0;
    plan.ram_bytes = in_memory(reduced_length);
    // The reduced plan ends below these levels, so their entries are filled in here by the same
    // formulas. The transform is built only to be measured. Kept spectra add up, while the RAM and
    // the transient spectrum need just the largest level.
    for (uint32_t k = plan.mem_levels; k < plan.all_levels; k++) {
        p.Psize[k] = static_cast<uint64_t>(static_cast<double>(p.base_len << k) * p.ratio) + 4;
        p.shift_words[k] = ((p.radix_tz * p.base_len) << k) >> word_shift;
        p.mul_len[k] = 2 * p.Psize[k] - p.shift_words[k];
        MultiplierBuffer buffer;
        SwapTransform* m = far_build_multiplier<W>(&buffer, record, p.mul_len[k]);
        const uint64_t spectrum = round_up_64(m->spectrum_bytes);
        const uint64_t work = m->scratch_bytes;
        m->~SwapTransform();
        plan.all_spectra_bytes += spectrum;
        plan.far_spectrum_peak = std::max(plan.far_spectrum_peak, spectrum);
        plan.ram_bytes = std::max(plan.ram_bytes, work);
    }
    plan.far_work_bytes = std::max(p.work_bytes, (p.work_words * sizeof(W)) << (plan.all_levels - p.work_level));
    plan.far_bytes = plan.far_work_bytes + plan.mem_spectra_bytes + plan.far_spectrum_peak + plan.all_spectra_bytes;
    plan.far_mult_bytes = round_up_64(plan.all_levels * sizeof(MultiplierBuffer));
}

template ConvertPlanS<uint32_t>::ConvertPlanS();
template ConvertPlanS<uint64_t>::ConvertPlanS();
template ConvertPlanS<uint32_t>::~ConvertPlanS();
template ConvertPlanS<uint64_t>::~ConvertPlanS();
template void ConvertPlanS<uint32_t>::make(ConvertPlanS&, const ConvertPlanSParameters&, uint32_t, uint64_t);
template void ConvertPlanS<uint64_t>::make(ConvertPlanS&, const ConvertPlanSParameters&, uint64_t, uint64_t);
template void ConvertPlanS<uint32_t>::check_Psize(const SwapContext&, uint64_t&, uint64_t&, uint32_t, uint64_t);
template void ConvertPlanS<uint64_t>::check_Psize(const SwapContext&, uint64_t&, uint64_t&, uint64_t, uint64_t);

namespace CBRv2 {

namespace {

// Doubles at or above 2^63 keep their top bit.
uint64_t to_unsigned(double x) {
    constexpr double two63 = 9223372036854775808.0;
    if (x >= two63) return static_cast<uint64_t>(x - two63) | (uint64_t{1} << 63);
    return static_cast<uint64_t>(x);
}

}  // namespace

template <typename W>
void far_memory_needs(const ConvertPlanSParameters& parameters, W radix, uint64_t L, uint64_t& ram, uint64_t& far) {
    ConvertPlanSParameters unbound = parameters;
    unbound.record.parallelizer = nullptr;
    ConvertPlanS<W> plan;
    ConvertPlanS<W>::make(plan, unbound, radix, L);
    ram = plan.ram_bytes + far_fixed_bytes<W>();
    far = plan.far_bytes;
}

template <typename W>
uint64_t plan_memory(uint64_t& bytes, uint64_t n, uint64_t m, uint64_t threads) {
    const uint64_t c = round_up_64(sizeof(W) * n + 2 * sizeof(W));
    uint64_t result_words = 0, temp_words = 0, scratch = 0;
    plan_newton_memory_pair_query<W>(&result_words, &temp_words, &scratch, n, threads);
    const uint64_t newton = scratch + sizeof(W) * (round_words_64<W>(result_words) + temp_words);
    const uint64_t product = product_memory_bytes<W>(2 * n + 6, threads) + c;
    const uint64_t convert =
        c + round_up_64(sizeof(W) * m) + ConvertPlanP<W>::memory_bytes(decimal_radix<W>(), m, threads);
    // The largest of the three needs, not their sum; the conversion's includes room for the
    // fraction and m radix words beside run_in_memory's block. The text length allows 9 or 19
    // digits a radix word and 26 characters more: m = 100 gives 926 with 32-bit words.
    bytes = std::max({newton, product, convert});
    return (sizeof(W) == 8 ? 19 : 9) * m + 26;
}

template <typename W>
uint64_t sizes_for_words(uint64_t& bytes, uint64_t x, uint64_t threads) {
    // Radix words per binary word, 32 / log2(10^9) or 64 / log2(10^19), with two words to spare:
    // 1000 words of 32 bits give 1070.3 + 2, cut to m = 1072.
    const double f = sizeof(W) == 8 ? 1.0139957748681472 : 1.0703288734719332;
    const uint64_t m = to_unsigned(std::fma(static_cast<double>(x), f, 2.0));
    return plan_memory<W>(bytes, x, m, threads);
}

template <typename W>
uint64_t sizes_for_digits(uint64_t& bytes, uint64_t x, uint64_t threads) {
    // Binary words per decimal digit, log2(10) over the word size. For x = 1000 and 32-bit words n
    // is 103.8 + 2, cut to 105, and m is 111 + 2 = 113, so the text length is 9 * 113 + 26 + 6 =
    // 1049.
    const double f = sizeof(W) == 8 ? 0.051905126482615034 : 0.10381025296523007;
    const uint64_t n = to_unsigned(std::fma(static_cast<double>(x), f, 2.0));
    const uint64_t m = x / (sizeof(W) == 8 ? 19 : 9) + 2;
    return plan_memory<W>(bytes, n, m, threads) + 6;
}

template <typename W>
int plan_memory_query(uint64_t* text_length, uint64_t* bytes, uint64_t n, uint64_t m, uint64_t threads) {
    *text_length = plan_memory<W>(*bytes, n, m, threads);
    return 0;
}

template <typename W>
int sizes_for_words_query(uint64_t* text_length, uint64_t* bytes, uint64_t x, uint64_t threads) {
    *text_length = sizes_for_words<W>(*bytes, x, threads);
    return 0;
}

template <typename W>
int sizes_for_digits_query(uint64_t* text_length, uint64_t* bytes, uint64_t x, uint64_t threads) {
    *text_length = sizes_for_digits<W>(*bytes, x, threads);
    return 0;
}

#define KVP_CBRV2_SIZES(W)                                                                     \
    template void far_memory_needs<W>(const ConvertPlanSParameters&, W, uint64_t, uint64_t&, uint64_t&); \
    template uint64_t plan_memory<W>(uint64_t&, uint64_t, uint64_t, uint64_t);                 \
    template uint64_t sizes_for_words<W>(uint64_t&, uint64_t, uint64_t);                       \
    template uint64_t sizes_for_digits<W>(uint64_t&, uint64_t, uint64_t);                      \
    template int plan_memory_query<W>(uint64_t*, uint64_t*, uint64_t, uint64_t, uint64_t);     \
    template int sizes_for_words_query<W>(uint64_t*, uint64_t*, uint64_t, uint64_t);           \
    template int sizes_for_digits_query<W>(uint64_t*, uint64_t*, uint64_t, uint64_t);
KVP_CBRV2_SIZES(uint32_t)
KVP_CBRV2_SIZES(uint64_t)
#undef KVP_CBRV2_SIZES

}  // namespace CBRv2

}  // namespace kvp
