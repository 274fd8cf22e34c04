// The product front-ends of the views through the start-up table: its
// basecase/Karatsuba row, its scratch figures and its last row.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "multiply/algorithm_table.h"
#include "multiply/bkt_algorithm.h"
#include "multiply/product_dispatch.h"
#include "multiply/product_frontends_fixture.h"
#include "multiply/reference_algorithm.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::GuardedScratch;
using namespace test::frontends;

// The suite's cases run on the start-up table unless a TableScope installs another one.
KVP_WORD_TYPED_SUITE(ProductFrontends);

// Random sizes through the start-up table (basecase/Karatsuba row) and,
// above that row, through the reference table.
TYPED_TEST(ProductFrontends, RandomSizesBothTables) {
    using W = TypeParam;
    std::mt19937_64 rng(77 + kBits<W>);
    const uint64_t bkt_row = 10368 / kBits<W>;
    for (bool reference : {false, true}) {
        const AlgorithmTable table = test::make_reference_table<W>();
        // Held by pointer so that the scope exists just in the reference pass. It is declared
        // after `table` and so destroyed before it, which ends the use of the table while it is
        // still alive.
        std::unique_ptr<TableScope<W>> scope;
        if (reference) scope = std::make_unique<TableScope<W>>(table);
        const uint64_t limit = reference ? 900 : bkt_row;
        for (int round = 0; round < 25; round++) {
            // The draw leaves at least one word for `b`, and the sum never exceeds the limit. With
            // limit 162 and na = 161, nb can only be 1.
            const uint64_t na = 1 + rng() % (limit - 1);
            const uint64_t nb = 1 + rng() % (limit - na);
            SCOPED_TRACE(std::to_string(na) + " x " + std::to_string(nb));
            std::vector<W> a = nonzero_top<W>(rng, na, round % 4);
            std::vector<W> b = nonzero_top<W>(rng, nb, (round + 1) % 4);
            GuardedScratch scratch(scratch_for<W>(std::max(na + nb, 2 * std::min(na, nb))));
            const ComputeContext ctx = scratch.context();
            std::vector<W> out(na + nb + 1);
            BigInt<W> r = dest_view<BigInt<W>>(out.data(), out.size());
            // Both operands have sign 0, so the product must come out with sign 1.
            r.set_mul(ctx, bigint_view(a, 0), bigint_view(b, 0));
            EXPECT_EQ(std::vector<W>(r.words, r.words + r.length), normalised(gmp_full(a, b)));
            EXPECT_EQ(r.sign, 1);
            // Squaring the shorter operand needs 2 * min(na, nb) words, which is never more than
            // na + nb. The square therefore fits the same table row, scratch and destination as
            // the product.
            std::vector<W>& shorter = na <= nb ? a : b;
            r.set_sqr(ctx, bigint_view(shorter, 0));
            EXPECT_EQ(std::vector<W>(r.words, r.words + r.length), normalised(gmp_full(shorter, shorter)));
            EXPECT_TRUE(scratch.guards_intact());
        }
    }
}

// The worked case: operands of p + 5 words at precision p.
TYPED_TEST(ProductFrontends, BigFloatMulAtPrecision) {
    using W = TypeParam;
    std::mt19937_64 rng(8);
    // With p = 40 the operands have 45 words and are cut to their top 42, so three low words of
    // each are dropped.
    const uint64_t p = 40;
    std::vector<W> a = nonzero_top<W>(rng, p + 5, 0), b = nonzero_top<W>(rng, p + 5, 3);
    const BigFloat<W> x = float_view(a, 100, 1), y = float_view(b, -7, 1);
    GuardedScratch scratch(scratch_for<W>(2 * (p + 5)));
    test::Guarded<W> out(p + 2);
    BigFloat<W> r = dest_view<BigFloat<W>>(out.data(), p + 2);
    r.set_mul(p, scratch.context(), x, y);
    // The three dropped words per operand add 6, and keeping the top 42 of the 84 product words
    // adds 42. Together that is p + 8 = 48, so the exponent is 100 - 7 + 48 = 141.
    EXPECT_EQ(r.exponent, 100 - 7 + static_cast<int64_t>(p) + 8);
    // The top word of the window may be zero and is then not counted, so 41 words are as valid as
    // 42.
    EXPECT_GE(r.length, p + 1);
    EXPECT_EQ(r.sign, 1);
    // The offset of 3 skips the dropped operand words, and the window [42, 84) is the upper half
    // of the cut product.
    expect_top_window(r.words, r.length, a.data() + 3, p + 2, b.data() + 3, p + 2, p + 2, 2 * p + 4);
    EXPECT_TRUE(out.guards_intact());

    // One word short: nothing written.
    std::vector<W> room(p + 2, 6);
    // The memory really holds p + 2 words and the view admits to p + 1. A stray write would land
    // in the vector, where the comparison after the loop finds it.
    BigFloat<W> small = dest_view<BigFloat<W>>(room.data(), p + 1);
    for (int form = 0; form < 3; form++) {
        const char* name = form == 0 ? "BigFloat::set_mul()" : form == 1 ? "BigFloat::set_mul_small()" : "BigFloat::set_sqr()";
        try {
            if (form == 0) small.set_mul(p, scratch.context(), x, y);
            if (form == 1) small.set_mul_small(p, scratch.context(), x, y);
            if (form == 2) small.set_sqr(p, scratch.context(), x);
            ADD_FAILURE() << "no exception from " << name;
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, name);
            EXPECT_EQ(e.buffer_size, p + 1);
            EXPECT_EQ(e.required_size, p + 2);
        }
    }
    EXPECT_EQ(room, std::vector<W>(p + 2, 6));

    // Zero operands give zero, whatever the room.
    const BigFloat<W> zero{nullptr, 0, 5, 1, nullptr, 0};
    // A destination without any room must still accept a zero result, so the zero case has to be
    // settled before the room is checked.
    BigFloat<W> none = dest_view<BigFloat<W>>(room.data(), 0);
    for (int form = 0; form < 5; form++) {
        // Non-zero fields are set before each call, so the checks show that the call itself
        // cleared them.
        none.length = 3;
        none.exponent = 2;
        none.sign = 1;
        if (form == 0) none.set_mul(p, scratch.context(), zero, y);
        if (form == 1) none.set_mul(p, scratch.context(), x, zero);
        if (form == 2) none.set_mul_small(p, scratch.context(), zero, y);
        if (form == 3) none.set_mul_small(p, scratch.context(), x, zero);
        if (form == 4) none.set_sqr(p, scratch.context(), zero);
        EXPECT_EQ(none.length, 0u);
        EXPECT_EQ(none.exponent, 0);
        EXPECT_EQ(none.sign, 0);
    }
}

