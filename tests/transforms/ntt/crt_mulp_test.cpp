// The full product through one transform of half the length, over a
// transform whose half-products are exact, against GMP.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/aligned_malloc.h"
#include "transforms/ntt/crt_exact_transform.h"
#include "numbers/numbers_fixture.h"
#include "support/child_process.h"
#include "transforms/ntt/crt.h"

namespace kvp {
namespace {

using test::ExactHalfTransform;
using test::Mpz;

// Holds one call's working memory: two and a half spectra plus the transform's own work area,
// aligned to 64 bytes. The destructor frees it, so the object stays a local with one owner.
struct Scratch {
    void* p;
    explicit Scratch(const ExactHalfTransform& t)
        : p(aligned_malloc(t.spectrum_bytes * 5 / 2 + t.work_bytes, 64)) {}
    ~Scratch() { aligned_free(p); }
};

template <typename W>
std::vector<W> gmp_product(const std::vector<W>& a, const std::vector<W>& b) {
    // The result has a.size() + b.size() words even when the top ones are zero, so it compares
    // equal to a full window without trimming.
    Mpz x, y;
    test::mpz_from_words(x, a.data(), a.size());
    test::mpz_from_words(y, b.data(), b.size());
    mpz_mul(x, x, y);
    return test::words_from_mpz<W>(x, a.size() + b.size());
}

// Returns words s up to but not including e of the product. The buffer is one word longer than the
// window, and that last word must keep its mark through the call; it is dropped before returning
// so callers can compare the vector directly.
template <typename W>
std::vector<W> crt_product(ExactHalfTransform& t, const std::vector<W>& a, const std::vector<W>& b, uint64_t s,
                           uint64_t e) {
    Scratch scratch(t);
    std::vector<W> out(e - s + 1, W(0xDEADBEEF));
    CRT_mulp(t, TransformContext{}, scratch.p, out.data(), s, e, a.data(), a.size(), b.data(), b.size());
    EXPECT_EQ(out.back(), W(0xDEADBEEF)) << "written past the window";
    out.pop_back();
    return out;
}

// Operand lengths adding up to anything from F + 1 to 2F (and below), in
// both orders, whole and partial windows, on 32-bit and 64-bit words.
template <typename W>
void check_products(uint64_t F, std::mt19937_64& rng) {
    // F counts words of type W, while the transform takes its length in bits: F = 7 gives 224 bits
    // for 32-bit words and 448 for 64-bit words.
    constexpr uint64_t per = sizeof(W) / 4;
    ExactHalfTransform t(32 * per * F);
    // The step grows with the total, so short lengths are covered densely and long ones thinly: F
    // = 7 runs 2, 3, 4, 5, 7, 9, 11, 14. Starting at 2 leaves at least one word for each operand
    // and keeps the modulus total - 1 below from being zero.
    for (uint64_t total = 2; total <= 2 * F; total += 1 + total / 5) {
        for (int pattern = 0; pattern < 4; pattern++) {
            const uint64_t na = 1 + rng() % (total - 1);
            const auto a = test::random_words<W>(rng, na, pattern);
            const auto b = test::random_words<W>(rng, total - na, pattern);
            const auto p = gmp_product(a, b);
            SCOPED_TRACE("F = " + std::to_string(F) + ", " + std::to_string(na) + " x " +
                         std::to_string(total - na) + ", pattern " + std::to_string(pattern));
            EXPECT_EQ(crt_product(t, a, b, 0, total), p);
            EXPECT_EQ(crt_product(t, b, a, 0, total), p);
            // The window is never empty and never passes the end: with total = 5 and s = 3, e is 4
            // or 5.
            const uint64_t s = rng() % total;
            const uint64_t e = s + 1 + rng() % (total - s);
            EXPECT_EQ(crt_product(t, a, b, s, e), std::vector<W>(p.begin() + s, p.begin() + e)) << s << ".." << e;
        }
    }
}

TEST(CrtMulpTest, ProductsUpToTwiceTheConvolutionLength) {
    std::mt19937_64 rng(121);
    for (const uint64_t F : {1ull, 2ull, 7ull, 64ull, 300ull}) {
        check_products<uint32_t>(F, rng);
        check_products<uint64_t>(F, rng);
    }
}

// na = F transforms both operands as they are; na = F + 1 folds the longer
// one into F words first.
TEST(CrtMulpTest, FoldsOnlyAnOperandLongerThanTheConvolution) {
    std::mt19937_64 rng(7);
    const uint64_t F = 16;
    for (const uint64_t na : {F, F + 1}) {
        ExactHalfTransform t(32 * F);
        const auto a = test::random_words<uint32_t>(rng, na);
        const auto b = test::random_words<uint32_t>(rng, F - 1);
        // The longer operand goes in second. With na = F + 1 the lengths add up to 32 = 2F, the
        // most this transform accepts.
        EXPECT_EQ(crt_product(t, b, a, 0, na + F - 1), gmp_product(a, b));
        // Both choices come to F, because a folded operand also enters as F words: 16, 15, 16, 15
        // for either na. The pair appears once for each half-product, longer operand first
        // although it was passed second.
        const std::vector<uint64_t> lengths = {na <= F ? na : F, F - 1, na <= F ? na : F, F - 1};
        EXPECT_EQ(t.forward_lengths, lengths) << na;
    }
}

// a = 2^(32F) is -1 modulo 2^(32F) + 1: the negacyclic half is -b and no
// negacyclic transform runs; the product is b shifted up by F words.
TEST(CrtMulpTest, AnOperandOfMinusOneNeedsNoNegacyclicTransform) {
    std::mt19937_64 rng(9);
    for (const uint64_t F : {2ull, 3ull, 50ull}) {
        // F - 1 is the longest b that still fits, since F + 1 + nb is then exactly 2F.
        for (const uint64_t nb : {uint64_t(1), F - 1}) {
            std::vector<uint32_t> a(F + 1, 0);
            a[F] = 1;
            auto b = test::random_words<uint32_t>(rng, nb);
            if (nb == 1) b[0] = 1;  // -1 then leaves 2^(32F): the flag case
            ExactHalfTransform t(32 * F);
            const auto p = crt_product(t, a, b, 0, F + 1 + nb);
            EXPECT_EQ(p, gmp_product(a, b)) << F;
            EXPECT_EQ(t.negacyclic_forwards, 0);
            // Modulo 2^(32F) - 1 the same a folds to 1, not -1, and this half still transforms
            // both operands.
            EXPECT_EQ(t.cyclic_forwards, 2);
            EXPECT_EQ(std::vector<uint32_t>(p.begin() + F, p.begin() + F + nb), b);
        }
    }
}

TEST(CrtMulpTest, LengthErrorsEndTheProgramBeforeWriting) {
    struct Case {
        uint64_t conv_bits;
        bool wide;
        uint64_t na, nb;
        const char* message;
    };
    // The first two exceed 2F by one word: 9 + 8 against 16, and 5 + 4 against 8, as 256 bits are
    // four 64-bit words. In the third, 224 bits are three and a half 64-bit words, so even one
    // word by one is refused.
    const Case cases[] = {
        {32 * 8, false, 9, 8, "CRT_mulp(): Convolution length is not long enough."},
        {32 * 8, true, 5, 4, "CRT_mulp(): Convolution length is not long enough."},
        {32 * 7, true, 1, 1, "CRT_mulp(): Convolution length is not divisible by the word-size."},
    };
    for (const Case& c : cases) {
        ExactHalfTransform t(c.conv_bits);
        Scratch scratch(t);
        // The buffers are 64-bit for both widths; the narrow cases view them as 32-bit words and
        // use only half of the space.
        std::vector<uint64_t> a(c.na, 3), b(c.nb, 5), out(c.na + c.nb, 0);
        // The error ends the process, so the call runs in a child, whose exit code and output are
        // then checked here.
        const test::ChildResult r = test::run_in_child([&] {
            if (c.wide) {
                CRT_mulp(t, TransformContext{}, scratch.p, out.data(), 0, c.na + c.nb, a.data(), c.na, b.data(),
                         c.nb);
            } else {
                CRT_mulp(t, TransformContext{}, scratch.p, reinterpret_cast<uint32_t*>(out.data()), 0, c.na + c.nb,
                         reinterpret_cast<const uint32_t*>(a.data()), c.na,
                         reinterpret_cast<const uint32_t*>(b.data()), c.nb);
            }
        });
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(t.cyclic_forwards, 0);
    }
    // Exactly 2F words are accepted.
    ExactHalfTransform t(32 * 8);
    std::mt19937_64 rng(1);
    // Nine words are also more than F = 8, so this accepted product takes the folding path too.
    const auto a = test::random_words<uint32_t>(rng, 9);
    const auto b = test::random_words<uint32_t>(rng, 7);
    EXPECT_EQ(crt_product(t, a, b, 0, 16), gmp_product(a, b));
}

}  // namespace
}  // namespace kvp
