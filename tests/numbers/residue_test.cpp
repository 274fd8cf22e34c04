// Residues modulo 2^61-1: the arithmetic, the word-array and digit hashes
// against GMP, the parallel forms against the serial ones, the test operands
// and the residue check of exact floats.
#include "numbers/residue.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numbers/number_views.h"
#include "numbers/numbers_fixture.h"
#include "numbers/residue_check.h"
#include "platform/parallel/parallel_framework.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::gmp_residue;
using test::Mpz;
using test::mpz_from_words;
using test::random_words;
using test::threaded_parallelizer;

constexpr uint64_t M = kResidueModulus;
constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

// mpz_mod returns a value in [0, M) even for a negative x, and make_float relies on this when it
// negates a number. Zero has no limbs, so it is answered before the limb is read.
uint64_t mod_m(mpz_srcptr x) {
    Mpz r, m(M);
    mpz_mod(r, x, m);
    return mpz_sgn(r.v) == 0 ? 0 : mpz_getlimbn(r.v, 0);
}

// Plain division is the reference here, so the fold and canonical forms are compared with
// something that shares none of their shifts.
uint64_t mod_m(uint64_t x) { return x % M; }

// (h * radix^n + words) mod M with radix = 2^bits.
template <typename W>
uint64_t expected_binary(uint64_t h, const W* words, uint64_t n) {
    // The start h sits above the n words as if it were word n. With one 64-bit word the sum is h *
    // 2^64 + w, and because 2^64 = 8M + 8 that is congruent to 8h + w.
    Mpz x(h), v;
    mpz_mul_2exp(x, x, 8 * sizeof(W) * n);
    mpz_from_words(v, words, n);
    mpz_add(x, x, v);
    return mod_m(x);
}

// (h * R^n + sum w[i] R^i) mod M.
template <typename W>
uint64_t expected_radix(uint64_t h, uint64_t radix, const W* words, uint64_t n) {
    Mpz x(h), r(radix), w;
    // Horner from the top word down, with words[0] least significant. For h = 5, radix 10 and
    // words {1, 2}: 5 * 10 + 2 = 52, then 52 * 10 + 1 = 521. No reduction happens until the end,
    // so the value is exact.
    for (uint64_t i = n; i-- > 0;) {
        mpz_mul(x, x, r);
        mpz_set_ui(w, 0);
        const uint64_t word = words[i];
        // mpz_import takes a full 64-bit word whatever the width of unsigned long, which is what
        // the _ui setters accept.
        mpz_import(w, 1, -1, 8, 0, 0, &word);
        mpz_add(x, x, w);
    }
    return mod_m(x);
}

// base^e mod M for a signed e (the inverse for e < 0).
uint64_t expected_pow(uint64_t base, int64_t e) {
    Mpz b(base), m(M), r, ex;
    // The magnitude is formed in unsigned arithmetic because the smallest int64_t has no positive
    // counterpart: 0 - 2^63 wraps to 2^63, where a signed negation would overflow.
    const uint64_t mag = e < 0 ? 0 - static_cast<uint64_t>(e) : static_cast<uint64_t>(e);
    mpz_import(ex, 1, -1, 8, 0, 0, &mag);
    if (e < 0) mpz_neg(ex, ex);
    // For a negative exponent mpz_powm needs the base to be invertible modulo M. The bases passed
    // in are powers of two, which are: for base 8 and e = -1 the result is 2^58, since 8 * 2^58 =
    // 2^61 is congruent to 1.
    mpz_powm(r, b, ex, m);
    return mpz_sgn(r.v) == 0 ? 0 : mpz_getlimbn(r.v, 0);
}

// The digit-by-digit definition: h * radix^count + digits.
uint64_t plain_digits(uint64_t h, const char* digits, uint64_t count, uint64_t radix) {
    // v stays below 2^61, but times a radix of 16 it can reach 2^65, so the running value needs
    // more than 64 bits. The digits are values 0 to 15, not characters, and the first one is the
    // most significant.
    unsigned __int128 v = h % M;
    for (uint64_t i = 0; i < count; i++) v = (v * radix + static_cast<unsigned char>(digits[i])) % M;
    return static_cast<uint64_t>(v);
}

// Arguments that the lazy forms meet: canonical values, the fold
// boundaries, the stated bounds and the extremes of 64 bits.
std::vector<uint64_t> edge_values() {
    // The top entries have simple residues because 8M = 2^64 - 8: kMax64 - 7 is exactly 8M and
    // congruent to 0, while kMax64 is 8M + 7 and congruent to 7. Several entries sit on either
    // side of a bound asserted further down, such as 2^62 + 67 and 2^62 + 68 for products.
    return {0,
            1,
            2,
            7,
            8,
            M - 1,
            M,
            M + 1,
            uint64_t(1) << 61,
            (uint64_t(1) << 61) + 7,
            2 * M,
            2 * M + 3,
            (uint64_t(1) << 62) + 67,
            (uint64_t(1) << 62) + 68,
            uint64_t(1) << 63,
            kMax64 - 8,
            kMax64 - 7,
            kMax64 - 1,
            kMax64};
}

