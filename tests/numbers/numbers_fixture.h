// Shared pieces of the number tests: GMP conversions of word arrays, seeded
// random arrays with the patterns that break carries, and parallelizers.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "platform/parallel/parallel_framework.h"

namespace kvp::test {

constexpr uint64_t kMersenne61 = 0x1FFFFFFFFFFFFFFFull;

// RAII mpz_t.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    explicit Mpz(uint64_t x) { mpz_init(v); mpz_import(v, 1, -1, 8, 0, 0, &x); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    operator mpz_ptr() { return v; }
    operator mpz_srcptr() const { return v; }
};

// Words least significant first.
template <typename W>
inline void mpz_from_words(mpz_t out, const W* words, uint64_t n) {
    if (n == 0) {
        mpz_set_ui(out, 0);
        return;
    }
    mpz_import(out, n, -1, sizeof(W), 0, 0, words);
}

// Exactly n words (zero-filled above the value); the value must fit.
template <typename W>
inline std::vector<W> words_from_mpz(mpz_srcptr value, uint64_t n) {
    std::vector<W> out(n + 1, 0);
    size_t count = 0;
    if (mpz_sgn(value) != 0) mpz_export(out.data(), &count, -1, sizeof(W), 0, 0, value);
    out.resize(n);
    return out;
}

// Product words [s, e) of a * b from GMP.
template <typename W>
std::vector<W> gmp_window(const std::vector<W>& a, const std::vector<W>& b, uint64_t s, uint64_t e) {
    Mpz x, y;
    mpz_from_words(x, a.data(), a.size());
    mpz_from_words(y, b.data(), b.size());
    mpz_mul(x, x, y);
    const std::vector<W> all = words_from_mpz<W>(x, a.size() + b.size());
    return std::vector<W>(all.begin() + int64_t(s), all.begin() + int64_t(e));
}

// The value of the words modulo 2^61-1, canonical.
template <typename W>
inline uint64_t gmp_residue(const W* words, uint64_t n) {
    Mpz x, m(kMersenne61);
    mpz_from_words(x, words, n);
    mpz_mod(x, x, m);
    return mpz_sgn(x.v) == 0 ? 0 : mpz_getlimbn(x.v, 0);
}

// Random words; `pattern` 0 = uniform, 1 = mostly all-ones runs, 2 = mostly
// zero runs, 3 = mixed runs of all three.
template <typename W>
inline std::vector<W> random_words(std::mt19937_64& rng, uint64_t n, int pattern = 0) {
    std::vector<W> out(n);
    for (uint64_t i = 0; i < n; i++) {
        W w = static_cast<W>(rng());
        switch (pattern) {
            case 1: w = (rng() % 16 == 0) ? w : static_cast<W>(~W(0)); break;
            case 2: w = (rng() % 16 == 0) ? w : W(0); break;
            case 3: {
                const uint64_t r = rng() % 3;
                w = r == 0 ? W(0) : r == 1 ? static_cast<W>(~W(0)) : w;
                break;
            }
            default: break;
        }
        out[i] = w;
    }
    return out;
}

// A real multi-threaded parallelizer ("pushpool"), shared by the tests of a
// process; tasks counts above the worker count are fine.
Parallelizer& threaded_parallelizer();

// The distinct prime factors of n, ascending, by trial division.
inline std::vector<uint64_t> prime_factors(uint64_t n) {
    std::vector<uint64_t> out;
    for (uint64_t q = 2; q * q <= n; q++) {
        if (n % q != 0) continue;
        out.push_back(q);
        while (n % q == 0) n /= q;
    }
    if (n > 1) out.push_back(n);
    return out;
}

}  // namespace kvp::test
