// Sizes of radix powers, the plan of the direct radix conversion (ConvertPlan,
// whose levels are a BasicRadixPowerPlan), and the small operations of the
// plan that read its per-level records.
//
// Converting a binary result to radix R needs powers of R, and checking a
// conversion needs R^D for the digit count D. These operations size such a
// power (its words, the memory of computing it in memory or in far memory, the
// length of its product) and total, span and finish the plan's levels. One
// form per word size W (uint32_t or uint64_t).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "multiply/product_memory.h"
#include "multiply/remainder_float.h"
#include "series/planning/radix_power_plan.h"

namespace kvp {

class SizedMultiplier;
struct TransformContext;

// One level of a radix-conversion plan.
struct ConvertLevel {
    int64_t e = 0;   // signed word count
    uint64_t L = 0;  // the level's length in words
    uint64_t a = 0;  // bytes held after the level (totals)
    uint64_t b = 0;  // bytes of the level's own work (totals)
    uint64_t c = 0;  // span figures
    uint64_t d = 0;
};

// The plan of a direct radix conversion: level i converts blocks of
// w0 2^i radix words with radix^(w0 2^i). init() builds the levels from a
// BasicRadixPowerPlan, which keeps their multipliers (table multiplier
// first, conversion multiplier second); the records read: e = the power's
// zero low words d, L = its words plus margin h, a and b = the table
// multiplier's spectrum and work bytes, c and d = the conversion
// multiplier's.
template <typename W>
struct ConvertPlan {
    W radix = 0;
    uint64_t w0 = 0;
    uint32_t level_count = 0;
    uint32_t radix_zero_bits = 0;
    uint32_t fanout = 0;  // d
    uint64_t parallel_width = 0;
    std::vector<ConvertLevel> levels;  // the records in use
    uint64_t held = 0;
    uint64_t peak = 0;
    uint64_t w = 0;
    std::vector<ConvertLevelTransform> uses;  // one per level
    std::shared_ptr<BasicRadixPowerPlan<W>> powers;  // the levels' multipliers

    // Fills the scalar fields for T threads, the level records, the byte
    // totals and w (the top level's h - d rounded up past 64 bytes). A
    // product beyond the table raises the table's LimitExceededException.
    void init(W radix, uint64_t base_len, uint32_t levels, uint64_t T);
    SizedMultiplier& table_multiplier(uint32_t i) const { return *powers->level(i).multipliers[0]; }
    SizedMultiplier& conversion_multiplier(uint32_t i) const { return *powers->level(i).multipliers[1]; }
    uint64_t top_tasks() const { return parallel_width; }

    // held = sum of a_i; peak = max of a_i + b_i + W * w.
    void total_levels();
    // Finishes level i's product of X into `destination`: the top L_i words
    // below the point. `scratch` holds the operand's spectrum, then the
    // multiplier's work area. Passes on "Truncated Range" and "Unexpected:
    // tmag < 0".
    void finish_level(const TransformContext& context, uint32_t i, RemainderFloatB<W>& destination,
                      const RemainderFloatB<W>& X, unsigned char* scratch) const;
    // Memory span of the first a levels run by t tasks.
    void parallel_span(uint64_t& words, uint64_t& bytes, uint64_t a, uint64_t t) const;

    uint64_t level_length(uint32_t i) const { return levels[i].L; }
    uint64_t w0_shifted(uint32_t s) const { return w0 << s; }
    // Trailing zero bits of the radix; 64 for a radix of 0.
    uint32_t zero_bits() const;
    // 0 below two levels or for one task; otherwise the doublings of 1 that
    // reach t, at most level_count - 2.
    uint32_t fanout_for(uint64_t t) const;
    // min(t, 2^fanout_for(t)).
    uint64_t parallel_width_for(uint64_t t) const;
};

// Memory span of the first a levels run serially: w0 + 2 words and 0 bytes
// for a = 0, else 2 L_0 + L_1 + ... + L_(a-1) words and the largest c_i + d_i.
template <typename W>
void max_record_span(uint64_t& words, uint64_t& bytes, const ConvertPlan<W>& plan, uint64_t a);

// Sizes R^D: P = words reserved for it, total = bytes of computing it in
// memory, T and S = spectrum and work bytes of the multiplier for the
// product of length P + o + 4 (o: words of the odd part of R^D), which is
// built in `multiplier_buffer` (a MultiplierBuffer) and returned; the
// caller destroys it.
template <typename W>
SizedMultiplier* radix_power_sizes(W R, uint64_t D, uint64_t tds, void* multiplier_buffer, uint64_t& P,
                                   uint64_t& total, uint64_t& T, uint64_t& S);
// That product's length P + o + 4.
template <typename W>
uint64_t radix_power_product_words(W R, uint64_t D);

// ConvertPlanP and ConvertPlanS (with check_Psize, the figures of
// radix_power_sizes) are in digits/radix/convert_plan_p.h.

}  // namespace kvp