// set_mul_small runs in place: the destination is the first operand.
TYPED_TEST(ProductFrontends, BigFloatMulSmallInPlace) {
    using W = TypeParam;
    std::mt19937_64 rng(12);
    // The operands are cut to at most 2, 5, 32 or 72 words. Together with the lengths 1, 5 and 40
    // this covers cutting both operands, one of them or neither.
    for (uint64_t p : {0u, 3u, 30u, 70u}) {
        for (uint64_t na : {1u, 5u, 40u}) {
            const uint64_t nb = 7;
            SCOPED_TRACE(std::to_string(p) + ": " + std::to_string(na));
            std::vector<W> storage(std::max(na, p + 2) + 8, 0);
            std::vector<W> a = nonzero_top<W>(rng, na, 1);
            std::vector<W> b = nonzero_top<W>(rng, nb, 0);
            std::copy(a.begin(), a.end(), storage.begin() + 2);
            // The number starts two words into its buffer. The result is expected at the buffer's
            // start, so source and destination overlap at different offsets.
            BigFloat<W> x{storage.data() + 2, na, -4, 0, storage.data(), storage.size()};
            const BigFloat<W> y = float_view(b, 1, 0);
            const uint64_t ca = std::min(na, p + 2), cb = std::min(nb, p + 2);
            // For p = 3 and na = 40 both operands are cut to 5 words, L is 10 and 5 words are
            // kept. The exponent is then -4 + 35 + 1 + 2 + 5 = 39.
            const uint64_t L = ca + cb, kept = std::min(p + 2, L);
            // The scratch has exactly the size the sizing function reports for the cut lengths, so
            // the guards also test that figure.
            GuardedScratch scratch(mul_float_scratch_bytes<W>(ca, cb, p, 1));
            x.set_mul_small(p, scratch.context(), x, y);
            EXPECT_EQ(x.words, storage.data());
            EXPECT_EQ(x.sign, 1);
            EXPECT_EQ(x.exponent, -4 + static_cast<int64_t>(na - ca) + 1 + static_cast<int64_t>(nb - cb) +
                                      static_cast<int64_t>(L - kept));
            expect_top_window(x.words, x.length, a.data() + (na - ca), ca, b.data() + (nb - cb), cb, L - kept, L);
            EXPECT_TRUE(scratch.guards_intact());
        }
    }
}

