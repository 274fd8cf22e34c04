// Powers of far floats over the reference far transform: the cases of a
// that need no product, the square-and-multiply counts and progress, the
// reuse of x's spectrum, the precision and exponent checks, and results
// against GMP and MPFR to the precision the windows keep.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "algorithms/reference_far_setup.h"
#include "core/exceptions.h"
#include "multiply/recording_node.h"
#include "numbers/numbers_fixture.h"
#include "support/mpfr_number.h"
#include "support/word_types.h"
#include "swap/swap_power.h"

namespace kvp {
namespace {

using test::FarNumber;
using test::RecordingNode;

template <typename W>
class SwapPowerTest : public testing::Test {
protected:
    using Power = Power_BF_uL_SwapFloatO<W>;
    static constexpr long word_bits = sizeof(W) * 8;

    SwapFloatO<W> power(const SwapFloat<W>& x, uint64_t a, uint64_t p, StatusNode* node = nullptr) {
        SwapFloatO<W> result;
        Power::run(result, SwapPowerPlan{p}, setup_.context, node, x, a, p);
        return result;
    }
    uint64_t count(const std::string& call) const {
        return uint64_t(std::count(setup_.algorithm.journal.begin(), setup_.algorithm.journal.end(), call));
    }
    // x^a (MPFR, exact at its precision) against the far power: relative
    // error below B^-p (a top word may hold one bit) times a factor for the
    // truncations the powering amplifies.
    void expect_power(const FarNumber<W>& x, uint64_t a, uint64_t p, const SwapFloatO<W>& got) {
        const long bits = long(x.words.size() * a + 4) * word_bits;
        test::Mpfr want(bits), base(bits);
        test::far_to_mpfr<W>(base.v, x.words, x.view.exp, x.view.sign);
        mpfr_pow_ui(want.v, base.v, a, MPFR_RNDN);
        test::expect_far_close<W>(got, want.v, long(p) * word_bits - (std::bit_width(a) + 4));
        EXPECT_EQ(got.sign, (x.view.sign == 0 && (a & 1) != 0) ? 0 : 1);
        EXPECT_LE(got.L, p + 2);
    }

    test::ReferenceFarSetup<W> setup_;
};
using test::WordTypes;
TYPED_TEST_SUITE(SwapPowerTest, WordTypes);

TYPED_TEST(SwapPowerTest, PowersZeroAndOneNeedNoProduct) {
    using W = TypeParam;
    std::mt19937_64 rng(71);
    FarNumber<W> x(test::leading_words<W>(rng, 20), -7, 0), zero({}, 0, 1);
    for (const FarNumber<W>* base : {&x, &zero}) {
        SwapFloatO<W> one = this->power(base->view, 0, 8);
        EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(one)), std::vector<W>{1});
        EXPECT_EQ(one.exp, 0);
        EXPECT_EQ(one.sign, 1);
    }
    SwapFloatO<W> same = this->power(x.view, 1, 8);
    EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(same)),
              std::vector<W>(x.words.end() - 10, x.words.end()));
    EXPECT_EQ(same.exp, -7 + 10);
    EXPECT_EQ(same.sign, 0);
    EXPECT_TRUE(this->setup_.algorithm.journal.empty());
    EXPECT_TRUE(this->setup_.algorithm.built.empty());

    // A zero base to a higher power is zero.
    SwapFloatO<W> z = this->power(zero.view, 5, 8);
    EXPECT_EQ(z.L, 0u);
}

TYPED_TEST(SwapPowerTest, SquaresAndProductsMatchTheExactPower) {
    using W = TypeParam;
    std::mt19937_64 rng(72);
    for (uint64_t L : {3u, 12u, 40u}) {
        for (uint64_t a : {2u, 3u, 5u, 13u, 100u}) {
            SCOPED_TRACE(testing::Message() << L << " words, a = " << a);
            FarNumber<W> x(test::leading_words<W>(rng, L), -int64_t(L) + 1, uint8_t(a % 2 == 0 ? 0 : 1));
            this->setup_.algorithm.journal.clear();
            SwapFloatO<W> r = this->power(x.view, a, 10);
            this->expect_power(x, a, 10, r);
            const uint64_t squares = uint64_t(std::bit_width(a)) - 1;
            const uint64_t multiplies = uint64_t(std::popcount(a)) - 1;
            EXPECT_EQ(this->count("fsqr"), squares);
            EXPECT_EQ(this->count("fmul"), multiplies);
        }
    }
    // A negative base: even powers positive, odd ones negative.
    FarNumber<W> neg(test::leading_words<W>(rng, 9), 2, 0);
    EXPECT_EQ(this->power(neg.view, 6, 10).sign, 1);
    EXPECT_EQ(this->power(neg.view, 7, 10).sign, 0);
    this->expect_power(neg, 7, 10, this->power(neg.view, 7, 10));
}

