// Powers of a word at far-memory precision: in memory through the start-up
// (or a test) in-memory table while the workspace holds them, then over the
// reference far transform. Exact powers against GMP, truncated ones against
// MPFR, the precision and exponent checks, and the progress items.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/reference_far_setup.h"
#include "algorithms/transform_tables.h"
#include "core/exceptions.h"
#include "multiply/copy_multiplier.h"
#include "multiply/recording_node.h"
#include "numbers/numbers_fixture.h"
#include "platform/parallel/shared_parallelizer.h"
#include "support/mpfr_number.h"
#include "support/word_types.h"
#include "swap/swap_word_power.h"

namespace kvp {
namespace {

using test::RecordingNode;

// A workspace too small for any in-memory square under the copy table: its
// multiplier wants more scratch than is left above x.
constexpr uint64_t kTinyWorkspace = 32;

template <typename W>
class SwapWordPowerTest : public testing::Test {
protected:
    static constexpr uint64_t word_bits = sizeof(W) * 8;

    void SetUp() override {
        register_multiplication_algorithms();
        use_workspace(1 << 12);
    }

    // A workspace (the I/O buffer) of `words` 64-bit words; in-memory
    // products on two tasks with tables for products of `bits` bits.
    void use_workspace(uint64_t words, uint64_t bits = 1 << 20) {
        setup_.reset();
        setup_ = std::make_unique<test::ReferenceFarSetup<W>>(words);
        setup_->context.tasks = 2;
        setup_->context.parallelizer = &shared_parallelizer();
        setup_->context.tables = &acquire_shared_mul_tables(bits);
    }
    SwapFloatO<W> power(W a, uint64_t b, uint64_t p, StatusNode* node = nullptr) {
        return Power_uW_uL_SwapFloatO<W>::run(SwapPowerPlan{p}, setup_->context, node, a, b, p);
    }
    uint64_t far_squares() const {
        const std::vector<std::string>& j = setup_->algorithm.journal;
        return uint64_t(std::count(j.begin(), j.end(), "fsqr"));
    }

    // got is exactly a^b.
    void expect_exact(const SwapFloat<W>& got, W a, uint64_t b) {
        test::Mpz want, value;
        mpz_ui_pow_ui(want, static_cast<unsigned long>(a), b);
        expect_value(got, want);
    }
    void expect_value(const SwapFloat<W>& got, mpz_srcptr want) {
        const std::vector<W> words = test::view_words(got);
        test::Mpz value;
        test::mpz_from_words(value, words.data(), words.size());
        ASSERT_GE(got.exp, 0);
        mpz_mul_2exp(value, value, static_cast<mp_bitcnt_t>(got.exp) * word_bits);
        EXPECT_EQ(mpz_cmp(value, want), 0) << words.size() << " words at " << got.exp;
        EXPECT_EQ(got.sign, 1);
    }
    // got is a^b to p words: relative error below B^-p times a factor for
    // the truncations the powering amplifies.
    void expect_close(const SwapFloat<W>& got, W a, uint64_t b, uint64_t p) {
        const long bits = long(p + 4) * long(word_bits) + 64;
        test::Mpfr want(bits);
        mpfr_ui_pow_ui(want.v, static_cast<unsigned long>(a), b, MPFR_RNDN);
        test::expect_far_close<W>(got, want.v, long(p * word_bits) - (std::bit_width(b) + 4));
        EXPECT_EQ(got.sign, 1);
        EXPECT_LE(got.L, p + 3);
    }

    std::unique_ptr<test::ReferenceFarSetup<W>> setup_;
};
using test::WordTypes;
TYPED_TEST_SUITE(SwapWordPowerTest, WordTypes);

TYPED_TEST(SwapWordPowerTest, ExponentsZeroAndOneGiveWords) {
    using W = TypeParam;
    for (W a : {W(0), W(1), W(5), W(~W(0))}) {
        SCOPED_TRACE(a);
        SwapFloatO<W> one = this->power(a, 0, 4);
        EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(one)), std::vector<W>{1});
        EXPECT_EQ(one.exp, 0);
        EXPECT_EQ(one.sign, 1);
        SwapFloatO<W> same = this->power(a, 1, 4);
        EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(same)),
                  a == 0 ? std::vector<W>{} : std::vector<W>{a});
        EXPECT_EQ(same.exp, 0);
    }
    EXPECT_TRUE(this->setup_->algorithm.journal.empty());
    // Zero to a higher power is zero, one stays one, in memory and in far
    // memory alike.
    for (uint64_t workspace : {uint64_t(1) << 12, kTinyWorkspace}) {
        this->use_workspace(workspace);
        test::CopyTable<W> copy;
        test::TableScope<W> scope(copy.table);
        for (uint64_t b : {uint64_t(2), uint64_t(3), uint64_t(1000), ~uint64_t(0)}) {
            SCOPED_TRACE(b);
            EXPECT_EQ(this->power(0, b, 4).L, 0u);
            SwapFloatO<W> r = this->power(1, b, 4);
            EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(r)), std::vector<W>{1});
            EXPECT_EQ(r.exp, 0);
        }
        EXPECT_EQ(this->far_squares() != 0, workspace == kTinyWorkspace);
    }
}