// Scratch figures on the start-up table (its basecase/Karatsuba row), and
// the return-code entry points.
TYPED_TEST(ProductFrontends, ScratchFiguresAndStatusEntries) {
    using W = TypeParam;
    for (uint64_t length : {1u, 20u, 100u, 162u}) {
        const BktFigures f = bkt_figures<W>(length);
        const ProductScratch s = mul_scratch_bytes<W>(length, 1);
        // One spectrum for each operand plus the working space.
        EXPECT_EQ(s.bytes, 2 * f.spectrum_bytes + f.work_bytes);
        EXPECT_EQ(s.spectrum_bytes, f.spectrum_bytes);
        // The figure depends on the summed length and not on how it is split. Length 1 splits into
        // 0 and 1.
        EXPECT_EQ(mul_scratch_bytes<W>(length / 2, length - length / 2, 1).bytes, s.bytes);
        uint64_t stored = 0;
        // The status entries return 0 for success and pass the figure back through the pointer.
        EXPECT_EQ(table_scratch_status<W>(&stored, length, 1), 0);
        EXPECT_EQ(stored, s.bytes);
    }
    // [105, 110) of 100 x 10 is sized as a 10-word product.
    uint64_t stored = 0;
    EXPECT_EQ(table_truncated_scratch_status<W>(&stored, 105, 110, 100, 10, 1), 0);
    EXPECT_EQ(stored, mul_scratch_bytes<W>(10, 1).bytes);
    // The operands are given in the other order here and must lead to the same size.
    EXPECT_EQ(mul_truncated_scratch_bytes<W>(105, 110, 10, 100, 1), stored);
    // A float product at precision p: the window of its top min(p + 2, L)
    // words; at least as large as L needs none is dropped.
    EXPECT_EQ(mul_float_scratch_bytes<W>(60, 70, 8, 1), mul_truncated_scratch_bytes<W>(120, 130, 60, 70, 1));
    // All 13 product words fit within p + 2 = 52, so this is sized as a full product.
    EXPECT_EQ(mul_float_scratch_bytes<W>(6, 7, 50, 1), mul_scratch_bytes<W>(13, 1).bytes);

    std::mt19937_64 rng(3);
    std::vector<W> a = nonzero_top<W>(rng, 40, 0), b = nonzero_top<W>(rng, 30, 1);
    // Sized for the longer of the two calls, the square of 40 words; the 40 x 30 product needs 70.
    GuardedScratch scratch(mul_scratch_bytes<W>(80, 1).bytes);
    std::vector<W> out(80);
    EXPECT_EQ(table_mul_status(scratch.context(), out.data(), a.data(), 40, b.data(), 30), 0);
    EXPECT_EQ(std::vector<W>(out.begin(), out.begin() + 70), gmp_full(a, b));
    EXPECT_EQ(table_sqr_status(scratch.context(), out.data(), a.data(), 40), 0);
    EXPECT_EQ(out, gmp_full(a, a));
    EXPECT_TRUE(scratch.guards_intact());

    // The multiplier the table builds for a length is the row's.
    MultiplierBuffer buffer;
    // `buffer` is declared before the guard, so it is still there when the guard is destroyed.
    MultiplierGuard m(AlgorithmTable::build_multiplier<W>(&buffer, 100, 1));
    EXPECT_STREQ(m->tag(), "BKT");
    EXPECT_EQ(m->spectrum_bytes, bkt_figures<W>(100).spectrum_bytes);
}

// No row long enough: LimitExceededException with the lookup length, before
// any word is written.
TYPED_TEST(ProductFrontends, ProductsBeyondTheLastRowRaise) {
    using W = TypeParam;
    const uint64_t row = 10368 / kBits<W>;
    AlgorithmTable table("Short", kBits<W>);
    table.add(row, &bkt_algorithm<W>());
    TableScope<W> scope(table);
    std::mt19937_64 rng(17);
    // The smallest equal operand length whose product leaves the row: with 64-bit words the row is
    // 162, n is 82 and the lookup length is 164.
    const uint64_t n = row / 2 + 1;
    std::vector<W> a = nonzero_top<W>(rng, n, 0);
    std::vector<W> out(2 * n, 3);
    // A fixed size is enough, because the lookup fails before a product could use the scratch.
    GuardedScratch scratch(4096);
    const ComputeContext ctx = scratch.context();
    // Runs one call and checks the exception's figures, then that `out` still holds its fill value
    // of 3.
    auto expect_limit = [&](auto&& run, uint64_t length) {
        try {
            run();
            ADD_FAILURE() << "no exception for length " << length;
        } catch (const LimitExceededException& e) {
            EXPECT_EQ(e.function, "AlgorithmTable::get_algorithm()");
            EXPECT_EQ(e.limit, 0u);
            EXPECT_EQ(e.attempted, length);
        }
        EXPECT_EQ(out, std::vector<W>(2 * n, 3));
    };
    BigInt<W> r = dest_view<BigInt<W>>(out.data(), 2 * n);
    expect_limit([&] { r.set_mul(ctx, bigint_view(a, 1), bigint_view(a, 1)); }, 2 * n);
    expect_limit([&] { r.set_sqr(ctx, bigint_view(a, 1)); }, 2 * n);
    const ExactFloat<W> x = exact_view(a, 0, 1);
    ExactFloat<W> q = dest_view<ExactFloat<W>>(out.data(), 2 * n);
    expect_limit([&] { q.set_mul(ctx, x, x); }, 2 * n);
    // The sizing function makes the same lookup, so it raises without any operands at all.
    expect_limit([&] { mul_scratch_bytes<W>(row + 1, 1); }, row + 1);

    // The start-up table ends at 7 * 2^59 bits.
    set_product_table<W>(nullptr);
    // For 64-bit words this is 7 * 2^53. Lengths of this order can be tried because the sizing
    // calls take lengths and no operand words.
    const uint64_t last = (uint64_t(7) << 59) / kBits<W>;
    expect_limit([&] { mul_scratch_bytes<W>(last + 1, 1); }, last + 1);
    // The window [0, last + 1) is the whole product of `last` words by one word, so the lookup
    // length is last + 1 again.
    expect_limit([&] { mul_truncated_scratch_bytes<W>(0, last + 1, last, 1, 1); }, last + 1);
}

}  // namespace
}  // namespace kvp
