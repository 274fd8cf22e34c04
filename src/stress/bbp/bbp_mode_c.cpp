#include "stress/bbp/bbp_mode_c.h"

#include <bit>
#include <cmath>

#include "stress/bbp/bbp_summer_walk.h"

namespace kvp::BBPv2 {

namespace {

constexpr const char* kWarning61 = "Maximum coefficient size of 2^61 has been exceeded.";

// An integral double of magnitude below 2^64 as its value modulo 2^64.
inline uint64_t wrap_integral(double q) {
    return q >= 0 ? static_cast<uint64_t>(q) : static_cast<uint64_t>(static_cast<int64_t>(q));
}

struct Sd61Kernel {
    struct Vectors {
        alignas(32) uint64_t m[kBlockVectors][4];
        alignas(32) double inv[kBlockVectors][4];
        alignas(32) double inv_c[kBlockVectors][4];
        alignas(32) double inv48[kBlockVectors][4];
        alignas(32) uint64_t r[kBlockVectors][4];  // signed, kept as its bit pattern
        alignas(32) uint64_t live[kBlockVectors][4];
        alignas(32) int64_t e[kBlockVectors][4];
    };

    // V - round(V / m) m, V exact modulo 2^64 and close to vh + vl. The
    // quotient is rounded in two parts so that no bit of it is lost above
    // 2^53; the true remainder is small, so the wrapped one is exact.
    static uint64_t reduce(uint64_t v, double vh, double vl, uint64_t m, double inv, double inv_c) {
        const double p = vh * inv;
        const double pe = std::fma(vh, inv, -p);
        const double qh = std::nearbyint(p);
        const double ql = std::nearbyint((p - qh) + (pe + std::fma(vl, inv, vh * inv_c)));
        return v - (wrap_integral(qh) + wrap_integral(ql)) * m;
    }

    static uint64_t reduce_int(uint64_t r, uint64_t m, double inv, double inv_c) {
        const double rh = static_cast<double>(static_cast<int64_t>(r));
        const double rl = static_cast<double>(static_cast<int64_t>(r - wrap_integral(rh)));
        return reduce(r, rh, rl, m, inv, inv_c);
    }

    static uint64_t reduce_pow2(int64_t w, uint64_t m, double inv, double inv_c) {
        const uint64_t first = reduce(uint64_t(1) << w, pow2(w), 0.0, m, inv, inv_c);
        return reduce_int(first, m, inv, inv_c);
    }

    static uint64_t square(uint64_t r, uint64_t m, double inv, double inv_c) {
        const double rh = static_cast<double>(static_cast<int64_t>(r));
        const double rl = static_cast<double>(static_cast<int64_t>(r - wrap_integral(rh)));
        const double a = rh * rh;
        const double vl = std::fma(rh, rh, -a) + 2.0 * rl * rh;
        return reduce(r * r, a, vl, m, inv, inv_c);
    }

    static void load(Vectors& g, uint64_t v, const uint64_t* m, const int64_t* e, uint64_t live) {
        for (uint64_t j = 0; j < 4; j++) {
            const double mh = static_cast<double>(m[j]);
            const double ml = static_cast<double>(static_cast<int64_t>(m[j] - wrap_integral(mh)));
            const double inv = 1.0 / mh;
            const double err = std::fma(mh, inv, -1.0);
            g.m[v][j] = m[j];
            g.inv[v][j] = inv;
            g.inv_c[v][j] = inv * (-err - ml * inv);
            g.inv48[v][j] = inv * 281474976710656.0;
            g.e[v][j] = e[j];
            g.live[v][j] = j < live ? ~uint64_t(0) : 0;
        }
    }

    static void set_one(Vectors& g) {
        for (int j = 0; j < 4; j++) g.r[0][j] = j == 0 ? 1 : 0;
    }