// 2^j to the b in memory (under the start-up table and under the copy
// table, whose forward transform writes a header before it reads its
// operand) and in far memory: every square of a single bit is exact.
TYPED_TEST(SwapWordPowerTest, PowersOfTwoAreExact) {
    using W = TypeParam;
    const uint64_t bs[] = {2, 3, 5, 16, 31, 64, 100, 129, 1001};
    for (int table = 0; table < 3; table++) {
        this->use_workspace(table == 2 ? kTinyWorkspace : uint64_t(1) << 12);
        test::CopyTable<W> copy;
        std::unique_ptr<test::TableScope<W>> scope;
        if (table != 0) scope = std::make_unique<test::TableScope<W>>(copy.table);
        for (uint64_t j = 1; j < TestFixture::word_bits; j++) {
            for (uint64_t b : bs) {
                for (uint64_t p : {3u, 100u}) {
                    SCOPED_TRACE(testing::Message() << "table " << table << ", 2^" << j << " to " << b << ", " << p
                                                    << " words");
                    test::Mpz want;
                    mpz_setbit(want, j * b);
                    this->expect_value(this->power(W(1) << j, b, p), want);
                }
            }
        }
        EXPECT_EQ(this->far_squares() != 0, table == 2);
    }
}

TYPED_TEST(SwapWordPowerTest, ThreeToTheMillionAndThreeEqualsGmp) {
    using W = TypeParam;
    const uint64_t b = 1000003;
    test::Mpz want;
    mpz_ui_pow_ui(want, 3, b);
    const uint64_t words = (mpz_sizeinbase(want, 2) + TestFixture::word_bits - 1) / TestFixture::word_bits;
    // Whole in memory, and moving to far memory once the workspace of 4096
    // words no longer holds it: at a precision that keeps every square
    // whole, exactly GMP's words.
    for (uint64_t workspace : {uint64_t(1) << 21, uint64_t(1) << 12}) {
        SCOPED_TRACE(workspace);
        this->use_workspace(workspace, 4 * words * TestFixture::word_bits);
        SwapFloatO<W> r = this->power(3, b, words);
        this->expect_value(r, want);
        EXPECT_EQ(this->far_squares() != 0, workspace == (uint64_t(1) << 12));
    }
    // At 1000 words: GMP's top words to the precision kept.
    const uint64_t p = 1000;
    SwapFloatO<W> r = this->power(3, b, p);
    this->expect_close(r, 3, b, p);
    const std::vector<W> got = test::view_words(static_cast<const SwapFloat<W>&>(r));
    const std::vector<W> all = test::words_from_mpz<W>(want, words);
    ASSERT_GE(got.size(), p - 2);
    EXPECT_EQ(r.exp + int64_t(got.size()), int64_t(words));
    const uint64_t same = p - 4;
    EXPECT_EQ(std::vector<W>(got.end() - int64_t(same), got.end()), std::vector<W>(all.end() - int64_t(same), all.end()));
}

TYPED_TEST(SwapWordPowerTest, PowersAgainstGmpAndMpfr) {
    using W = TypeParam;
    const W as[] = {W(3), W(7), W(10), W(255), W(W(~W(0)) / 3), W(~W(0))};
    const uint64_t bs[] = {2, 3, 13, 64, 100, 1000, 65537, 200003};
    const uint64_t ps[] = {1, 2, 5, 30, 200};
    for (uint64_t workspace : {uint64_t(1) << 12, uint64_t(1) << 9}) {
        this->use_workspace(workspace);
        for (W a : as) {
            for (uint64_t b : bs) {
                test::Mpz exact;
                mpz_ui_pow_ui(exact, static_cast<unsigned long>(a), b);
                const uint64_t words = (mpz_sizeinbase(exact, 2) + TestFixture::word_bits - 1) / TestFixture::word_bits;
                for (uint64_t p : ps) {
                    SCOPED_TRACE(testing::Message() << a << "^" << b << " to " << p << " words, workspace " << workspace);
                    SwapFloatO<W> r = this->power(a, b, p);
                    if (words <= p) {
                        this->expect_value(r, exact);
                    } else {
                        this->expect_close(r, a, b, p);
                    }
                }
            }
        }
    }
}

