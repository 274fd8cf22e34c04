#include "stress/bbp/bbp_settings.h"

#include "core/raise.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

BBPSession::BBPSession() : threads(usable_processors()) { update_settings(); }

void BBPSession::update_settings() {
    // At least 16 guard digits beyond the requested ones, in whole words of
    // 8 hexadecimal digits.
    words = (digits + 23) / 8;
    const uint64_t x = hex_offset + digits + 16;
    if (formula == bbp_formula_4term) {
        terms = x;
        largest_divisor = 8 * terms + 2;
    } else if (formula == bbp_formula_7term) {
        // Terms in pairs, 20 bits a pair.
        terms = 4 * x / 20 + 1;
        largest_divisor = 20 * terms + 2;
    } else {
        throw_invalid_parameters("BBPSession::update_settings()", "Invalid Algorithm");
    }
    divisor_limit_name = "0";
    divisor_limit = 0;
    for (size_t i = 0; i < bbp_mode_count; i++) {
        if (!mode_enabled[i]) continue;
        divisor_limit_name = bbp_mode_limits[i].limit_name;
        divisor_limit = bbp_mode_limits[i].limit;
    }
}

bool BBPSession::can_start() const { return divisor_limit != 0 && divisor_limit >= largest_divisor; }

}  // namespace kvp
