// Self-contained products: the workspace record (inline scratch up to 256
// bytes, an aligned block above), the program-wide transform table sets, and
// products and squares of owning numbers against GMP, above the
// basecase/Karatsuba row through a reference table.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/product_workspace.h"
#include "algorithms/transform_tables.h"
#include "core/exceptions.h"
#include "multiply/algorithm_table.h"
#include "multiply/bkt_algorithm.h"
#include "multiply/reference_algorithm.h"
#include "multiply/table_sizers.h"
#include "numbers/block_allocator.h"
#include "numbers/number_object.h"
#include "numbers/owning_fixture.h"
#include "platform/parallel/shared_parallelizer.h"
#include "support/word_types.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"

namespace kvp {
namespace {

using test::Mpz;

// The largest 64-bit value. It is used both as a request and as the limit of the unbounded table
// set.
constexpr uint64_t kAllOnes = ~uint64_t(0);

// The sizes sit on both sides of the boundary: 0 and 256 bytes stay inline, and 257 is the first
// that needs a block. A request for 0 bytes still yields a usable, non-null scratch pointer.
TEST(ProductWorkspace, ScratchOfUpTo256BytesStaysInTheRecord) {
    for (uint64_t bytes : {uint64_t(0), uint64_t(256)}) {
        ProductWorkspace workspace(3, nullptr, bytes);
        EXPECT_EQ(workspace.context.scratch, workspace.inline_scratch);
        EXPECT_EQ(workspace.context.scratch_bytes, bytes);
        EXPECT_EQ(workspace.scratch_block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(workspace.inline_scratch) % 64, 0u);
        EXPECT_EQ(workspace.context.tasks, 3u);
        EXPECT_EQ(workspace.context.parallelizer, &shared_parallelizer());
        EXPECT_EQ(workspace.context.allocator, &default_block_allocator());
        EXPECT_EQ(workspace.context.tables, nullptr);
        // The record starts with its context.
        EXPECT_EQ(static_cast<void*>(&workspace), static_cast<void*>(&workspace.context));
    }
    TransformTableSet tables;
    // The caller's table set must reach the context unchanged, just as the null one did above.
    ProductWorkspace workspace(1, &tables, 257);
    // ASSERT rather than EXPECT, because the memset at the end writes through the scratch pointer
    // and must not run without a block.
    ASSERT_NE(workspace.scratch_block, nullptr);
    EXPECT_EQ(workspace.context.scratch, workspace.scratch_block);
    EXPECT_EQ(workspace.scratch_allocator, &default_block_allocator());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(workspace.scratch_block) % 64, 0u);
    EXPECT_EQ(workspace.context.tables, &tables);
    // All of it may be written (the sanitizer build checks the bounds).
    std::memset(workspace.context.scratch, 0x5a, 257);
}

bool is_table_limit(uint64_t limit) {
    // The unbounded limit is not a power of two, so it has to be recognised apart from the ladder
    // 2^21, 2^25, ..., 2^61.
    if (limit == kAllOnes) return true;
    for (uint64_t l = uint64_t(1) << 21; l <= (uint64_t(1) << 61); l *= 16) {
        if (l == limit) return true;
    }
    return false;
}

// The sets are shared by the whole program, so what a request for 0 returns depends on the
// requests made before it. The first checks therefore give a lower bound and the form of the
// limit, not one exact value.
TEST(TransformTables, SetsCoverTheRequestAndGrowBySixteen) {
    register_multiplication_algorithms();
    TransformTableSet& first = acquire_shared_mul_tables(0);
    EXPECT_GE(first.limit, 1024u);
    EXPECT_TRUE(is_table_limit(first.limit));
    EXPECT_NE(first.block, nullptr);
    // The FFT's twiddle tables and the integer modules'.
    EXPECT_NE(first.fft, nullptr);
    EXPECT_NE(first.tables_of(ntt64_module), nullptr);

    // If the unbounded set already exists there is no larger one to grow into, so the growth steps
    // are left out.
    if (first.limit != kAllOnes) {
        // A set serves a request when its limit is at least 1024 above it. With a limit of 2^21 =
        // 2097152, a request for 2096128 still gets this set, while 2096129 asks for the next one,
        // of limit 2^25.
        EXPECT_EQ(&acquire_shared_mul_tables(first.limit - 1024), &first);
        // Copied by value, because `first` is a reference and the check after the growth needs the
        // figure from before it.
        const uint64_t limit = first.limit;
        TransformTableSet& next = acquire_shared_mul_tables(limit - 1023);
        EXPECT_NE(&next, &first);
        // At 2^61 a further factor of 16 would be 2^65, which does not fit in 64 bits, so the step
        // after it is the unbounded limit.
        EXPECT_EQ(next.limit, limit < (uint64_t(1) << 61) ? limit * 16 : kAllOnes);
        // Earlier sets stay as they were.
        EXPECT_EQ(first.limit, limit);
    }

    // Past 2^61 the limit is unbounded; a request near 2^64 is served too.
    TransformTableSet& huge = acquire_shared_mul_tables(kAllOnes);
    // Adding the margin of 1024 to this request would wrap round to 1023, so the largest request
    // is a case of its own.
    EXPECT_EQ(huge.limit, kAllOnes);
    // The FFT's tables (first in the block) stop where the start-up tables
    // stop routing products to it.
    ASSERT_EQ(huge.fft, huge.block.get());
    // No start-up table routes to the 32-bit NTT: it gets no block, and
    // the first module block follows the FFT's.
    const FftTableSizer fft_reach(uint64_t(1) << 20);
    EXPECT_EQ(huge.tables_of(ntt32_module), nullptr);
    // Modules without tables have a null entry, so the lowest non-null address is searched for
    // instead of taking the first entry.
    char* first_module = nullptr;
    for (void* block : huge.modules)
        if (block != nullptr && (first_module == nullptr || static_cast<char*>(block) < first_module))
            first_module = static_cast<char*>(block);
    ASSERT_NE(first_module, nullptr);
    // The distance between the two blocks equals the FFT's table size for a reach of 2^20, which
    // shows that the FFT part stays bounded although the set's limit is not.
    EXPECT_EQ(first_module - static_cast<char*>(huge.fft), int64_t(fft_reach.bytes()));
    // 2^61 plus the margin is above the last bounded limit and needs the unbounded set. Once that
    // set exists it also answers small requests such as 12345; no smaller set is handed out again.
    EXPECT_EQ(&acquire_shared_mul_tables(uint64_t(1) << 61), &huge);
    EXPECT_EQ(&acquire_shared_mul_tables(12345), &huge);
}

TEST(TransformTables, ConcurrentRequestsAllGetACoveringSet) {
    register_multiplication_algorithms();
    std::vector<std::thread> threads;
    std::vector<uint64_t> limits(8), requests(8);
    for (int t = 0; t < 8; t++) {
        // The requests run from 2^10 to 2^52 in steps of a factor 64, so they fall under different
        // limits when no large set exists yet.
        requests[t] = uint64_t(1) << (10 + 6 * t);
        // `t` is captured by value because the loop goes on changing it. The vectors have their
        // full size before the first thread starts and a thread writes just its own element, so no
        // lock is needed.
        threads.emplace_back([&, t] { limits[t] = acquire_shared_mul_tables(requests[t]).limit; });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; t++) EXPECT_GE(limits[t], requests[t] + 1024);
}

// Routes the products above the basecase/Karatsuba row to the reference
// algorithm while a test runs.
template <typename W>
class SelfContainedProductTest : public testing::Test {
protected:
    // The table is set per word type and outside the fixture, so it affects the products of that
    // word size until it is replaced.
    void SetUp() override { set_product_table<W>(&table_); }
    // A null table brings back the start-up table. This has to happen before `table_` is
    // destroyed, since it was installed by address.
    void TearDown() override { set_product_table<W>(nullptr); }

