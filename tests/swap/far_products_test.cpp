// Far-memory products through in-memory far arrays: a test far algorithm that
// multiplies in memory stands in for the out-of-core transforms, so that the
// front-ends' cuts, windows, exponents, signs, table lookups and the shared
// transform path can be checked against in-memory products and GMP.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/mul_algorithm.h"
#include "multiply/product_dispatch.h"
#include "multiply/recording_node.h"
#include "multiply/reference_algorithm.h"
#include "multiply/reference_swap_transform.h"
#include "numbers/number_views.h"
#include "numbers/numbers_fixture.h"
#include "algorithms/product_workspace.h"
#include "algorithms/reference_far_setup.h"
#include "swap/swap_float_o.h"
#include "platform/system/status_nodes.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::InMemoryFarArray;
using test::NotingFarAllocator;
using test::RecordingNode;

// Adds 63 and clears the low six bits: 1 gives 64, 64 stays 64, 65 gives 128, and 0 stays 0.
uint64_t round_up_64(uint64_t x) { return (x + 63) & ~uint64_t(63); }

// build() places its transform in a buffer that comes without a size, so the bound is checked here
// at compile time.
static_assert(sizeof(test::ReferenceSwapTransform) <= multiplier_buffer_bytes);

// One call a far algorithm received.
struct FarCall {
    std::string kind;   // "sqr", "mul", "crt"
    // The window [s, e) of the product and the lengths na and nb count words, while the offsets
    // count bytes, as far arrays are addressed. A square leaves b_offset and nb at 0.
    uint64_t words, s, e, a_offset, na, b_offset, nb;
};

// Multiplies far operands in memory through the in-memory table, windows
// and all, and records what it was asked; its transform, which the shared
// path of the driver runs, is the reference far transform. Products of more than `fit_words`
// words do not fit the memory budget.
template <typename W>
class InMemorySwapAlgorithm final : public SwapAlgorithm<W> {
public:
    InMemorySwapAlgorithm() : SwapAlgorithm<W>(~uint64_t(0), "TFAR", "Test far", nullptr, nullptr) {}

    // With all bits set every product fits; a test that wants the out-of-core path sets it to 0,
    // which no product of at least one word can meet.
    uint64_t fit_words = ~uint64_t(0);
    // Mutable because the overrides that record here are const. The algorithm outlives a single
    // case, so tests clear both lists between cases.
    mutable std::vector<FarCall> calls;
    // The lengths given to build(), in order, noted whether or not the transform then serves a
    // product.
    mutable std::vector<uint64_t> built;

    uint64_t memory_sizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length, const FileAllocator*,
                          uint64_t) const override {
        far_bytes = round_up_64(length * sizeof(W));
        memory_bytes = 0;
        return far_bytes;
    }
    // The reference far transform, its spectra made larger than it needs so
    // that the allocations show which transform served.
    SwapTransform* build(void* buffer, const FarProductContext&, uint64_t length) const override {
        // Noted before the transform is made, so that the driver test can check the lengths even
        // where the direct path is taken.
        built.push_back(length);
        // Constructed in place: the memory stays the caller's, and the pointer returned lies
        // inside it. The size is passed in bits, hence the factor 8.
        auto* m = new (buffer) test::ReferenceSwapTransform(length * sizeof(W) * 8);
        // For 1206 words of 32 bits: 2 * (4824 + 64) = 9776 bytes, rounded up to 9792. The driver
        // test repeats this formula to recognise spectra among the allocations, so the two must
        // change together.
        m->spectrum_bytes = round_up_64(2 * (length * sizeof(W) + 64));
        return m;
    }
    uint64_t product_bytes(const FarProductContext&, uint64_t length) const override {
        // Packs two answers into one number. The byte count is a multiple of 16 or 32, so bit 0 is
        // free to say that the product fits: 100 words of 64 bits give 3201 when they fit and 3200
        // when they don't.
        return (length * sizeof(W) * 4) | (length <= fit_words ? 1 : 0);
    }
    // Loads the n words at the byte offset, squares them with the in-memory dispatch and stores
    // words s to e - 1 of the 2n-word square.
    void sqr_truncated(std::unique_ptr<PersistentMemory>& result, StatusNode*, const FarProductContext& ctx,
                       FileAllocator& alloc, uint64_t words, uint64_t s, uint64_t e, FarMemory& in, uint64_t offset,
                       uint64_t n) const override {
        calls.push_back({"sqr", words, s, e, offset, n, 0, 0});
        std::vector<W> x(n), out(e - s);
        in.load(x.data(), offset, n * sizeof(W));
        // The scratch is sized by the multiplication formula with both lengths n, and the
        // workspace must outlive the dispatch call that works in it.
        ProductWorkspace ws(ctx.tasks, ctx.tables, mul_truncated_scratch_bytes<W>(s, e, n, n, ctx.tasks));
        sqr_truncated_dispatch<W>(ws.context, out.data(), s, e, x.data(), n);
        store(result, alloc, words, out);
    }
    void mul_truncated(std::unique_ptr<PersistentMemory>& result, StatusNode* status, const FarProductContext& ctx,
                       FileAllocator& alloc, uint64_t words, uint64_t s, uint64_t e, FarMemory& a, uint64_t a_offset,
                       uint64_t na, FarMemory& b, uint64_t b_offset, uint64_t nb) const override {
        // This entry and mul_truncated_crt differ in the recorded kind alone and share multiply(),
        // so a test can tell which one the front-end chose while expecting the same words from
        // both.
        calls.push_back({"mul", words, s, e, a_offset, na, b_offset, nb});
        multiply(result, status, ctx, alloc, words, s, e, a, a_offset, na, b, b_offset, nb);
    }
    void mul_truncated_crt(std::unique_ptr<PersistentMemory>& result, StatusNode* status, const FarProductContext& ctx,
                           FileAllocator& alloc, uint64_t words, uint64_t s, uint64_t e, FarMemory& a,
                           uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset,
                           uint64_t nb) const override {
        calls.push_back({"crt", words, s, e, a_offset, na, b_offset, nb});
        multiply(result, status, ctx, alloc, words, s, e, a, a_offset, na, b, b_offset, nb);
    }
    SizedMultiplier* build_in_memory(void*, uint64_t, const ComputeContext&) const override {
        // A non-fatal failure: the test is marked as failed and the caller goes on with a null
        // pointer.
        ADD_FAILURE() << "not used by far products";
        return nullptr;
    }

