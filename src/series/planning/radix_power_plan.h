// The power levels of a radix conversion: level i works with the power
// radix^(n 2^i), n the digits of the smallest block. The plan lays out one
// record per level with the sizes of that power and of the products formed
// with it, and sets up two multipliers per level for those products. All
// sizes are in words of W; the multipliers come from the in-memory table of
// W's size. RadixPowerPlan is the 32-bit form.
//
// The digit output makes the plan with its inputs and runs the conversion
// from the records; nothing here converts.
#pragma once

#include <cstdint>
#include <memory>

#include "multiply/mul_algorithm.h"

namespace kvp {

// radix^(n 2^i) and its products. Owns its multipliers; never copied or
// moved once they are set up.
struct RadixPowerLevel {
    int64_t shift_words = 0;    // the whole low words that are zero in the power
    int64_t power_words = 0;    // the power's words plus 4 of margin
    int64_t product_words = 0;  // 2 power_words - shift_words
    int64_t tasks = 0;          // parallel tasks of the level
    int32_t split_depth = 0;    // parallel split depth still to go
    int64_t multiplier_words = 0;  // product_words again: the length the multipliers are set up for
    SizedMultiplier* multipliers[2] = {};
    MultiplierBuffer multiplier_buffers[2];

    RadixPowerLevel() = default;
    ~RadixPowerLevel();
    RadixPowerLevel(const RadixPowerLevel&) = delete;
    RadixPowerLevel& operator=(const RadixPowerLevel&) = delete;

    // Destroys the multipliers set up so far.
    void release();
};

template <typename W>
class BasicRadixPowerPlan {
public:
    W radix;                // at least 2
    int64_t block_digits;   // n
    uint32_t levels;
    uint32_t radix_twos;    // trailing zero bits of radix
    uint32_t split_levels;  // how many of the top levels run in parallel
    uint64_t max_tasks;     // cap on the task count of one level
    // The top level's power without its zero low words, plus 64 bytes of
    // words, rounded down to a multiple of 64 bytes; 0 without levels.
    int64_t top_words = 0;

    // Builds the levels. A product that no row of the table covers raises
    // LimitExceededException; the records set up so far are released.
    BasicRadixPowerPlan(W radix, int64_t block_digits, uint32_t levels, uint32_t split_levels, uint64_t max_tasks);
    BasicRadixPowerPlan(const BasicRadixPowerPlan&) = delete;
    BasicRadixPowerPlan& operator=(const BasicRadixPowerPlan&) = delete;

    uint32_t level_count() const { return count_; }
    uint32_t level_capacity() const { return capacity_; }
    const RadixPowerLevel& level(uint32_t i) const { return records_[i]; }

private:
    void build_levels();

    std::unique_ptr<RadixPowerLevel[]> records_;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

extern template class BasicRadixPowerPlan<uint32_t>;
extern template class BasicRadixPowerPlan<uint64_t>;
using RadixPowerPlan = BasicRadixPowerPlan<uint32_t>;

}  // namespace kvp
