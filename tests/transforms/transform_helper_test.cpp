/*
 * Checks float squares, products and kept-spectrum records against GMP, for the word types of the
 * typed suite. Most tests install a copying multiplier table through TableScope, run one front-end
 * on guarded scratch, and then read from copy_stats which lengths were built, which window was
 * asked for or how many forward transforms ran. Those statistics are shared, so a test resets them
 * just before the calls it measures. The remaining tests cover zero operands, scratch or lengths
 * that must be refused, and records that let an operand's transform serve a later product.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <functional>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "multiply/copy_multiplier.h"
#include "support/word_types.h"
#include "transforms/transform_helper.h"
#include "transforms/transform_merges.h"
#include "numbers/compute_context.h"
#include "numbers/exact_fixture.h"
#include "numbers/residue.h"
#include "transforms/float_transform_frontends.h"
#include "transforms/kept_spectrum_fixture.h"

namespace kvp {
namespace {

using test::CopyTable;
using test::copy_stats;
using test::FloatBox;
using test::GuardedScratch;
using test::Mpz;
using test::TableScope;
using namespace test::kept_spectrum;

// Lengths, precisions and exponents in the tests count words of W, so the same figures hold for
// the different word sizes; the window bounds in copy_stats count 32-bit words and need scaling.
KVP_WORD_TYPED_SUITE(TransformHelperTest);

// The 1,000-word square at precision 100: a multiplier for 206 words, the
// window of the top 100 words and two guard words, exact against GMP.
TYPED_TEST(TransformHelperTest, SquareOfALongFloatAtLowPrecision) {
    using W = TypeParam;
    // The table is declared before the scope that refers to it, so it is destroyed after it.
    CopyTable<W> table;
    TableScope<W> scope(table.table);
    std::mt19937_64 rng(11);
    const auto words = test::normalised_words<W>(rng, 1000);
    const int64_t e = -7;
    // The operand is negative (sign 0), so the sign of 1 expected below shows that the square does
    // not simply take over its operand's sign.
    FloatStore<W> a(1000, words, e, 0);
    FloatStore<W> z(200, {}, 0, 1);
    GuardedScratch scratch(1 << 16);
    copy_stats().reset();
    TransformHelper<W>::sqr_BigFloat(scratch.context(), z.f, 100, a.f);

    // 206 is 2 * 100 + 6: the length is chosen from the precision and not from the 1000 words, and
    // it covers the 204 words of the cut operand's square.
    ASSERT_EQ(copy_stats().builds, std::vector<uint64_t>{206});
    // The operand is cut to its top 102 words; the window [hi - 100, hi)
    // with two guard words is product words [102, 204) of the cut square.
    const uint64_t ratio = sizeof(W) / 4;
    // With 8-byte words the ratio is 2 and the recorded window is [204, 408); with 4-byte words it
    // is [102, 204).
    EXPECT_EQ(copy_stats().last_s, 102 * ratio);
    EXPECT_EQ(copy_stats().last_e, 204 * ratio);
    // The operand ends at word -7 + 1000 = 993, so its square ends at 1986. The result keeps 100
    // words and two guards below that, which puts its lowest word at 1984 - 100 = 1884.
    const int64_t hi = 2 * (e + 1000);
    EXPECT_EQ(z.f.exponent, hi - 102);
    EXPECT_EQ(z.f.sign, 1);
    // 898 is 1000 - 102, the start of the words that survive the cut. Words dropped from the
    // operand also change the low words of the product, so the reference must square the cut
    // operand and not the full one.
    const auto expected = top_nonzero(test::gmp_product_window(words.data() + 898, 102, words.data() + 898, 102, 102, 204));
    EXPECT_EQ(std::vector<W>(z.f.words, z.f.words + z.f.length), expected);
    EXPECT_TRUE(scratch.guards_intact());
}

TYPED_TEST(TransformHelperTest, ProductAtPrecisionTakesTheTopWords) {
    using W = TypeParam;
    CopyTable<W> table;
    TableScope<W> scope(table.table);
    std::mt19937_64 rng(12);
    struct Case {
        uint64_t na, nb, p;
        uint8_t sa, sb;
    };
    // The first case cuts nothing and yields the whole 70-word product. The second cuts only the
    // longer operand and mixes signs. The third has operands shorter than p + 2, so neither is
    // cut, yet the 128-word product still loses its low 62 words.
    for (const Case& c : {Case{40, 30, 100, 1, 1}, Case{300, 20, 50, 0, 1}, Case{64, 64, 64, 0, 0}}) {
        const auto wa = test::normalised_words<W>(rng, c.na);
        const auto wb = test::normalised_words<W>(rng, c.nb);
        FloatStore<W> a(c.na, wa, 3, c.sa);
        FloatStore<W> b(c.nb, wb, -5, c.sb);
        // Room for the p + 2 words that the window can hold, with two to spare.
        FloatStore<W> z(c.p + 4, {}, 0, 1);
        GuardedScratch scratch(1 << 16);
        copy_stats().reset();
        TransformHelper<W>::mul_BigFloat(scratch.context(), z.f, c.p, a.f, b.f);
        // The multiplier's length is figured from operands limited to p words, not p + 2; the 6
        // extra words make up the difference. For 300 by 20 words at p = 50 that is 50 + 20 + 6 =
        // 76, against a cut product of 52 + 20 = 72.
        const uint64_t ca = std::min(c.na, c.p), cb = std::min(c.nb, c.p);
        ASSERT_EQ(copy_stats().builds, std::vector<uint64_t>{ca + cb + 6});
        // Operands cut to p + 2 words; the window is the top p words of the
        // product with two guard words below.
        const uint64_t ka = std::min(c.na, c.p + 2), kb = std::min(c.nb, c.p + 2);
        const uint64_t L = ka + kb;
        // The test comes first because the subtraction is unsigned: with L = 70 and p = 100 it
        // would wrap instead of giving 0.
        const uint64_t s = L > c.p + 2 ? L - c.p - 2 : 0;
        const auto expected =
            top_nonzero(test::gmp_product_window(wa.data() + c.na - ka, ka, wb.data() + c.nb - kb, kb, s, L));
        EXPECT_EQ(std::vector<W>(z.f.words, z.f.words + z.f.length), expected);
        // Each word cut from an operand raises the exponent by one, and so does each product word
        // below the window. In the second case that is 3 + 248 - 5 + 0 + 20 = 266.
        EXPECT_EQ(z.f.exponent, 3 + static_cast<int64_t>(c.na - ka) - 5 + static_cast<int64_t>(c.nb - kb) +
                                    static_cast<int64_t>(s));
        EXPECT_EQ(z.f.sign, c.sa == c.sb ? 1 : 0);
    }
}

TYPED_TEST(TransformHelperTest, ZeroOperandsGiveZeroWithoutAMultiplier) {
    using W = TypeParam;
    CopyTable<W> table;
    TableScope<W> scope(table.table);
    FloatStore<W> a(4, {W(5), W(6)}, 2, 1);
    FloatStore<W> zero(4, {}, 0, 1);
    // The result starts with a word, an exponent and a sign of its own, so the zeros expected
    // below must have been written by the call.
    FloatStore<W> z(16, {W(9)}, 4, 1);
    ComputeContext none;  // no scratch at all: nothing may be set up
    copy_stats().reset();
    TransformHelper<W>::sqr_BigFloat(none, z.f, 10, zero.f);
    EXPECT_EQ(z.f.length, 0u);
    EXPECT_EQ(z.f.exponent, 0);
    EXPECT_EQ(z.f.sign, 0);
    // The square has already cleared z, so a length is put back to make the product's own clearing
    // visible.
    z.f.length = 1;
    TransformHelper<W>::mul_BigFloat(none, z.f, 10, a.f, zero.f);
    EXPECT_EQ(z.f.length, 0u);
    EXPECT_EQ(z.f.sign, 0);

    std::vector<W> storage(8, W(3));
    // The exact result also starts out non-zero, residue included, so a call that returned early
    // without clearing it would be caught.
    ExactFloat<W> ez{storage.data(), 1, 5, 1, 77, storage.data(), 8};
    ExactFloat<W> ezero{nullptr, 0, 0, 1, 0, nullptr, 0};
    TransformHelper<W>::sqr_ExactFloat(none, ez, ezero);
    EXPECT_EQ(ez.length, 0u);
    EXPECT_EQ(ez.exponent, 0);
    EXPECT_EQ(ez.sign, 0);
    EXPECT_EQ(ez.residue, 0u);
    // The single reset above covers all three calls, so this says that none of them built a
    // multiplier.
    EXPECT_TRUE(copy_stats().builds.empty());
}

TYPED_TEST(TransformHelperTest, ExactSquareCarriesTheResidue) {
    using W = TypeParam;
    CopyTable<W> table;
    TableScope<W> scope(table.table);
    std::mt19937_64 rng(13);
    for (int pattern = 0; pattern < 4; pattern++) {
        FloatBox<W> a(90, 0, test::normalised_words<W>(rng, 90, pattern), -3, 0);
        FloatBox<W> z(180, 0, {}, 0, 1);
        GuardedScratch scratch(1 << 16);
        copy_stats().reset();
        TransformHelper<W>::sqr_ExactFloat(scratch.context(), z.f, a.f);
        // The exact form has no precision and no extra words: the length is 90 + 90.
        EXPECT_EQ(copy_stats().builds, std::vector<uint64_t>{180});
        Mpz x, y;
        test::mpz_of_float(x, a.f, -3);
        mpz_mul(x, x, x);
        // Each value is taken relative to its own exponent, -3 for the operand and -6 for the
        // square, so the integers can be compared directly. A lost low word would show here as
        // well as in the exponent.
        test::mpz_of_float(y, z.f, -6);
        EXPECT_EQ(mpz_cmp(x, y), 0);
        EXPECT_EQ(z.f.exponent, -6);
        // The expected residue is worked out afresh from the result's words, while the helper's
        // may be in a form that is not reduced; hence the canonical form before comparing.
        EXPECT_EQ(residue_canonical(z.f.residue), test::gmp_float_residue(z.f));
        EXPECT_TRUE(z.guards_intact());
    }
}

// Scratch one byte short of two spectra and the work area: the helper's
// exception with both sizes, and nothing written.
TYPED_TEST(TransformHelperTest, ScratchOneByteShortIsRefusedBeforeAnyWrite) {
    using W = TypeParam;
    CopyTable<W> table;
    TableScope<W> scope(table.table);
    std::mt19937_64 rng(14);
    FloatStore<W> a(50, test::normalised_words<W>(rng, 50), 0, 1);
    FloatStore<W> b(30, test::normalised_words<W>(rng, 30), 0, 1);
    FloatBox<W> ea(50, 0, test::normalised_words<W>(rng, 50), 0, 1);

    struct Case {
        const char* what;
        uint64_t length;  // the product length the helper is set up for
        std::function<void(const ComputeContext&)> run;
    };
    FloatStore<W> z(200, {W(1), W(2)}, 4, 1);
    FloatBox<W> ez(200, 0, {W(1), W(2)}, 4, 1);
    // Each length must match what the front-end asks for itself, or the size measured below would
    // belong to another helper. At precision 20 both operands count as 20 words, giving 46; the
    // exact square takes 2 * 50 = 100.
    const std::vector<Case> cases = {
        {"sqr_BigFloat", 2 * 20 + 6, [&](const ComputeContext& c) { TransformHelper<W>::sqr_BigFloat(c, z.f, 20, a.f); }},
        {"mul_BigFloat", 20 + 20 + 6,
         [&](const ComputeContext& c) { TransformHelper<W>::mul_BigFloat(c, z.f, 20, a.f, b.f); }},
        {"sqr_ExactFloat", 100, [&](const ComputeContext& c) { TransformHelper<W>::sqr_ExactFloat(c, ez.f, ea.f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuardedScratch probe(64);
        // The size comes from a helper of the same length, so the boundary follows the helper's
        // own sizing and no byte count is fixed here.
        const uint64_t need = TransformHelper<W>(probe.context(), c.length).scratch_bytes();
        GuardedScratch scratch(need - 1);
        // The copies are taken anew for each case, because the successful run at the end of the
        // previous one has changed a result. They cover the whole storage, so a write beyond the
        // result's current length is noticed too.
        const std::vector<W> z_before = z.storage;
        const std::vector<W> ez_before = ez.storage.whole();
        std::vector<unsigned char> scratch_before(static_cast<unsigned char*>(scratch.data()),
                                                  static_cast<unsigned char*>(scratch.data()) + need - 1);
        try {
            c.run(scratch.context());
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "TransformHelper::TransformHelper()");
            EXPECT_EQ(e.buffer_size, need - 1);
            EXPECT_EQ(e.required_size, need);
        }
        EXPECT_EQ(z.storage, z_before);
        EXPECT_EQ(ez.storage.whole(), ez_before);
        EXPECT_EQ(0, std::memcmp(scratch.data(), scratch_before.data(), need - 1));
        EXPECT_TRUE(scratch.guards_intact());
        // One byte more is enough.
        GuardedScratch enough(need);
        EXPECT_NO_THROW(c.run(enough.context()));
    }
}

TYPED_TEST(TransformHelperTest, LengthBeyondTheTableIsRefused) {
    using W = TypeParam;
    AlgorithmTable small("Small", sizeof(W) * 8);
    // The only entry reaches 100 words, so a request for 101 is the shortest that finds no
    // algorithm. The exception names the table's lookup, which shows that the helper lets it
    // through unchanged.
    small.add(100, &bkt_algorithm<W>());
    TableScope<W> scope(small);
    GuardedScratch scratch(1 << 16);
    try {
        TransformHelper<W> h(scratch.context(), 101);
        ADD_FAILURE() << "no exception";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.function, "AlgorithmTable::get_algorithm()");
    }
}

// A kept-spectrum record: a zero operand sets only the word count; any other
// is described and transformed once.
TYPED_TEST(TransformHelperTest, KeptSpectrumRecords) {
    using W = TypeParam;
    CopyTable<W> table;
    TableScope<W> scope(table.table);
    GuardedScratch scratch(1 << 16);
    const ComputeContext ctx = scratch.context();
    TransformHelper<W> h(ctx, 64);
    std::vector<W> words = {W(7), W(8), W(9)};
    ExactFloat<W> x = test::exact_view(words, -2, 0);

    ExactFloatTransformR r;
    // Recognisable values in the fields a zero operand must leave alone; they are checked after
    // the first fill.
    r.exponent = 99;
    r.sign = 1;
    r.residue = 5;
    ExactFloat<W> zero{nullptr, 0, 0, 1, 0, nullptr, 0};
    copy_stats().reset();
    fill_kept_spectrum(r, h.context, h.multiplier(), h.work(ctx), zero, h.slot1(ctx));
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(r.exponent, 99);
    EXPECT_EQ(r.residue, 5u);
    EXPECT_EQ(copy_stats().forwards, 0u);

    // The same record is filled again, now with slot2, so the pointer check can tell this spectrum
    // from the slot passed with the zero operand. One forward in total confirms that the zero ran
    // none.
    fill_kept_spectrum(r, h.context, h.multiplier(), h.work(ctx), x, h.slot2(ctx));
    EXPECT_EQ(r.multiplier, &h.multiplier());
    EXPECT_EQ(r.spectrum, h.slot2(ctx));
    EXPECT_EQ(r.exponent, -2);
    EXPECT_EQ(r.length, 3u);
    EXPECT_EQ(r.sign, 0);
    EXPECT_EQ(r.residue, x.residue);
    EXPECT_EQ(copy_stats().forwards, 1u);

    // Clearing resets the length and the residue but leaves the exponent and the spectrum pointer,
    // so a length of 0 is what marks a record as empty.
    clear_kept_spectrum(r);
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(r.residue, 0u);
    EXPECT_EQ(r.exponent, -2);
    EXPECT_EQ(r.spectrum, h.slot2(ctx));
}

// The kept-spectrum forms of the BigFloat front-end: every window they
// write must be GMP's words of the exact product of the operands cut to
// their top p + 2 words.

// A zero first operand still leaves the second's spectrum kept; a zero
// second operand leaves a record of no words; a record of other parameters
// is refused.
TYPED_TEST(TransformHelperTest, BigFloatKeptSpectrumZeroOperandsAndForeignRecords) {
    using W = TypeParam;
    CopyTable<W> table;
    TableScope<W> scope(table.table);
    std::mt19937_64 rng(42);
    FloatStore<W> zero(4, {}, 0, 1);
    FloatStore<W> B(10, test::normalised_words<W>(rng, 10), 2, 0);
    FloatStore<W> C(6, test::normalised_words<W>(rng, 6), 0, 1);
    FloatStore<W> Z(40, {W(5)}, 7, 1);
    GuardedScratch scratch(1 << 16);
    const ComputeContext ctx = scratch.context();
    TransformHelper<W> h(ctx, 40);
    SizedMultiplier& m = h.multiplier();

    BigFloatTransformR r;
    // The zero operand settles the product, but B must still be transformed into slot2 and
    // described in r, because the next call relies on it.
    BigFloatTransformR::mul_rr_xf(h.context, m, h.work(ctx), Z.f, 0, 30, h.slot1(ctx), zero.f, 10, h.slot2(ctx),
                                  B.f, 10, r);
    EXPECT_EQ(Z.f.length, 0u);
    expect_record(r, m, h.slot2(ctx), cut(B.f, 10));
    // Takes B from r alone. C goes to slot1, as slot2 still holds the spectrum r points to. The
    // product of 6 and 10 words has 16, well inside the bounds 0 and 30, so all of it is compared.
    BigFloatTransformR::mul_rf_xf(h.context, m, h.work(ctx), Z.f, 0, 30, h.slot1(ctx), C.f, 10, r);
    expect_window("C·B after a zero product", Z.f, cut(C.f, 10), cut(B.f, 10), 0, 30);

    BigFloatTransformR none;
    // A length left over from earlier use, so the 0 expected below must come from the call.
    none.length = 3;
    BigFloatTransformR::mul_rr_xf(h.context, m, h.work(ctx), Z.f, 0, 30, h.slot1(ctx), C.f, 10, h.slot2(ctx),
                                  zero.f, 10, none);
    EXPECT_EQ(Z.f.length, 0u);
    EXPECT_EQ(none.length, 0u);

    // The second helper takes its slots from the same scratch and may overwrite the first one's
    // spectra, so r is not used from here on.
    TransformHelper<W> other(ctx, 4000);
    BigFloatTransformR foreign;
    // The record is properly filled from a non-zero operand, so what the call refuses is its
    // multiplier, which belongs to a helper set up for 4000 words instead of 40.
    fill_kept_spectrum(foreign, other.context, other.multiplier(), other.work(ctx), B.f, 10, other.slot2(ctx));
    EXPECT_THROW(BigFloatTransformR::mul_rf_xf(h.context, m, h.work(ctx), Z.f, 0, 30, h.slot1(ctx), C.f, 10,
                                               foreign),
                 InvalidParametersException);
}

}  // namespace
}  // namespace kvp