std::vector<uint64_t> sample_values(std::mt19937_64& rng, size_t random_count) {
    std::vector<uint64_t> values = edge_values();
    for (size_t i = 0; i < random_count; i++) values.push_back(rng());
    // Uniform 64-bit draws are nearly all huge. The random right shift spreads the samples over
    // the bit lengths, so small values are met as well.
    for (size_t i = 0; i < random_count; i++) values.push_back(rng() >> (rng() % 64));
    return values;
}

// Records the index ranges it is given and runs them on the calling thread.
class RecordingParallelizer final : public Parallelizer {
public:
    // Pairs are forwarded without being recorded, so an empty `ranges` only shows that run_range
    // was not called.
    void run_pair(ParallelTask& a, ParallelTask& b) override { inner_.run_pair(a, b); }
    void run_range(ParallelTask& task, uint64_t start, uint64_t end) override {
        ranges.push_back({start, end});
        inner_.run_range(task, start, end);
    }
    // One [start, end) entry per run_range call, in call order. ParallelBlocks reads the number of
    // blocks from the end of its single entry.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;

private:
    SequentialParallelizer inner_;
};

// ---------------------------------------------------------------- arithmetic

TEST(ResidueArithmetic, FoldAndCanonical) {
    std::mt19937_64 rng(1);
    for (uint64_t x : sample_values(rng, 2000)) {
        const uint64_t f = residue_fold(x);
        EXPECT_LT(f, (uint64_t(1) << 61) + 8) << x;
        EXPECT_EQ(mod_m(f), mod_m(x)) << x;
        EXPECT_EQ(residue_canonical(x), mod_m(x)) << x;
    }
    EXPECT_EQ(residue_canonical(M), 0u);
    EXPECT_EQ(residue_canonical(kMax64), 7u);
}

TEST(ResidueArithmetic, AddSubNegateMul) {
    std::mt19937_64 rng(2);
    const std::vector<uint64_t> values = sample_values(rng, 150);
    // The sum of two operands below this limit stays under 2^63 + 138, so it cannot wrap. The
    // limit also admits any result of residue_mul, which is below 2^62 + 68, so a product can be
    // added without folding it first.
    const uint64_t add_limit = (uint64_t(1) << 62) + 69;
    for (uint64_t a : values) {
        {
            // The bound includes M itself, so a multiple of M may be negated to M rather than 0.
            // Callers that need one representation have to apply residue_canonical.
            const uint64_t n = residue_negate(a);
            EXPECT_LE(n, M) << a;
            EXPECT_EQ(mod_m(n), (M - mod_m(a)) % M) << a;
        }
        for (uint64_t b : values) {
            if (a < add_limit && b < add_limit) {
                const uint64_t s = residue_add(a, b);
                EXPECT_LT(s, (uint64_t(1) << 61) + 4);
                EXPECT_EQ(mod_m(s), (mod_m(a) + mod_m(b)) % M);
            }
            if (a < (uint64_t(1) << 63) && b < (uint64_t(1) << 63)) {
                // The difference is never 0: it lies in [M - 4, 2M + 3], and the only multiples of
                // M in that range are M and 2M. The bounds are checked for operands below 2^63, so
                // larger pairs are skipped.
                const uint64_t d = residue_sub(a, b);
                EXPECT_GE(d, M - 4) << a << " " << b;
                EXPECT_LE(d, 2 * M + 3) << a << " " << b;
                EXPECT_EQ(mod_m(d), (mod_m(a) + M - mod_m(b)) % M) << a << " " << b;
            }
            // residue_mul overwrites its first argument, so it works on a copy and `a` stays
            // intact for the next b. Unlike the sum and the difference, it is checked over the
            // whole 64-bit range of both operands.
            uint64_t r = a;
            residue_mul(r, b);
            EXPECT_LT(r, (uint64_t(1) << 62) + 68) << a << " " << b;
            EXPECT_EQ(mod_m(r), static_cast<uint64_t>(static_cast<unsigned __int128>(mod_m(a)) * mod_m(b) % M));
        }
    }
}

