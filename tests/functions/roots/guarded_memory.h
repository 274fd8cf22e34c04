// The memory a planned function runs in, for the tests of powers, roots and
// decimal text: buffers of exactly the planned size between guard lines
// whose bytes must come back unchanged, the program's FFT tables, and MPFR
// values of float views.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/transform_tables.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/fft/fft_constants.h"

namespace kvp::test {

// `bytes` of 64-byte aligned memory between two guard blocks of 256 bytes.
class GuardedBlock {
public:
    static constexpr uint64_t kGuard = 256;
    static constexpr unsigned char kPattern = 0xA7;

    explicit GuardedBlock(uint64_t bytes) : bytes_(bytes) {
        base_ = static_cast<unsigned char*>(std::aligned_alloc(64, (bytes + 2 * kGuard + 63) / 64 * 64));
        std::memset(base_, kPattern, kGuard);
        std::memset(base_ + kGuard, 0x5C, bytes);
        std::memset(base_ + kGuard + bytes, kPattern, kGuard);
    }
    ~GuardedBlock() { std::free(base_); }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    void* data() const { return base_ + kGuard; }
    uint64_t bytes() const { return bytes_; }
    bool intact() const {
        for (uint64_t i = 0; i < kGuard; i++) {
            if (base_[i] != kPattern || base_[kGuard + bytes_ + i] != kPattern) return false;
        }
        return true;
    }

private:
    unsigned char* base_;
    uint64_t bytes_;
};

// A float view over a guarded block of exactly `words` words.
template <typename W>
class GuardedFloat {
public:
    explicit GuardedFloat(uint64_t words) : block_(words * sizeof(W)) {
        W* w = static_cast<W*>(block_.data());
        view = BigFloat<W>{w, 0, 0, 1, w, words};
    }
    bool intact() const { return block_.intact(); }
    W* data() const { return static_cast<W*>(block_.data()); }
    uint64_t words() const { return block_.bytes() / sizeof(W); }

    BigFloat<W> view;

private:
    GuardedBlock block_;
};

// A context over the program's tables (FFT from its row on) with the shared
// parallelizer, `tasks` tasks and the guarded scratch.
inline ComputeContext program_context(const GuardedBlock& scratch, uint64_t tasks = 2, uint64_t bits = 1u << 22) {
    build_fft_constants();
    register_multiplication_algorithms();
    ComputeContext c;
    c.tasks = tasks;
    c.parallelizer = &shared_parallelizer();
    c.tables = &acquire_transform_tables(bits);
    c.scratch = scratch.data();
    c.scratch_bytes = scratch.bytes();
    return c;
}

template <typename W>
constexpr long kBits = 8 * sizeof(W);

// RAII mpfr_t.
struct Mpfr {
    mpfr_t v;
    explicit Mpfr(mpfr_prec_t bits) { mpfr_init2(v, bits); }
    ~Mpfr() { mpfr_clear(v); }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
    operator mpfr_ptr() { return v; }
    operator mpfr_srcptr() const { return v; }
};

// out = the exact value of the view (out's precision must hold its words).
template <typename W>
void mpfr_of(mpfr_t out, const BigFloat<W>& x) {
    mpz_t z;
    mpz_init(z);
    if (x.length != 0) mpz_import(z, x.length, -1, sizeof(W), 0, 0, x.words);
    if (x.length != 0 && x.sign == 0) mpz_neg(z, z);
    const int exact = mpfr_set_z(out, z, MPFR_RNDN);
    mpz_clear(z);
    EXPECT_EQ(exact, 0) << "precision too small for the view";
    mpfr_mul_2si(out, out, x.exponent * kBits<W>, MPFR_RNDN);
}

// log2 of |got - want| / |want|, or -inf when equal (want must not be 0).
template <typename W>
double relative_error_bits(const BigFloat<W>& got, mpfr_srcptr want) {
    const mpfr_prec_t bits = static_cast<mpfr_prec_t>(got.length + 4) * kBits<W> + mpfr_get_prec(want);
    Mpfr g(bits), d(bits);
    mpfr_of(g.v, got);
    mpfr_sub(d, g, want, MPFR_RNDN);
    if (mpfr_zero_p(d)) return -1e300;
    mpfr_div(d, d, want, MPFR_RNDN);
    mpfr_abs(d, d, MPFR_RNDN);
    long e = 0;
    const double m = mpfr_get_d_2exp(&e, d, MPFR_RNDN);
    return static_cast<double>(e) + std::log2(m);
}

// Random words with a non-zero top word.
template <typename W>
std::vector<W> random_top_words(std::mt19937_64& rng, uint64_t n) {
    std::vector<W> w(n);
    for (W& x : w) x = static_cast<W>(rng());
    if (n > 0 && w[n - 1] == 0) w[n - 1] = 1;
    return w;
}

template <typename W>
BigFloat<W> view_of(std::vector<W>& w, int64_t exponent, uint8_t sign = 1) {
    return BigFloat<W>{w.data(), w.size(), w.empty() ? 0 : exponent, sign, w.data(), w.size()};
}

}  // namespace kvp::test
