// SimpleInt's product, division and gcd against GMP's mpz on the same
// random operands of 1 to 8 64-bit words, then the magnitude gcd (and the
// Euclid gcd beside it) against mpz_gcd on operands of 1 to 64 words.
//
//   bench_simpleint_vs_gmp [rounds]
//
// mul: n words by n words. divmod: n words by max(1, n / 2) words (ours
// copies the dividend into a kept remainder first; mpz_tdiv_qr writes a
// fresh one). gcd: two n-word values (ours consumes copies, as a caller
// does). Figures are nanoseconds per call, best of `rounds` (default 7)
// batches of about 100 microseconds, ours and GMP's in turn over 64 operand
// pairs; "ratio" is our time over GMP's (below 1: faster than GMP); in the
// second table it is gcd_magnitude's.
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_support.h"
#include "formulas/polynomials/simple_int.h"

namespace {

using kvp::Polynomials::SimpleInt;

constexpr int operand_pairs = 64;

using Pair = kvp::bench::RacePair;

// Each call of a body runs all operand pairs; the figure is per pair.
template <typename Ours, typename Gmp>
Pair race(Ours ours, Gmp gmp, int rounds) {
    const Pair best = kvp::bench::race_calls(ours, gmp, rounds);
    return {best.ours / operand_pairs, best.gmp / operand_pairs};
}

struct Operand {
    SimpleInt ours;
    mpz_t gmp;
};

// n random words with a non-zero top word and a random sign, in both forms.
void make(Operand& o, uint64_t n, std::mt19937_64& rng) {
    std::vector<uint64_t> w(n);
    for (auto& x : w) x = rng();
    if (w.back() == 0) w.back() = 1;
    const bool negative = rng() % 2 == 1;
    mpz_init(o.gmp);
    mpz_import(o.gmp, n, -1, sizeof(uint64_t), 0, 0, w.data());
    if (negative) mpz_neg(o.gmp, o.gmp);
    o.ours = SimpleInt();
    for (uint64_t i = n; i-- > 0;) {
        o.ours.shl(32);
        o.ours.add_sW(static_cast<int64_t>(w[i] >> 32));
        o.ours.shl(32);
        o.ours.add_sW(static_cast<int64_t>(w[i] & 0xffffffffu));
    }
    if (negative) o.ours.negate();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::mt19937_64 rng(2026);
    std::printf("%5s  %9s %9s %6s  %9s %9s %6s  %9s %9s %6s\n", "words", "mul", "mpz", "ratio", "divmod", "mpz",
                "ratio", "gcd", "mpz", "ratio");
    double worst = 0;
    for (uint64_t n = 1; n <= 8; n++) {
        std::vector<Operand> a(operand_pairs), b(operand_pairs), d(operand_pairs);
        for (int i = 0; i < operand_pairs; i++) {
            make(a[i], n, rng);
            make(b[i], n, rng);
            make(d[i], std::max<uint64_t>(1, n / 2), rng);
        }
        SimpleInt r, q, rem;
        mpz_t gr, gq, grem;
        mpz_inits(gr, gq, grem, nullptr);
        // Warm the kept destinations to their largest size.
        r.mul(a[0].ours, b[0].ours);
        mpz_mul(gr, a[0].gmp, b[0].gmp);

        const Pair mul = race(
            [&] {
                for (int i = 0; i < operand_pairs; i++) r.mul(a[i].ours, b[i].ours);
            },
            [&] {
                for (int i = 0; i < operand_pairs; i++) mpz_mul(gr, a[i].gmp, b[i].gmp);
            },
            rounds);
        const Pair div = race(
            [&] {
                for (int i = 0; i < operand_pairs; i++) {
                    rem = a[i].ours;
                    SimpleInt::divmod(q, rem, d[i].ours);
                }
            },
            [&] {
                for (int i = 0; i < operand_pairs; i++) mpz_tdiv_qr(gq, grem, a[i].gmp, d[i].gmp);
            },
            rounds);
        const Pair gcd = race(
            [&] {
                for (int i = 0; i < operand_pairs; i++) r = kvp::Polynomials::gcd(a[i].ours, b[i].ours);
            },
            [&] {
                for (int i = 0; i < operand_pairs; i++) mpz_gcd(gr, a[i].gmp, b[i].gmp);
            },
            rounds);
        std::printf("%5llu  %9.1f %9.1f %6.2f  %9.1f %9.1f %6.2f  %9.1f %9.1f %6.2f\n",
                    static_cast<unsigned long long>(n), mul.ours, mul.gmp, mul.ours / mul.gmp, div.ours, div.gmp,
                    div.ours / div.gmp, gcd.ours, gcd.gmp, gcd.ours / gcd.gmp);
        worst = std::max({worst, mul.ours / mul.gmp, div.ours / div.gmp, gcd.ours / gcd.gmp});
        mpz_clears(gr, gq, grem, nullptr);
        for (int i = 0; i < operand_pairs; i++) mpz_clears(a[i].gmp, b[i].gmp, d[i].gmp, nullptr);
    }
    std::printf("worst ratio %.2f (aim: within 3)\n\n", worst);

    std::printf("%5s  %11s %13s %11s %6s\n", "words", "gcd", "gcd_magnitude", "mpz_gcd", "ratio");
    double worst_magnitude = 0;
    for (const uint64_t n : {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64}) {
        std::vector<Operand> a(operand_pairs), b(operand_pairs);
        for (int i = 0; i < operand_pairs; i++) {
            make(a[i], n, rng);
            make(b[i], n, rng);
        }
        SimpleInt r;
        mpz_t gr;
        mpz_init(gr);
        const auto gmp = [&] {
            for (int i = 0; i < operand_pairs; i++) mpz_gcd(gr, a[i].gmp, b[i].gmp);
        };
        const Pair magnitude = race(
            [&] {
                for (int i = 0; i < operand_pairs; i++) r = kvp::Polynomials::gcd_magnitude(a[i].ours, b[i].ours);
            },
            gmp, rounds);
        const Pair euclid = race(
            [&] {
                for (int i = 0; i < operand_pairs; i++) r = kvp::Polynomials::gcd(a[i].ours, b[i].ours);
            },
            gmp, rounds);
        std::printf("%5llu  %11.1f %13.1f %11.1f %6.2f\n", static_cast<unsigned long long>(n), euclid.ours,
                    magnitude.ours, magnitude.gmp, magnitude.ours / magnitude.gmp);
        worst_magnitude = std::max(worst_magnitude, magnitude.ours / magnitude.gmp);
        mpz_clear(gr);
        for (int i = 0; i < operand_pairs; i++) mpz_clears(a[i].gmp, b[i].gmp, nullptr);
    }
    std::printf("worst gcd_magnitude ratio %.2f\n", worst_magnitude);
    return 0;
}
