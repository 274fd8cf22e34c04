// The floating-point kernel of Modes A and B: residues as doubles reduced
// through the divisor's reciprocal with fused multiply-adds, exact for
// divisors below 2^49 (and below 2^51 with the extra reduction of Mode B).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "numbers/limb48.h"
#include "stress/bbp/bbp_summer_walk.h"

namespace kvp::BBPv2 {

template <bool ExtraReduce>
struct FpKernel {
    struct Vectors {
        alignas(32) double m[kBlockVectors][4];
        alignas(32) double inv[kBlockVectors][4];
        alignas(32) double r[kBlockVectors][4];
        alignas(32) double live[kBlockVectors][4];
        alignas(32) int64_t e[kBlockVectors][4];
    };

    static double reduce(double x, double m, double inv) { return std::fma(-std::nearbyint(x * inv), m, x); }

    // r^2 - q m exactly, q the rounded quotient.
    static double square(double r, double m, double inv) {
        const double hi = r * r;
        const double q = std::nearbyint(hi * inv);
        const double lo = std::fma(r, r, -hi);
        const double s = std::fma(q, m, -hi);
        return lo - s;
    }

    static void load(Vectors& g, uint64_t v, const uint64_t* m, const int64_t* e, uint64_t live) {
        for (uint64_t j = 0; j < 4; j++) {
            g.m[v][j] = static_cast<double>(m[j]);
            g.inv[v][j] = 1.0 / g.m[v][j];
            g.e[v][j] = e[j];
            g.live[v][j] = j < live ? 1.0 : 0.0;
        }
    }

    static void set_one(Vectors& g) {
        for (int j = 0; j < 4; j++) g.r[0][j] = j == 0 ? 1.0 : 0.0;
    }

    // Square-and-double from the top bits of the group's largest exponent:
    // `top` bits start the ladder, reduced first when `reduce_start`.
    static void ladder(Vectors& g, uint64_t count, int bits, int top, bool reduce_start) {
        const int skip = bits - top;
        for (uint64_t v = 0; v < count; v++) {
            for (int j = 0; j < 4; j++) {
                const double x = pow2(g.e[v][j] >> skip);
                g.r[v][j] = reduce_start ? reduce(x, g.m[v][j], g.inv[v][j]) : x;
            }
        }
        for (int p = skip - 1; p >= 0; p--) {
            for (uint64_t v = 0; v < count; v++) {
                for (int j = 0; j < 4; j++) {
                    double r = square(g.r[v][j], g.m[v][j], g.inv[v][j]);
                    r *= 1.0 + static_cast<double>((g.e[v][j] >> p) & 1);
                    if constexpr (ExtraReduce) r = reduce(r, g.m[v][j], g.inv[v][j]);
                    g.r[v][j] = r;
                }
            }
        }
    }

    static void power(Vectors& g, uint64_t count, bool short_last) {
        const int bits = bit_length(g.e[0][0]);
        if (!short_last) {
            if (bits <= 6) {
                for (uint64_t v = 0; v < count; v++) {
                    for (int j = 0; j < 4; j++) {
                        const double x = reduce(pow2(g.e[v][j]), g.m[v][j], g.inv[v][j]);
                        g.r[v][j] = reduce(x, g.m[v][j], g.inv[v][j]);
                    }
                }
            } else {
                ladder(g, count, bits, 6, true);
            }
        } else if (bits <= 5) {
            for (int j = 0; j < 4; j++) g.r[0][j] = reduce(pow2(g.e[0][j]), g.m[0][j], g.inv[0][j]);
        } else {
            ladder(g, 1, bits, 4, false);
        }
        for (uint64_t v = 0; v < count; v++) {
            for (int j = 0; j < 4; j++) g.r[v][j] *= g.live[v][j];
        }
    }

    // The quotient of x inv rounded to an integer rides in the low bits of t.
    static void digits(Vectors& g, uint64_t count, Limb48Vector* limbs, uint64_t n) {
        constexpr double scale = 281474976710656.0;  // 2^48
        for (uint64_t i = 0; i < n; i++) {
            const bool last = i + 1 == n;
            for (uint64_t v0 = 0; v0 < count; v0 += 8) {
                const uint64_t v1 = v0 + 8 < count ? v0 + 8 : count;
                uint64_t sum[4] = {0, 0, 0, 0};
                for (uint64_t v = v0; v < v1; v++) {
                    for (int j = 0; j < 4; j++) {
                        const double x = g.r[v][j] * scale;
                        const double t = std::fma(x, g.inv[v][j], kRoundMagic);
                        if (!last) g.r[v][j] = std::fma(-(t - kRoundMagic), g.m[v][j], x);
                        sum[j] += std::bit_cast<uint64_t>(t);
                    }
                }
                for (int j = 0; j < 4; j++) limbs[i].lane[j] += sum[j] - (v1 - v0) * kRoundMagicBits;
            }
        }
    }

    // x starts at 1 and meets the point once the running exponent turns
    // positive; the limbs above the term's first bit receive 0.
    static void tail(Vectors& g, uint64_t count, Limb48Vector* limbs, uint64_t n) {
        for (uint64_t v = 0; v < count; v++) {
            for (int j = 0; j < 4; j++) g.r[v][j] = g.live[v][j];
        }
        for (uint64_t i = 0; i < n; i++) {
            const bool last = i + 1 == n;
            for (uint64_t v0 = 0; v0 < count; v0 += 4) {
                const uint64_t v1 = v0 + 4 < count ? v0 + 4 : count;
                uint64_t sum[4] = {0, 0, 0, 0};
                for (uint64_t v = v0; v < v1; v++) {
                    for (int j = 0; j < 4; j++) {
                        int64_t e = g.e[v][j];
                        e = (e < 0 ? e : 0) + 48;
                        g.e[v][j] = e;
                        double x = g.r[v][j];
                        if (e > 0) x *= pow2(e);
                        const double y = e > 0 ? x : 0.0;
                        const double t = std::fma(y, g.inv[v][j], kRoundMagic);
                        if (!last) g.r[v][j] = std::fma(-(t - kRoundMagic), g.m[v][j], x);
                        sum[j] += std::bit_cast<uint64_t>(t);
                    }
                }
                for (int j = 0; j < 4; j++) limbs[i].lane[j] += sum[j] - (v1 - v0) * kRoundMagicBits;
            }
        }
    }
};

}  // namespace kvp::BBPv2
