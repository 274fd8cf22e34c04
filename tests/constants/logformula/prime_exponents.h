// Logarithms as prime-exponent vectors, by trial division: an independent
// check of the formula tables and of the generator's formulas.
#pragma once

#include <cstdint>
#include <map>

namespace kvp::test {

using Exponents = std::map<uint64_t, int64_t>;

// Prime factorisation of n, scaled and added into `into`.
inline void add_factors(Exponents& into, uint64_t n, int64_t scale) {
    for (uint64_t q = 2; q * q <= n; q++) {
        while (n % q == 0) {
            into[q] += scale;
            n /= q;
        }
    }
    if (n > 1) into[n] += scale;
}

inline void drop_zeros(Exponents& e) {
    std::erase_if(e, [](const auto& entry) { return entry.second == 0; });
}

// c * ln((x+1)/(x-1)) as a prime-exponent vector.
inline void add_arccoth(Exponents& into, uint64_t x, int64_t c) {
    add_factors(into, x + 1, c);
    add_factors(into, x - 1, -c);
}

}  // namespace kvp::test
