/*
 * Checks the word-array kernels for add, subtract, multiply, fill, complement, copy and top-word
 * stripping. For arithmetic, the ref_ helpers compute the exact value in GMP and cut it at n
 * words; the tests then compare both the words and the returned carry, borrow or top word. The
 * parallel kernels run on Placed arrays at several shifts, lengths and task counts, where the
 * guard words reveal writes outside the range. Generators have fixed seeds, so the inputs repeat
 * from run to run. CountingParallelizer runs tasks inline and serves where the number of blocks
 * matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "numbers/basecase.h"
#include "numbers/word_kernels.h"
#include "platform/parallel/parallel_framework.h"
#include "numbers_fixture.h"
#include "support/guarded_block.h"
#include "support/word_types.h"

namespace {

using kvp::test::Mpz;
using kvp::test::mpz_from_words;
using kvp::test::words_from_mpz;

// For a W narrower than int, ~W(0) is promoted to int and yields -1, so the cast back is what
// gives the word with all its bits set.
template <typename W>
constexpr W kOnesW = static_cast<W>(~W(0));

KVP_WORD_TYPED_SUITE(WordKernelTest);

// An array placed `shift` words past a 64-byte line, so the parallel kernels
// see every head length; guard words on both sides.
template <typename W>
class Placed : public kvp::test::GuardedArray<W> {
public:
    static constexpr uint64_t kGuard = 64;
    Placed(uint64_t n, uint64_t shift) : kvp::test::GuardedArray<W>(n, W(0x5A5A5A5A), kGuard, kGuard, 64, shift) {}
    Placed(const std::vector<W>& v, uint64_t shift) : Placed(v.size(), shift) {
        std::copy(v.begin(), v.end(), this->data());
    }
    std::vector<W> words() const { return this->values(); }
};

template <typename W>
uint64_t bits() {
    return 8 * sizeof(W);
}

// (a op b op c) split into n words and the top part.
template <typename W>
std::pair<std::vector<W>, uint64_t> ref_add(const std::vector<W>& a, const std::vector<W>& b, uint64_t c, bool sub) {
    // With n = 0 the modulus is 2^0 = 1, so the remainder is 0 and the top part is c itself, which
    // is what the kernels return for an empty array.
    const uint64_t n = a.size();
    Mpz x, y, m, q, r;
    mpz_from_words(x, a.data(), n);
    mpz_from_words(y, b.data(), n);
    if (sub) {
        mpz_sub(x, x, y);
        mpz_sub_ui(x, x, c);
    } else {
        mpz_add(x, x, y);
        mpz_add_ui(x, x, c);
    }
    mpz_set_ui(m, 1);
    mpz_mul_2exp(m, m, n * bits<W>());
    // Floor division keeps the remainder non-negative, which truncation would not. With n = 1, a =
    // 0, b = 1 and c = 0, x = -1 gives q = -1 and r = 2^bits - 1, the wrapped word; the sign flip
    // below turns q into a borrow of 1.
    mpz_fdiv_qr(q, r, x, m);
    const int64_t top = mpz_get_si(q);
    return {words_from_mpz<W>(r, n), static_cast<uint64_t>(sub ? -top : top)};
}

// (m * src + c) split into n words and the top word.
template <typename W>
std::pair<std::vector<W>, W> ref_mul(const std::vector<W>& src, W mult, W c) {
    const uint64_t n = src.size();
    Mpz x, y, q, r, mod;
    mpz_from_words(x, src.data(), n);
    mpz_from_words(y, &mult, 1);
    mpz_mul(x, x, y);
    mpz_from_words(y, &c, 1);
    mpz_add(x, x, y);
    mpz_set_ui(mod, 1);
    mpz_mul_2exp(mod, mod, n * bits<W>());
    mpz_fdiv_qr(q, r, x, mod);
    // One word is enough for q. With B = 2^bits the largest value is (B^n - 1)(B - 1) + (B - 1) =
    // B^n (B - 1), whose quotient by B^n is B - 1.
    return {words_from_mpz<W>(r, n), words_from_mpz<W>(q, 1)[0]};
}

TYPED_TEST(WordKernelTest, AddAndSubtractAgreeWithGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(1);
    for (int iter = 0; iter < 300; iter++) {
        // The first twelve rounds take n = 0 to 11 in turn, so the empty and the shortest arrays
        // are covered whatever the generator yields; later rounds draw 1 to 70.
        const uint64_t n = iter < 12 ? iter : 1 + rng() % 70;
        const std::vector<W> a = kvp::test::random_words<W>(rng, n, iter % 4);
        // The pattern index of b moves on once for every four of a, so sixteen successive rounds
        // meet all sixteen pairs of patterns.
        const std::vector<W> b = kvp::test::random_words<W>(rng, n, (iter / 4) % 4);
        const uint64_t c = (iter % 3 == 2) ? 7 : iter % 2;  // any non-zero counts as 1
        // The reference adds its carry as a plain number, so it must be reduced to 0 or 1 here;
        // passing 7 would add 7.
        const auto sum = ref_add<W>(a, b, c != 0, false);
        const auto diff = ref_add<W>(a, b, c != 0, true);

        std::vector<W> w = a, out(n);
        EXPECT_EQ(kvp::add_words<W>(w.data(), b.data(), n, c), sum.second);
        EXPECT_EQ(w, sum.first);
        w = a;
        EXPECT_EQ(kvp::sub_words<W>(w.data(), b.data(), n, c), diff.second);
        EXPECT_EQ(w, diff.first);
        EXPECT_EQ(kvp::add_words_to<W>(out.data(), a.data(), b.data(), n, c), sum.second);
        EXPECT_EQ(out, sum.first);
        EXPECT_EQ(kvp::sub_words_to<W>(out.data(), a.data(), b.data(), n, c), diff.second);
        EXPECT_EQ(out, diff.first);
        // The output may be the second operand.
        w = b;
        EXPECT_EQ(kvp::sub_words_to<W>(w.data(), a.data(), w.data(), n, c), diff.second);
        EXPECT_EQ(w, diff.first);
    }
}

TYPED_TEST(WordKernelTest, CarriesThatRunPastTheRange) {
    using W = TypeParam;
    const W ones = kOnesW<W>;
    {
        std::vector<W> w = {ones, ones, 4, 9};
        // increment_words gets no length, so some word must absorb the carry: both all-ones words
        // become 0, the 4 stops it by turning into 5, and the 9 is not reached.
        kvp::increment_words<W>(w.data(), 1);
        EXPECT_EQ(w, (std::vector<W>{0, 0, 5, 9}));
        kvp::increment_words<W>(w.data(), 0);
        EXPECT_EQ(w, (std::vector<W>{0, 0, 5, 9}));
    }
    // add_carry_bounded stops after n words and returns what is left of the carry. The input may
    // be longer than n, so that words past the bound can be checked too.
    struct Bounded {
        std::vector<W> in;
        uint64_t n, c;
        std::vector<W> out;
        uint64_t ret;
    };
    // In the first row two all-ones words wrap to 0, the 4 beyond the bound stays and 1 comes
    // back. In the second, c = 9 counts as 1, so 3 becomes 4 and nothing is left. With n = 0 the
    // carry is handed straight back.
    for (const Bounded& k : std::vector<Bounded>{
             {{ones, ones, 4}, 2, 1, {0, 0, 4}, 1},
             {{ones, 3, 4}, 2, 9, {0, 4, 4}, 0},
             {{ones}, 1, 0, {ones}, 0},
             {{5}, 0, 1, {5}, 1},
             {{5}, 0, 0, {5}, 0},
         }) {
        std::vector<W> w = k.in;
        EXPECT_EQ(kvp::add_carry_bounded<W>(w.data(), k.n, k.c), k.ret);
        EXPECT_EQ(w, k.out);
    }
    {
        std::vector<W> a = {ones, ones, ones, ones, 2}, b = {1, 0};
        // Only two words of b are added, but the carry goes on: ones + 1 and ones + 0 + 1 wrap to
        // 0, then a[2] and a[3] wrap and a[4] turns from 2 to 3. No length of a is passed, so it
        // must hold a word that ends the run.
        kvp::add_words_run<W>(a.data(), b.data(), 2, 0);
        EXPECT_EQ(a, (std::vector<W>{0, 0, 0, 0, 3}));
        std::vector<W> d = {0, 0, 0, 0, 2};
        kvp::sub_words_run<W>(d.data(), b.data(), 2, 0);
        EXPECT_EQ(d, (std::vector<W>{ones, ones, ones, ones, 1}));
        std::vector<W> e = {5, 6, 7};
        kvp::sub_words_run<W>(e.data(), b.data(), 2, 1);
        EXPECT_EQ(e, (std::vector<W>{3, 6, 7}));
        // With no words to add, the incoming carry still goes into the first word, 3 + 1 = 4,
        // whereas add_carry_bounded returns it.
        kvp::add_words_run<W>(e.data(), b.data(), 0, 1);
        EXPECT_EQ(e, (std::vector<W>{4, 6, 7}));
    }
}

TYPED_TEST(WordKernelTest, EmptyArraysWriteNothing) {
    using W = TypeParam;
    W w[2] = {3, 4};
    const W b[2] = {1, 1};
    EXPECT_EQ(kvp::add_words<W>(w, b, 0, 1), 1u);
    EXPECT_EQ(kvp::sub_words<W>(w, b, 0, 0), 0u);
    EXPECT_EQ(kvp::add_words_to<W>(w, b, b, 0, 1), 1u);
    EXPECT_EQ(kvp::sub_words_to<W>(w, b, b, 0, 1), 1u);
    // Without words there is no product, so the incoming carry 9 comes out as the top word.
    EXPECT_EQ(kvp::mul_uW_carry_inplace<W>(w, 0, 7, 9), W(9));
    EXPECT_EQ(kvp::mul_uW_carry_to<W>(w, b, 0, 7, 9), W(9));
    EXPECT_EQ(kvp::fill_words<W>(w, 0, 1), w);
    kvp::not_words<W>(w, b, 0);
    EXPECT_EQ(kvp::strip_top_words<W>(0, w, 0), 0u);
    kvp::Parallelizer& par = kvp::test::threaded_parallelizer();
    EXPECT_EQ(kvp::uadd_words<W>(w, b, b, 0, 1, par, 4), 1u);
    EXPECT_EQ(kvp::usub_words<W>(w, b, b, 0, 0, par, 4), 0u);
    EXPECT_EQ(kvp::muladd_words<W>(w, b, 0, 3, 5, par, 4), W(5));
    EXPECT_EQ(kvp::mul_uW_inplace<W>(w, 0, 3, 5, par, 4), W(5));
    EXPECT_EQ(kvp::par_strip_top_words<W>(0, w, 0, par, 4), 0u);
    kvp::par_fill_words<W>(w, 0, 1, par, 4);
    kvp::par_not_words<W>(w, b, 0, par, 4);
    kvp::par_copy_bytes(w, b, 0, par, 4);
    kvp::par_stream_copy_bytes(w, b, 0, par, 4);
    kvp::copy_bytes_avx(w, b, 0);
    EXPECT_EQ(w[0], W(3));
    EXPECT_EQ(w[1], W(4));
}

TYPED_TEST(WordKernelTest, MultiplyByWordAgreesWithGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(2);
    for (int iter = 0; iter < 200; iter++) {
        const uint64_t n = iter < 10 ? iter : 1 + rng() % 60;
        const std::vector<W> src = kvp::test::random_words<W>(rng, n, iter % 4);
        // The multiplier is all ones every fifth round and the carry every seventh. Round 35 is
        // the first non-empty one with both, the largest factors the top word has to cope with.
        const W m = iter % 5 == 0 ? kOnesW<W> : static_cast<W>(rng());
        const W c = iter % 7 == 0 ? kOnesW<W> : static_cast<W>(rng());
        const auto ref = ref_mul<W>(src, m, c);
        std::vector<W> out(n), w = src;
        EXPECT_EQ(kvp::mul_uW_carry_to<W>(out.data(), src.data(), n, m, c), ref.second);
        EXPECT_EQ(out, ref.first);
        EXPECT_EQ(kvp::mul_uW_carry_inplace<W>(w.data(), n, m, c), ref.second);
        EXPECT_EQ(w, ref.first);
    }
}

template <typename W>
std::vector<W> ref_product(const std::vector<W>& a, const std::vector<W>& b) {
    Mpz x, y;
    mpz_from_words(x, a.data(), a.size());
    mpz_from_words(y, b.data(), b.size());
    mpz_mul(x, x, y);
    return words_from_mpz<W>(x, a.size() + b.size());
}

TYPED_TEST(WordKernelTest, SmallProductsAgreeWithGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(4);
    const std::vector<std::pair<uint64_t, uint64_t>> shapes = {{1, 1}, {1, 2}, {2, 1}, {1, 9}, {9, 1}, {3, 3},
                                                               {7, 4}, {4, 7}, {0, 3}, {3, 0}, {25, 31}};
    for (int p = 0; p < 4; p++) {
        for (const auto& [na, nb] : shapes) {
            const std::vector<W> a = kvp::test::random_words<W>(rng, na, p);
            const std::vector<W> b = kvp::test::random_words<W>(rng, nb, p);
            const std::vector<W> expected = ref_product<W>(a, b);
            // The 0x77 filling shows that the kernels overwrite rather than accumulate: for the 0
            // by 3 shape all three words must turn from 0x77 to 0.
            std::vector<W> out(na + nb, W(0x77));
            kvp::mul_words_small<W>(out.data(), a.data(), na, b.data(), nb);
            EXPECT_EQ(out, expected) << na << "x" << nb;
            out.assign(na + nb, W(0x77));
            kvp::basecase_mul<W>(out.data(), a.data(), na, b.data(), nb);
            EXPECT_EQ(out, expected) << na << "x" << nb;
            if (na > 0) {
                out.assign(2 * na, W(0x77));
                kvp::sqr_words_small<W>(out.data(), a.data(), na);
                EXPECT_EQ(out, ref_product<W>(a, a)) << na;
            }
        }
    }
    const std::vector<W> ones(6, kOnesW<W>);
    std::vector<W> out(12);
    // With B = 2^bits, (B - 1)^2 = (B - 2) * B + 1, so the low word is 1 and the high word B - 2.
    // The 6 by 6 product afterwards fills all twelve words of out.
    kvp::sqr_words_small<W>(out.data(), ones.data(), 1);
    EXPECT_EQ(out[0], W(1));
    EXPECT_EQ(out[1], static_cast<W>(kOnesW<W> - 1));
    kvp::basecase_mul<W>(out.data(), ones.data(), 6, ones.data(), 6);
    EXPECT_EQ(std::vector<W>(out.begin(), out.end()), ref_product<W>(ones, ones));
}

TEST(WordKernels, StreamingCopyMatchesMemcpy) {
    std::mt19937_64 rng(6);
    // The source has slack for offsets up to 32. The destination needs at most 64 + 32 + 4096 =
    // 4192 of its 4352 bytes, so bytes remain on both sides to show an overrun.
    std::vector<unsigned char> src(4096 + 128), dst(4096 + 256);
    for (auto& x : src) x = static_cast<unsigned char>(rng());
    for (uint64_t bytes : {0, 1, 31, 32, 33, 63, 64, 255, 256, 257, 300, 511, 1000, 4096}) {
        for (uint64_t so : {0, 1, 7, 32}) {
            for (uint64_t dof : {0, 1, 5, 31, 32}) {
                // Refilled for each copy; bytes left by an earlier, longer copy would otherwise
                // fail the check outside the range.
                std::fill(dst.begin(), dst.end(), 0xEE);
                kvp::copy_bytes_avx(dst.data() + 64 + dof, src.data() + so, bytes);
                ASSERT_EQ(std::memcmp(dst.data() + 64 + dof, src.data() + so, bytes), 0) << bytes;
                for (uint64_t i = 0; i < dst.size(); i++)
                    if (i < 64 + dof || i >= 64 + dof + bytes) {
                        ASSERT_EQ(dst[i], 0xEE) << bytes << " at " << i;
                    }
            }
        }
    }
}

// The fill, complement and copy kernels give the serial result at any task
// count and never touch a word outside the range.
TYPED_TEST(WordKernelTest, ParallelFillComplementAndCopy) {
    using W = TypeParam;
    std::mt19937_64 rng(9);
    kvp::Parallelizer& par = kvp::test::threaded_parallelizer();
    // This is 8 for an 8-byte W and 16 for a 4-byte one. From an aligned start, 16384 + line_words
    // ends on a line boundary and 16384 + 7 ends inside a line.
    const uint64_t line_words = 64 / sizeof(W);
    for (uint64_t n : {uint64_t(100), uint64_t(16384), uint64_t(16384 + line_words), uint64_t(16384 + 7),
                       uint64_t(100003)}) {
        const std::vector<W> src = kvp::test::random_words<W>(rng, n, 0);
        for (uint64_t shift : {uint64_t(0), uint64_t(3)}) {
            for (uint64_t tasks : {1, 2, 7, 64}) {
                Placed<W> f(n, shift);
                kvp::par_fill_words<W>(f.data(), n, W(0x1234), par, tasks);
                EXPECT_EQ(f.words(), std::vector<W>(n, W(0x1234)));
                EXPECT_TRUE(f.guards_intact());

                Placed<W> c(n, shift);
                kvp::par_not_words<W>(c.data(), src.data(), n, par, tasks);
                std::vector<W> expected(n);
                kvp::not_words<W>(expected.data(), src.data(), n);
                EXPECT_EQ(c.words(), expected);
                EXPECT_TRUE(c.guards_intact());
                // Complementing twice must restore src. Source and destination are the same array,
                // so each word has to be read before it is written.
                kvp::par_not_words<W>(c.data(), c.data(), n, par, tasks);  // in place
                EXPECT_EQ(c.words(), src);

                for (int stream = 0; stream < 2; stream++) {
                    Placed<W> d(n, shift);
                    if (stream)
                        kvp::par_stream_copy_bytes(d.data(), src.data(), n * sizeof(W), par, tasks);
                    else
                        kvp::par_copy_bytes(d.data(), src.data(), n * sizeof(W), par, tasks);
                    EXPECT_EQ(d.words(), src);
                    EXPECT_TRUE(d.guards_intact());
                }
            }
        }
    }
}

TYPED_TEST(WordKernelTest, StripTopWords) {
    using W = TypeParam;
    kvp::Parallelizer& par = kvp::test::threaded_parallelizer();
    const W ones = kOnesW<W>;
    // The result is a length, not an index: {1, 0, 0} loses two zeros and leaves 1. Each temporary
    // vector lives until the end of the full expression, so its data() stays valid during the
    // call.
    EXPECT_EQ(kvp::strip_top_words<W>(0, std::vector<W>{1, 0, 0}.data(), 3), 1u);
    EXPECT_EQ(kvp::strip_top_words<W>(0, std::vector<W>{0, 0}.data(), 2), 0u);
    EXPECT_EQ(kvp::strip_top_words<W>(ones, std::vector<W>{ones, 2, ones}.data(), 3), 2u);
    EXPECT_EQ(kvp::strip_top_words<W>(0, std::vector<W>{0, 5}.data(), 2), 2u);

    // 64 tasks over 200000 words: blocks of ceil(rest / 64) rounded to lines.
    const uint64_t n = 200000;
    for (uint64_t shift : {uint64_t(0), uint64_t(5)}) {
        Placed<W> p(std::vector<W>(n, 0), shift);
        W* w = p.data();
        const uint64_t line = 64 / sizeof(W);
        const uint64_t head = shift == 0 ? 0 : line - shift;
        const uint64_t rest = n - head;
        // With 8-byte words and shift 0, ceil(200000 / 64) = 3125 is rounded up to 3128, a whole
        // number of lines, which gives 64 blocks; the third from the top starts at 61 * 3128 =
        // 190808. If the kernel cut differently, the expected lengths would still hold, but the
        // marked word might lie in another block.
        const uint64_t chunk = ((rest + 63) / 64 + line - 1) / line * line;
        const uint64_t blocks = (rest + chunk - 1) / chunk;
        // Top two blocks zero; the length ends inside the third block from the top.
        const uint64_t third_start = head + (blocks - 3) * chunk;
        // Word 100 of that block is the highest non-zero one, so the length is third_start + 101.
        // The 1 at index 10 is a lower match that must lose to it, whichever task finishes first.
        w[third_start + 100] = 9;
        w[10] = 1;
        for (uint64_t tasks : {1, 2, 7, 64}) {
            EXPECT_EQ(kvp::par_strip_top_words<W>(0, w, n, par, tasks), third_start + 101) << tasks;
            // The top word is 0, not 9, so nothing is stripped and the full length comes back.
            EXPECT_EQ(kvp::par_strip_top_words<W>(W(9), w, n, par, tasks), n) << tasks;
        }
        w[third_start + 100] = 0;
        w[10] = 0;
        for (uint64_t tasks : {1, 2, 7, 64}) EXPECT_EQ(kvp::par_strip_top_words<W>(0, w, n, par, tasks), 0u);
        if (head > 1) {
            w[0] = 3;  // only the head holds a non-zero word
            for (uint64_t tasks : {1, 2, 7, 64}) EXPECT_EQ(kvp::par_strip_top_words<W>(0, w, n, par, tasks), 1u);
            w[0] = 0;
        }
        std::fill(w, w + n, ones);
        // The single 0 at 200000 / 3 = 66666 ends the run of ones seen from the top, so the length
        // is 66667.
        w[n / 3] = 0;
        for (uint64_t tasks : {1, 2, 7, 64})
            EXPECT_EQ(kvp::par_strip_top_words<W>(ones, w, n, par, tasks), n / 3 + 1);
    }
}

// Operand pairs that make carries and borrows cross block boundaries and run
// through long uniform stretches, also into a last block of one or two words.
template <typename W>
std::vector<std::pair<std::vector<W>, std::vector<W>>> carry_operands(uint64_t n, std::mt19937_64& rng) {
    const W ones = kOnesW<W>;
    std::vector<std::pair<std::vector<W>, std::vector<W>>> out;
    std::vector<W> one(n, 0);
    one[0] = 1;
    out.push_back({std::vector<W>(n, ones), one});  // +1 through everything and out
    std::vector<W> top(n, 0);
    top[n - 1] = 1;
    out.push_back({top, one});  // (for subtraction) a borrow through a long zero run
    out.push_back({std::vector<W>(n, 0), one});  // a borrow through everything and out
    std::vector<W> a(n, ones), b(n, 0);
    // In the sum, word 0 wraps and its carry turns the following words to 0 until word 8192, where
    // ones + 1 + 1 leaves 1 and carries on.
    for (uint64_t i = 0; i < n; i += 8192) b[i] = 1;  // a carry starts near every block boundary
    out.push_back({a, b});
    for (int p = 0; p < 4; p++)
        out.push_back({kvp::test::random_words<W>(rng, n, p), kvp::test::random_words<W>(rng, n, p == 1 ? 2 : p)});
    return out;
}

TYPED_TEST(WordKernelTest, ParallelAddSubtractAgreeWithGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(12);
    kvp::Parallelizer& par = kvp::test::threaded_parallelizer();
    // 16385 / 16386: with 8192-word blocks the last block holds one or two words.
    for (uint64_t n : {uint64_t(100000), uint64_t(16385), uint64_t(16386), uint64_t(8192 + 20)}) {
        for (const auto& [a, b] : carry_operands<W>(n, rng)) {
            for (uint64_t c : {0, 1}) {
                const auto sum = ref_add<W>(a, b, c, false);
                const auto diff = ref_add<W>(a, b, c, true);
                for (uint64_t shift : {uint64_t(0), uint64_t(1)}) {
                    for (uint64_t tasks : {1, 2, 7, 64}) {
                        Placed<W> out(n, shift);
                        EXPECT_EQ(kvp::uadd_words<W>(out.data(), a.data(), b.data(), n, c, par, tasks), sum.second)
                            << "n=" << n << " tasks=" << tasks;
                        // EXPECT_TRUE on a comparison reports only that it was false, so the
                        // streamed n and tasks are what identify the case.
                        EXPECT_TRUE(out.words() == sum.first) << "n=" << n << " tasks=" << tasks;
                        EXPECT_TRUE(out.guards_intact());
                        EXPECT_EQ(kvp::usub_words<W>(out.data(), a.data(), b.data(), n, c, par, tasks), diff.second)
                            << "n=" << n << " tasks=" << tasks;
                        EXPECT_TRUE(out.words() == diff.first) << "n=" << n << " tasks=" << tasks;
                        EXPECT_TRUE(out.guards_intact());
                        // In place on the first operand.
                        Placed<W> in(a, shift);
                        EXPECT_EQ(kvp::uadd_words<W>(in.data(), in.data(), b.data(), n, c, par, tasks), sum.second);
                        EXPECT_TRUE(in.words() == sum.first);
                    }
                }
            }
        }
    }
}

TYPED_TEST(WordKernelTest, ParallelMultiplyByWordAgreesWithGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(13);
    kvp::Parallelizer& par = kvp::test::threaded_parallelizer();
    const W ones = kOnesW<W>;
    for (uint64_t n : {uint64_t(100000), uint64_t(40001), uint64_t(20000 + 8)}) {
        std::vector<std::pair<std::vector<W>, W>> cases;
        // With c also all ones and B = 2^bits, each word gives (B - 1)(B - 1) + (B - 1) = (B - 1)
        // * B: the output word is 0 and the carry stays B - 1 up to the top.
        cases.push_back({std::vector<W>(n, ones), ones});  // every block hands on a full carry word
        cases.push_back({std::vector<W>(n, ones), W(1)});
        // Block products that end just below a carry into all-ones words.
        std::vector<W> v(n, ones);
        // Doubling an all-ones word gives B - 2 and a carry of 1; with that carry the next such
        // word gives B - 1. A zero word then takes the carry, comes out as 1 and hands on nothing,
        // which breaks the chain every 97 words.
        for (uint64_t i = 0; i < n; i += 97) v[i] = W(0);
        cases.push_back({v, W(2)});
        for (int p = 0; p < 4; p++) cases.push_back({kvp::test::random_words<W>(rng, n, p), static_cast<W>(rng())});
        for (const auto& [src, m] : cases) {
            for (W c : {W(0), ones}) {
                const auto ref = ref_mul<W>(src, m, c);
                for (uint64_t shift : {uint64_t(0), uint64_t(2)}) {
                    for (uint64_t tasks : {1, 2, 7, 64}) {
                        Placed<W> out(n, shift);
                        EXPECT_EQ(kvp::muladd_words<W>(out.data(), src.data(), n, m, c, par, tasks), ref.second);
                        EXPECT_TRUE(out.words() == ref.first) << "n=" << n << " tasks=" << tasks;
                        EXPECT_TRUE(out.guards_intact());
                        Placed<W> in(src, shift);
                        EXPECT_EQ(kvp::mul_uW_inplace<W>(in.data(), n, m, c, par, tasks), ref.second);
                        EXPECT_TRUE(in.words() == ref.first) << "n=" << n << " tasks=" << tasks;
                    }
                }
            }
        }
    }
}

// The kernels cut more blocks than tasks and the tasks claim them, so which
// task runs a block depends on timing: every framework and task count gives
// the same words and carries.
TYPED_TEST(WordKernelTest, EveryFrameworkGivesTheSameCarries) {
    using W = TypeParam;
    std::mt19937_64 rng(15);
    const uint64_t n = 150000;
    const W ones = kOnesW<W>;
    for (const char* name : kvp::framework_names()) {
        SCOPED_TRACE(name);
        std::unique_ptr<kvp::Parallelizer> par = kvp::create_framework(name)->make_parallelizer();
        for (const auto& [a, b] : carry_operands<W>(n, rng)) {
            const auto sum = ref_add<W>(a, b, 1, false);
            const auto diff = ref_add<W>(a, b, 0, true);
            // Multiplier and carry are both all ones, so for the all-ones operand a full carry
            // word crosses every block boundary.
            const auto product = ref_mul<W>(a, ones, ones);
            for (uint64_t tasks : {3, 8, 16}) {
                Placed<W> out(n, 1);
                EXPECT_EQ(kvp::uadd_words<W>(out.data(), a.data(), b.data(), n, 1, *par, tasks), sum.second);
                EXPECT_TRUE(out.words() == sum.first) << "tasks=" << tasks;
                EXPECT_EQ(kvp::usub_words<W>(out.data(), a.data(), b.data(), n, 0, *par, tasks), diff.second);
                EXPECT_TRUE(out.words() == diff.first) << "tasks=" << tasks;
                EXPECT_EQ(kvp::muladd_words<W>(out.data(), a.data(), n, ones, ones, *par, tasks), product.second);
                EXPECT_TRUE(out.words() == product.first) << "tasks=" << tasks;
            }
        }
    }
}

// Counts the indices a kernel hands to the parallelizer.
class CountingParallelizer final : public kvp::Parallelizer {
public:
    // Runs the two tasks one after the other with index 0 and leaves the counters alone, as they
    // count range calls only.
    void run_pair(kvp::ParallelTask& a, kvp::ParallelTask& b) override {
        a.run(0);
        b.run(0);
    }
    // Runs the half-open range [start, end) in ascending order on the calling thread, so plain
    // counters are enough. An empty range still counts as a call.
    void run_range(kvp::ParallelTask& task, uint64_t start, uint64_t end) override {
        calls++;
        indices += end - start;
        for (uint64_t i = start; i < end; i++) task.run(i);
    }
    uint64_t calls = 0;
    uint64_t indices = 0;
};

TYPED_TEST(WordKernelTest, MultiplyAtOneChunkUsesOneBlock) {
    using W = TypeParam;
    std::mt19937_64 rng(14);
    const uint64_t shift = 3;
    // These are the words up to the first line boundary, 8 - 3 = 5 for 8-byte words, so n is 20005
    // there. The 20000 words after the head are expected to fit in one block even though two tasks
    // are allowed.
    const uint64_t head = 64 / sizeof(W) - shift;
    const uint64_t n = 20000 + head;
    const std::vector<W> src = kvp::test::random_words<W>(rng, n, 1);
    const W m = static_cast<W>(rng());
    const auto ref = ref_mul<W>(src, m, W(5));
    CountingParallelizer counting;
    Placed<W> out(n, shift);
    EXPECT_EQ(kvp::muladd_words<W>(out.data(), src.data(), n, m, W(5), counting, 2), ref.second);
    EXPECT_EQ(out.words(), ref.first);
    EXPECT_EQ(counting.calls, 1u);
    EXPECT_EQ(counting.indices, 1u);
    // One more word is a second block.
    const std::vector<W> longer = kvp::test::random_words<W>(rng, n + 1, 1);
    const auto ref2 = ref_mul<W>(longer, m, W(5));
    CountingParallelizer counting2;
    Placed<W> out2(n + 1, shift);
    EXPECT_EQ(kvp::muladd_words<W>(out2.data(), longer.data(), n + 1, m, W(5), counting2, 2), ref2.second);
    EXPECT_EQ(out2.words(), ref2.first);
    EXPECT_EQ(counting2.indices, 2u);
}

}  // namespace