TYPED_TEST(SwapPowerTest, ProgressOfThirteen) {
    using W = TypeParam;
    std::mt19937_64 rng(73);
    FarNumber<W> x(test::leading_words<W>(rng, 30), 0, 1);
    RecordingNode node;
    SwapFloatO<W> r = this->power(x.view, 13, 12, &node);
    std::vector<std::string> steps;
    for (const std::string& e : node.pushed())
        if (e[0] == 'Y') steps.push_back(e);
    EXPECT_EQ(steps, (std::vector<std::string>{"Y ( 1 )", "Y ( 2 )", "Y ( 3 )", "Y ( 6 )", "Y ( 12 )"}));
    EXPECT_TRUE(node.open.empty());
    // x is long enough that the product transform also squares x: labels of
    // the kept path.
    const std::vector<std::string> expected = {
        "Y ( 1 )", "    ", "T SF-", "T SI-", "Y ( 2 )", "    ", "T MF-", "T MI-", "Y ( 3 )", "    ", "T SF-", "T SI-",
        "Y ( 6 )", "    ", "T SF-", "T SI-", "Y ( 12 )", "    ", "T MF-", "T MI-"};
    EXPECT_EQ(node.pushed(), expected);
    this->expect_power(x, 13, 12, r);
}

TYPED_TEST(SwapPowerTest, XIsTransformedOnceWhenTheParametersAgree) {
    using W = TypeParam;
    std::mt19937_64 rng(74);
    const uint64_t p = 10;
    // x longer than p: the square and product transforms agree.
    FarNumber<W> x(test::leading_words<W>(rng, 25), 0, 1);
    x.array->reset_counters();
    this->setup_.algorithm.journal.clear();
    SwapFloatO<W> r = this->power(x.view, 15, p);
    EXPECT_EQ(this->setup_.algorithm.built.front(), p + p + 6);
    EXPECT_EQ(this->setup_.algorithm.built[1], 2 * p + 6);
    EXPECT_EQ(x.array->bytes_read(), (p + 2) * sizeof(W));
    // 15 = 1111: three squares, three products, x loaded once: 1 + 3 + 3 - 1
    // forward transforms of cur, one of x.
    uint64_t forwards = 0;
    for (const std::string& c : this->setup_.algorithm.journal) forwards += c.rfind("forward", 0) == 0;
    EXPECT_EQ(forwards, 1u + 3u + 3u - 1u);
    this->expect_power(x, 15, p, r);

    // x shorter than p: the square's transform differs. x is read for the
    // first square, for x^3 (with that step's own transform), and once more
    // for x^7, whose transform has the product transform's parameters and
    // keeps x's spectrum for x^15.
    FarNumber<W> shorter(test::leading_words<W>(rng, 6), 0, 1);
    shorter.array->reset_counters();
    this->setup_.algorithm.built.clear();
    SwapFloatO<W> s = this->power(shorter.view, 15, p);
    EXPECT_EQ(shorter.array->bytes_read(), 3 * 6 * sizeof(W));
    EXPECT_EQ(this->setup_.algorithm.built[0], p + 6 + 6);
    EXPECT_EQ(this->setup_.algorithm.built[1], 2 * 6 + 6);
    this->expect_power(shorter, 15, p, s);
}

