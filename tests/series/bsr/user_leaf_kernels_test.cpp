// The leaves of the user series: Horner's values of signed polynomials
// against hand-worked cases and GMP, and the capacity checks made before any
// word is written.
#include "series/bsr/user_leaf_kernels.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "numbers/number_views.h"
#include "numbers/numbers_fixture.h"
#include "support/guarded_block.h"

namespace kvp::user_leaf_kernels_test {
namespace {

using test::Mpz;

// Its magnitude 2^63 has no positive int64_t counterpart, so this coefficient catches a kernel
// that negates before it widens.
constexpr int64_t kMin = INT64_MIN;
// Written into the words before a run, so a word that still holds it counts as not written.
constexpr uint64_t kSentinel = 0x5A5A5A5A5A5A5A5Aull;

// `capacity` words and a guard word after them, all the sentinel.
struct Buffer {
    test::GuardedArray<uint64_t> words;
    SignedWordsView view;
    // words is declared before view, so words.data() is valid here. The starting sign 7 is neither
    // of the expected values 0 and 1, so a kernel that leaves the sign unset fails the comparison.
    explicit Buffer(uint64_t capacity) : words(capacity, kSentinel, 0, 1), view{words.data(), 0, 7, capacity} {}
    bool untouched() const { return words.untouched(); }
};

// Coefficients run from the constant term up, the magnitude from its lowest word up, and sign 0 is
// negative. {-3, 0, 2} at -2 is 2·4 - 3 = 5. A zero has no words, and its expected sign depends on
// the path: 0 for the constant 0, 1 for x at 0.
struct LeafCase {
    const char* name;
    std::vector<int64_t> coefficients;
    int64_t x;
    std::vector<uint64_t> magnitude;
    uint8_t sign;
};

TEST(UserLeafKernels, HornerValues) {
    const std::vector<LeafCase> cases = {
        {"constant 7", {7}, 3, {7}, 1},
        {"constant -7", {-7}, 3, {7}, 0},
        {"constant 0", {0}, 3, {}, 0},
        {"x - 5 at 3: the borrow runs past the top", {-5, 1}, 3, {2}, 0},
        {"2x^2 - 3 at -2", {-3, 0, 2}, -2, {5}, 1},
        {"x - 4 at 4 reaches zero by a subtraction", {-4, 1}, 4, {}, 1},
        {"zero top coefficient then 5", {5, 0}, 9, {5}, 1},
        {"-2^63", {kMin}, 1, {uint64_t(1) << 63}, 0},
        {"-2^63 x - 2^63 at 3", {kMin, kMin}, 3, {0, 2}, 0},
        {"-2^63 x + 2^63 - 1 at 1", {INT64_MAX, kMin}, 1, {1}, 0},
        {"x^2 - 1 at 2^32: the borrow crosses a word", {-1, 0, 1}, int64_t(1) << 32, {~uint64_t(0)}, 1},
        {"x^3 at 2^40", {0, 0, 0, 1}, int64_t(1) << 40, {0, uint64_t(1) << 56}, 1},
        {"x^3 at -2^40", {0, 0, 0, 1}, -(int64_t(1) << 40), {0, uint64_t(1) << 56}, 0},
        {"x at 0", {0, 1}, 0, {}, 1},
        {"x - 3 at 0", {-3, 1}, 0, {3}, 0},
    };
    for (const LeafCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One word per coefficient is the capacity the kernels ask for, so p has no room to spare
        // and a write past it lands on the guard word.
        Buffer p(c.coefficients.size()), q(1);
        SeriesHyperdescent_BSR_E(p.view, c.coefficients, q.view, {1}, c.x);
        // Compared up to the view's length; words above it are not part of the value.
        EXPECT_EQ(std::vector<uint64_t>(p.words.begin(), p.words.begin() + p.view.length), c.magnitude);
        EXPECT_EQ(p.view.sign, c.sign);
        EXPECT_TRUE(p.words.guards_intact());
    }
}

// Random signed polynomials of up to 63 coefficients at random indices.
TEST(UserLeafKernels, ValuesEqualGmp) {
    std::mt19937_64 rng(61);
    for (int trial = 0; trial < 400; trial++) {
        std::vector<int64_t> c(1 + rng() % 63);
        for (int64_t& v : c) {
            const uint64_t kind = rng() % 5;
            // Shifts of 0 to 62 spread the coefficients from full words down to -2..1; zeros and
            // kMin are mixed in because random draws would hardly ever give them.
            v = kind == 0 ? 0 : kind == 1 ? kMin : static_cast<int64_t>(rng()) >> (rng() % 63);
        }
        const int64_t x = static_cast<int64_t>(rng()) >> (rng() % 64);
        SCOPED_TRACE(trial);
        Buffer p(c.size()), q(1);
        SeriesBinaryBBP_BSR_E(p.view, c, q.view, {1}, x);
        Mpz want, xv, cv, got;
        mpz_set_si(xv, x);
        // want starts at zero, so the first pass just loads the top coefficient.
        for (size_t i = c.size(); i-- > 0;) {
            mpz_mul(want, want, xv);
            mpz_set_si(cv, c[i]);
            mpz_add(want, want, cv);
        }
        test::mpz_from_words(got.v, p.view.words, p.view.length);
        if (p.view.sign == 0) mpz_neg(got, got);
        // Negating zero leaves zero in GMP, so this accepts a zero of either sign.
        EXPECT_EQ(mpz_cmp(got, want), 0);
        if (p.view.length > 0) {
            // A nonzero result must come without zero words on top.
            EXPECT_NE(p.view.words[p.view.length - 1], 0u);
        }
        EXPECT_EQ(p.words[c.size()], kSentinel);
    }
}

// Each view one word short of its coefficient count: the kernel's own
// message with the capacity and the count, and no word of any view written.
TEST(UserLeafKernels, OneWordShortRaisesBeforeAnyWrite) {
    // The counts 3, 2 and 4 differ, so an exception that names the wrong view's count is noticed.
    const std::vector<int64_t> p3 = {1, 2, 3}, q2 = {4, 5}, r4 = {6, 7, 8, 9};
    for (int shortened = 0; shortened < 3; shortened++) {
        SCOPED_TRACE(shortened);
        Buffer p(shortened == 0 ? 2 : 3), q(shortened == 1 ? 1 : 2), r(shortened == 2 ? 3 : 4);
        try {
            SeriesHypergeometric_BSR_E(p.view, p3, q.view, q2, r.view, r4, 5);
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "SeriesHypergeometric_BSR_E()");
            EXPECT_EQ(e.buffer_size, shortened == 0 ? 2u : shortened == 1 ? 1u : 3u);
            EXPECT_EQ(e.required_size, shortened == 0 ? 3u : shortened == 1 ? 2u : 4u);
        }
        // When q or r is the short one, p would have been large enough; an untouched p shows that
        // the capacities are all checked before the first value is formed.
        EXPECT_TRUE(p.untouched());
        EXPECT_TRUE(q.untouched());
        EXPECT_TRUE(r.untouched());
    }
    // The two-polynomial kernels, with q short by one word and p large enough.
    for (int form = 0; form < 2; form++) {
        Buffer p(3), q(1);
        try {
            if (form == 0) {
                SeriesHyperdescent_BSR_E(p.view, p3, q.view, q2, 5);
            } else {
                SeriesBinaryBBP_BSR_E(p.view, p3, q.view, q2, 5);
            }
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, form == 0 ? "SeriesHyperdescent_BSR_E()" : "SeriesBinaryBBP_BSR_E()");
            EXPECT_EQ(e.buffer_size, 1u);
            EXPECT_EQ(e.required_size, 2u);
        }
        EXPECT_TRUE(p.untouched());
    }
}

}  // namespace
}  // namespace kvp::user_leaf_kernels_test
