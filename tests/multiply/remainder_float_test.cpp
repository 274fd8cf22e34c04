#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/exceptions.h"
#include "multiply/copy_multiplier.h"
#include "numbers/exact_fixture.h"
#include "multiply/remainder_float.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::copy_stats;
using test::CopyMultiplier;
using test::Mpz;

KVP_WORD_TYPED_SUITE(RemainderFloatTest);

// One level's pieces: the operand X (fraction words below its top), the
// kept operand T and a multiplier of the given room in 32-bit words.
template <typename W>
struct Level {
    static constexpr uint64_t ratio = sizeof(W) / 4;
    std::mt19937_64 rng{41};
    std::vector<W> x_words, t_words;
    CopyMultiplier multiplier;
    std::vector<uint64_t> t_spectrum, x_spectrum, work;
    TransformContext ctx;
    ConvertLevelTransform T;

    Level(uint64_t nx, uint64_t nt, int64_t et, uint64_t room32)
        : x_words(test::normalised_words<W>(rng, nx)),
          t_words(test::normalised_words<W>(rng, nt)),
          multiplier(room32),
          t_spectrum(multiplier.spectrum_bytes / 8),
          x_spectrum(multiplier.spectrum_bytes / 8),
          work(multiplier.work_bytes / 8) {
        multiplier.forward(ctx, work.data(), t_spectrum.data(), t_words.data(), nt);
        T = ConvertLevelTransform{&multiplier, t_spectrum.data(), nt, et};
    }
    RemainderFloatB<W> x() { return RemainderFloatB<W>::from_buffer(x_words.data(), x_words.size()); }
    uint64_t size() const { return multiplier.bits / (sizeof(W) * 8); }

    // The words at positions [-L, 0) of (X's words at [m, g)) * T, from GMP.
    std::vector<W> expected(int64_t m, int64_t g, uint64_t L) const {
        Mpz a, b;
        const int64_t nx = static_cast<int64_t>(x_words.size());
        if (g > m) test::mpz_from_words(a, x_words.data() + nx + m, static_cast<uint64_t>(g - m));
        test::mpz_from_words(b, t_words.data(), t_words.size());
        mpz_mul(a, a, b);
        const int64_t pexp = m + T.exponent;
        const uint64_t n = x_words.size() + t_words.size() + 2;
        const std::vector<W> p = test::words_from_mpz<W>(a, n);
        std::vector<W> out(L, 0);
        for (uint64_t i = 0; i < L; i++) {
            const int64_t pos = -static_cast<int64_t>(L) + static_cast<int64_t>(i) - pexp;
            if (pos >= 0 && pos < static_cast<int64_t>(n)) out[i] = p[pos];
        }
        return out;
    }
};

// Both forms give the top L words below the point, whether the product
// reaches L words below the point or fewer (then the window starts at the
// product's bottom and the words below it are zero).
TYPED_TEST(RemainderFloatTest, FinishesTheFractionWords) {
    using W = TypeParam;
    struct Case {
        int64_t s, c, et;
        uint64_t L;
        bool from_bottom;
    };
    for (const Case& k : {Case{-3, -30, -5, 10, false}, Case{-3, -30, 10, 25, true}, Case{4, -60, -2, 12, false},
                          Case{0, -10, 10, 20, true}}) {
        SCOPED_TRACE(testing::Message() << "s " << k.s << " c " << k.c << " e_T " << k.et << " L " << k.L);
        for (bool two_spectra : {false, true}) {
            Level<W> lv(40, 20, k.et, 256);
            std::vector<W> out(k.L + 4, W(0x33));
            RemainderFloatB<W> dest(out.data() + k.L + 2, k.L + 2);
            const int64_t m = std::max<int64_t>(-40, k.c), g = std::min<int64_t>(k.s, 0);
            copy_stats().reset();
            if (two_spectra) {
                RemainderFloatB<W> S;
                S.set_forward(lv.x(), lv.ctx, lv.multiplier, lv.work.data(), lv.x_spectrum.data(), k.s, k.c);
                EXPECT_EQ(S.spectrum_g(), g);
                EXPECT_EQ(S.spectrum_m(), m);
                dest.set_inverse_fmul(lv.ctx, lv.work.data(), S, lv.T, k.L);
                EXPECT_EQ(S.spectrum(), nullptr);
            } else {
                dest.set_inverse_fmul(lv.ctx, lv.work.data(), lv.x(), lv.T, k.s, k.c, k.L, lv.x_spectrum.data());
            }
            EXPECT_EQ(dest.length(), static_cast<int64_t>(k.L));
            EXPECT_EQ(std::vector<W>(out.begin() + 2, out.begin() + 2 + k.L), lv.expected(m, g, k.L));
            EXPECT_EQ(out[1], W(0x33));
            EXPECT_EQ(out[k.L + 2], W(0x33));
            if (k.from_bottom) {
                EXPECT_EQ(copy_stats().last_s, 0u);
            }
            else { EXPECT_GT(copy_stats().last_s, 0u); }
        }
    }
}

struct Refusal {
    const char* message;
    bool truncated;  // "Truncated Range", else "Unexpected: tmag < 0"
};