TYPED_TEST(SwapPowerTest, TheLargestExponents) {
    using W = TypeParam;
    std::mt19937_64 rng(75);
    const uint64_t p = 6;
    // 1 + about 2^-20 plus noise: x^(2^64) stays within the word exponents.
    std::vector<W> w = test::random_words<W>(rng, 8);
    w[7] = 1;
    w[6] = W(1) << (sizeof(W) * 8 - 20);
    FarNumber<W> x(w, -7, 1);
    for (uint64_t a : {uint64_t(1) << 63, ~uint64_t(0)}) {
        SCOPED_TRACE(a);
        this->setup_.algorithm.journal.clear();
        SwapFloatO<W> r = this->power(x.view, a, p);
        EXPECT_EQ(this->count("fsqr"), 63u);
        EXPECT_EQ(this->count("fmul"), a == ~uint64_t(0) ? 63u : 0u);
        const long bits = long(p + 8) * TestFixture::word_bits;
        test::Mpfr want(bits), base(bits);
        const mpfr_exp_t emax = mpfr_get_emax();
        mpfr_set_emax(mpfr_get_emax_max());
        test::far_to_mpfr<W>(base.v, x.words, x.view.exp, 1);
        mpfr_pow_ui(want.v, base.v, a, MPFR_RNDN);
        test::expect_far_close<W>(r, want.v, long(p) * TestFixture::word_bits - 70);
        mpfr_set_emax(emax);
    }
}

TYPED_TEST(SwapPowerTest, ThirtyTwoBitExponentsAddAWordTo32BitPowers) {
    using W = TypeParam;
    std::mt19937_64 rng(76);
    const uint64_t p = 5;
    FarNumber<W> x(test::leading_words<W>(rng, 20), 0, 1);
    this->setup_.algorithm.built.clear();
    FarNumber<W> near_one({W(3), W(1)}, -1, 1);
    this->power(near_one.view, uint64_t(1) << 32, p);
    const uint64_t q = sizeof(W) == 4 ? p + 1 : p;
    EXPECT_EQ(this->setup_.algorithm.built.front(), q + 2 + 6);
    this->setup_.algorithm.built.clear();
    this->power(x.view, (uint64_t(1) << 32) - 1, p);
    EXPECT_EQ(this->setup_.algorithm.built.front(), p + p + 6);
}

TYPED_TEST(SwapPowerTest, ChecksBeforeAndDuring) {
    using W = TypeParam;
    FarNumber<W> x({W(1)}, int64_t(1) << 59, 1);
    // The plan first: nothing made.
    SwapFloatO<W> result;
    try {
        TestFixture::Power::run(result, SwapPowerPlan{7}, this->setup_.context, nullptr, x.view, 5, 8);
        ADD_FAILURE() << "no exception";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.function, "Power_BF_uL_SwapFloatO::run()");
        EXPECT_EQ(e.message, "Precision");
        EXPECT_EQ(e.limit, 7u);
        EXPECT_EQ(e.attempted, 8u);
    }
    EXPECT_TRUE(this->setup_.allocator.sizes.empty());
    EXPECT_TRUE(this->setup_.algorithm.built.empty());

    // x = B^(2^59): x^2 fits, x^4 does not.
    for (int64_t sign : {1, -1}) {
        FarNumber<W> big({W(1)}, sign * (int64_t(1) << 59), 1);
        std::unique_ptr<PersistentMemory> holder = this->setup_.allocator.create(sizeof(W));
        SwapFloatO<W> kept(holder, 1, 0, 123);
        const uint64_t in_use = this->setup_.allocator.bytes_in_use();
        try {
            TestFixture::Power::run(kept, SwapPowerPlan{8}, this->setup_.context, nullptr, big.view, 16, 8);
            ADD_FAILURE() << "no exception";
        } catch (const ExponentOverflowException& e) {
            EXPECT_EQ(e.function, "Power_BF_uL_SwapFloatO()");
            EXPECT_EQ(e.value, sign * (int64_t(1) << 61));
            EXPECT_EQ(e.limit, sign * ((int64_t(1) << 61) - 1));
        }
        EXPECT_EQ(kept.exp, 123);   // not written
        EXPECT_EQ(this->setup_.allocator.bytes_in_use(), in_use);
        SwapFloatO<W> x2 = this->power(big.view, 2, 8);
        EXPECT_EQ(x2.exp, sign * (int64_t(1) << 60));
    }
}

}  // namespace
}  // namespace kvp
