/*
 * Sizes the levels of a radix conversion and sets up the multipliers for their products. The
 * constructor allocates the records, then build_levels fills them from the smallest power up,
 * doubling the digits at each level. Levels near the top also double the task count, up to the
 * cap, and the last record gives top_words.
 */
#include "series/planning/radix_power_plan.h"

#include <algorithm>
#include <bit>

#include "multiply/algorithm_table.h"
#include "numbers/double_double.h"

namespace kvp {

RadixPowerLevel::~RadixPowerLevel() { release(); }

// Runs destructors only, with no delete. Clearing each pointer makes a second call harmless: after
// a failed build_multiplier, build_levels calls this and the record's own destructor calls it
// again.
void RadixPowerLevel::release() {
    for (SizedMultiplier*& m : multipliers) {
        if (m != nullptr) m->~SizedMultiplier();
        m = nullptr;
    }
}

template <typename W>
BasicRadixPowerPlan<W>::BasicRadixPowerPlan(W radix_in, int64_t block_digits_in, uint32_t levels_in,
                                            uint32_t split_levels_in, uint64_t max_tasks_in)
    : radix(radix_in),
      block_digits(block_digits_in),
      levels(levels_in),
      radix_twos(static_cast<uint32_t>(std::countr_zero(radix_in))),
      split_levels(split_levels_in),
      max_tasks(max_tasks_in),
      records_(new RadixPowerLevel[levels_in]),
      capacity_(levels_in) {
    build_levels();
}

template <typename W>
void BasicRadixPowerPlan<W>::build_levels() {
    constexpr int64_t word_bits = 8 * sizeof(W);
    constexpr int word_shift = std::countr_zero(static_cast<uint64_t>(word_bits));
    constexpr int64_t line_words = 64 / sizeof(W);
    // Words of radix^n: ln(radix) log2(e) / word bits, then times n.
    const DoubleDouble words_per_nat =
        dd_mul(dd_reciprocal(DoubleDouble{0.0, static_cast<double>(word_bits)}), dd_log2_e());
    const DoubleDouble words_per_block = dd_mul(dd_mul(dd_log(dd_from_u64(radix)), words_per_nat),
                                                dd_from_u64(static_cast<uint64_t>(block_digits)));
    // Without this return the index count_ - 1 of the top record would wrap.
    if (levels == 0) {
        top_words = 0;
        return;
    }
    int64_t tasks = 1;
    int32_t depth = static_cast<int32_t>(split_levels);
    const int64_t first_split = static_cast<int64_t>(levels) - static_cast<int64_t>(split_levels);
    for (uint32_t i = 0; i < levels; i++) {
        // Scaling by 2^i before dividing into words keeps the partial words: 40 zero bits at level
        // 0 are 1 whole 32-bit word, but the 160 bits at level 2 are 5, not 4.
        const int64_t shift_words = ((static_cast<int64_t>(radix_twos) * block_digits) << i) >> word_shift;
        DoubleDouble power = words_per_block;
        dd_mul_pow2(power, i);
        const int64_t power_words = dd_rint(power) + 4;
        const int64_t product_words = 2 * power_words - shift_words;
        // With 5 levels, 2 of them split, and a cap of at least 4, levels 3 and 4 get 2 and 4
        // tasks at depths 1 and 0; the lower ones keep 1 task and depth 2.
        if (static_cast<int64_t>(i) >= first_split) {
            tasks = std::min<int64_t>(2 * tasks, static_cast<int64_t>(max_tasks));
            depth--;
        }
        if (count_ >= capacity_) continue;
        RadixPowerLevel& record = records_[count_];
        record.shift_words = shift_words;
        record.power_words = power_words;
        record.product_words = product_words;
        record.tasks = tasks;
        record.split_depth = depth;
        record.multiplier_words = product_words;
        try {
            for (int k = 0; k < 2; k++) {
                record.multipliers[k] = AlgorithmTable::build_multiplier<W>(
                    &record.multiplier_buffers[k], static_cast<uint64_t>(product_words), static_cast<uint64_t>(tasks));
            }
        } catch (...) {
            record.release();
            throw;
        }
        count_++;
    }
    const RadixPowerLevel& top = records_[count_ - 1];
    top_words = (top.power_words + line_words - top.shift_words) & ~(line_words - 1);
}

template class BasicRadixPowerPlan<uint32_t>;
template class BasicRadixPowerPlan<uint64_t>;

}  // namespace kvp
