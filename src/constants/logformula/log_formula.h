// Machin-like formulas for logarithms: ln n as a sum of c * ArcCoth(x) terms.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace kvp {

// The cost of a formula that cannot be had: 2^100.
inline constexpr double log_infeasible = 1267650600228229401496703205376.0;

// Sorted (key, value) pairs: a formula's (ArcCoth argument x, coefficient c), or a prime list.
struct TermList {
    static constexpr uint64_t room = 32;
    uint64_t count = 0;
    std::array<std::pair<uint64_t, int64_t>, room> terms{};
    // Adds value to the entry of key, else inserts it in key order; false (unchanged) when a new entry
    // is needed and `capacity` entries are held.
    bool add(uint64_t key, int64_t value, uint64_t capacity);
};

using LogFormula = TermList;

struct LogFormulaPair {
    LogFormula primary;
    LogFormula secondary;
};

}  // namespace kvp