private:
    void multiply(std::unique_ptr<PersistentMemory>& result, StatusNode*, const FarProductContext& ctx,
                  FileAllocator& alloc, uint64_t words, uint64_t s, uint64_t e, FarMemory& a, uint64_t a_offset,
                  uint64_t na, FarMemory& b, uint64_t b_offset, uint64_t nb) const {
        // Both operands are held in memory whole, already cut by the front-end: na and nb are the
        // lengths after the cut, and out has room for just the window.
        std::vector<W> x(na), y(nb), out(e - s);
        a.load(x.data(), a_offset, na * sizeof(W));
        b.load(y.data(), b_offset, nb * sizeof(W));
        ProductWorkspace ws(ctx.tasks, ctx.tables, mul_truncated_scratch_bytes<W>(s, e, na, nb, ctx.tasks));
        mul_truncated_dispatch<W>(ws.context, out.data(), s, e, x.data(), na, y.data(), nb);
        store(result, alloc, words, out);
    }
    static void store(std::unique_ptr<PersistentMemory>& result, FileAllocator& alloc, uint64_t words,
                      const std::vector<W>& out) {
        // The array asked for may be longer than the window. With 102 words kept the front-end
        // asks for 106, and the last four are left unwritten.
        EXPECT_GE(words, out.size());
        result = alloc.create(words * sizeof(W));
        result->store(out.data(), 0, out.size() * sizeof(W));
    }
};

// A far operand (test::FarNumber, after three words by default) and its
// in-memory view.
template <typename W>
struct FarOperand : test::FarNumber<W> {
    // The padding makes the view start past the array's first byte, so a front-end that left out
    // the view's own offset would read the wrong words.
    FarOperand(std::vector<W> w, int64_t exponent, uint8_t sign, uint64_t pad = 3)
        : test::FarNumber<W>(std::move(w), exponent, sign, pad) {}
    // Points into `words` without copying: it sees later changes to them and is valid only until
    // they are resized or destroyed. The far array holds a separate copy, so a change to `words`
    // must be stored there as well.
    BigFloat<W> memory_view() {
        return BigFloat<W>{this->words.data(), this->words.size(), this->view.exp, this->view.sign,
                           this->words.data(), this->words.size()};
    }
};

