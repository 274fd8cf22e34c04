/*
 * Cuts an index range among the enabled modes by the size of the divisors. The constructor moves
 * start upwards from the narrowest mode to the widest, asking mode_index_limit how far each
 * reaches, and gives each piece its own summer. Indices left over at the end raise an exception;
 * otherwise the list is turned round.
 */
#include "stress/bbp/bbp_summer.h"

#include <algorithm>
#include <limits>

#include "core/exceptions.h"
#include "stress/bbp/bbp_mode_a.h"
#include "stress/bbp/bbp_mode_b.h"
#include "stress/bbp/bbp_mode_c.h"

namespace kvp::BBPv2 {

uint64_t mode_index_limit(uint64_t limit, const Term& t) {
    // (limit - b) / a would wrap past a base beyond the limit, and a constant
    // divisor has no bound.
    if (t.denominator_base > limit) return 0;
    if (t.denominator_step == 0) return std::numeric_limits<uint64_t>::max();
    // With a = 8, b = 1 and the limit 2^49 - 1 this gives 2^46 - 1. The constructor uses it as an
    // exclusive end, so 2^46 - 2 is the last index that mode takes.
    return (limit - t.denominator_base) / t.denominator_step;
}

SummableRange::SummableRange(bool mode_a, bool mode_b, bool mode_c, Term t, uint64_t start, uint64_t end) : term_(t) {
    const bool enabled[3] = {mode_a, mode_b, mode_c};
    if (!mode_a && !mode_b && !mode_c) {
        throw InvalidParametersException("BBPv2::SummableRange()", "No modes enabled.");
    }
    uint64_t last_limit = 0;
    for (int mode = 0; mode < 3 && start < end; mode++) {
        if (!enabled[mode]) continue;
        last_limit = mode_index_limit(kModeLimit[mode], t);
        if (start >= last_limit) continue;
        const uint64_t stop = std::min(end, last_limit);
        std::unique_ptr<Summer> summer;
        if (mode == 0) summer = std::make_unique<SummerFP49>();
        if (mode == 1) summer = std::make_unique<SummerFP51>();
        if (mode == 2) summer = std::make_unique<SummerSD61>();
        segments_.push_back({std::move(summer), start, stop});
        start = stop;
    }
    if (start < end) {
        throw LimitExceededException("BBPv2::SummableRange()", "No mode is able to handle this range.", last_limit,
                                     end);
    }
    std::reverse(segments_.begin(), segments_.end());
}

}  // namespace kvp::BBPv2
