// Hybrid NTT ring elements in tests: e value words and a top word, read and
// written through GMP modulo 2^N + 1 (N = 32e), the normalized-form check,
// and the edge and random elements that break carries and wraps; the FFT's
// block tables the element products run on; aligned word buffers.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "multiply/mul_algorithm.h"
#include "multiply/table_sizers.h"
#include "numbers/numbers_fixture.h"
#include "platform/aligned_malloc.h"
#include "transforms/fft/fft_constants.h"

namespace kvp::test {

using RingElement = std::vector<uint32_t>;  // e + 1 words

// 2^N + 1.
inline void ring_modulus(mpz_t m, uint64_t e) {
    mpz_set_ui(m, 0);
    mpz_setbit(m, 32 * e);
    mpz_add_ui(m, m, 1);
}

// √2 modulo 2^N + 1: 2^(N/4)·(2^(N/2) − 1), N = 32e (the ring tests check
// that it squares to 2, not assume it).
inline void ring_sqrt2(mpz_t out, uint64_t e) {
    const uint64_t N = 32 * e;
    Mpz a, m;
    ring_modulus(m, e);
    mpz_setbit(a, N / 2);
    mpz_sub_ui(a, a, 1);
    mpz_mul_2exp(out, a, N / 4);
    mpz_mod(out, out, m);
}

// The element's value (value words + top·2^N), not reduced.
inline void mpz_from_element(mpz_t out, const uint32_t* x, uint64_t e) { mpz_from_words(out, x, e + 1); }

// The element of v mod 2^N + 1 (any sign), normalized.
inline RingElement element_from_mpz(mpz_srcptr v, uint64_t e) {
    Mpz m, r;
    ring_modulus(m, e);
    mpz_mod(r, v, m);  // [0, 2^N]
    return words_from_mpz<uint32_t>(r, e + 1);
}

// Empty when x is normalized, else what is wrong.
inline std::string ring_form_fault(const uint32_t* x, uint64_t e) {
    if (x[e] == 0) return "";
    if (x[e] != 1) return "top word " + std::to_string(x[e]);
    for (uint64_t i = 0; i < e; i++)
        if (x[i] != 0) return "top word 1 with value word " + std::to_string(i) + " non-zero";
    return "";
}

inline ::testing::AssertionResult ring_normalized(const uint32_t* x, uint64_t e) {
    const std::string fault = ring_form_fault(x, e);
    if (fault.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not normalized: " << fault;
}

// Equal to the value v mod 2^N + 1 and normalized.
inline ::testing::AssertionResult ring_equals(const uint32_t* x, mpz_srcptr v, uint64_t e) {
    const std::string fault = ring_form_fault(x, e);
    if (!fault.empty()) return ::testing::AssertionFailure() << "not normalized: " << fault;
    const RingElement want = element_from_mpz(v, e);
    for (uint64_t i = 0; i <= e; i++)
        if (x[i] != want[i])
            return ::testing::AssertionFailure()
                   << "word " << i << " of " << e + 1 << " is " << x[i] << ", want " << want[i];
    return ::testing::AssertionSuccess();
}

inline RingElement ring_zero(uint64_t e) { return RingElement(e + 1, 0); }

inline RingElement ring_small(uint64_t e, uint32_t v) {
    RingElement x = ring_zero(e);
    x[0] = v;
    return x;
}

// 2^N ≡ −1.
inline RingElement ring_minus_one(uint64_t e) {
    RingElement x = ring_zero(e);
    x[e] = 1;
    return x;
}

// 2^N − 1: every value word all ones.
inline RingElement ring_all_ones(uint64_t e) {
    RingElement x(e + 1, 0xffffffffu);
    x[e] = 0;
    return x;
}

// Uniform in [0, 2^N): value words random (`pattern` as `random_words`).
inline RingElement ring_random(std::mt19937_64& rng, uint64_t e, int pattern = 0) {
    RingElement x = random_words<uint32_t>(rng, e, pattern);
    x.push_back(0);
    return x;
}

struct NamedElement {
    std::string name;
    RingElement x;
};

// 0, 1, 2, 2^N, 2^N − 1, 2^N − 2, 2^(N−1), one bit in the top word of the
// value, then random elements: uniform, all-ones runs, zero runs, mixed.
inline std::vector<NamedElement> ring_edge_elements(uint64_t e, std::mt19937_64& rng, int randoms = 2) {
    std::vector<NamedElement> out;
    out.push_back({"0", ring_zero(e)});
    out.push_back({"1", ring_small(e, 1)});
    out.push_back({"2", ring_small(e, 2)});
    out.push_back({"2^N", ring_minus_one(e)});
    out.push_back({"2^N-1", ring_all_ones(e)});
    RingElement m2 = ring_all_ones(e);
    m2[0] = 0xfffffffeu;
    out.push_back({"2^N-2", m2});
    RingElement half = ring_zero(e);
    half[e - 1] = 0x80000000u;
    out.push_back({"2^(N-1)", half});
    RingElement low_run = ring_zero(e);
    low_run[0] = 0xffffffffu;
    low_run[e / 2] = 1;
    out.push_back({"sparse", low_run});
    for (int i = 0; i < randoms; i++)
        for (int pattern = 0; pattern < 4; pattern++)
            out.push_back({"random" + std::to_string(pattern) + "." + std::to_string(i), ring_random(rng, e, pattern)});
    return out;
}

// The FFT's block tables for the elements of products up to `bits` bits, as
// `algorithm` (an HNT object, in memory or far) reserves them.
// 64-byte aligned 32-bit words, zeroed.
class AlignedWords {
public:
    explicit AlignedWords(uint64_t words) : store_(words + 16, 0) {
        auto p = reinterpret_cast<uintptr_t>(store_.data());
        data_ = reinterpret_cast<uint32_t*>((p + 63) & ~uintptr_t(63));
    }
    uint32_t* data() { return data_; }

private:
    std::vector<uint32_t> store_;
    uint32_t* data_;
};

struct HntElementTables {
    TransformTableSet set;
    HntElementTables(const MulAlgorithmBase& algorithm, uint64_t bits) {
        build_fft_constants();
        MulSizer sizer;
        algorithm.prepare_tables(sizer, bits);
        set.block.reset(aligned_malloc(std::max<uint64_t>(sizer.bytes(), 64), 64));
        MulSizer::place_tables(set, set.block.get(), sizer);
        set.limit = bits;
    }
};

}  // namespace kvp::test