// The in-memory product to precision p (0: full) that a far product must
// equal word for word.
template <typename W>
struct MemoryProduct {
    std::vector<W> words;
    int64_t exponent;
    uint8_t sign;
};
// A null b asks for the square of a. With p = 0 the precision becomes la + lb, enough to keep the
// product whole.
template <typename W>
MemoryProduct<W> memory_product(FarOperand<W>& a, FarOperand<W>* b, uint64_t p) {
    const uint64_t la = a.words.size(), lb = b ? b->words.size() : la;
    const uint64_t precision = p > 0 ? p : la + lb;
    // Two guard words beyond the precision, the same surplus the far front-ends keep.
    std::vector<W> out(precision + 2);
    BigFloat<W> x{out.data(), 0, 0, 1, out.data(), out.size()};
    ProductWorkspace ws(1, nullptr, mul_float_scratch_bytes<W>(la, lb, precision, 1));
    if (b) {
        x.set_mul(precision, ws.context, a.memory_view(), b->memory_view());
    } else {
        x.set_sqr(precision, ws.context, a.memory_view());
    }
    // The words are copied out, since x only points into `out`, which ends with this call.
    return {std::vector<W>(x.words, x.words + x.length), x.exponent, x.sign};
}

// The product's exponent and sign, in an unnamed array of its own.
template <typename W>
void expect_owned_product(const SwapFloatO<W>& x, const MemoryProduct<W>& m) {
    EXPECT_EQ(x.exp, m.exponent);
    EXPECT_EQ(x.sign, m.sign);
    // The product starts at the first byte of its array, unlike the padded operands.
    EXPECT_EQ(x.T, 0u);
    EXPECT_EQ(x.name, "");
    EXPECT_TRUE(x.owns_storage);
    // The view must point at the very array the object owns, not at an operand's.
    EXPECT_EQ(x.data, x.storage.get());
}

template <typename W>
void expect_same(const SwapFloatO<W>& x, const MemoryProduct<W>& m) {
    EXPECT_EQ(test::view_words<W>(x), m.words);
    expect_owned_product(x, m);
}

// The words a product of kept spectra holds: the top p + 2 words (all when
// shorter) of the exact product of A's top pa + 2 words and B's top pb + 2,
// top zeros stripped.
template <typename W>
std::vector<W> exact_window(const std::vector<W>& a, uint64_t pa, const std::vector<W>& b, uint64_t pb, uint64_t p) {
    // Operands shorter than their precision plus two stay whole. With 1000 words each and pa = pb
    // = p = 100, both are cut to 102 words, the exact product has 204 and the window is words 102
    // to 203.
    const uint64_t na = std::min<uint64_t>(a.size(), pa + 2), nb = std::min<uint64_t>(b.size(), pb + 2);
    // Words run from the least significant up, so the top ones are at the end of the vector.
    const std::vector<W> x(a.end() - int64_t(na), a.end()), y(b.end() - int64_t(nb), b.end());
    const uint64_t total = na + nb, kept = std::min(total, p + 2);
    // The cut operands are multiplied exactly before the window is taken, so carries from below
    // the window are included. The top word may come out as zero and is stripped, because a stored
    // product's length does not count it.
    std::vector<W> w = test::gmp_product_window(x.data(), na, y.data(), nb, total - kept, total);
    while (!w.empty() && w.back() == 0) w.pop_back();
    return w;
}

// As expect_same, with the two lowest (guard) words of the words compared
// with the exact product's instead.
template <typename W>
void expect_same_above_guard(const SwapFloatO<W>& x, const MemoryProduct<W>& m, const std::vector<W>& exact) {
    const std::vector<W> got = test::view_words<W>(x);
    // The lengths are asserted, not just expected: the comparison below skips two words on both
    // sides and would run past the end of a shorter vector.
    ASSERT_EQ(got.size(), m.words.size());
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(std::vector<W>(got.begin() + 2, got.end()), std::vector<W>(m.words.begin() + 2, m.words.end()));
    // Covers the guard words too, which the comparison with the in-memory product left out.
    EXPECT_EQ(got, exact);
    expect_owned_product(x, m);
}

// Installs an in-memory table and a far table with a single row, the recording algorithm, for the
// length of a test. Both tables are process-wide settings, and the far one depends on the other,
// as the recording algorithm computes its products through the in-memory dispatch.
template <typename W>
class FarProductsTest : public testing::Test {
protected:
    void SetUp() override {
        set_product_table<W>(&reference_);
        // The row's limit is the largest word count whose bits still fit in 64 bits: 2^58 - 1 for
        // 64-bit words, 2^59 - 1 for 32-bit ones.
        far_table_.add(~uint64_t(0) / (sizeof(W) * 8), &algorithm_);
        set_far_product_table<W>(&far_table_);
        context_.far_allocator = &allocator_;
        context_.tasks = 1;
        context_.buffer = buffer_.data();
        // 4096 elements of 8 bytes, so 32768 bytes.
        context_.memory_bytes = buffer_.size() * sizeof(uint64_t);
    }
    // Must run before the fixture's members are destroyed, since the installed pointers lead to
    // them. For the far table, null means the start-up one again.
    void TearDown() override {
        set_far_product_table<W>(nullptr);
        set_product_table<W>(nullptr);
    }

