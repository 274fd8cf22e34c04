// The built-in checks of the summation modes: each sums one range whose
// divisors lie just below a mode's limit with two summers (or one summer and
// the stored exact words) and compares the two fractions but for the last
// word. No menu or run mode of the program runs them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stress/bbp/bbp_summer.h"

namespace kvp::BBPv2 {

class SummerCheck {
public:
    virtual ~SummerCheck() = default;
    virtual std::string name() const = 0;
    // True when the two fractions disagree.
    virtual bool run() const = 0;
};

// "BBPv2 - BarrettFP49", "BBPv2 - BarrettFP51", "BBPv2 - BarrettSD61".
std::vector<std::unique_ptr<SummerCheck>> summer_checks();

// A check named `name` over terms [0, terms) of check_term(width): `first`
// against `second`, or against the `expected` words when `second` is null.
std::unique_ptr<SummerCheck> make_summer_check(std::string name, int width, uint64_t terms,
                                               std::unique_ptr<Summer> first, std::unique_ptr<Summer> second,
                                               const uint32_t* expected);

// The range every check sums: k in [0, 10^7) of a = 8, b = 2^width - 79999999,
// c = -4, d = 39968000, into fractions of 1000 words.
inline constexpr uint64_t kCheckTerms = 10000000;
inline constexpr uint64_t kCheckWords = 1000;
Term check_term(int width);

// The exact sum of the 2^61 check, truncated to 1000 words.
extern const uint32_t kSd61CheckWords[kCheckWords];

}  // namespace kvp::BBPv2