// Runs both forms on one set-up and checks the refusal, with the float and
// the spectrum untouched.
template <typename W>
void expect_refusal(Level<W>& lv, int64_t s, int64_t c, uint64_t L, const Refusal& two, const Refusal& real) {
    std::vector<W> out(L + 4, W(0x33));
    RemainderFloatB<W> dest(out.data() + L + 4, 5, L + 4);
    RemainderFloatB<W> S;
    S.set_forward(lv.x(), lv.ctx, lv.multiplier, lv.work.data(), lv.x_spectrum.data(), s, c);
    for (const bool two_spectra : {true, false}) {
        SCOPED_TRACE(two_spectra ? "two spectra" : "real operand");
        const Refusal& r = two_spectra ? two : real;
        try {
            if (two_spectra) dest.set_inverse_fmul(lv.ctx, lv.work.data(), S, lv.T, L);
            else dest.set_inverse_fmul(lv.ctx, lv.work.data(), lv.x(), lv.T, s, c, L, lv.x_spectrum.data());
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_TRUE(r.truncated);
            EXPECT_EQ(e.function, "RemainderFloatB::set_inverse_fmul()");
            EXPECT_EQ(e.message, r.message);
        } catch (const AlgorithmFailedException& e) {
            EXPECT_FALSE(r.truncated);
            EXPECT_EQ(e.function, "RemainderFloatB::set_inverse_fmul()");
            EXPECT_EQ(e.message, r.message);
        }
        EXPECT_EQ(dest.length(), 5);
        EXPECT_EQ(S.spectrum(), lv.x_spectrum.data());
        EXPECT_EQ(out, std::vector<W>(L + 4, W(0x33)));
    }
}

const Refusal kTruncated{"Truncated Range", true};
const Refusal kNegative{"Unexpected: tmag < 0", false};

TYPED_TEST(RemainderFloatTest, TruncatedRangeBounds) {
    using W = TypeParam;
    // A multiplier of 32 words of 32 bits: size 32 / ratio words.
    Level<W> lv(8, 4, 0, 32);
    const uint64_t size = lv.size();
    // X's words [-4, 0), T 4 words at exponent 0: product of 8 words, top at
    // position 4.
    {
        std::vector<W> out(size, 0);
        RemainderFloatB<W> dest(out.data() + size, size);
        EXPECT_NO_THROW(dest.set_inverse_fmul(lv.ctx, lv.work.data(), lv.x(), lv.T, 0, -4, size, lv.x_spectrum.data()));
        EXPECT_EQ(dest.length(), static_cast<int64_t>(size));
    }
    expect_refusal(lv, 0, -4, size + 1, kTruncated, kTruncated);
    // A product range beyond twice the size.
    Level<W> wide(2 * size, size, 0, 32);
    expect_refusal(wide, 0, -static_cast<int64_t>(size), size, kTruncated, kTruncated);
    // No words of X taken at all (g below m): the negative sum fails too.
    Level<W> none(8, 2, 20, 32);
    expect_refusal(none, -12, -2, 1, kTruncated, kTruncated);
}

TYPED_TEST(RemainderFloatTest, ProductBelowTheWindow) {
    using W = TypeParam;
    // tmag = n_T + e_T + g: 4 - 1 - 3 = 0 is accepted, one lower is not.
    Level<W> zero(8, 4, -1, 64);
    std::vector<W> out(4, 0);
    RemainderFloatB<W> dest(out.data() + 4, 4);
    EXPECT_NO_THROW(dest.set_inverse_fmul(zero.ctx, zero.work.data(), zero.x(), zero.T, -3, -8, 2,
                                          zero.x_spectrum.data()));
    Level<W> below(8, 4, -2, 64);
    expect_refusal(below, -3, -8, 2, kNegative, kNegative);
    // Both faults at once: the two-spectra form checks the range first, the
    // real-operand form the magnitude.
    Level<W> both(8, 4, -2, 32);
    expect_refusal(both, -3, -8, both.size() + 1, kTruncated, kNegative);
}

TYPED_TEST(RemainderFloatTest, DestinationMustHoldTheWords) {
    using W = TypeParam;
    Level<W> lv(40, 20, -5, 256);
    std::vector<W> out(9, W(0x33));
    RemainderFloatB<W> dest(out.data() + 9, 9);
    EXPECT_THROW(dest.set_inverse_fmul(lv.ctx, lv.work.data(), lv.x(), lv.T, -3, -30, 10, lv.x_spectrum.data()),
                 BufferTooSmallException);
    EXPECT_EQ(out, std::vector<W>(9, W(0x33)));
}

TYPED_TEST(RemainderFloatTest, ConstructionAndTruncate) {
    using W = TypeParam;
    std::vector<W> buffer(10);
    const auto a = RemainderFloatB<W>::from_buffer(buffer.data(), 10);
    EXPECT_EQ(a.top(), buffer.data() + 10);
    EXPECT_EQ(a.length(), 10);
    EXPECT_EQ(a.capacity(), 10u);
    auto b = RemainderFloatB<W>::from_buffer(buffer.data(), 10, 3);
    EXPECT_EQ(b.length(), 3);
    b.truncate(7);
    EXPECT_EQ(b.length(), 3);
    b.truncate(2);
    EXPECT_EQ(b.length(), 2);
    RemainderFloatB<W> c(buffer.data() + 4, 4);
    EXPECT_EQ(c.length(), 0);
    EXPECT_EQ(c.capacity(), 4u);
}

}  // namespace
}  // namespace kvp