    AlgorithmTable reference_ = test::make_reference_table<W>();
    AlgorithmTable far_table_{"Test far", sizeof(W) * 8};
    InMemorySwapAlgorithm<W> algorithm_;
    NotingFarAllocator allocator_;
    // The context keeps a raw pointer into this vector, so it must not be resized after SetUp.
    std::vector<uint64_t> buffer_ = std::vector<uint64_t>(1 << 12);
    SwapContext context_;
};
using test::WordTypes;
TYPED_TEST_SUITE(FarProductsTest, WordTypes);

// Checks the result against the in-memory product and the recorded call against the cuts worked
// out by hand. With P = p + 2 (la + lb + 2 for a full product), an operand longer than P words
// loses its low words, and the top P words of what is left are kept.
TYPED_TEST(FarProductsTest, ProductsEqualInMemoryProducts) {
    using W = TypeParam;
    std::mt19937_64 rng(11);
    struct Case {
        uint64_t la, lb, p;
        uint64_t kept, drop_a, drop_b;   // words kept, words cut from A and B
    };
    // Take {5, 300, 10}: P is 12, so A stays whole and B loses 288 words. The cut operands'
    // product has 5 + 12 = 17 words, of which 12 are kept, so the window is [5, 17).
    const Case cases[] = {
        {1000, 3000, 0, 4000, 0, 0},       // full product, P = 4002
        {1000, 1000, 100, 102, 898, 898},  // both cut to 102 words
        {1, 1, 0, 2, 0, 0},
        {5, 300, 10, 12, 0, 288},
        {7, 9, 40, 16, 0, 0},              // precision beyond the product
        {400, 2, 1, 3, 397, 0},
    };
    for (const Case& c : cases) {
        for (bool alternative : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.la << " x " << c.lb << ", p = " << c.p << ", alt " << alternative);
            FarOperand<W> a(test::random_words<W>(rng, c.la, int(rng() % 4)), -5, 0);
            FarOperand<W> b(test::random_words<W>(rng, c.lb, int(rng() % 4)), 11, 1, 7);
            // A top word of zero would make the operand shorter than the case says, and the cuts
            // would no longer match.
            a.words.back() |= 1;
            b.words.back() |= 1;
            // The constructor filled the far array before the top word changed, so the words are
            // stored again.
            a.array->store(a.words.data(), a.view.T, c.la * sizeof(W));
            b.array->store(b.words.data(), b.view.T, c.lb * sizeof(W));
            this->algorithm_.calls.clear();

            const SwapFloatO<W> x = SwapFloatO<W>::set_mul(this->context_, nullptr, a.view, b.view, c.p, alternative);
            expect_same<W>(x, memory_product<W>(a, &b, c.p));
            // A product of m and n words has m + n or m + n - 1 words, so the top word kept may be
            // zero and is then not counted.
            EXPECT_TRUE(x.L == c.kept || x.L == c.kept - 1);
            EXPECT_EQ(x.AL, c.kept + 4);
            // The exponent grows by one for every word left out at the low end, whether cut from
            // an operand or below the window. For {5, 300, 10} that is -5 + 11 + 288 + 5 = 299.
            EXPECT_EQ(x.exp, -5 + 11 + int64_t(c.drop_a + c.drop_b) +
                                      int64_t(c.la + c.lb - c.drop_a - c.drop_b - c.kept));
            // The operands' signs differ, which gives 0; equal signs give 1, as the squares below
            // show.
            EXPECT_EQ(x.sign, 0);

            // Asserted, because calls[0] is read next. It also shows that the front-end made no
            // second attempt.
            ASSERT_EQ(this->algorithm_.calls.size(), 1u);
            const FarCall& call = this->algorithm_.calls[0];
            const uint64_t total = c.la + c.lb - c.drop_a - c.drop_b;
            EXPECT_EQ(call.kind, alternative ? "crt" : "mul");
            EXPECT_EQ(call.words, c.kept + 4);
            EXPECT_EQ(call.s, total - c.kept);
            EXPECT_EQ(call.e, total);
            // Words cut become bytes on top of the view's own start: 898 words of 64 bits move the
            // offset by 7184 bytes.
            EXPECT_EQ(call.a_offset, a.view.T + c.drop_a * sizeof(W));
            EXPECT_EQ(call.na, c.la - c.drop_a);
            EXPECT_EQ(call.b_offset, b.view.T + c.drop_b * sizeof(W));
            EXPECT_EQ(call.nb, c.lb - c.drop_b);

            if (c.p == 0) {   // a full product is exact
                const std::vector<W> exact = test::gmp_product(a.words, b.words);
                std::vector<W> got = test::view_words<W>(x);
                // Puts back the top zero that the far number's length leaves out, so that both
                // vectors are equally long.
                got.resize(exact.size(), 0);
                EXPECT_EQ(got, exact);
            }
        }
    }
}

