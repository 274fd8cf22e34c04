/*
 * Runs the products and squares of the number views, and the truncated dispatch functions beneath
 * them, over caller buffers and compares the words with GMP. Where the route matters, a
 * CountingTable is installed through a TableScope; its algorithm notes the call and forwards it to
 * the reference algorithm, so a test can tell whether the table was reached and with which lengths
 * and window. The table has to exist before its scope, and the scope before scratch is sized,
 * because the sizes are asked of the installed table. Guarded buffers cut to the required size
 * reveal writes outside them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "multiply/algorithm_table.h"
#include "multiply/bkt_algorithm.h"
#include "multiply/product_dispatch.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "numbers/residue.h"
#include "product_frontends_fixture.h"
#include "reference_algorithm.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::GuardedScratch;
using test::Mpz;
using test::mpz_from_words;
using test::random_words;
using test::words_from_mpz;
using namespace test::frontends;

// Serves as the algorithm's length limit and, divided by the word bits, as the table row's
// threshold. The division keeps the threshold's bit count within 64 bits: with 64-bit words the
// row ends at 2^58 - 1 words.
constexpr uint64_t kAllOnes = ~uint64_t(0);

// Counts the calls that reach the table and records the arguments of the
// last one; the work is done by the reference algorithm, which checks full
// products against GMP.
template <typename W>
class CountingAlgorithm final : public MulAlgorithm<W> {
public:
    // Full products are stored as the window [0, na + nb), and squares carry their length in both
    // na and nb, so one record fits the five product methods.
    struct Call {
        std::string op;
        uint64_t s = 0, e = 0, na = 0, nb = 0;
    };
    // Mutable because the product methods of the interface are const. The count is not reset
    // between cases, so tests take the difference around a call.
    mutable int calls = 0;
    // Overwritten by the next product, so it has to be read before another one runs.
    mutable Call last;

    CountingAlgorithm() : MulAlgorithm<W>(kAllOnes, "CNT", "Counting", nullptr, nullptr) {}

    // Forwarding the reference figures makes scratch sized through this table match what the
    // reference algorithm will use. Size queries and builds leave the call count alone.
    uint64_t memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                          uint64_t tasks) const override {
        return ref_.memory_sizes(spectrum_bytes, work_bytes, length, tasks);
    }
    SizedMultiplier* build(void* buffer, uint64_t length, uint64_t tasks) const override {
        return ref_.build(buffer, length, tasks);
    }
    void sqr(const ComputeContext& ctx, W* out, const W* in, uint64_t n) const override {
        note("sqr", 0, 2 * n, n, n);
        ref_.sqr(ctx, out, in, n);
    }
    void mul(const ComputeContext& ctx, W* out, const W* a, uint64_t na, const W* b, uint64_t nb) const override {
        note("mul", 0, na + nb, na, nb);
        ref_.mul(ctx, out, a, na, b, nb);
    }
    void sqr_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* in,
                       uint64_t n) const override {
        note("sqr_truncated", s, e, n, n);
        ref_.sqr_truncated(ctx, out, s, e, in, n);
    }
    void mul_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* a, uint64_t na,
                       const W* b, uint64_t nb) const override {
        note("mul_truncated", s, e, na, nb);
        ref_.mul_truncated(ctx, out, s, e, a, na, b, nb);
    }
    // Noted under its own name, since the dispatch tests and the small float product must be told
    // apart from plain mul_truncated calls.
    void mul_truncated_sized(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* a, uint64_t na,
                             const W* b, uint64_t nb) const override {
        note("mul_truncated_sized", s, e, na, nb);
        ref_.mul_truncated_sized(ctx, out, s, e, a, na, b, nb);
    }

private:
    void note(const char* op, uint64_t s, uint64_t e, uint64_t na, uint64_t nb) const {
        calls++;
        last = Call{op, s, e, na, nb};
    }
    test::ReferenceAlgorithm<W> ref_;
};

// A one-row table that sends every product to a counting algorithm.
template <typename W>
struct CountingTable {
    // Declared before the table, which holds a pointer to it. Members are destroyed in reverse
    // order, so the table goes first and its row does not outlive the algorithm.
    CountingAlgorithm<W> algorithm;
    AlgorithmTable table{"Counting", kBits<W>};
    CountingTable() { table.add(kAllOnes / kBits<W>, &algorithm); }
};

KVP_WORD_TYPED_SUITE(ProductFrontends);

// Integer products of many sizes equal GMP, and only the sizes the rules
// name reach the table: both operands above 9 words for products, 20
// product words and more for squares.
TYPED_TEST(ProductFrontends, BigIntProductsAndSquaresEqualGmp) {
    using W = TypeParam;
    // Constructed before the scope and therefore destroyed after it, so the installed table stays
    // alive for as long as it is installed.
    CountingTable<W> counting;
    TableScope<W> scope(counting.table);
    std::mt19937_64 rng(1100 + kBits<W>);
    struct Case {
        uint64_t na, nb;
        bool table;
    };
    // The shorter operand decides: 9 x 1000 stays off the table although it has 1009 product
    // words, while 10 x 10 with 20 words reaches it.
    const Case cases[] = {{1, 1, false},  {1, 2, false},    {9, 9, false},   {9, 1000, false}, {1000, 9, false},
                          {10, 10, true}, {10, 9, false},   {3, 17, false},  {12, 40, true},   {300, 200, true},
                          {700, 333, true}, {17, 2, false}, {400, 400, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.na) + " x " + std::to_string(c.nb));
        std::vector<W> a = nonzero_top<W>(rng, c.na, static_cast<int>(c.na % 4));
        std::vector<W> b = nonzero_top<W>(rng, c.nb, static_cast<int>(c.nb % 4));
        GuardedScratch scratch(scratch_for<W>(c.na + c.nb));
        const ComputeContext ctx = scratch.context();
        // The buffer has the full na + nb words even when the result turns out one word shorter,
        // because that is the capacity the front-end demands.
        test::Guarded<W> out(c.na + c.nb);
        BigInt<W> r = dest_view<BigInt<W>>(out.data(), c.na + c.nb);
        const int before = counting.algorithm.calls;
        r.set_mul(ctx, bigint_view(a, 1), bigint_view(b, 0));
        EXPECT_EQ(counting.algorithm.calls - before, c.table ? 1 : 0);
        // With nonzero top words the product has na + nb or na + nb - 1 words, so stripping zeros
        // from GMP's result gives the length expected of r.
        const std::vector<W> expected = normalised(gmp_full(a, b));
        EXPECT_EQ(std::vector<W>(r.words, r.words + r.length), expected);
        EXPECT_EQ(r.words, out.data());
        // Sign 1 times sign 0 gives 0; equal signs would give 1.
        EXPECT_EQ(r.sign, 0);
        EXPECT_TRUE(out.guards_intact());
        EXPECT_TRUE(scratch.guards_intact());
    }
    for (uint64_t n : {1u, 2u, 9u, 10u, 11u, 163u, 500u}) {
        SCOPED_TRACE("square of " + std::to_string(n));
        std::vector<W> a = nonzero_top<W>(rng, n, static_cast<int>(n % 4));
        GuardedScratch scratch(scratch_for<W>(2 * n));
        test::Guarded<W> out(2 * n);
        BigInt<W> r = dest_view<BigInt<W>>(out.data(), 2 * n);
        const int before = counting.algorithm.calls;
        r.set_sqr(scratch.context(), bigint_view(a, 0));
        // The limit applies to product words: 9 words give 18 and stay off the table, 10 words
        // give 20 and reach it.
        EXPECT_EQ(counting.algorithm.calls - before, 2 * n > 19 ? 1 : 0);
        if (2 * n > 19) { EXPECT_EQ(counting.algorithm.last.op, "sqr"); }
        EXPECT_EQ(std::vector<W>(r.words, r.words + r.length), normalised(gmp_full(a, a)));
        EXPECT_EQ(r.sign, 1);
        EXPECT_TRUE(out.guards_intact());
        EXPECT_TRUE(scratch.guards_intact());
    }
}

TYPED_TEST(ProductFrontends, BigIntEdgeCases) {
    using W = TypeParam;
    // A default context without a scratch buffer is enough here, as no operand in this test has
    // more than two words.
    const ComputeContext ctx;
    // The cast is needed for word types narrower than int, where the complement is computed as an
    // int.
    const W ones = static_cast<W>(~W(0));
    std::vector<W> out(4, 7);
    // One word by one word: two words, or one when the high word is zero.
    struct Case {
        W a, b;
        uint8_t sa, sb;
        uint64_t length;
        uint8_t sign;
    };
    // The third case is 2 * 2^(bits - 1) = 2^bits: the low word is zero and the high word is 1, so
    // the length is 2. The fourth is 2^(bits / 2) * 2^(bits / 2 - 1) = 2^(bits - 1), the largest
    // power of two that still fits one word.
    const Case cases[] = {{ones, ones, 1, 1, 2, 1}, {3, 5, 0, 0, 1, 1}, {2, W(1) << (kBits<W> - 1), 0, 1, 2, 0},
                          {W(1) << (kBits<W> / 2), W(1) << (kBits<W> / 2 - 1), 1, 0, 1, 0}};
    for (const Case& c : cases) {
        std::vector<W> a{c.a}, b{c.b};
        BigInt<W> r = dest_view<BigInt<W>>(out.data(), 2);
        r.set_mul(ctx, bigint_view(a, c.sa), bigint_view(b, c.sb));
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.sign, c.sign);
        EXPECT_EQ(std::vector<W>(r.words, r.words + r.length), normalised(gmp_full(a, b)));
    }
    // Zeros: length 0, sign 1, whichever operand is zero.
    std::vector<W> x{5, 6};
    // The zero has null pointers, so reading a word of it would fail at once.
    BigInt<W> zero{nullptr, 0, 0, nullptr, 0};
    BigInt<W> r = dest_view<BigInt<W>>(out.data(), 4);
    for (int order = 0; order < 2; order++) {
        // Stale values are planted before the call so that a zero result which forgets to set the
        // length or the sign is noticed.
        r.sign = 0;
        r.length = 3;
        if (order == 0) r.set_mul(ctx, zero, bigint_view(x, 0));
        if (order == 1) r.set_mul(ctx, bigint_view(x, 0), zero);
        EXPECT_EQ(r.length, 0u);
        EXPECT_EQ(r.sign, 1);
    }
    r.sign = 0;
    r.set_sqr(ctx, zero);
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(r.sign, 1);

    // The capacity check comes first, also before a zero result.
    BigInt<W> small = dest_view<BigInt<W>>(out.data(), 3);
    std::vector<W> y{1, 2};
    // Filling the buffer with a known value lets the comparison after the exception show that the
    // rejected call wrote nothing.
    out.assign(4, 7);
    try {
        small.set_mul(ctx, bigint_view(x, 1), bigint_view(y, 1));
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "BigInt::set_mul()");
        EXPECT_EQ(e.buffer_size, 3u);
        EXPECT_EQ(e.required_size, 4u);
    }
    EXPECT_EQ(out, std::vector<W>(4, 7));
    // A zero operand still counts through the other's length: 2 + 0 = 2 words are required and one
    // is offered, so the call throws instead of returning zero.
    BigInt<W> none = dest_view<BigInt<W>>(out.data(), 1);
    EXPECT_THROW(none.set_mul(ctx, bigint_view(x, 1), zero), BufferTooSmallException);
    try {
        none.set_sqr(ctx, bigint_view(y, 1));
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "BigInt::set_sqr()");
        EXPECT_EQ(e.buffer_size, 1u);
        EXPECT_EQ(e.required_size, 4u);
    }
}

// Exact products: words, exponent, sign, and the residue of the operands'
// residues, which must agree with the residue of the result's value.
TYPED_TEST(ProductFrontends, ExactFloatProductsCarryTheResidueProduct) {
    using W = TypeParam;
    const AlgorithmTable table = test::make_reference_table<W>();
    TableScope<W> scope(table);
    std::mt19937_64 rng(5 + kBits<W>);
    struct Case {
        uint64_t na, nb;
        int64_t ea, eb;
        uint8_t sa, sb;
    };
    const Case cases[] = {{1, 1, 0, 0, 1, 1},     {1, 1, -3, 2, 0, 1}, {2, 17, 5, -9, 0, 0}, {10, 9, -1, -1, 1, 0},
                          {10, 10, 4, 4, 1, 1},   {3, 40, -7, 0, 0, 1}, {200, 150, 11, -30, 1, 0},
                          {700, 300, -100, 3, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.na) + " x " + std::to_string(c.nb));
        std::vector<W> a = nonzero_top<W>(rng, c.na, 3);
        std::vector<W> b = nonzero_top<W>(rng, c.nb, 0);
        const ExactFloat<W> x = exact_view(a, c.ea, c.sa);
        const ExactFloat<W> y = exact_view(b, c.eb, c.sb);
        // One scratch buffer serves both the product and the square of a, so it is sized for the
        // longer. For 700 x 300 that is the square with 1400 words, for 2 x 17 the product with
        // 19.
        GuardedScratch scratch(scratch_for<W>(std::max(c.na + c.nb, 2 * c.na)));
        const ComputeContext ctx = scratch.context();
        test::Guarded<W> out(c.na + c.nb);
        ExactFloat<W> r = dest_view<ExactFloat<W>>(out.data(), c.na + c.nb);
        r.set_mul(ctx, x, y);
        EXPECT_EQ(std::vector<W>(r.words, r.words + r.length), normalised(gmp_full(a, b)));
        EXPECT_EQ(r.exponent, c.ea + c.eb);
        EXPECT_EQ(r.sign, c.sa == c.sb ? 1 : 0);
        // The expected residue is built from the operands' residues alone, without looking at the
        // product words. The raw values must match, which pins the front-end to the same
        // multiplication step.
        uint64_t expected = x.residue;
        residue_mul(expected, y.residue);
        EXPECT_EQ(r.residue, expected);
        // Residues may stay unreduced below this bound, which is why the comparisons with a
        // recomputed hash go through residue_canonical.
        EXPECT_LT(r.residue, (uint64_t(1) << 62) + 68);
        // The hash recomputed from the result's own words, exponent and sign is independent of the
        // operands' residues, so wrong words, exponent or sign would show up here.
        EXPECT_EQ(residue_canonical(r.residue), residue_canonical(r.compute_hash()));
        EXPECT_EQ(residue_canonical(r.hash_error()), 0u);

        test::Guarded<W> sq(2 * c.na);
        ExactFloat<W> s = dest_view<ExactFloat<W>>(sq.data(), 2 * c.na);
        s.set_sqr(ctx, x);
        EXPECT_EQ(std::vector<W>(s.words, s.words + s.length), normalised(gmp_full(a, a)));
        EXPECT_EQ(s.exponent, 2 * c.ea);
        EXPECT_EQ(s.sign, 1);
        EXPECT_EQ(residue_canonical(s.residue), residue_canonical(s.compute_hash()));
        EXPECT_TRUE(out.guards_intact());
        EXPECT_TRUE(sq.guards_intact());
        EXPECT_TRUE(scratch.guards_intact());
    }
}

TYPED_TEST(ProductFrontends, ExactFloatZerosAndCapacity) {
    using W = TypeParam;
    const ComputeContext ctx;
    std::mt19937_64 rng(9);
    std::vector<W> a = nonzero_top<W>(rng, 25, 0);
    const ExactFloat<W> x = exact_view(a, 3, 1);
    // Sign 1 is given to the zero operand, while the result must have sign 0, so the sign cannot
    // simply be taken over from it.
    const ExactFloat<W> zero{nullptr, 0, 0, 1, 0, nullptr, 0};
    std::vector<W> out(2, 9);
    // A zero operand on either side gives the zero ExactFloat, before the
    // capacity check and without reading any operand word.
    for (int form = 0; form < 5; form++) {
        // Capacity 1 is far too small for 25 words, so an exception here would mean that the
        // capacity was checked before the zero. This is the opposite order to BigInt, where the
        // check comes first.
        ExactFloat<W> r = dest_view<ExactFloat<W>>(out.data(), 1);
        // Each field starts with a nonzero value, so the expectations below hold only if the call
        // clears all four.
        r.length = 2;
        r.exponent = 4;
        r.sign = 1;
        r.residue = 11;
        switch (form) {
            case 0: r.set_mul(ctx, zero, x); break;
            case 1: r.set_mul(ctx, x, zero); break;
            case 2: r.set_mul(ctx, zero, x, -10); break;
            case 3: r.set_mul(ctx, x, zero, -10); break;
            default: r.set_sqr(ctx, zero); break;
        }
        SCOPED_TRACE(form);
        EXPECT_EQ(r.length, 0u);
        EXPECT_EQ(r.exponent, 0);
        EXPECT_EQ(r.sign, 0);
        EXPECT_EQ(r.residue, 0u);
    }
    EXPECT_EQ(out, std::vector<W>(2, 9));

    struct Case {
        int form;
        const char* name;
        uint64_t required;
    };
    std::vector<W> b{1, 2, 3};
    const ExactFloat<W> y = exact_view(b, 0, 1);
    // x * y has exponent 3; extending down to 0 needs 3 more words.
    const Case cases[] = {{0, "ExactFloat::set_mul()", 28}, {1, "ExactFloat::set_sqr()", 50},
                          {2, "ExactFloat::set_mul(extend)", 31}};
    for (const Case& c : cases) {
        // The storage has the full required size while the view admits one word less, so a write
        // into the last word would stay within memory and show up as a changed 4.
        std::vector<W> room(c.required, 4);
        ExactFloat<W> r = dest_view<ExactFloat<W>>(room.data(), c.required - 1);
        try {
            if (c.form == 0) r.set_mul(ctx, x, y);
            if (c.form == 1) r.set_sqr(ctx, x);
            if (c.form == 2) r.set_mul(ctx, x, y, 0);
            ADD_FAILURE() << "no exception from " << c.name;
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, c.name);
            EXPECT_EQ(e.buffer_size, c.required - 1);
            EXPECT_EQ(e.required_size, c.required);
        }
        EXPECT_EQ(room, std::vector<W>(c.required, 4));
    }
}

TYPED_TEST(ProductFrontends, ExtendingExactProduct) {
    using W = TypeParam;
    const AlgorithmTable table = test::make_reference_table<W>();
    TableScope<W> scope(table);
    std::mt19937_64 rng(21);
    for (uint64_t n : {4u, 15u, 300u}) {
        std::vector<W> a = nonzero_top<W>(rng, n, 1);
        std::vector<W> b = nonzero_top<W>(rng, n / 2 + 1, 2);
        const ExactFloat<W> x = exact_view(a, -2, 0);
        const ExactFloat<W> y = exact_view(b, 7, 1);
        // The product exponent is -2 + 7 = 5, the turning point between extending with zero words
        // and returning the plain product.
        const int64_t E = 5;
        const uint64_t L = a.size() + b.size();
        GuardedScratch scratch(scratch_for<W>(L));
        const ComputeContext ctx = scratch.context();
        std::vector<W> plain_words(L);
        ExactFloat<W> plain = dest_view<ExactFloat<W>>(plain_words.data(), L);
        plain.set_mul(ctx, x, y);

        // Three below the product exponent: three zero low words, exponent t.
        test::Guarded<W> out(L + 3);
        ExactFloat<W> r = dest_view<ExactFloat<W>>(out.data(), L + 3);
        // Target 2 lies three below 5, so the value is kept by moving the words up three places
        // and lowering the exponent by three. Since the value is unchanged, the residue must equal
        // that of the plain product.
        r.set_mul(ctx, x, y, E - 3);
        EXPECT_EQ(r.exponent, E - 3);
        EXPECT_EQ(r.length, plain.length + 3);
        EXPECT_EQ(std::vector<W>(r.words, r.words + 3), std::vector<W>(3, 0));
        EXPECT_EQ(std::vector<W>(r.words + 3, r.words + r.length),
                  std::vector<W>(plain.words, plain.words + plain.length));
        EXPECT_EQ(r.sign, 0);
        EXPECT_EQ(r.residue, plain.residue);
        EXPECT_EQ(residue_canonical(r.hash_error()), 0u);
        EXPECT_TRUE(out.guards_intact());

        // At or above the product exponent: the plain product.
        for (int64_t t : {E, E + 1, int64_t(1) << 40}) {
            // Only L words are offered, without the three extra ones, so a target at or above the
            // product exponent must not raise the required capacity.
            ExactFloat<W> q = dest_view<ExactFloat<W>>(out.data(), L);
            q.set_mul(ctx, x, y, t);
            EXPECT_EQ(q.exponent, E);
            EXPECT_EQ(std::vector<W>(q.words, q.words + q.length),
                      std::vector<W>(plain.words, plain.words + plain.length));
            EXPECT_EQ(q.residue, plain.residue);
        }
    }
}

// Truncated float products: the top p + 2 words of the product of the cut
// operands, short only by the carries of the dropped words.
TYPED_TEST(ProductFrontends, BigFloatProductsKeepTopWords) {
    using W = TypeParam;
    CountingTable<W> counting;
    TableScope<W> scope(counting.table);
    std::mt19937_64 rng(314 + kBits<W>);
    struct Case {
        uint64_t p, na, nb;
        bool table;  // reaches mul_truncated_dispatch
    };
    // In these cases the table is reached when words are dropped or when both cut operands have at
    // least 10 words. 3 x 30 at p = 20 is cut to 3 + 22 = 25 words, of which 22 are kept, so it
    // goes there despite the short operand; 9 x 12 keeps all 21 words and does not.
    const Case cases[] = {{0, 1, 1, false},   {5, 1, 1, false},   {0, 3, 3, true},     {20, 9, 12, false},
                          {20, 10, 10, true}, {20, 3, 30, true},  {4, 9, 9, true},     {100, 105, 105, true},
                          {150, 20, 700, true}, {500, 600, 50, true}, {7, 2, 3, false}};
    for (const Case& c : cases) {
        for (int form = 0; form < 2; form++) {
            SCOPED_TRACE("p " + std::to_string(c.p) + ": " + std::to_string(c.na) + " x " + std::to_string(c.nb) +
                         (form ? " small" : ""));
            std::vector<W> a = nonzero_top<W>(rng, c.na, static_cast<int>(c.na % 4));
            std::vector<W> b = nonzero_top<W>(rng, c.nb, static_cast<int>(c.nb % 4));
            const BigFloat<W> x = float_view(a, -3, 1), y = float_view(b, 10, 0);
            const uint64_t P = c.p + 2;
            const uint64_t ca = std::min(P, c.na), cb = std::min(P, c.nb);
            const uint64_t L = ca + cb, kept = std::min(P, L), drop = L - kept;
            // Every word cut from an operand or from the low end of the product raises the
            // exponent by one. For p = 0 and 3 x 3 words, each operand loses one word and the
            // product two: -3 + 1 + 10 + 1 + 2 = 11.
            const int64_t exponent = x.exponent + static_cast<int64_t>(c.na - ca) + y.exponent +
                                     static_cast<int64_t>(c.nb - cb) + static_cast<int64_t>(drop);
            // The small form has its own scratch figure, taken from the cut lengths and the
            // precision, whereas the general form gets enough for a full product through the
            // table.
            GuardedScratch scratch(form ? mul_float_scratch_bytes<W>(ca, cb, c.p, 1)
                                        : scratch_for<W>(L));
            test::Guarded<W> out(kept);
            BigFloat<W> r = dest_view<BigFloat<W>>(out.data(), kept);
            const int before = counting.algorithm.calls;
            if (form == 0) r.set_mul(c.p, scratch.context(), x, y);
            if (form == 1) r.set_mul_small(c.p, scratch.context(), x, y);
            // The small form goes to the table whatever the lengths, even for 1 x 1. The condition
            // groups as (form == 1 || c.table) ? 1 : 0.
            EXPECT_EQ(counting.algorithm.calls - before, form == 1 || c.table ? 1 : 0);
            if (form == 1) { EXPECT_EQ(counting.algorithm.last.op, "mul_truncated_sized"); }
            EXPECT_EQ(r.words, out.data());
            EXPECT_EQ(r.exponent, exponent);
            EXPECT_EQ(r.sign, 0);
            // At most one top zero word may be stripped, so the length is kept or kept - 1.
            EXPECT_GE(r.length + 1, kept);
            EXPECT_NE(r.words[r.length - 1], W(0));
            // The reference is the product of the cut operands, not of the full ones, so the bound
            // has to cover just the carries lost inside that product.
            expect_top_window(r.words, r.length, a.data() + (c.na - ca), ca, b.data() + (c.nb - cb), cb, drop,
                              ca + cb);
            EXPECT_TRUE(out.guards_intact());
            EXPECT_TRUE(scratch.guards_intact());
        }
    }
}

TYPED_TEST(ProductFrontends, BigFloatSquares) {
    using W = TypeParam;
    CountingTable<W> counting;
    TableScope<W> scope(counting.table);
    std::mt19937_64 rng(2718);
    struct Case {
        uint64_t p, n;
        bool table;
    };
    // Nine words are squared directly at p = 20, where all 18 product words are kept, but go to
    // the table at p = 10, where only 12 are.
    const Case cases[] = {{0, 1, false}, {10, 1, false},  {20, 9, false},   {10, 9, true},  {20, 10, true}, {2, 4, true},
                          {0, 2, true},  {60, 30, true},  {300, 1000, true}, {1000, 300, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.p) + ": " + std::to_string(c.n));
        std::vector<W> a = nonzero_top<W>(rng, c.n, static_cast<int>(c.n % 4));
        const BigFloat<W> x = float_view(a, -5, 0);
        const uint64_t P = c.p + 2, m = std::min(P, c.n);
        const uint64_t L = 2 * m, kept = std::min(P, L), drop = L - kept;
        GuardedScratch scratch(scratch_for<W>(L));
        test::Guarded<W> out(kept);
        BigFloat<W> r = dest_view<BigFloat<W>>(out.data(), kept);
        const int before = counting.algorithm.calls;
        r.set_sqr(c.p, scratch.context(), x);
        EXPECT_EQ(counting.algorithm.calls - before, c.table ? 1 : 0);
        // A BigFloat square that reaches the table uses the truncated call even when nothing is
        // dropped, as for p = 60 and 30 words. A BigInt square uses the full one.
        if (c.table) { EXPECT_EQ(counting.algorithm.last.op, "sqr_truncated"); }
        EXPECT_EQ(r.sign, 1);
        // Cut operand words count twice because both factors lose them. For p = 300 and 1000
        // words, m is 302 and 302 product words are dropped, giving 302 + 2 * (-5 + 698) = 1688.
        EXPECT_EQ(r.exponent, static_cast<int64_t>(drop) + 2 * (-5 + static_cast<int64_t>(c.n - m)));
        EXPECT_NE(r.words[r.length - 1], W(0));
        const W* top = a.data() + (c.n - m);
        expect_top_window(r.words, r.length, top, m, top, m, drop, L);
        EXPECT_TRUE(out.guards_intact());
        EXPECT_TRUE(scratch.guards_intact());
    }
}

// The operand cuts: the lengths and window the algorithm receives, and the
// window's words against GMP.
TYPED_TEST(ProductFrontends, TruncatedDispatchCutsOperands) {
    using W = TypeParam;
    CountingTable<W> counting;
    TableScope<W> scope(counting.table);
    std::mt19937_64 rng(4);
    struct Case {
        uint64_t na, nb, s, e;
        uint64_t cs, ce, ca, cb;  // what the algorithm gets (longer first)
    };
    // In the first row, the low 95 words of a times the 10 words of b stay below word 105, so they
    // are cut and the window moves to [10, 15). The same step cuts 5 words of b and leaves [5,
    // 10). A top cut drops operand words at or above e, which cannot reach the window, and does
    // not move it.
    const Case cases[] = {
        {100, 10, 105, 110, 5, 10, 5, 5},    // both low cuts
        {10, 100, 105, 110, 5, 10, 5, 5},    // the same, operands swapped
        {100, 10, 50, 60, 10, 20, 20, 10},   // low cut of the first, then its top cut
        {100, 10, 0, 20, 0, 20, 20, 10},     // top cut of the first operand
        {50, 40, 0, 30, 0, 30, 30, 30},      // top cut of both
        {50, 40, 0, 39, 0, 39, 39, 39},      // x = a + 1: both
        {50, 40, 0, 40, 0, 40, 40, 40},      // x = a: the first only
        {100, 10, 0, 100, 0, 100, 100, 10},  // x = b: nothing
        {30, 30, 5, 60, 5, 60, 30, 30},      // nothing to cut
        {30, 30, 40, 45, 20, 25, 20, 20},    // low cuts on equal lengths
        {200, 180, 100, 380, 100, 380, 200, 180},
        {1, 1, 1, 2, 1, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.na) + " x " + std::to_string(c.nb) + " [" + std::to_string(c.s) + ", " +
                     std::to_string(c.e) + ")");
        std::vector<W> a = random_words<W>(rng, c.na, 0), b = random_words<W>(rng, c.nb, 1);
        for (int sized = 0; sized < 2; sized++) {
            GuardedScratch scratch(mul_truncated_scratch_bytes<W>(c.s, c.e, c.na, c.nb, 1));
            // The scratch figure must follow the cut lengths, not the original ones: 100 x 10 for
            // the window [105, 110) needs no more than a product of 10 words.
            EXPECT_EQ(mul_truncated_scratch_bytes<W>(c.s, c.e, c.na, c.nb, 1), scratch_for<W>(c.ca + c.cb));
            test::Guarded<W> out(c.e - c.s);
            if (sized) {
                mul_truncated_dispatch_sized(scratch.context(), out.data(), c.s, c.e, a.data(), c.na, b.data(), c.nb);
            } else {
                mul_truncated_dispatch(scratch.context(), out.data(), c.s, c.e, a.data(), c.na, b.data(), c.nb);
            }
            const auto& call = counting.algorithm.last;
            EXPECT_EQ(call.op, sized ? "mul_truncated_sized" : "mul_truncated");
            EXPECT_EQ(call.s, c.cs);
            EXPECT_EQ(call.e, c.ce);
            EXPECT_EQ(call.na, c.ca);
            EXPECT_EQ(call.nb, c.cb);
            // Words at e and above are not produced, so compare below e.
            Mpz x, y;
            mpz_from_words(x, a.data(), c.na);
            mpz_from_words(y, b.data(), c.nb);
            mpz_mul(x, x, y);
            mpz_tdiv_r_2exp(x, x, c.e * kBits<W>);
            const std::vector<W> low = words_from_mpz<W>(x, c.e);
            // The reduced product is passed as one factor and the single word 1 as the other, so
            // the helper compares against it directly. The temporary vector lives until the end of
            // the full expression, which keeps its pointer valid during the call.
            expect_top_window(out.data(), c.e - c.s, low.data(), c.e, std::vector<W>{1}.data(), 1, c.s,
                              c.na + c.nb);
            EXPECT_TRUE(out.guards_intact());
            EXPECT_TRUE(scratch.guards_intact());
        }
    }

    struct SqrCase {
        uint64_t n, s, e;
        uint64_t cs, ce, cn;
    };
    // A low cut shortens both factors at once, so the window moves by twice the cut. For 100 words
    // and [150, 200), 150 - 100 = 50 words go, leaving 50 words and the window [50, 100).
    const SqrCase sqr_cases[] = {{100, 150, 200, 50, 100, 50},
                                 {100, 0, 30, 0, 30, 30},
                                 {100, 20, 200, 20, 200, 100},
                                 {100, 120, 130, 80, 90, 80},
                                 {3, 5, 6, 1, 2, 1}};
    for (const SqrCase& c : sqr_cases) {
        SCOPED_TRACE("square of " + std::to_string(c.n) + " [" + std::to_string(c.s) + ", " + std::to_string(c.e) +
                     ")");
        std::vector<W> a = random_words<W>(rng, c.n, 3);
        // Sized for the uncut square, which is more than the cut one needs; the exact scratch
        // figure is tested for the products above.
        GuardedScratch scratch(scratch_for<W>(2 * c.n));
        test::Guarded<W> out(c.e - c.s);
        sqr_truncated_dispatch(scratch.context(), out.data(), c.s, c.e, a.data(), c.n);
        const auto& call = counting.algorithm.last;
        EXPECT_EQ(call.op, "sqr_truncated");
        EXPECT_EQ(call.s, c.cs);
        EXPECT_EQ(call.e, c.ce);
        EXPECT_EQ(call.na, c.cn);
        Mpz x;
        mpz_from_words(x, a.data(), c.n);
        mpz_mul(x, x, x);
        mpz_tdiv_r_2exp(x, x, c.e * kBits<W>);
        const std::vector<W> low = words_from_mpz<W>(x, c.e);
        expect_top_window(out.data(), c.e - c.s, low.data(), c.e, std::vector<W>{1}.data(), 1, c.s, 2 * c.n);
        EXPECT_TRUE(out.guards_intact());
    }
}

}  // namespace
}  // namespace kvp