TEST(ResidueArithmetic, SubtractionOfCongruentValuesIsMOrTwoM) {
    // A canonical residue against every lazy form of itself.
    std::mt19937_64 rng(3);
    for (int i = 0; i < 2000; i++) {
        // The first two rounds pin the canonical extremes, 0 and M - 1, before random residues
        // take over.
        const uint64_t c = i < 2 ? uint64_t(i) * (M - 1) : rng() % M;
        // The largest form, c + 2M, is below 3M and so below 2^63, which keeps each operand in the
        // range where residue_sub is checked.
        for (uint64_t lazy : {c, c + M, c + 2 * M, residue_negate(residue_negate(c))}) {
            const uint64_t d = residue_sub(c, lazy);
            EXPECT_TRUE(d == M || d == 2 * M) << c << " " << lazy;
            const uint64_t e = residue_sub(lazy, c);
            EXPECT_TRUE(e == M || e == 2 * M) << c << " " << lazy;
        }
    }
}

TEST(ResidueArithmetic, HashPow) {
    std::mt19937_64 rng(4);
    // Exponent 0 must give exactly 1 for each base, including 0 and multiples of M, and exponent 1
    // must return the base untouched, even when it is not reduced. From exponent 2 on, only the
    // residue and the bound of a product are promised.
    for (uint64_t base : sample_values(rng, 40)) {
        uint64_t r = base;
        hash_pow(r, 0);
        EXPECT_EQ(r, 1u);
        r = base;
        hash_pow(r, 1);
        EXPECT_EQ(r, base);
        // M is prime, so by Fermat the exponent M - 1 gives 1 for a base that is not a multiple of
        // M. The exponents 2^63 and kMax64 exercise the full width of the exponent.
        for (uint64_t e : {uint64_t(2), uint64_t(3), uint64_t(61), M, M - 1, uint64_t(1) << 63, kMax64, rng(),
                           rng() >> 40}) {
            r = base;
            hash_pow(r, e);
            EXPECT_LT(r, (uint64_t(1) << 62) + 68);
            Mpz b(base), ex(e), m(M), want;
            mpz_powm(want, b, ex, m);
            EXPECT_EQ(residue_canonical(r), mod_m(want)) << base << "^" << e;
        }
    }
}

TEST(ResidueArithmetic, WordShiftFactors) {
    std::mt19937_64 rng(5);
    // Since 2^61 is congruent to 1, a shift by 61 words of either size multiplies by 1, so k = 61
    // and k = -61 check the wrap of the exponent. The int64_t limits check that reducing k does
    // not overflow.
    std::vector<int64_t> ks = {0, 1, -1, 2, -2, 61, -61, 1000, -1000, std::numeric_limits<int64_t>::max(),
                               std::numeric_limits<int64_t>::min()};
    for (int i = 0; i < 50; i++) ks.push_back(static_cast<int64_t>(rng()));
    for (int64_t k : ks) {
        const uint64_t f32 = word_shift_factor_u32(k);
        const uint64_t f64 = word_shift_factor_u64(k);
        EXPECT_EQ(residue_canonical(f32), expected_pow(uint64_t(1) << 32, k)) << k;
        // A shift by one 64-bit word multiplies by 2^64, which is congruent to 8, so the reference
        // raises 8 instead of the full radix.
        EXPECT_EQ(residue_canonical(f64), expected_pow(8, k)) << k;
        EXPECT_EQ(word_shift_factor<uint32_t>(k), f32);
        EXPECT_EQ(word_shift_factor<uint64_t>(k), f64);
        // The smallest int64_t is left out because -k would overflow. For the other values, the
        // factors of k and -k must multiply to 1.
        if (k != std::numeric_limits<int64_t>::min()) {
            uint64_t one = f64;
            residue_mul(one, word_shift_factor_u64(-k));
            EXPECT_EQ(residue_canonical(one), 1u) << k;
            one = f32;
            residue_mul(one, word_shift_factor_u32(-k));
            EXPECT_EQ(residue_canonical(one), 1u) << k;
        }
    }
    EXPECT_EQ(word_shift_factor_u32(0), 1u);
    EXPECT_EQ(word_shift_factor_u64(0), 1u);
    EXPECT_EQ(residue_canonical(word_shift_factor_u32(2)), 8u);
    EXPECT_EQ(residue_canonical(word_shift_factor_u64(1)), 8u);
}

// ---------------------------------------------------------------- word arrays