// As for products, with one operand in both roles: the cut applies to it once but counts twice in
// the exponent.
TYPED_TEST(FarProductsTest, SquaresEqualInMemorySquares) {
    using W = TypeParam;
    std::mt19937_64 rng(12);
    struct Case {
        uint64_t n, p;
    };
    for (const Case& c : {Case{1, 0}, Case{3, 0}, Case{1500, 0}, Case{1500, 200}, Case{10, 3}, Case{10, 40}}) {
        SCOPED_TRACE(testing::Message() << c.n << " words, p = " << c.p);
        std::vector<W> w = test::random_words<W>(rng, c.n, int(rng() % 4));
        w.back() |= 1;
        // Here the top word is set before the operand is built, so the far array needs no second
        // store.
        FarOperand<W> a(w, 9, 0);
        this->algorithm_.calls.clear();
        const SwapFloatO<W> x = SwapFloatO<W>::set_sqr(this->context_, nullptr, a.view, c.p);
        expect_same<W>(x, memory_product<W>(a, nullptr, c.p));
        // The operand's sign is 0, and the square's must still be 1.
        EXPECT_EQ(x.sign, 1);

        const uint64_t precision = (c.p > 0 ? c.p : 2 * c.n) + 2;
        const uint64_t n = std::min(c.n, precision);
        // The window cannot be longer than the square itself: for {10, 40} the precision is 42,
        // but all 20 words are kept and s is 0.
        const uint64_t kept = std::min(precision, 2 * n);
        ASSERT_EQ(this->algorithm_.calls.size(), 1u);
        const FarCall& call = this->algorithm_.calls[0];
        EXPECT_EQ(call.kind, "sqr");
        EXPECT_EQ(call.words, kept + 4);
        EXPECT_EQ(call.s, 2 * n - kept);
        EXPECT_EQ(call.e, 2 * n);
        EXPECT_EQ(call.na, n);
        EXPECT_EQ(x.AL, kept + 4);
        // For {1500, 200}, 1298 words are cut and 202 of the remaining 404 kept, so the exponent
        // is 2 * (9 + 1298) + 202 = 2816.
        EXPECT_EQ(x.exp, 2 * (9 + int64_t(c.n - n)) + int64_t(2 * n - kept));
        if (c.p == 0) {
            const std::vector<W> exact = test::gmp_product(w, w);
            std::vector<W> got = test::view_words<W>(x);
            got.resize(exact.size(), 0);
            EXPECT_EQ(got, exact);
        }
    }
}