TYPED_TEST(SwapWordPowerTest, PrecisionBeyondThePlanFailsFirst) {
    using W = TypeParam;
    const uint64_t p = 6;
    SwapFloatO<W> r = Power_uW_uL_SwapFloatO<W>::run(SwapPowerPlan{p}, this->setup_->context, nullptr, 3, 40, p);
    this->expect_exact(r, 3, 40);
    try {
        RecordingNode node;
        Power_uW_uL_SwapFloatO<W>::run(SwapPowerPlan{p}, this->setup_->context, &node, 3, 40, p + 1);
        FAIL() << "no exception";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.function, "Power_uW_uL_SwapFloatO::run()");
        EXPECT_EQ(e.message, "Precision");
        EXPECT_EQ(e.limit, p);
        EXPECT_EQ(e.attempted, p + 1);
    }
    EXPECT_EQ(this->setup_->allocator.sizes.size(), 1u);
    // An exponent of 2^32 or more adds a word to 32-bit powers after the
    // check: the plan's precision passes, and the last square keeps one
    // word more.
    const uint64_t b = uint64_t(1) << 32;
    const uint64_t q = p + (sizeof(W) == 4 ? 1 : 0);
    for (uint64_t workspace : {uint64_t(1) << 12, kTinyWorkspace}) {
        SCOPED_TRACE(workspace);
        this->use_workspace(workspace);
        test::CopyTable<W> copy;
        test::TableScope<W> scope(copy.table);
        test::copy_stats().reset();
        SwapFloatO<W> big = this->power(3, b, p);
        EXPECT_GE(big.L, q + 1);
        EXPECT_LE(big.L, q + 2);
        this->expect_close(big, 3, b, q);
        const std::vector<uint64_t>& built = this->setup_->algorithm.built;
        if (workspace == kTinyWorkspace) {
            EXPECT_EQ(this->far_squares(), 32u);
            ASSERT_FALSE(built.empty());
            EXPECT_EQ(*std::max_element(built.begin(), built.end()), 2 * q + 6);
        } else {
            EXPECT_EQ(this->far_squares(), 0u);
            EXPECT_EQ(*std::max_element(test::copy_stats().builds.begin(), test::copy_stats().builds.end()), 2 * q + 6);
        }
    }
}

TYPED_TEST(SwapWordPowerTest, ExponentBoundsHold) {
    using W = TypeParam;
    constexpr uint64_t w = TestFixture::word_bits;
    constexpr int64_t kLimit = (int64_t(1) << 61) - 1;
    // (2^(w-1))^b is the word 2^((w-1) b mod w) at position (w-1) b / w.
    // In far memory from the start every zero low word is stripped, so the
    // exponent reaches the bound exactly.
    this->use_workspace(kTinyWorkspace);
    test::CopyTable<W> copy;
    test::TableScope<W> scope(copy.table);
    const W a = W(1) << (w - 1);
    const auto unsigned_limit = static_cast<unsigned __int128>(kLimit);
    const uint64_t at = static_cast<uint64_t>((unsigned_limit * w + (w - 2)) / (w - 1));
    const uint64_t beyond = static_cast<uint64_t>(((unsigned_limit + 1) * w + (w - 2)) / (w - 1));
    SwapFloatO<W> r = this->power(a, at, 2);
    EXPECT_EQ(r.exp, kLimit);
    const auto bits = static_cast<unsigned __int128>(at) * (w - 1);
    EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(r)), std::vector<W>{W(W(1) << (bits % w))});
    try {
        this->power(a, beyond, 2);
        FAIL() << "no exception";
    } catch (const ExponentOverflowException& e) {
        EXPECT_EQ(e.function, "Power_uW_uL_SwapFloatO()");
        EXPECT_EQ(e.value, kLimit + 1);
        EXPECT_EQ(e.limit, kLimit);
    }
    // In memory the exponent counts only whole lines of zero words; far past
    // the bound it fails there too, and nothing far is left.
    this->use_workspace(1 << 12);
    const uint64_t before = this->setup_->allocator.bytes_in_use();
    try {
        this->power(a, ~uint64_t(0), 2);
        FAIL() << "no exception";
    } catch (const ExponentOverflowException& e) {
        EXPECT_EQ(e.function, "Power_uW_uL_SwapFloatO()");
        EXPECT_GT(e.value, kLimit);
        EXPECT_EQ(e.limit, kLimit);
    }
    EXPECT_EQ(this->setup_->allocator.bytes_in_use(), before);
}

