// The settings of one BBP digit extraction of Pi and the sizes derived from
// them: formula, offset, digit count, threads, the summation modes allowed,
// and the fraction length, term count and largest divisor of the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kvp {

// The summation modes, narrowest first: each handles divisors up to its
// limit. The run hands `BBPSession::mode_enabled` to the summation in this
// order.
inline constexpr size_t bbp_mode_count = 3;

struct BbpModeLimit {
    const char* name;      // the mode's name on the screens
    const char* limit_name;
    uint64_t limit;
};

inline constexpr std::array<BbpModeLimit, bbp_mode_count> bbp_mode_limits = {{
    {"Mode A", "2^49 - 1", (uint64_t(1) << 49) - 1},
    {"Mode B", "2^51 - 1", (uint64_t(1) << 51) - 1},
    {"Mode C", "2^61 - 1", (uint64_t(1) << 61) - 1},
}};

// Bounds of the editors. With the largest offset and digit count,
// 20 x (offset + digits + 16) stays below 2^64, so no derived size wraps.
inline constexpr uint64_t bbp_max_hex_offset = 922337203684428988;
inline constexpr uint64_t bbp_min_digits = 8;
inline constexpr uint64_t bbp_max_digits = 1048576;
inline constexpr uint64_t bbp_min_threads = 1;
inline constexpr uint64_t bbp_max_threads = 65536;

// The formulas: 0 the original 4-term one, 1 the 7-term one.
inline constexpr int32_t bbp_formula_4term = 0;
inline constexpr int32_t bbp_formula_7term = 1;

struct BBPSession {
    int32_t formula = bbp_formula_4term;
    // Hexadecimal digits skipped after the point: the first digit computed
    // has weight 16^-(hex_offset + 1).
    uint64_t hex_offset = 1000000000;
    uint64_t digits = 32;
    uint64_t threads;  // the usable processors, at least 1
    bool pin_threads = true;
    std::array<bool, bbp_mode_count> mode_enabled = {true, true, true};

    // Derived by update_settings.
    const char* divisor_limit_name = "0";  // the widest enabled mode's, "0" when none
    uint64_t divisor_limit = 0;
    uint64_t words = 0;            // 32-bit words of the fraction the run computes
    uint64_t terms = 0;            // the summation index runs over 0 .. terms - 1
    uint64_t largest_divisor = 0;  // bound on the divisors the terms reach

    BBPSession();

    // Every change of formula, hex_offset, digits or mode_enabled is followed
    // by this; threads and pin_threads enter nothing derived. An unknown
    // formula raises InvalidParametersException after `words` is set and
    // leaves the other derived values as they were.
    void update_settings();

    // Some mode is enabled and it reaches the largest divisor.
    bool can_start() const;
};

}  // namespace kvp