// Two early exits of the front-ends: a zero operand gives an empty result, and a product longer
// than the table's last row throws. Neither may allocate or read far memory.
TYPED_TEST(FarProductsTest, ZeroOperandsAndMissingRows) {
    using W = TypeParam;
    FarOperand<W> zero({}, 0, 1);
    FarOperand<W> one({W(5), W(6)}, 0, 1);
    // Counting starts here, so that what was done to build the operands is left out.
    zero.array->reset_counters();
    one.array->reset_counters();

    // Zero as the first factor, as the second factor of the alternative form, and squared; one
    // full product and two with a precision.
    for (int form = 0; form < 3; form++) {
        const SwapFloatO<W> x = form == 0   ? SwapFloatO<W>::set_mul(this->context_, nullptr, zero.view, one.view, 0)
                             : form == 1 ? SwapFloatO<W>::set_mul_alt(this->context_, nullptr, one.view, zero.view, 4)
                                         : SwapFloatO<W>::set_sqr(this->context_, nullptr, zero.view, 3);
        EXPECT_EQ(x.L, 0u);
        EXPECT_EQ(x.storage, nullptr);
        EXPECT_EQ(x.data, nullptr);
        EXPECT_EQ(x.AL, 0u);
        EXPECT_EQ(x.exp, 0);
        EXPECT_EQ(x.sign, 0);
        EXPECT_TRUE(x.owns_storage);
        EXPECT_EQ(x.name, "");
    }
    // No far array was asked for, so the null storage above is not one that was made and dropped.
    EXPECT_TRUE(this->allocator_.sizes.empty());
    EXPECT_TRUE(this->algorithm_.calls.empty());
    EXPECT_EQ(one.array->bytes_read(), 0u);

    // A table whose last row is shorter than the product: the lookup fails
    // before anything is allocated or read.
    AlgorithmTable short_table("Short", sizeof(W) * 8);
    // The row takes products of up to 4 words, and there is none after it.
    short_table.add(4, &this->algorithm_);
    set_far_product_table<W>(&short_table);
    FarOperand<W> three({W(1), W(2), W(3)}, 0, 1);
    three.array->reset_counters();
    // Runs the action and checks which lookup refused and for what length. An exception of another
    // type is not caught here and fails the test.
    auto expect_limit = [&](uint64_t attempted, auto&& action) {
        try {
            action();
            ADD_FAILURE() << "no exception";
        } catch (const LimitExceededException& e) {
            EXPECT_EQ(e.function, "AlgorithmTable::get_algorithm()");
            EXPECT_EQ(e.attempted, attempted);
        }
    };
    // 3 + 2 = 5 words, one more than the row allows; the square below needs 3 + 3 = 6.
    expect_limit(5, [&] { SwapFloatO<W>::set_mul(this->context_, nullptr, three.view, one.view, 0); });
    expect_limit(6, [&] { SwapFloatO<W>::set_sqr(this->context_, nullptr, three.view, 0); });
    EXPECT_NO_THROW(SwapFloatO<W>::set_sqr(this->context_, nullptr, one.view, 0));   // 2 + 2 = 4 words
    // The memory check is given the product's length directly and must fail in the same lookup.
    expect_limit(5, [&] { far_mul_memory_check<W>(far_product_record(this->context_), 5); });
    // The one allocation is that of the 4-word square, which went through; the refused calls added
    // none.
    EXPECT_EQ(this->allocator_.sizes.size(), 1u);
    EXPECT_EQ(three.array->bytes_read(), 0u);
    // short_table ends with this test's body, before TearDown runs, so the setting must stop
    // pointing at it here.
    set_far_product_table<W>(&this->far_table_);
}

TYPED_TEST(FarProductsTest, StartUpTablesAreTheDefault) {
    using W = TypeParam;
    // Null removes the fixture's table, and the lookup falls back to the start-up one, whose name
    // depends on the word size.
    set_far_product_table<W>(nullptr);
    EXPECT_STREQ(far_product_table<W>().name, sizeof(W) == 4 ? "Swap: 32-bit Word" : "Swap: 64-bit Word");
    // The product reaches the far transform of the table's first row, which
    // finds the test's I/O buffer too small for its work areas.
    FarOperand<W> one({W(5), W(6)}, 0, 1);
    EXPECT_THROW(SwapFloatO<W>::set_mul(this->context_, nullptr, one.view, one.view, 0), BufferTooSmallException);
    set_far_product_table<W>(&this->far_table_);
    // Compared by address: the setting refers to the installed table itself, not to a copy.
    EXPECT_EQ(&far_product_table<W>(), &this->far_table_);
}