    static void ladder(Vectors& g, uint64_t count, int bits, int top, bool reduce_start) {
        const int skip = bits - top;
        for (uint64_t v = 0; v < count; v++) {
            for (int j = 0; j < 4; j++) {
                const int64_t w = g.e[v][j] >> skip;
                g.r[v][j] = reduce_start ? reduce_pow2(w, g.m[v][j], g.inv[v][j], g.inv_c[v][j]) : uint64_t(1) << w;
            }
        }
        for (int p = skip - 1; p >= 0; p--) {
            for (uint64_t v = 0; v < count; v++) {
                for (int j = 0; j < 4; j++) {
                    const uint64_t r = square(g.r[v][j], g.m[v][j], g.inv[v][j], g.inv_c[v][j]);
                    g.r[v][j] = r << ((g.e[v][j] >> p) & 1);
                }
            }
        }
    }

    static void power(Vectors& g, uint64_t count, bool short_last) {
        const int bits = bit_length(g.e[0][0]);
        if (bits <= 6) {
            for (uint64_t v = 0; v < count; v++) {
                for (int j = 0; j < 4; j++) {
                    g.r[v][j] = reduce_pow2(g.e[v][j], g.m[v][j], g.inv[v][j], g.inv_c[v][j]);
                }
            }
        } else if (!short_last) {
            ladder(g, count, bits, 6, true);
        } else {
            ladder(g, 1, bits, 5, false);
        }
        for (uint64_t v = 0; v < count; v++) {
            for (int j = 0; j < 4; j++) g.r[v][j] &= g.live[v][j];
        }
    }

    static void digits(Vectors& g, uint64_t count, Limb48Vector* limbs, uint64_t n) {
        for (uint64_t i = 0; i < n; i++) {
            const bool last = i + 1 == n;
            for (uint64_t v = 0; v < count; v++) {
                for (int j = 0; j < 4; j++) {
                    const double x = static_cast<double>(static_cast<int64_t>(g.r[v][j]));
                    const double t = std::fma(x, g.inv48[v][j], kRoundMagic);
                    const uint64_t q = std::bit_cast<uint64_t>(t) - kRoundMagicBits;
                    if (!last) g.r[v][j] = (g.r[v][j] << 48) - q * g.m[v][j];
                    limbs[i].lane[j] += q;
                }
            }
        }
    }

    static void tail(Vectors& g, uint64_t count, Limb48Vector* limbs, uint64_t n) {
        for (uint64_t v = 0; v < count; v++) {
            for (int j = 0; j < 4; j++) g.r[v][j] = g.live[v][j] & 1;
        }
        for (uint64_t i = 0; i < n; i++) {
            const bool last = i + 1 == n;
            for (uint64_t v = 0; v < count; v++) {
                for (int j = 0; j < 4; j++) {
                    const int64_t e = (g.e[v][j] < 0 ? g.e[v][j] : 0) + 48;
                    g.e[v][j] = e;
                    const int64_t s = e > 0 ? e : 0;
                    const double x = static_cast<double>(static_cast<int64_t>(g.r[v][j])) * pow2(s);
                    const double t = std::fma(e > 0 ? x : 0.0, g.inv[v][j], kRoundMagic);
                    const uint64_t q = std::bit_cast<uint64_t>(t) - kRoundMagicBits;
                    if (!last) g.r[v][j] = (g.r[v][j] << s) - q * g.m[v][j];
                    limbs[i].lane[j] += q;
                }
            }
        }
    }
};

}  // namespace

void SummerSD61::add_term(FractionFloat& acc, uint64_t m, int64_t e) const {
    add_term_with<Sd61Kernel>(acc, m, e, kModeLimit[2], kWarning61);
}

void SummerSD61::add_range(FractionFloat& acc, uint64_t start, uint64_t end, Term t) const {
    add_range_with<Sd61Kernel>(*this, acc, start, end, t, kModeLimit[2], kWarning61);
}

void warn_coefficient_size_61(uint64_t divisor) { warn_coefficient(divisor, kModeLimit[2], kWarning61); }

}  // namespace kvp::BBPv2
