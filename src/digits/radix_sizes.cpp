/*
 * Estimates the words and bytes that a radix power takes, and turns a set of such powers into the
 * level records of a conversion. The estimates come from logarithms, without computing the power,
 * and fixed margins cover what truncation drops. ConvertPlan::init() has to run before the plan's
 * other operations: it sets the scalars, copies the figures of the power plan's multipliers and
 * totals them. The span functions then read those records, while finish_level() also needs `uses`,
 * which init() leaves empty.
 */
#include "digits/radix_sizes.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/algorithm_table.h"
#include "multiply/mul_algorithm.h"

namespace kvp {

namespace {

template <typename W>
constexpr uint64_t word_bytes = sizeof(W);

// The words of R^D and of its odd part, and the words kept for the power.
struct PowerWords {
    uint64_t k = 0;     // trailing zero bits of R
    double L2 = 0;      // log2(R)
    uint64_t f = 0;     // words of R^D
    uint64_t o = 0;     // words of (R / 2^k)^D
    uint64_t P = 0;     // f + 6 in whole lines
};

// Both counts are cut to whole words, so the power can be a word longer than f. For R = 10, D =
// 1000 and 64-bit words, log2(R) D / 64 is 51.9: f is 51 though the power fills 52 words, and o is
// 36, from 36.28. The 6 words added for P absorb this. R must not be 0, as its logarithm is not
// finite.
template <typename W>
PowerWords power_words(W R, uint64_t D) {
    PowerWords p;
    p.k = R & 1 ? 0 : static_cast<uint64_t>(std::countr_zero(R));
    p.L2 = std::log(static_cast<double>(R)) * 1.4426950408889634;
    const double inv_bits = 1.0 / static_cast<double>(8 * sizeof(W));
    const double d = static_cast<double>(D);
    p.f = static_cast<uint64_t>(p.L2 * inv_bits * d);
    p.o = static_cast<uint64_t>((p.L2 - static_cast<double>(p.k)) * inv_bits * d);
    p.P = round_up_lines<W>(p.f + 6);
    return p;
}

}  // namespace

// Squaring the odd half-power and forming the final product are sized apart, and the larger
// becomes the total, so it covers either stage but not both at once. With R = 10, D = 1000 and
// 64-bit words, h is 18: the first stage is a product of 44 words plus 24 words in whole lines.
template <typename W>
SizedMultiplier* radix_power_sizes(W R, uint64_t D, uint64_t tds, void* multiplier_buffer, uint64_t& P,
                                   uint64_t& total, uint64_t& T, uint64_t& S) {
    const PowerWords p = power_words(R, D);
    const double inv_bits = 1.0 / static_cast<double>(8 * sizeof(W));
    // The half-power of the odd part, whose square gives the odd part.
    const uint64_t h =
        static_cast<uint64_t>((p.L2 - static_cast<double>(p.k)) * inv_bits * static_cast<double>(D) * 0.5);
    P = p.P;
    uint64_t bytes = product_memory_bytes<W>(2 * h + 8, tds, false) + word_bytes<W> * round_up_lines<W>(h + 6);
    SizedMultiplier* m = AlgorithmTable::build_multiplier<W>(multiplier_buffer, p.P + p.o + 4, tds);
    T = m->spectrum_bytes;
    S = m->work_bytes;
    bytes = std::max(bytes, word_bytes<W> * p.P + S + 2 * T);
    total = bytes;
    return m;
}

// Has to stay equal to the length radix_power_sizes() builds its multiplier for; it gives that
// length without building one.
template <typename W>
uint64_t radix_power_product_words(W R, uint64_t D) {
    const PowerWords p = power_words(R, D);
    return p.P + p.o + 4;
}

template <typename W>
void ConvertPlan<W>::init(W radix_in, uint64_t base_len, uint32_t level_count_in, uint64_t T) {
    radix = radix_in;
    w0 = base_len;
    level_count = level_count_in;
    // These calls read radix and level_count, so both are set above, and the power plan below
    // takes their results.
    radix_zero_bits = zero_bits();
    fanout = fanout_for(T);
    parallel_width = parallel_width_for(T);
    // Without the clears a second init() would append its levels to the old ones.
    levels.clear();
    uses.clear();
    powers = std::make_shared<BasicRadixPowerPlan<W>>(radix, static_cast<int64_t>(base_len), level_count, fanout,
                                                      parallel_width);
    for (uint32_t i = 0; i < powers->level_count(); i++) {
        const RadixPowerLevel& record = powers->level(i);
        ConvertLevel level;
        level.e = record.shift_words;
        level.L = static_cast<uint64_t>(record.power_words);
        level.a = record.multipliers[0]->spectrum_bytes;
        level.b = record.multipliers[0]->work_bytes;
        level.c = record.multipliers[1]->spectrum_bytes;
        level.d = record.multipliers[1]->work_bytes;
        levels.push_back(level);
    }
    // Set before total_levels(), which counts w into the peak.
    w = static_cast<uint64_t>(powers->top_words);
    total_levels();
}

// With 64-bit words, w = 8 and levels (a, b) of (100, 50) and (40, 90), held is 140 and peak is
// 214, from the first level.
template <typename W>
void ConvertPlan<W>::total_levels() {
    held = 0;
    peak = 0;
    for (const ConvertLevel& level : levels) {
        held += level.a;
        peak = std::max(peak, level.a + level.b + word_bytes<W> * w);
    }
}

// uses[i] must be filled beforehand, and scratch must hold the spectrum and work bytes of its
// multiplier.
template <typename W>
void ConvertPlan<W>::finish_level(const TransformContext& context, uint32_t i, RemainderFloatB<W>& destination,
                                  const RemainderFloatB<W>& X, unsigned char* scratch) const {
    const ConvertLevel& level = levels[i];
    const ConvertLevelTransform& use = uses[i];
    // [spectrum of X | the multiplier's work area]
    void* work = scratch + use.multiplier->spectrum_bytes;
    destination.set_inverse_fmul(context, work, X, use, -level.e, -2 * static_cast<int64_t>(level.L), level.L,
                                 scratch);
}

// Lengths add up while bytes take the maximum, as one work area serves the levels in turn. Lengths
// 10, 20, 40 with a = 3 give 80 words. `a` may not exceed the number of records.
template <typename W>
void max_record_span(uint64_t& words, uint64_t& bytes, const ConvertPlan<W>& plan, uint64_t a) {
    if (a == 0) {
        words = plan.w0 + 2;
        bytes = 0;
        return;
    }
    words = plan.levels[0].L;  // level 0 counts twice
    bytes = 0;
    for (uint64_t i = 0; i < a; i++) {
        words += plan.levels[i].L;
        bytes = std::max(bytes, plan.levels[i].c + plan.levels[i].d);
    }
}

// For a = 4 and t = 4, level 3 counts 2 L_3 and level 2 counts 2 L_2 twice. Four branches then
// remain, each running levels 0 and 1 serially, for 4 (2 L_0 + L_1) words. The largest of the
// three is the result.
template <typename W>
void ConvertPlan<W>::parallel_span(uint64_t& words, uint64_t& bytes, uint64_t a, uint64_t t) const {
    words = 0;
    bytes = 0;
    uint32_t k = 0;
    uint64_t j = a;
    if (t >= 2 && a >= 2) {
        // The top levels run their halves side by side.
        for (uint64_t i = a - 1;; i--) {
            const ConvertLevel& level = levels[i];
            words = std::max(words, (2 * level.L) << k);
            bytes = std::max(bytes, (level.c + level.d) << k);
            k++;
            j = i;
            // Stopping at level 1 leaves level 0 to the serial part and keeps i from wrapping
            // below 0.
            if (t <= 2 || i <= 1) break;
            t = (t + 1) / 2;
        }
    }
    uint64_t w_rest = 0, b_rest = 0;
    max_record_span(w_rest, b_rest, *this, j);
    words = std::max(words, w_rest << k);
    bytes = std::max(bytes, round_up_64(b_rest) << k);
}

template <typename W>
uint32_t ConvertPlan<W>::zero_bits() const {
    // The test for 0 gives 64 for 32-bit words too, where countr_zero would give 32.
    return radix == 0 ? 64 : static_cast<uint32_t>(std::countr_zero(radix));
}

template <typename W>
uint32_t ConvertPlan<W>::fanout_for(uint64_t t) const {
    if (level_count < 2 || t <= 1) return 0;
    uint32_t d = 0;
    // t = 5 takes three doublings, 1 to 8. The bound of 63 stops before reach would shift out to 0
    // and loop on.
    for (uint64_t reach = 1; reach < t && d < 63; reach <<= 1) d++;
    return std::min(d, level_count - 2);
}

template <typename W>
uint64_t ConvertPlan<W>::parallel_width_for(uint64_t t) const {
    return std::min(t, uint64_t{1} << fanout_for(t));
}

#define KVP_RADIX_SIZES(W)                                                                                          \
    template struct ConvertPlan<W>;                                                                                 \
    template uint64_t radix_power_product_words<W>(W, uint64_t);                                                    \
    template void max_record_span<W>(uint64_t&, uint64_t&, const ConvertPlan<W>&, uint64_t);                        \
    template SizedMultiplier* radix_power_sizes<W>(W, uint64_t, uint64_t, void*, uint64_t&, uint64_t&, uint64_t&, \
                                                   uint64_t&);
KVP_RADIX_SIZES(uint32_t)
KVP_RADIX_SIZES(uint64_t)
#undef KVP_RADIX_SIZES

}  // namespace kvp