// The driver computes X = A·B and Y = B·C. When the products do not fit in memory and their
// transform lengths are close, B's spectrum is computed once and serves both; otherwise two
// separate products run. Results, transform lengths, status items and allocations are checked for
// both paths.
TYPED_TEST(FarProductsTest, DriverSharesTheCommonTransformWhenOutOfCore) {
    using W = TypeParam;
    std::mt19937_64 rng(13);
    struct Case {
        uint64_t la, lb, lc, px, py;
        bool fits;
        bool shared;
    };
    const Case cases[] = {
        {600, 600, 600, 600, 600, false, true},    // equal and out-of-core
        {600, 600, 600, 600, 600, true, false},    // fits: direct
        {500, 700, 650, 400, 420, false, true},    // nearly the same transform length
        {600, 600, 60, 600, 600, false, false},    // lengths too far apart
        {3, 4, 5, 2, 3, false, true},              // tiny but out-of-core by the budget
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.la << ", " << c.lb << ", " << c.lc << ", pX = " << c.px
                                        << ", pY = " << c.py << (c.fits ? ", fits" : ", out-of-core"));
        // Either every product fits or none does, so the budget's answer does not depend on the
        // lengths.
        this->algorithm_.fit_words = c.fits ? ~uint64_t(0) : 0;
        this->algorithm_.built.clear();
        this->algorithm_.calls.clear();
        this->allocator_.sizes.clear();
        FarOperand<W> a(test::random_words<W>(rng, c.la), 3, 1);
        FarOperand<W> b(test::random_words<W>(rng, c.lb), -8, 0);
        FarOperand<W> cc(test::random_words<W>(rng, c.lc), 20, 1);
        for (auto* op : {&a, &b, &cc}) {
            op->words.back() |= 1;
            op->array->store(op->words.data(), op->view.T, op->words.size() * sizeof(W));
        }

        RecordingNode sink;
        SwapFloatO<W> x, y;
        SwapFloatO<W>::mul_driver(this->context_, &sink, "Step", x, c.px, y, c.py, a.view, b.view, cc.view);
        if (c.shared) {
            // Kept spectra give the exact words of the cut operands' product
            // (B cut for the larger precision): the in-memory product's,
            // but for carries the in-memory cut leaves out of its two guard
            // words.
            const uint64_t pb = std::max(c.px, c.py);
            // Both products use the same cut of B. With precisions 400 and 420, B's 700 words are
            // cut to 422 for X as well, though X alone would need 402.
            expect_same_above_guard<W>(x, memory_product<W>(a, &b, c.px), exact_window<W>(a.words, c.px, b.words, pb, c.px));
            expect_same_above_guard<W>(y, memory_product<W>(b, &cc, c.py), exact_window<W>(b.words, pb, cc.words, c.py, c.py));
        } else {
            // On the direct path the products are independent, each with B cut to its own
            // precision, so they match the in-memory ones word for word, guard words included.
            expect_same<W>(x, memory_product<W>(a, &b, c.px));
            expect_same<W>(y, memory_product<W>(b, &cc, c.py));
        }

        // For the case 500, 700, 650 with precisions 400 and 420, m is 420, nx is 820 and ny is
        // 840, so lengths 826 and 846 are built. The case with C of 60 words gives 1206 and 666,
        // too far apart to share.
        const uint64_t m = std::min(std::max(c.px, c.py), c.lb);
        const uint64_t nx = m + std::min(c.px, c.la), ny = m + std::min(c.py, c.lc);
        // Both transforms are built on either path, X's first.
        EXPECT_EQ(this->algorithm_.built, (std::vector<uint64_t>{nx + 6, ny + 6}));

        std::vector<std::string> expected;
        if (c.shared) {
            // The second round has no "MB-" step: it transforms C alone and uses B's spectrum from
            // the first round again.
            expected = {"T Step",   "T R0 MA-", "close R0 MA-", "T R0 MB-", "close R0 MB-",
                        "T R0 MI-", "close R0 MI-", "T R1 MA-", "close R1 MA-", "T R1 MI-",
                        "close R1 MI-", "close Step"};
            // The shared path multiplies through the transform and bypasses the algorithm's own
            // product functions.
            EXPECT_TRUE(this->algorithm_.calls.empty());
            // Two spectra of the larger transform, the first product, then
            // C's spectrum (A's went into the first product) and the second.
            const uint64_t spectrum = round_up_64(2 * ((std::max(nx, ny) + 6) * sizeof(W) + 64));
            // Entries 2 and 4 are the two products, whose sizes are not checked. The spectra are
            // all sized for the larger length, even those of the shorter product: 846 words of 64
            // bits give 13664 bytes, rounded up to 13696.
            ASSERT_EQ(this->allocator_.sizes.size(), 5u);
            EXPECT_EQ(this->allocator_.sizes[0], spectrum);
            EXPECT_EQ(this->allocator_.sizes[1], spectrum);
            EXPECT_EQ(this->allocator_.sizes[3], spectrum);
            // The spectra are gone; the products stay.
            EXPECT_EQ(this->allocator_.bytes_in_use(), x.storage->size() + y.storage->size());
        } else {
            expected = {"T Step", "T D0 ", "close D0 ", "T D1 ", "close D1 ", "close Step"};
            // One separate call per product.
            EXPECT_EQ(this->algorithm_.calls.size(), 2u);
        }
        // The order counts as well as the names: an item has to close before the next one opens,
        // and the label's item encloses the rest.
        EXPECT_EQ(sink.events, expected);
        EXPECT_TRUE(sink.open.empty());
    }
}

