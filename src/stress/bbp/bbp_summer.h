// The sums of BBP-type terms frac(2^(c k + d) / (a k + b)) over a range of k,
// modulo 1, and the cut of a range among the summation modes by the size of
// its divisors.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "stress/bbp/fraction_float.h"

namespace kvp::BBPv2 {

// Term k is 2^(exponent_step k + exponent_base) / (denominator_step k +
// denominator_base). The modes need exponent_step <= 0 (the first term of a
// group has the largest exponent) and every divisor >= 1.
struct Term {
    uint64_t denominator_step = 0;
    uint64_t denominator_base = 0;
    int64_t exponent_step = 0;
    int64_t exponent_base = 0;
};

// Stateless: one object may serve any number of calls, from several threads
// at once, each on its own accumulator. The accumulator keeps its length.
class Summer {
public:
    virtual ~Summer() = default;
    // acc += frac(2^e / m), modulo 1.
    virtual void add_term(FractionFloat& acc, uint64_t m, int64_t e) const = 0;
    // acc += the terms k = start .. end - 1 of t, modulo 1.
    virtual void add_range(FractionFloat& acc, uint64_t start, uint64_t end, Term t) const = 0;
};

// Largest divisor of each mode, in the order A, B, C.
inline constexpr uint64_t kModeLimit[3] = {(uint64_t(1) << 49) - 1, (uint64_t(1) << 51) - 1, (uint64_t(1) << 61) - 1};

// First index whose divisor a mode no longer takes (the rule of the cut:
// floor((limit - b) / a)); 0 when b is beyond the limit, and no bound for a
// constant divisor within it.
uint64_t mode_index_limit(uint64_t limit, const Term& t);

// [start, end) cut into one segment per enabled mode that takes some of it, the
// widest mode (largest k) first. No enabled mode raises
// InvalidParametersException("BBPv2::SummableRange()", "No modes enabled.");
// a range the enabled modes cannot finish raises LimitExceededException with
// "No mode is able to handle this range.", the last mode's index limit and end.
class SummableRange {
public:
    struct Segment {
        std::unique_ptr<Summer> summer;
        uint64_t start = 0;
        uint64_t end = 0;
    };

    SummableRange(bool mode_a, bool mode_b, bool mode_c, Term t, uint64_t start, uint64_t end);

    const Term& term() const { return term_; }
    const std::vector<Segment>& segments() const { return segments_; }

private:
    Term term_;
    std::vector<Segment> segments_;
};

}  // namespace kvp::BBPv2