// 13 = 1101: square, multiply, square, square, multiply.
TYPED_TEST(SwapWordPowerTest, ProgressInMemoryAndInFarMemory) {
    using W = TypeParam;
    const std::vector<std::string> in_memory = {"Y ( 1 )", "T SF-", "T SI-", "Y ( 2 )", "Y ( 3 )", "T SF-",
                                                "T SI-",   "Y ( 6 )", "T SF-", "T SI-", "Y ( 12 )"};
    const std::vector<std::string> far = {"Y ( 1 )", "    ",  "T SF-", "T SI-", "Y ( 2 )", "    ",  "Y ( 3 )",
                                          "    ",    "T SF-", "T SI-", "Y ( 6 )", "    ",  "T SF-", "T SI-",
                                          "Y ( 12 )", "    "};
    for (bool tiny : {false, true}) {
        SCOPED_TRACE(tiny);
        this->use_workspace(tiny ? kTinyWorkspace : uint64_t(1) << 12);
        test::CopyTable<W> copy;
        test::TableScope<W> scope(copy.table);
        RecordingNode node;
        SwapFloatO<W> r = this->power(W(123457), 13, 8, &node);
        this->expect_exact(r, W(123457), 13);
        std::vector<std::string> shown;
        for (const std::string& e : node.pushed())
            if (e[0] == 'Y' || e[0] == 'T' || e == "    ") shown.push_back(e);
        EXPECT_EQ(shown, tiny ? far : in_memory);
        EXPECT_TRUE(node.open.empty());
    }
}

// A transfer that fails anywhere in the far phase (a square, a
// multiplication by the base, a strip) passes its exception on and
// leaves no far storage behind; once no transfer fails the power is right.
TYPED_TEST(SwapWordPowerTest, AFailedTransferLeavesNothingBehind) {
    using W = TypeParam;
    this->use_workspace(kTinyWorkspace);
    test::CopyTable<W> copy;
    test::TableScope<W> scope(copy.table);
    const W a = W(~W(0)) - 2;
    const uint64_t b = 1000;
    const uint64_t p = 20;
    uint64_t failures = 0;
    for (uint64_t n = 1; n < 1000; n++) {
        SCOPED_TRACE(n);
        this->setup_->allocator.fail_transfer(n);
        try {
            SwapFloatO<W> r = this->power(a, b, p);
            this->setup_->allocator.set_failure_hook(nullptr);
            this->expect_close(r, a, b, p);
            break;
        } catch (const FileIO::FileException&) {
            failures++;
        }
        EXPECT_EQ(this->setup_->allocator.bytes_in_use(), 0u);
    }
    this->setup_->allocator.set_failure_hook(nullptr);
    EXPECT_GT(failures, 4u);
    EXPECT_GT(this->far_squares(), 0u);
}

// A power that outgrows the workspace moves to far memory once: the steps
// before show no blank, every step after does, and e ends at b.
TYPED_TEST(SwapWordPowerTest, ThePowerMovesToFarMemoryOnce) {
    using W = TypeParam;
    this->use_workspace(1 << 9);
    RecordingNode node;
    const uint64_t b = (uint64_t(1) << 16) + 5;
    SwapFloatO<W> r = this->power(W(~W(0)) - 4, b, 120, &node);
    this->expect_close(r, W(~W(0)) - 4, b, 120);
    const std::vector<std::string> pushed = node.pushed();
    uint64_t switches = 0, far_steps = 0, steps = 0;
    bool far = false;
    std::string last;
    for (size_t i = 0; i < pushed.size(); i++) {
        if (pushed[i][0] != 'Y') continue;
        steps++;
        last = pushed[i];
        const bool blank = i + 1 < pushed.size() && pushed[i + 1] == "    ";
        if (blank != far) {
            EXPECT_FALSE(far) << "back in memory at " << pushed[i];
            switches++;
            far = blank;
        }
        far_steps += blank;
    }
    EXPECT_EQ(switches, 1u);
    EXPECT_GT(far_steps, 0u);
    EXPECT_LT(far_steps, steps);
    EXPECT_EQ(steps, 16u + 2u);
    EXPECT_EQ(last, "Y ( " + std::string("65,540") + " )");
}

}  // namespace
}  // namespace kvp