// The overload without precisions keeps both products whole, so they can be compared with GMP's
// exact ones, here on the shared path.
TYPED_TEST(FarProductsTest, DriverFullProductsWithoutSinkOrLabel) {
    using W = TypeParam;
    std::mt19937_64 rng(14);
    this->algorithm_.fit_words = 0;
    FarOperand<W> a(test::random_words<W>(rng, 40), 0, 1);
    FarOperand<W> b(test::random_words<W>(rng, 44), 1, 1);
    FarOperand<W> c(test::random_words<W>(rng, 42), 2, 0);
    for (auto* op : {&a, &b, &c}) {
        op->words.back() |= 1;
        op->array->store(op->words.data(), op->view.T, op->words.size() * sizeof(W));
    }
    SwapFloatO<W> x, y;
    // Null for both sink and label: the status steps must be left out without affecting the
    // products.
    SwapFloatO<W>::mul_driver(this->context_, nullptr, nullptr, x, y, a.view, b.view, c.view);
    const std::vector<W> ab = test::gmp_product(a.words, b.words), bc = test::gmp_product(b.words, c.words);
    std::vector<W> gx = test::view_words<W>(x), gy = test::view_words<W>(y);
    gx.resize(ab.size(), 0);
    gy.resize(bc.size(), 0);
    EXPECT_EQ(gx, ab);
    EXPECT_EQ(gy, bc);
    // Nothing is cut, so the exponents simply add: 0 + 1 for X and 1 + 2 for Y.
    EXPECT_EQ(x.exp, 1);
    EXPECT_EQ(y.exp, 3);
    EXPECT_EQ(y.sign, 0);

    // A sink without a label shows only the steps.
    RecordingNode sink;
    SwapFloatO<W> x2, y2;
    SwapFloatO<W>::mul_driver(this->context_, &sink, nullptr, x2, y2, a.view, b.view, c.view);
    EXPECT_EQ(test::view_words<W>(x2), test::view_words<W>(x));
    // The first item is the first step itself, where the labelled runs above begin with "T Step".
    EXPECT_EQ(sink.events.front(), "T R0 MA-");
}

// Follows one array through construction, move construction, self-assignment, move assignment and
// release, checking at each stop who owns it and what the emptied object still says.
TEST(SwapFloatOwner, ConstructionMovesAndRelease) {
    std::unique_ptr<PersistentMemory> holder = std::make_unique<InMemoryFarArray>(64);
    FarMemory* array = holder.get();
    // Capacity 8 words, of which 5 are in use, with exponent -3; 8 words of 8 bytes fill the
    // 64-byte array. The constructor takes the array out of the holder, which is null afterwards.
    SwapFloatO<uint64_t> x(holder, 8, 5, -3);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(x.data, array);
    EXPECT_EQ(x.storage.get(), array);
    EXPECT_EQ(x.T, 0u);
    EXPECT_EQ(x.AL, 8u);
    EXPECT_EQ(x.L, 5u);
    EXPECT_EQ(x.exp, -3);
    EXPECT_EQ(x.sign, 0);
    EXPECT_TRUE(x.owns_storage);
    x.name = "x";
    x.sign = 1;

    SwapFloatO<uint64_t> y(std::move(x));
    EXPECT_EQ(y.storage.get(), array);
    EXPECT_EQ(y.name, "x");
    EXPECT_EQ(y.L, 5u);
    EXPECT_EQ(y.sign, 1);
    // Reading x after the move is intended: its fields must be back at those of an empty number,
    // except the view pointer. Null storage, not null data, is therefore the mark of a moved-from
    // object.
    EXPECT_EQ(x.storage, nullptr);
    EXPECT_EQ(x.data, array);   // the view pointer stays
    EXPECT_EQ(x.name, "");
    EXPECT_EQ(x.L, 0u);
    EXPECT_EQ(x.exp, 0);
    EXPECT_EQ(x.AL, 0u);
    EXPECT_EQ(x.sign, 0);

    SwapFloatO<uint64_t>& same = y;
    // Moving an object onto itself must change nothing. An assignment that dropped its own array
    // before taking the other's would lose the number here.
    y = std::move(same);
    EXPECT_EQ(y.storage.get(), array);
    EXPECT_EQ(y.L, 5u);

    std::unique_ptr<PersistentMemory> other_holder = std::make_unique<InMemoryFarArray>(32);
    SwapFloatO<uint64_t> z(other_holder, 4, 2, 0);
    // z already owns an array of its own, which the assignment replaces with y's.
    z = std::move(y);
    EXPECT_EQ(z.storage.get(), array);
    EXPECT_EQ(z.L, 5u);
    EXPECT_EQ(y.storage, nullptr);

    z.release_storage();
    EXPECT_EQ(z.storage, nullptr);
    EXPECT_EQ(z.L, 0u);
    EXPECT_EQ(z.AL, 0u);
    // Release clears the storage and the lengths but leaves the exponent, whereas a move sets the
    // source's exponent to 0.
    EXPECT_EQ(z.exp, -3);
}

}  // namespace
}  // namespace kvp
