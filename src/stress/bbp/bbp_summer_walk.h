// What the three summation modes share: the lane buffer, its settling, the
// split of a range at its first negative exponent, the coefficient warning
// and the walk over blocks of 128 terms, single vectors and a short last
// vector. A mode supplies a kernel K with its group tables and arithmetic:
//   K::Vectors                      tables of up to 32 vectors of four terms
//   K::load(g, v, m[4], e[4], live) vector v; lanes at or past `live` add 0
//   K::power(g, count, short_last)  r = 2^e modulo m in every lane
//   K::digits(g, count, limbs, n)   r / m into the n limbs
//   K::tail(g, count, limbs, n)     2^e / m for negative exponents
//   K::set_one(g)                   r = 1 in lane 0 of vector 0, 0 elsewhere
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/console.h"
#include "numbers/limb48.h"
#include "platform/aligned_malloc.h"
#include "stress/bbp/bbp_coefficient_warnings.h"
#include "stress/bbp/bbp_summer.h"
#include "stress/bbp/fraction_float.h"

namespace kvp::BBPv2 {

inline constexpr double kRoundMagic = 6755399441055744.0;  // 3 * 2^51
inline constexpr uint64_t kRoundMagicBits = 0x4338000000000000ULL;
inline constexpr uint64_t kBlockVectors = 32;

// 2^w for 0 <= w < 1024 (and -1022 <= w), written into the exponent field.
inline double pow2(int64_t w) { return std::bit_cast<double>(uint64_t(w + 1023) << 52); }

inline int bit_length(int64_t e) { return e > 0 ? 64 - std::countl_zero(uint64_t(e)) : 0; }

// The zeroed limbs of one call, released on every way out.
class LaneBuffer {
public:
    explicit LaneBuffer(uint64_t words) : n_(limb48_count(words)) {
        block_.reset(aligned_malloc(n_ * sizeof(Limb48Vector), 64));
        std::memset(block_.get(), 0, n_ * sizeof(Limb48Vector));
    }
    Limb48Vector* limbs() const { return static_cast<Limb48Vector*>(block_.get()); }
    uint64_t n() const { return n_; }

private:
    uint64_t n_;
    std::unique_ptr<void, AlignedBlockRelease> block_;
};

// Each limb keeps its low 48 bits and hands its signed top 16 bits to the
// limb above; what leaves limb 0 is dropped (modulo 1).
inline void settle_limbs(Limb48Vector* limbs, uint64_t n) {
    constexpr uint64_t mask = (uint64_t(1) << 48) - 1;
    for (uint64_t i = n - 1; i > 0; i--) {
        for (int j = 0; j < 4; j++) {
            const uint64_t raw = limbs[i].lane[j];
            limbs[i].lane[j] = raw & mask;
            limbs[i - 1].lane[j] += ((raw >> 48) ^ 0x8000) - 0x8000;
        }
    }
    for (int j = 0; j < 4; j++) limbs[0].lane[j] &= mask;
}

inline int64_t term_exponent(const Term& t, uint64_t k) {
    return static_cast<int64_t>(uint64_t(t.exponent_step) * k + uint64_t(t.exponent_base));
}

inline uint64_t term_divisor(const Term& t, uint64_t k) { return t.denominator_step * k + t.denominator_base; }

// Terms [start, end) into the limbs; every exponent >= 0 unless `tail`, then
// every exponent < 0. Settles after each block and each single vector.
template <class K>
void walk_range(Limb48Vector* limbs, uint64_t n, uint64_t start, uint64_t end, const Term& t, bool tail) {
    typename K::Vectors g;
    auto load = [&](uint64_t v, uint64_t k, uint64_t live) {
        uint64_t m[4];
        int64_t e[4];
        for (uint64_t j = 0; j < 4; j++) {
            // Unused lanes repeat the first divisor so their tables stay finite.
            const uint64_t kj = k + (j < live ? j : 0);
            m[j] = term_divisor(t, kj);
            e[j] = j < live ? term_exponent(t, kj) : 0;
        }
        K::load(g, v, m, e, live);
    };
    auto run = [&](uint64_t count, bool short_last) {
        if (tail) {
            K::tail(g, count, limbs, n);
        } else {
            K::power(g, count, short_last);
            K::digits(g, count, limbs, n);
        }
        settle_limbs(limbs, n);
    };

    uint64_t k = start;
    for (uint64_t blocks = (end - start) / (4 * kBlockVectors); blocks > 0; blocks--) {
        for (uint64_t v = 0; v < kBlockVectors; v++) load(v, k + 4 * v, 4);
        run(kBlockVectors, false);
        k += 4 * kBlockVectors;
    }
    for (; end - k >= 4; k += 4) {
        load(0, k, 4);
        run(1, false);
    }
    if (k < end) {
        load(0, k, end - k);
        run(1, true);
    }
}

// The first index of [start, end) with a negative exponent, given that the
// last one is negative.
inline uint64_t first_negative_exponent(uint64_t start, const Term& t) {
    const int64_t c = t.exponent_step;
    const int64_t d = t.exponent_base;
    if (c >= 0) return start;  // constant (negative) exponents: all of it
    const int64_t q = d / -c;
    const int64_t k0 = d >= 0 ? q + 1 : q;
    return k0 > static_cast<int64_t>(start) ? static_cast<uint64_t>(k0) : start;
}

template <class K>
void add_range_tail_with(FractionFloat& acc, uint64_t start, uint64_t end, const Term& t) {
    if (start >= end) return;
    LaneBuffer buffer(acc.length());
    walk_range<K>(buffer.limbs(), buffer.n(), start, end, t, true);
    acc.add_lanes(buffer.limbs(), buffer.n(), 0, 0);
}

inline void warn_coefficient(uint64_t divisor, uint64_t limit, std::string_view text) {
    if (divisor <= limit) return;
    coefficient_warning_count.fetch_add(1);
    Console::print_warning(text, false);
}

// The skeleton of add_range: the powered part goes back through the mode's
// own add_range, the negative exponents through its tail kernel. Both go
// into a fraction of their own first, so that a failure of the second leaves
// the accumulator as it was.
template <class K>
void add_range_with(const Summer& self, FractionFloat& acc, uint64_t start, uint64_t end, const Term& t, uint64_t limit,
                    std::string_view warning) {
    if (start >= end) return;
    if (term_exponent(t, end - 1) < 0) {
        const uint64_t k0 = first_negative_exponent(start, t);
        FractionFloat parts(acc.length());
        self.add_range(parts, start, k0, t);
        add_range_tail_with<K>(parts, k0, end, t);
        acc += parts;
        return;
    }
    warn_coefficient(term_divisor(t, end - 1), limit, warning);
    LaneBuffer buffer(acc.length());
    walk_range<K>(buffer.limbs(), buffer.n(), start, end, t, false);
    acc.add_lanes(buffer.limbs(), buffer.n(), 0, 0);
}

template <class K>
void add_term_with(FractionFloat& acc, uint64_t m, int64_t e, uint64_t limit, std::string_view warning) {
    typename K::Vectors g;
    LaneBuffer buffer(acc.length());
    uint64_t ms[4] = {m, m, m, m};
    if (e > 0) {
        warn_coefficient(m, limit, warning);
        const int64_t es[4] = {e, 0, 0, 0};
        K::load(g, 0, ms, es, 1);
        K::power(g, 1, true);
        K::digits(g, 1, buffer.limbs(), buffer.n());
        acc.add_lanes(buffer.limbs(), buffer.n(), 0, 0);
        return;
    }
    uint64_t shift = uint64_t(-e);
    if (m == 1) {
        if (e == 0) return;  // frac(1) = 0
        for (uint64_t& x : ms) x = 2;
        shift -= 1;
    }
    const int64_t es[4] = {0, 0, 0, 0};
    K::load(g, 0, ms, es, 1);
    K::set_one(g);
    K::digits(g, 1, buffer.limbs(), buffer.n());
    acc.add_lanes(buffer.limbs(), buffer.n(), 0, shift);
}

}  // namespace kvp::BBPv2
