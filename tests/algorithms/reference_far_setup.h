// The far-float tests' world: in-memory far memory, an I/O buffer, a swap
// context over them, and the reference far algorithm (its transform the
// reference far transform) in a far-memory table that the far products of
// W's size look up while the setup lives. `FarNumber` puts words into an
// in-memory far array behind a view; far floats are read back into MPFR and
// held against an MPFR value to a relative error.
#pragma once

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "farmemory/in_memory_far.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/reference_swap_algorithm.h"
#include "numbers/numbers_fixture.h"
#include "numbers/swap_context.h"
#include "numbers/swap_fixture.h"
#include "numbers/swap_float.h"
#include "support/mpfr_number.h"

namespace kvp::test {

template <typename W>
class ReferenceFarSetup {
public:
    explicit ReferenceFarSetup(uint64_t buffer_words = 1 << 12) : buffer_((buffer_words + 7) / 8) {
        table_.add(~uint64_t(0) / (sizeof(W) * 8), &algorithm);
        set_far_product_table<W>(&table_);
        context.far_allocator = &allocator;
        // Cache-line aligned, as the program's buffers are: in-memory
        // transforms run in it.
        context.buffer = buffer_.data();
        context.memory_bytes = buffer_words * 8;
        context.tasks = 1;
    }
    ~ReferenceFarSetup() { set_far_product_table<W>(nullptr); }
    ReferenceFarSetup(const ReferenceFarSetup&) = delete;
    ReferenceFarSetup& operator=(const ReferenceFarSetup&) = delete;

    ReferenceSwapAlgorithm<W> algorithm;
    NotingFarAllocator allocator;
    SwapContext context;

private:
    AlgorithmTable table_{"Reference far", sizeof(W) * 8};
    struct alignas(64) Line {
        uint64_t words[8];
    };
    std::vector<Line> buffer_;
};

// Words in an in-memory far array after `pad` words, and the view over
// them: a free-standing array, or one of an allocator (whose failure hook
// and counts then see it).
template <typename W>
struct FarNumber {
    std::vector<W> words;
    std::unique_ptr<InMemoryFarArray> array;
    SwapFloat<W> view;

    FarNumber(std::vector<W> w, int64_t exponent, uint8_t sign, uint64_t pad = 2) : words(std::move(w)) {
        place(std::make_unique<InMemoryFarArray>(array_bytes(pad)), exponent, sign, pad);
    }
    FarNumber(InMemoryFarAllocator& allocator, std::vector<W> w, int64_t exponent, uint8_t sign, uint64_t pad = 2)
        : words(std::move(w)) {
        place(allocator.create_array(array_bytes(pad)), exponent, sign, pad);
    }

private:
    uint64_t array_bytes(uint64_t pad) const { return (words.size() + pad + 1) * sizeof(W); }
    void place(std::unique_ptr<InMemoryFarArray> a, int64_t exponent, uint8_t sign, uint64_t pad) {
        array = std::move(a);
        if (!words.empty()) array->store(words.data(), pad * sizeof(W), words.size() * sizeof(W));
        view = SwapFloat<W>{array.get(), pad * sizeof(W), words.size(), exponent, sign, words.size() + 1};
    }
};

// n random words whose top word has its third bit from the top set: never
// zero, and far from carrying out of the word.
template <typename W>
std::vector<W> leading_words(std::mt19937_64& rng, uint64_t n) {
    std::vector<W> w = random_words<W>(rng, n);
    w.back() |= W(1) << (sizeof(W) * 8 - 3);
    return w;
}

// out = words * B^exp, negated for sign 0.
template <typename W>
void far_to_mpfr(mpfr_t out, const std::vector<W>& words, int64_t exp, uint8_t sign) {
    Mpz z;
    mpz_from_words(z, words.data(), words.size());
    mpfr_set_z(out, z, MPFR_RNDN);
    mpfr_mul_2si(out, out, static_cast<long>(exp * int64_t(sizeof(W) * 8)), MPFR_RNDN);
    if (sign == 0) mpfr_neg(out, out, MPFR_RNDN);
}

// |got - want| / |want| below 2^-bits.
template <typename W>
void expect_far_close(const SwapFloat<W>& got, mpfr_t want, long bits) {
    const mpfr_prec_t prec = mpfr_get_prec(want);
    Mpfr g(prec), d(prec);
    far_to_mpfr<W>(g.v, view_words(got), got.exp, got.sign);
    mpfr_sub(d.v, g.v, want, MPFR_RNDN);
    mpfr_div(d.v, d.v, want, MPFR_RNDN);
    mpfr_abs(d.v, d.v, MPFR_RNDN);
    if (mpfr_zero_p(d.v)) return;
    EXPECT_LT(mpfr_get_exp(d.v), -bits + 1) << "relative error 2^" << mpfr_get_exp(d.v);
}

}  // namespace kvp::test