TEST(ResidueWords, WorkedValues) {
    const uint64_t all_ones = kMax64;
    // This pins the lazy value itself, not just its residue: 2^61 + 6 is M + 7, so the hash of an
    // all-ones word is returned unreduced and only residue_canonical brings it to 7.
    EXPECT_EQ(hash_words(0, &all_ones, 1), 0x2000000000000006u);
    EXPECT_EQ(residue_canonical(hash_words(0, &all_ones, 1)), 7u);
    const uint32_t halves[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_EQ(residue_canonical(hash_words(0, halves, 2)), 7u);
    const uint64_t ones[5] = {1, 1, 1, 1, 1};
    // Each word weighs 8 times the one below it: 1 + 8 + 64 + 512 + 4096 = 4681 = 0x1249.
    EXPECT_EQ(residue_canonical(hash_words(0, ones, 5)), 0x1249u);
}

TEST(ResidueWords, EmptyArrayReturnsStartUnchanged) {
    // The comparison is exact rather than modulo M: with no words the start comes back without a
    // fold, even when it is kMax64, and a null pointer is accepted with length 0. The digit hashes
    // differ here, since they fold the start.
    for (uint64_t h : edge_values()) {
        EXPECT_EQ(hash_words(h, static_cast<const uint32_t*>(nullptr), 0), h);
        EXPECT_EQ(hash_words(h, static_cast<const uint64_t*>(nullptr), 0), h);
        EXPECT_EQ(hash_words_radix(h, uint32_t(10), nullptr, 0), h);
        EXPECT_EQ(hash_words_radix(h, uint64_t(10), nullptr, 0), h);
        EXPECT_EQ(hash_words_parallel(h, static_cast<const uint64_t*>(nullptr), 0, threaded_parallelizer(), 8), h);
        EXPECT_EQ(hash_words_radix_parallel(h, uint32_t(7), nullptr, 0, threaded_parallelizer(), 8), h);
    }
}

KVP_WORD_TYPED_SUITE(ResidueWordsTyped);

TYPED_TEST(ResidueWordsTyped, BinaryAgainstGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(6);
    // Every length around the scalar/vector split, then a few long ones.
    std::vector<uint64_t> lengths;
    for (uint64_t n = 1; n <= 40; n++) lengths.push_back(n);
    for (uint64_t n : {255, 256, 257, 1023, 4099}) lengths.push_back(n);
    const std::vector<uint64_t> starts = edge_values();
    for (uint64_t n : lengths) {
        for (int pattern = 0; pattern < 4; pattern++) {
            const std::vector<W> words = random_words<W>(rng, n, pattern);
            const uint64_t h = starts[rng() % starts.size()];
            const uint64_t r = hash_words(h, words.data(), n);
            // The bound depends on the word size. The 64-bit one equals the operand limit of
            // residue_add, so such a hash can go into a sum without folding.
            const uint64_t bound = sizeof(W) == 4 ? (uint64_t(1) << 61) + (uint64_t(1) << 36)
                                                  : (uint64_t(1) << 62) + 69;
            EXPECT_LT(r, bound) << n;
            EXPECT_EQ(residue_canonical(r), expected_binary(h, words.data(), n)) << "n=" << n << " h=" << h;
            if (h == 0) {
                EXPECT_EQ(residue_canonical(r), gmp_residue(words.data(), n));
            }
        }
    }
    // Words that are all ones everywhere, the worst case of every lane.
    const std::vector<W> full(4099, static_cast<W>(~W(0)));
    EXPECT_EQ(residue_canonical(hash_words(kMax64, full.data(), full.size())),
              expected_binary(kMax64, full.data(), full.size()));
}

TYPED_TEST(ResidueWordsTyped, PiecesContinueFromTheTop) {
    using W = TypeParam;
    std::mt19937_64 rng(7);
    const uint64_t n = 203;
    const std::vector<W> words = random_words<W>(rng, n, 3);
    const uint64_t h = rng();
    const uint64_t whole = residue_canonical(hash_words(h, words.data(), n));
    // The upper piece is hashed first and its unreduced result becomes the start of the lower
    // piece, because the start weighs radix^n above the words. The reverse order would give the
    // wrong weights. At split = 0 the second call is empty, and at split = n the first one is.
    for (uint64_t split = 0; split <= n; split++) {
        const uint64_t top = hash_words(h, words.data() + split, n - split);
        EXPECT_EQ(residue_canonical(hash_words(top, words.data(), split)), whole) << split;
    }
}

TYPED_TEST(ResidueWordsTyped, RadixAgainstGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(8);
    // Radix 0 leaves only words[0], and radix 1 is a plain sum of the start and the words.
    std::vector<uint64_t> radices = {0, 1, 2, 10, 1000000000, 0xFFFFFFFFu};
    if constexpr (sizeof(W) == 8) {
        // These radices need a 64-bit word. M is congruent to 0 and M + 1 to 1, so an
        // implementation that reduces the radix meets its degenerate cases without the radix
        // itself being small.
        for (uint64_t r : {M - 1, M, M + 1, uint64_t(1) << 61, uint64_t(10000000000000000000ull), kMax64})
            radices.push_back(r);
    }
    for (int i = 0; i < 6; i++) radices.push_back(static_cast<W>(rng()));
    for (uint64_t radix : radices) {
        for (uint64_t n : {1, 2, 3, 5, 17, 100}) {
            std::vector<W> words = random_words<W>(rng, n, static_cast<int>(n % 4));
            // Digit words below the radix, as radix arrays hold them.
            if (radix > 1)
                for (W& w : words) w = static_cast<W>(w % radix);
            const uint64_t h = edge_values()[rng() % edge_values().size()];
            const uint64_t r = hash_words_radix(h, static_cast<W>(radix), words.data(), n);
            EXPECT_LT(r, uint64_t(1) << 63);
            EXPECT_EQ(residue_canonical(r), expected_radix(h, radix, words.data(), n)) << radix << " " << n;
        }
    }
    // Radix 2^32 agrees with the binary form.
    if constexpr (sizeof(W) == 8) {
        // The same 50 words are cut into 100 halves, low half first. The start is scaled alike in
        // both forms, since (2^32)^100 = (2^64)^50.
        const std::vector<uint64_t> words = random_words<uint64_t>(rng, 50);
        std::vector<uint64_t> halves;
        for (uint64_t w : words) {
            halves.push_back(w & 0xFFFFFFFFu);
            halves.push_back(w >> 32);
        }
        EXPECT_EQ(residue_canonical(hash_words_radix(5, uint64_t(1) << 32, halves.data(), halves.size())),
                  residue_canonical(hash_words(5, words.data(), words.size())));
    }
}

TYPED_TEST(ResidueWordsTyped, ParallelMatchesSerialForEveryTaskCount) {
    using W = TypeParam;
    std::mt19937_64 rng(9);
    // The largest power of ten that fits each word: 10^9 below 2^32 and 10^19 below 2^64. The
    // words are not reduced below it here, so the radix form also has to accept digits above its
    // radix.
    const uint64_t radix = sizeof(W) == 4 ? 1000000000u : 10000000000000000000ull;
    for (uint64_t n : {uint64_t(9999), uint64_t(10000), uint64_t(20001), uint64_t(100000), uint64_t(654321)}) {
        std::vector<W> words = random_words<W>(rng, n, static_cast<int>(n % 4));
        const uint64_t h = rng();
        const uint64_t serial = residue_canonical(hash_words(h, words.data(), n));
        // The serial result is tied to GMP once per length, after which it can serve as the cheap
        // reference for each task count.
        ASSERT_EQ(serial, expected_binary(h, words.data(), n));
        const uint64_t serial_radix = residue_canonical(hash_words_radix(h, static_cast<W>(radix), words.data(), n));
        for (uint64_t tasks = 0; tasks <= 65; tasks++) {
            const uint64_t p = hash_words_parallel(h, words.data(), n, threaded_parallelizer(), tasks);
            EXPECT_EQ(residue_canonical(p), serial) << "n=" << n << " tasks=" << tasks;
            const uint64_t q =
                hash_words_radix_parallel(h, static_cast<W>(radix), words.data(), n, threaded_parallelizer(), tasks);
            EXPECT_EQ(residue_canonical(q), serial_radix) << "n=" << n << " tasks=" << tasks;
            // The tighter, folded bound holds only when the work is really split. With fewer than
            // 2 tasks or 10000 words the serial result is returned, with its looser bound.
            if (tasks >= 2 && n >= 10000) {
                EXPECT_LT(p, (uint64_t(1) << 61) + 8);
                EXPECT_LT(q, (uint64_t(1) << 61) + 8);
            }
        }
        for (uint64_t tasks : {uint64_t(100), uint64_t(1) << 40}) {
            EXPECT_EQ(residue_canonical(hash_words_parallel(h, words.data(), n, threaded_parallelizer(), tasks)),
                      serial);
        }
    }
}

TEST(ResidueWords, ParallelBlocks) {
    // (length, tasks, word size in bytes, blocks; 0 = serial, no run_range)
    struct Case {
        uint64_t n, tasks, word_bytes, blocks;
    };
    // The rows fit one block for each started 10000 words, limited by the task count and by 64:
    // 15000 words give 2, 30000 words with 5 tasks give 3, and 1000000 words with 200 tasks give
    // 64. Fewer than 10000 words, or a single task, stay serial. The word size makes no
    // difference.
    const Case cases[] = {
        {9999, 64, 8, 0},    {10000, 1, 8, 0},    {10000, 2, 8, 1},   {15000, 64, 8, 2},   {15000, 64, 4, 2},
        {100000, 8, 4, 8},   {100000, 8, 8, 8},   {20000, 2, 4, 2},   {20001, 2, 8, 2},    {1000000, 64, 8, 64},
        {1000000, 200, 4, 64}, {640000, 64, 4, 64}, {640001, 64, 4, 64}, {30000, 5, 8, 3},
    };
    std::mt19937_64 rng(10);
    for (const Case& c : cases) {
        RecordingParallelizer recorder;
        uint64_t got, want;
        if (c.word_bytes == 4) {
            const std::vector<uint32_t> words = random_words<uint32_t>(rng, c.n);
            got = hash_words_parallel(3, words.data(), c.n, recorder, c.tasks);
            want = expected_binary(3, words.data(), c.n);
        } else {
            const std::vector<uint64_t> words = random_words<uint64_t>(rng, c.n);
            got = hash_words_parallel(3, words.data(), c.n, recorder, c.tasks);
            want = expected_binary(3, words.data(), c.n);
        }
        EXPECT_EQ(residue_canonical(got), want) << c.n << " " << c.tasks;
        if (c.blocks == 0) {
            EXPECT_TRUE(recorder.ranges.empty()) << c.n << " " << c.tasks;
        } else {
            // Even a single block goes through run_range, as in the row with 10000 words and 2
            // tasks, so exactly one call is expected whenever blocks is not 0.
            ASSERT_EQ(recorder.ranges.size(), 1u) << c.n << " " << c.tasks;
            EXPECT_EQ(recorder.ranges[0].first, 0u);
            EXPECT_EQ(recorder.ranges[0].second, c.blocks) << c.n << " " << c.tasks << " " << c.word_bytes;
        }
    }
}

// ---------------------------------------------------------------- digit buffers

TEST(ResidueDigits, WorkedValuesAndEmptyBuffers) {
    const char digits[3] = {1, 2, 3};
    EXPECT_EQ(hash_bytes(0, digits, 3), 123u);
    // The first digit is the most significant, the opposite of word arrays, and the start stands
    // in front of the digits: 5, then 1, 2, 3 reads 5123.
    EXPECT_EQ(hash_bytes(5, digits, 3), 5123u);
    EXPECT_EQ(hash_bytes_hex(0, digits, 3), 0x123u);
    EXPECT_EQ(hash_bytes_hex(5, digits, 3), 0x5123u);
    for (uint64_t h : edge_values()) {
        // An empty buffer still folds the start, and a fold that lands on M is turned into 0, so a
        // start that is a multiple of M does not come back as M.
        const uint64_t folded = residue_fold(h) == M ? 0 : residue_fold(h);
        EXPECT_EQ(hash_bytes(h, digits, 0), folded) << h;
        EXPECT_EQ(hash_bytes_hex(h, digits, 0), folded) << h;
    }
    EXPECT_EQ(hash_bytes(M, digits, 0), 0u);
}

TEST(ResidueDigits, EveryAlignmentAndLengthAgainstDigitByDigit) {
    // Lengths that end inside the 32-byte head, at a 64-byte block boundary,
    // one past it, and across several blocks and 8-byte groups.
    std::mt19937_64 rng(11);
    // The 64-byte alignment makes `offset` the true misalignment of p. The count is limited so
    // that no digit beyond byte 512 is hashed.
    alignas(64) char buffer[512 + 64];
    for (int radix : {10, 16}) {
        for (char& c : buffer) c = static_cast<char>(rng() % radix);
        for (uint64_t offset = 0; offset < 33; offset++) {
            for (uint64_t count = 0; count + offset <= 512; count++) {
                const char* p = buffer + offset;
                // The start cycles with the length through 0, a random 64-bit value and M, so the
                // unreduced starts meet many lengths and alignments.
                const uint64_t h = (count % 3 == 0) ? 0 : (count % 3 == 1 ? rng() : M);
                const uint64_t got = radix == 10 ? hash_bytes(h, p, count) : hash_bytes_hex(h, p, count);
                ASSERT_LT(got, (uint64_t(1) << 61) + 8);
                ASSERT_EQ(residue_canonical(got), plain_digits(h, p, count, radix))
                    << "radix " << radix << " offset " << offset << " count " << count;
            }
        }
    }
}

TEST(ResidueDigits, ExtremeDigitsAgainstGmp) {
    // All nines / all fifteens (the largest lane values) and random digits,
    // long enough for many blocks, checked through GMP's own conversion.
    std::mt19937_64 rng(12);
    const uint64_t count = 100003;
    std::vector<char> storage(count + 64);
    for (int radix : {10, 16}) {
        for (int fill = 0; fill < 2; fill++) {
            // An odd offset keeps the digits off any vector alignment, and the 64 spare bytes
            // leave room for it.
            char* p = storage.data() + 5;
            std::string text(count, '0');
            for (uint64_t i = 0; i < count; i++) {
                const int d = fill == 0 ? radix - 1 : static_cast<int>(rng() % radix);
                p[i] = static_cast<char>(d);
                text[i] = "0123456789abcdef"[d];
            }
            const uint64_t h = kMax64;
            // The reference is digits + h * radix^count. GMP reads `text` with the most
            // significant digit first, the same order in which the hash consumes p.
            Mpz x, start(h), scale;
            mpz_set_str(x, text.c_str(), radix);
            mpz_ui_pow_ui(scale, radix, count);
            mpz_mul(start, start, scale);
            mpz_add(x, x, start);
            const uint64_t got = radix == 10 ? hash_bytes(h, p, count) : hash_bytes_hex(h, p, count);
            EXPECT_EQ(residue_canonical(got), mod_m(x)) << radix << " " << fill;
        }
    }
}

TEST(ResidueDigits, DigitsOfAWordArrayMatchTheWords) {
    // A number hashed as binary words and as its decimal digits agrees.
    std::mt19937_64 rng(13);
    const std::vector<uint64_t> words = random_words<uint64_t>(rng, 300);
    Mpz x;
    mpz_from_words(x, words.data(), words.size());
    // mpz_sizeinbase may be one too large for base 10, and mpz_get_str wants two more bytes for a
    // sign and the terminator. The text is therefore cut to its real length, as a leftover zero
    // byte would count as one more digit and multiply the value by 10.
    std::string text(mpz_sizeinbase(x, 10) + 2, '\0');
    mpz_get_str(text.data(), 10, x);
    text.resize(std::strlen(text.c_str()));
    // The characters become digit values only after strlen has run. Done earlier, the first digit
    // 0 would look like the terminator and cut the number short.
    for (char& c : text) c = static_cast<char>(c - '0');
    EXPECT_EQ(residue_canonical(hash_bytes(0, text.data(), text.size())),
              residue_canonical(hash_words(0, words.data(), words.size())));
}

// ---------------------------------------------------------------- test operands

TEST(ResidueRandomWords, WorkedValuesAndBlocks) {
    uint64_t w64[3];
    uint32_t w32[3];
    fill_random_words(w64, 3, 0);
    fill_random_words(w32, 3, 0);
    EXPECT_EQ(w64[0], 0x916F3FA9FB3A2ED8u);
    EXPECT_EQ(w64[1], 0xC7E4CE167AA50D63u);
    EXPECT_EQ(w64[2], 0xB141DF589F01A07Au);
    // The 32-bit fill stores the low half of the word that the 64-bit fill gives at the same
    // index.
    EXPECT_EQ(w32[0], 0xFB3A2ED8u);
    EXPECT_EQ(w32[1], 0x7AA50D63u);
    EXPECT_EQ(w32[2], 0x9F01A07Au);

    uint64_t untouched = 0x1234;
    EXPECT_EQ(fill_random_words(&untouched, 0, 77), 0u);
    EXPECT_EQ(untouched, 0x1234u);

    const uint64_t n = 1000, start = 123456789;
    std::vector<uint64_t> whole(n), pieces(n);
    std::vector<uint32_t> low(n);
    const uint64_t r = fill_random_words(whole.data(), n, start);
    EXPECT_EQ(residue_canonical(r), gmp_residue(whole.data(), n));
    const uint64_t r32 = fill_random_words(low.data(), n, start);
    EXPECT_EQ(residue_canonical(r32), gmp_residue(low.data(), n));
    // A word depends only on start plus its index, so blocks can be filled separately. Here they
    // hold 333, 333, 333 and 1 words, and the last length is clipped to avoid writing past the
    // end.
    for (uint64_t at = 0; at < n; at += 333) fill_random_words(pieces.data() + at, std::min<uint64_t>(333, n - at), start + at);
    EXPECT_EQ(pieces, whole);
    for (uint64_t i = 0; i < n; i++) EXPECT_EQ(low[i], static_cast<uint32_t>(whole[i]));
}

// ---------------------------------------------------------------- residue check

struct CheckedFloat {
    // The view points into this vector. Moving a record keeps the heap block and so the pointers,
    // but the view of a copied record would still refer to the words of the original.
    std::vector<uint64_t> storage;
    ExactFloat<uint64_t> view{};
};

// A view with the residue its words, sign and exponent give (from GMP).
CheckedFloat make_float(std::mt19937_64& rng, uint64_t n, int64_t exponent, uint8_t sign) {
    CheckedFloat f;
    f.storage = random_words<uint64_t>(rng, n + 1, static_cast<int>(n % 4));
    // One spare zero word above the number gives a capacity of n + 1 and a valid pointer even for
    // n = 0. The next line keeps the top word non-zero, so the length is normalized.
    f.storage[n] = 0;
    if (n > 0 && f.storage[n - 1] == 0) f.storage[n - 1] = 1;
    Mpz x, m(M);
    mpz_from_words(x, f.storage.data(), n);
    if (sign == 0) mpz_neg(x, x);
    // The exponent counts 64-bit words, so the value is scaled by 8^exponent modulo M. For a
    // negative exponent this is the modular inverse, which keeps the product an integer.
    Mpz factor(expected_pow(8, exponent));
    mpz_mul(x, x, factor);
    f.view.words = f.view.buffer = f.storage.data();
    f.view.length = n;
    f.view.capacity = n + 1;
    f.view.exponent = n == 0 ? 0 : exponent;
    f.view.sign = sign;
    f.view.residue = mod_m(x);
    return f;
}

void run_check(std::vector<CheckedFloat>& floats, Parallelizer& parallelizer, uint64_t tasks,
               std::vector<uint64_t>& slots) {
    std::vector<const ExactFloat<uint64_t>*> records;
    // The records are pointers to elements of `floats`, so the vector must not grow until the
    // check has finished. The slots are sized first for the same reason: the task holds their raw
    // address.
    for (CheckedFloat& f : floats) records.push_back(&f.view);
    slots.assign(floats.size(), 0);
    ResidueCheckTask task(records.data(), slots.data(), &parallelizer, tasks);
    // One index per record, with the outcome of record i in slot i. The task also holds the same
    // parallelizer and task count, so range calls can nest.
    parallelizer.run_range(task, 0, records.size());
}

TEST(ResidueCheck, MatchingViewsGiveMOrTwoM) {
    std::mt19937_64 rng(14);
    std::vector<CheckedFloat> floats;
    // 25000 words is beyond the 10000 from which the parallel hash splits its work, while the
    // shorter lengths stay serial. Length 0 covers a zero number under both signs.
    for (uint64_t n : {uint64_t(0), uint64_t(1), uint64_t(5), uint64_t(40), uint64_t(25000)}) {
        for (int64_t e : {int64_t(0), int64_t(3), int64_t(-7), int64_t(1) << 40, -(int64_t(1) << 50)}) {
            for (uint8_t sign : {uint8_t(0), uint8_t(1)}) floats.push_back(make_float(rng, n, e, sign));
        }
    }
    // The same residue in lazy forms still checks clean.
    floats.push_back(make_float(rng, 9, 2, 1));
    // The stored residue may be any lazy form below 2^63, and both forms here stay below 3M.
    floats.back().view.residue += M;
    floats.push_back(make_float(rng, 9, -2, 0));
    floats.back().view.residue += 2 * M;

    SequentialParallelizer sequential;
    std::vector<uint64_t> slots;
    for (uint64_t tasks : {uint64_t(1), uint64_t(2), uint64_t(7), uint64_t(64)}) {
        Parallelizer& p = tasks == 1 ? static_cast<Parallelizer&>(sequential) : threaded_parallelizer();
        run_check(floats, p, tasks, slots);
        for (size_t i = 0; i < floats.size(); i++) {
            // A match shows up as M or 2M, not 0, because the slot holds a residue_sub difference
            // of two congruent values.
            EXPECT_TRUE(slots[i] == M || slots[i] == 2 * M)
                << "record " << i << " length " << floats[i].view.length << " slot " << slots[i];
        }
    }
}

TEST(ResidueCheck, MismatchesAreFound) {
    std::mt19937_64 rng(15);
    std::vector<CheckedFloat> floats;
    // A wrong residue, a flipped sign, a changed exponent and a changed word.
    floats.push_back(make_float(rng, 12, 1, 1));
    // Adding 1 and reducing again keeps the residue canonical, so only the congruence can reveal
    // the change.
    floats.back().view.residue = (floats.back().view.residue + 1) % M;
    floats.push_back(make_float(rng, 12, 1, 1));
    floats.back().view.sign = 0;
    floats.push_back(make_float(rng, 12, 1, 0));
    // One more in the exponent multiplies the value by 8 modulo M while the stored residue stays
    // that of exponent 1.
    floats.back().view.exponent = 2;
    floats.push_back(make_float(rng, 30000, -4, 1));
    // Flipping bit 2 of word 17 shifts the value by 4 * 2^(64 * 17), a power of two and so never a
    // multiple of M. The array is long enough to be split, so the parallel hash has to notice it
    // too.
    floats.back().storage[17] ^= 4;
    // A damaged residue above 2^63: c + 8 + 7M is congruent to c + 8, not
    // to c, but an unfolded difference with the words' residue would wrap
    // past 2^64 (which counts as 8) and look congruent to zero.
    floats.push_back(make_float(rng, 12, 0, 1));
    // The sum cannot wrap: c is at most M - 1, so the result is at most 8M + 7, which is exactly
    // kMax64.
    floats.back().view.residue = floats.back().view.residue + 8 + 7 * M;
    SequentialParallelizer sequential;
    std::vector<uint64_t> slots;
    for (uint64_t tasks : {uint64_t(1), uint64_t(8)}) {
        Parallelizer& p = tasks == 1 ? static_cast<Parallelizer&>(sequential) : threaded_parallelizer();
        run_check(floats, p, tasks, slots);
        for (size_t i = 0; i < floats.size(); i++) {
            // The canonical form must be non-zero, which rules out each multiple of M at once.
            EXPECT_NE(residue_canonical(slots[i]), 0u) << "record " << i;
        }
    }
}

}  // namespace
}  // namespace kvp