    AlgorithmTable table_ = test::make_reference_table<W>();
};
using test::WordTypes;
TYPED_TEST_SUITE(SelfContainedProductTest, WordTypes);

TYPED_TEST(SelfContainedProductTest, IntegerProductsAndSquaresEqualGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(5132);
    // With 64-bit words the basecase/Karatsuba row ends at 10368 / 64 = 162 words, counted over
    // both operands. So 81 x 81 is the longest product in that row, and 162 or 163 words with any
    // partner go to the reference algorithm.
    const uint64_t sizes[] = {1, 2, 9, 10, 40, 81, 162, 163, 400, 700};
    for (int trial = 0; trial < 24; trial++) {
        const uint64_t na = sizes[rng() % std::size(sizes)], nb = sizes[rng() % std::size(sizes)];
        const uint64_t tasks = trial % 3 == 0 ? 4 : 1;
        SCOPED_TRACE(testing::Message() << na << " x " << nb << ", " << tasks << " tasks");
        std::vector<W> wa = test::top_set_words<W>(rng, na, int(rng() % 4));
        std::vector<W> wb = test::top_set_words<W>(rng, nb, int(rng() % 4));
        // The views point into `wa` and `wb`, which stay unchanged for the whole trial, so the
        // same operands can serve all four products below.
        const BigInt<W> a = test::int_view(wa, uint8_t(rng() % 2)), b = test::int_view(wb, uint8_t(rng() % 2));
        Mpz x, y, expected, got;
        test::mpz_of_int(x, a);
        test::mpz_of_int(y, b);

        BigIntO<W> product;
        product.set_mul(a, b, tasks);
        mpz_mul(expected, x, y);
        test::mpz_of_int(got, product);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
        // The room must cover the full na + nb words even if the top word of the product turns out
        // to be zero.
        EXPECT_GE(product.capacity, na + nb);

        BigIntO<W> square;
        square.set_sqr(a, tasks);
        mpz_mul(expected, x, x);
        test::mpz_of_int(got, square);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
        // Sign 1 means non-negative here: the square has it even when `a` was drawn with sign 0.
        EXPECT_EQ(square.sign, 1);

        // In place: the object itself squares through the general product.
        BigIntO<W> self;
        self.set_BigInt(a);
        // Destination and both operands are one object, so its words must stay readable until the
        // product is complete. `expected` still holds x * x from the square above.
        self *= self;
        test::mpz_of_int(got, self);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
        BigIntO<W> times;
        times.set_BigInt(a);
        times *= b;
        // Computed again, because the square overwrote the first product in `expected`.
        mpz_mul(expected, x, y);
        test::mpz_of_int(got, times);
        EXPECT_EQ(mpz_cmp(got, expected), 0);
    }
}

// Each call has its own workspace: threads may multiply at the same time.
TYPED_TEST(SelfContainedProductTest, ConcurrentProductsOnDifferentDestinations) {
    using W = TypeParam;
    std::mt19937_64 rng(4242);
    constexpr int kThreads = 4;
    // Operands and expected words are prepared before any thread starts, so the threads share
    // neither the generator nor GMP values.
    std::vector<std::vector<W>> left, right, expected;
    for (int t = 0; t < kThreads; t++) {
        left.push_back(test::top_set_words<W>(rng, 200 + 50 * t));
        right.push_back(test::top_set_words<W>(rng, 300));
        expected.push_back(test::gmp_product(left.back(), right.back()));
    }
    std::vector<std::vector<W>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; round++) {
                BigIntO<W> product;
                // Two tasks per call let the products of the four threads meet in the shared
                // parallelizer as well.
                product.set_mul(test::int_view(left[t]), test::int_view(right[t]), 2);
                got[t] = test::words_of(product);
                // Padding with zeros to the expected width keeps a dropped zero top word from
                // counting as a difference.
                got[t].resize(expected[t].size(), 0);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(got[t], expected[t]) << "thread " << t;
}

TYPED_TEST(SelfContainedProductTest, FloatProductsKeepTheTopWords) {
    using W = TypeParam;
    constexpr uint64_t bits = test::kWordBits<W>;
    std::mt19937_64 rng(6110);
    for (int trial = 0; trial < 24; trial++) {
        const uint64_t na = 1 + rng() % 300, nb = 1 + rng() % 300;
        // Precision 1000 exceeds the longest operand of 300 words, so even trials cut nothing. Odd
        // trials use 1 to 200 words and often cut the operands, the product or both.
        const uint64_t p = trial % 2 == 0 ? 1000 : 1 + rng() % 200;
        const uint64_t tasks = trial % 4 == 0 ? 4 : 1;
        SCOPED_TRACE(testing::Message() << na << " x " << nb << " at p " << p);
        std::vector<W> wa = test::top_set_words<W>(rng, na), wb = test::top_set_words<W>(rng, nb);
        const BigFloat<W> a = test::float_view(wa, int64_t(rng() % 11) - 5, uint8_t(rng() % 2));
        const BigFloat<W> b = test::float_view(wb, int64_t(rng() % 11) - 5, uint8_t(rng() % 2));

        for (bool square : {false, true}) {
            const BigFloat<W>& second = square ? a : b;
            BigFloatO<W> r;
            if (square) {
                r.set_sqr(a, p, tasks);
            } else {
                r.set_mul(a, b, p, tasks);
            }
            EXPECT_GE(r.capacity, BigFloatO<W>::product_room(a, second, p));
            // The exact product of the operands cut to their top p + 2
            // words, read at the result's exponent: the result may lack only
            // the carries of the dropped low columns.
            const uint64_t ca = std::min(a.length, p + 2), cb = std::min(second.length, p + 2);
            // Dropping low words raises an operand's exponent by their number. A 300-word operand
            // at p = 100 keeps 102 words and gains 198.
            const int64_t cut_exponent = a.exponent + int64_t(a.length - ca) + second.exponent +
                                         int64_t(second.length - cb);
            Mpz x, y, exact, got, gap;
            test::mpz_from_words<W>(x, a.words + (a.length - ca), ca);
            test::mpz_from_words<W>(y, second.words + (second.length - cb), cb);
            mpz_mul(exact, x, y);
            // The difference is converted to unsigned for the shift below, so a negative one would
            // become a huge shift count.
            ASSERT_GE(r.exponent, cut_exponent);
            // Brings the exact product to the result's lowest word by dropping the columns below
            // it, rounding down.
            mpz_fdiv_q_2exp(exact, exact, bits * uint64_t(r.exponent - cut_exponent));
            test::mpz_from_words<W>(got, r.words, r.length);
            mpz_sub(gap, exact, got);
            EXPECT_GE(mpz_sgn(gap.v), 0);
            // The gap is counted in units of the result's lowest word. Two operands cut to 102
            // words each may fall short by at most 205 units, and the check before this one rules
            // out a result that is too large.
            EXPECT_LE(mpz_cmp_ui(gap.v, ca + cb + 1), 0);
            if (ca + cb <= p + 2) {
                EXPECT_EQ(mpz_sgn(gap.v), 0) << "nothing is dropped";
            }
            EXPECT_LE(r.length, p + 2);
            EXPECT_EQ(r.sign, square ? 1 : (a.sign == b.sign ? 1 : 0));
        }
    }

    // p = 10 with 20-word operands reserves 12 words, not 40.
    std::vector<W> twenty = test::top_set_words<W>(rng, 20);
    const BigFloat<W> t = test::float_view(twenty, 0);
    BigFloatO<W> r;
    r.set_mul(t, t, 10, 1);
    // The object has room for 14 words, two more than the p + 2 = 12 words the result occupies.
    EXPECT_EQ(r.capacity, 14u);
    EXPECT_EQ(r.length, 12u);
}

TYPED_TEST(SelfContainedProductTest, ZeroOperandsGiveZeroWithoutStorage) {
    using W = TypeParam;
    std::vector<W> none, w = {1, 2, 3, 4, 5, 6, 7};
    BigIntO<W> i;
    i.reset_storage(10);
    // Remembered so that the checks can tell whether a zero product kept the existing block or
    // replaced it.
    W* const block = i.heap_block;
    i.set_mul(test::int_view(w, 0), test::int_view(none), 1);
    EXPECT_EQ(i.length, 0u);
    // Integer zero has sign 1 although the other operand has sign 0, while the float zero below
    // ends with sign 0 and exponent 0.
    EXPECT_EQ(i.sign, 1);
    EXPECT_EQ(i.heap_block, block);
    i.set_sqr(test::int_view(none), 2);
    EXPECT_EQ(i.length, 0u);
    EXPECT_EQ(i.heap_block, block);

    BigFloatO<W> f;
    f.reset_storage(10);
    W* const float_block = f.heap_block;
    // Here zero is the first operand, where the integer case had it second. The exponent 3 of the
    // other operand must not reach the result.
    f.set_mul(test::float_view(none, 0), test::float_view(w, 3), 5, 1);
    EXPECT_EQ(f.length, 0u);
    EXPECT_EQ(f.exponent, 0);
    EXPECT_EQ(f.sign, 0);
    EXPECT_EQ(f.heap_block, float_block);
}

// A product that no row of the table serves fails before anything changes.
TYPED_TEST(SelfContainedProductTest, InPlaceProductLeavesTheObjectOnFailure) {
    using W = TypeParam;
    constexpr uint64_t bits = test::kWordBits<W>;
    AlgorithmTable short_table("Short", bits);
    // The single row ends at 162 words for 64-bit and 324 for 32-bit words. Squaring 400 words
    // looks up 800, which no row covers.
    short_table.add(10368 / bits, &bkt_algorithm<W>());
    set_product_table<W>(&short_table);

    std::mt19937_64 rng(1);
    std::vector<W> w = test::top_set_words<W>(rng, 400);
    BigIntO<W> x;
    x.set_BigInt(test::int_view(w));
    W* const block = x.heap_block;
    // The lookup has to fail before the object's storage is touched; the block address and the
    // words are compared afterwards.
    EXPECT_THROW(x *= x, LimitExceededException);
    EXPECT_EQ(x.heap_block, block);
    EXPECT_EQ(test::words_of(x), w);

    // Short products still run.
    std::vector<W> small = {3};
    BigIntO<W> y;
    y.set_BigInt(test::int_view(small));
    y *= y;
    EXPECT_EQ(test::words_of(y), std::vector<W>{9});
    // `short_table` is a local and ends with this test body, before TearDown runs, so the
    // fixture's table is put back here.
    set_product_table<W>(&this->table_);
}

}  // namespace
}  // namespace kvp
