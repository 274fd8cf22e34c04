// The Hybrid NTT's ring kernels against GMP modulo 2^N + 1: every butterfly,
// shift and twist for edge and random elements, over every class of
// exponent (word and bit shifts below and above N, √2 parts in each quarter,
// even and odd twists), results normalized; the identities the transform
// relies on; the aliasing the header allows.
#include "transforms/fft/hybrid_ntt_ring.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "transforms/fft/hybrid_ntt_test_support.h"

namespace kvp {
namespace {

using test::Mpz;
using test::NamedElement;
using test::RingElement;

// The GMP side: values modulo 2^N + 1.
struct Oracle {
    // An element has e value words of 32 bits plus one top word, so N is 32e. The top word is
    // nonzero for the value 2^N alone, which leaves each residue with a single stored form.
    uint64_t e, N;
    Mpz m, sqrt2;

    explicit Oracle(uint64_t e_) : e(e_), N(32 * e_) {
        // The modulus comes first because every later reduction here uses it.
        test::ring_modulus(m, e);
        test::ring_sqrt2(sqrt2, e);  // checked below, not assumed
    }
    void value(mpz_t out, const RingElement& x) const { test::mpz_from_element(out, x.data(), e); }
    // out = v·2^s, s any.
    void pow2(mpz_t out, mpz_srcptr v, uint64_t s) {
        // 2^N ≡ −1, so 2^(2N) ≡ 1 and the exponent may be reduced modulo 2N: with e = 4, N = 128
        // and s = 300 becomes 44. v may be negative, as a difference often is; mpz_mod still
        // leaves a result from 0 to 2^N.
        mpz_mul_2exp(out, v, s % (2 * N));
        mpz_mod(out, out, m);
    }
    // out = v·2^(−s).
    void inv_pow2(mpz_t out, mpz_srcptr v, uint64_t s) {
        Mpz p, one(1);
        mpz_mul_2exp(p, one, s % (2 * N));
        // The modulus is odd, so every power of two has an inverse. Inverting, rather than
        // shifting by 2N − s, keeps the expected value independent of that shortcut.
        mpz_invert(p, p, m);
        mpz_mul(out, v, p);
        mpz_mod(out, out, m);
    }
    // out = v·√2^b.
    void root(mpz_t out, mpz_srcptr v, uint64_t b) {
        Mpz p, bb(b);
        // √2 has order 4N, twice that of 2, so twist exponents run over [0, 4N) where shift
        // exponents run over [0, 2N).
        mpz_powm(p, sqrt2, bb, m);
        mpz_mul(out, v, p);
        mpz_mod(out, out, m);
    }
    // out = v·√2^(−b), through the inverse (independent of 4N − b).
    void inv_root(mpz_t out, mpz_srcptr v, uint64_t b) {
        Mpz p, bb(b);
        mpz_powm(p, sqrt2, bb, m);
        mpz_invert(p, p, m);
        mpz_mul(out, v, p);
        mpz_mod(out, out, m);
    }
};

// Shift exponents in bits, each class of [0, 2N): word-aligned below and at
// or above N (the word kernels), then bit shifts below and above N, with the
// ends of each range.
std::vector<uint64_t> shift_classes(uint64_t e) {
    const uint64_t N = 32 * e;
    // A set, because classes coincide at small sizes: at e = 4, N / 2 is 64 again, which leaves 17
    // exponents of the 18 listed. It also sorts them, and the index walks in the tests below rely
    // on a fixed order.
    std::set<uint64_t> s = {0,     32,         64,         N / 2,      N - 32,     N,
                            N + 32, N + N / 2, 2 * N - 32, 1,          31,         33,
                            N / 2 + 5, N - 1,  N + 1,      N + 63,     2 * N - 1,  N + N / 2 + 17};
    return {s.begin(), s.end()};
}

// Word shifts in [0, 2e).
std::vector<uint64_t> word_classes(uint64_t e) {
    // At e = 4 these are all eight word shifts, 0 to 7. From e on, the shift passes N and the
    // result changes sign.
    std::set<uint64_t> w = {0, 1, e / 2, e - 1, e, e + 1, e + e / 2, 2 * e - 1};
    return {w.begin(), w.end()};
}

// f = (b − 1)/2 + N/4 mod 2N lands in each quarter of [0, 2N), at a word
// boundary and between, and b ranges over even word-aligned and even bit
// twists: one table of half-bit exponents in [0, 4N).
std::vector<uint64_t> twist_classes(uint64_t e) {
    // f matters because √2 = 2^(3N/4) − 2^(N/4): the square is 2^(3N/2) − 2·2^N + 2^(N/2), and
    // with 2^N ≡ −1 this is 2. For odd b, √2^b is therefore 2^(f + N/2) − 2^f.
    const uint64_t N = 32 * e, N4 = 4 * N;
    std::set<uint64_t> b;
    for (uint64_t q = 0; q < 4; q++)
        for (uint64_t off : {uint64_t(0), uint64_t(32), uint64_t(5), N / 2 - 1, N / 2 - 32}) {
            const uint64_t f = q * (N / 2) + off;                     // f in quarter q
            // Solves f = (b − 1)/2 + N/4 for b. Adding 2N first keeps the unsigned subtraction
            // from going below zero. With N = 128 and f = 0, (0 + 256 − 32) mod 256 = 224 gives b
            // = 449, and 224 + 32 = 256 ≡ 0 leads back to f.
            b.insert((2 * ((f + 2 * N - N / 4) % (2 * N)) + 1) % N4);  // its odd b
        }
    // √2^(2s) is 2^s, so doubling the shift classes gives even twists that reduce to plain shifts,
    // all still below 4N.
    for (uint64_t s : shift_classes(e)) b.insert(2 * s);  // even b
    // The largest odd and the largest even twist; the set drops whichever is already there.
    b.insert(4 * N - 1);
    b.insert(4 * N - 2);
    return {b.begin(), b.end()};
}

const uint64_t kSizes[] = {4, 8, 12, 36, 64};

// Each test works out the expected value with the oracle, runs a kernel into poisoned buffers and
// hands both to check. Most tests run over all ordered pairs of inputs, so one more edge element
// adds work for every pairing with the others.
class RingKernels : public ::testing::TestWithParam<uint64_t> {
protected:
    // Members are initialized in the order they are declared: N, o, rng and inputs all read e, and
    // inputs also draws from rng. Moving e or rng further down would use them before they have a
    // value.
    uint64_t e = GetParam();
    uint64_t N = 32 * e;
    Oracle o{e};
    // The seed depends only on e, so a failure at one size can be repeated without running the
    // others.
    std::mt19937_64 rng{0x5eed0000u + e};
    std::vector<NamedElement> inputs = test::ring_edge_elements(e, rng, 1);
    int failures = 0;

    // One result against its GMP value; reports the first few mismatches.
    void check(const RingElement& got, mpz_srcptr want, const std::string& what) {
        // The expected value need not be reduced and may be negative: the comparison is modulo 2^N
        // + 1, while the kernel's own result must also be in normalized form.
        const ::testing::AssertionResult r = test::ring_equals(got.data(), want, e);
        if (r) return;
        // GoogleTest builds a new fixture for each test, so the limit of eight messages is per
        // test and size. Mismatches past it are silent, but by then the test has already failed.
        if (++failures <= 8) ADD_FAILURE() << "e " << e << ": " << what << ": " << r.message();
    }
    // Poisoned outputs, so a kernel that forgets a word or the top word shows.
    RingElement out() { return RingElement(e + 1, 0xa5a5a5a5u); }
    // A kernel's two outputs, poisoned first, against their GMP values.
    template <class Kernel>
    void check_two(const std::string& what, const std::string& at, mpz_srcptr sum, mpz_srcptr difference,
                   Kernel kernel) {
        // Two separate buffers of e + 1 words, so tests that overlap an output with an input call
        // the kernel directly instead of coming through here.
        RingElement z1 = out(), z2 = out();
        kernel(z1.data(), z2.data());
        check(z1, sum, what + " sum " + at);
        check(z2, difference, what + " difference " + at);
    }
    // Two inputs' values, their sum and their difference.
    struct Pair {
        // S and D stay unreduced, and D is negative when a's value is below b's. Both pow2 and
        // root reduce at the end, and check compares modulo the ring, so neither needs reducing
        // here.
        Mpz A, B, S, D;
        Pair(const Oracle& o, const NamedElement& a, const NamedElement& b) {
            o.value(A, a.x);
            o.value(B, b.x);
            mpz_add(S, A, B);
            mpz_sub(D, A, B);
        }
    };
};

TEST_P(RingKernels, ReduceFoldsEveryProductOfTwoElements) {
    // Value-word products only: an element at 2^N has no 2e-word product.
    for (const NamedElement& a : inputs)
        for (const NamedElement& b : inputs) {
            if (a.x[e] != 0 || b.x[e] != 0) continue;
            Mpz A, B, P;
            o.value(A, a.x);
            o.value(B, b.x);
            mpz_mul(P, A, B);
            // Both factors are below 2^N here, so the product is below 2^(2N) and fits in 2e
            // words.
            std::vector<uint32_t> words = test::words_from_mpz<uint32_t>(P, 2 * e);
            RingElement z = out();
            ring_reduce(words.data(), z.data(), e);
            check(z, P, "reduce " + a.name + "·" + b.name);
        }
}

TEST_P(RingKernels, ButterfliesGiveSumAndDifference) {
    for (const NamedElement& a : inputs)
        for (const NamedElement& b : inputs) {
            const Pair v(o, a, b);
            const std::string name = a.name + "," + b.name;
            // The butterfly overwrites both operands, so it gets copies; the elements in inputs
            // are shared by all later pairs.
            RingElement x = a.x, y = b.x;
            ring_butterfly(x.data(), y.data(), e);
            check(x, v.S, "butterfly sum " + name);
            check(y, v.D, "butterfly difference " + name);

            // x holds the sum from the call before and must be loaded again.
            x = a.x;
            RingElement z = out();
            ring_butterfly_to(x.data(), b.x.data(), z.data(), e);
            check(x, v.S, "butterfly_to sum " + name);
            check(z, v.D, "butterfly_to difference " + name);

            x = a.x, y = b.x;
            // With the difference written over y, a kernel that stored a word before it had
            // finished reading that word of y would give a wrong sum or difference here.
            ring_butterfly_to(x.data(), y.data(), y.data(), e);  // z = y
            check(x, v.S, "butterfly_to z=y sum " + name);
            check(y, v.D, "butterfly_to z=y difference " + name);
        }
}

TEST_P(RingKernels, ForwardButterfliesShiftTheDifference) {
    for (const NamedElement& a : inputs)
        for (const NamedElement& b : inputs) {
            const Pair v(o, a, b);
            Mpz T;
            const std::string name = a.name + "," + b.name;
            for (uint64_t w : word_classes(e)) {
                // A word shift of w is 32w bits. From w = e on the sign turns: at w = e + 1 the
                // factor is 2^(N + 32) ≡ −2^32.
                o.pow2(T, v.D, 32 * w);
                const std::string at = name + " w " + std::to_string(w);
                RingElement x = a.x, z = out();
                ring_dif_words(x.data(), b.x.data(), z.data(), w, e);
                check(x, v.S, "dif_words sum " + at);
                check(z, T, "dif_words difference " + at);

                RingElement s = out();
                z = out();
                ring_dif_words_to(a.x.data(), b.x.data(), s.data(), z.data(), w, e);
                check(s, v.S, "dif_words_to sum " + at);
                check(z, T, "dif_words_to difference " + at);

                RingElement y = b.x;
                z = out();
                // Only the sum is laid over an input, here and in the next call; the shifted
                // difference has its own buffer in both.
                ring_dif_words_to(a.x.data(), y.data(), y.data(), z.data(), w, e);  // s = y
                check(y, v.S, "dif_words_to s=y sum " + at);
                check(z, T, "dif_words_to s=y difference " + at);

                x = a.x, z = out();
                ring_dif_words_to(x.data(), b.x.data(), x.data(), z.data(), w, e);  // s = x
                check(x, v.S, "dif_words_to s=x sum " + at);
                check(z, T, "dif_words_to s=x difference " + at);
            }
            // The list holds word-aligned shifts as well, 0 and N among them, so the bit kernel is
            // also tried where no bits cross from word to word.
            for (uint64_t s : shift_classes(e)) {
                o.pow2(T, v.D, s);
                RingElement x = a.x, z = out();
                ring_dif_bits(x.data(), b.x.data(), z.data(), s, e);
                const std::string at = name + " s " + std::to_string(s);
                check(x, v.S, "dif_bits sum " + at);
                check(z, T, "dif_bits difference " + at);
            }
        }
}

TEST_P(RingKernels, InverseButterfliesDivideTheSecondInput) {
    for (const NamedElement& a : inputs)
        for (const NamedElement& b : inputs) {
            Mpz A, B, Y, S, D;
            o.value(A, a.x);
            o.value(B, b.x);
            const std::string name = a.name + "," + b.name;
            // Fills Y, S and D for one shift: the second input is divided by 2^s first, then added
            // to and subtracted from the first. It must run before the checks of each shift, which
            // read S and D through the captured references.
            auto expect = [&](uint64_t s) {
                o.inv_pow2(Y, B, s);
                mpz_add(S, A, Y);
                mpz_sub(D, A, Y);
            };
            for (uint64_t w : word_classes(e)) {
                expect(32 * w);
                const std::string at = name + " w " + std::to_string(w);
                RingElement x = a.x, z = out();
                ring_dit_words(x.data(), b.x.data(), z.data(), w, e);
                check(x, S, "dit_words sum " + at);
                check(z, D, "dit_words difference " + at);

                RingElement z1 = out(), z2 = out();
                ring_dit_words_to(a.x.data(), b.x.data(), z1.data(), z2.data(), w, e);
                check(z1, S, "dit_words_to sum " + at);
                check(z2, D, "dit_words_to difference " + at);

                // The three-operand form may write either result over the first input. Each case
                // reloads x, since the previous call left a result in it.
                x = a.x, z1 = out();
                ring_dit_words_to(x.data(), b.x.data(), z1.data(), x.data(), w, e);  // z2 = x
                check(z1, S, "dit_words_to z2=x sum " + at);
                check(x, D, "dit_words_to z2=x difference " + at);

                x = a.x, z2 = out();
                ring_dit_words_to(x.data(), b.x.data(), x.data(), z2.data(), w, e);  // z1 = x
                check(x, S, "dit_words_to z1=x sum " + at);
                check(z2, D, "dit_words_to z1=x difference " + at);
            }
            for (uint64_t s : shift_classes(e)) {
                expect(s);
                RingElement x = a.x, z = out();
                ring_dit_bits(x.data(), b.x.data(), z.data(), s, e);
                const std::string at = name + " s " + std::to_string(s);
                check(x, S, "dit_bits sum " + at);
                check(z, D, "dit_bits difference " + at);
            }
        }
}

TEST_P(RingKernels, TwistedButterfliesShiftBothResults) {
    const std::vector<uint64_t> shifts = shift_classes(e);
    for (const NamedElement& a : inputs)
        for (const NamedElement& b : inputs)
            for (size_t i = 0; i < shifts.size(); i++) {
                // Pairs (s, t) walking the classes against each other.
                const uint64_t s = shifts[i], t = shifts[(i * 7 + 3) % shifts.size()];
                const Pair v(o, a, b);
                Mpz T1, T2, X, Y;
                o.pow2(T1, v.S, s);
                o.pow2(T2, v.D, t);
                const std::string at = a.name + "," + b.name + " s " + std::to_string(s) + " t " + std::to_string(t);
                check_two("dif_twist", at, T1, T2,
                          [&](uint32_t* z1, uint32_t* z2) { ring_dif_twist(a.x.data(), b.x.data(), s, t, z1, z2, e); });

                // The inverse direction undoes the shifts before it combines: x·2^(−s) ± y·2^(−t),
                // where the forward one shifts the finished sum and difference.
                o.inv_pow2(X, v.A, s);
                o.inv_pow2(Y, v.B, t);
                mpz_add(T1, X, Y);
                mpz_sub(T2, X, Y);
                check_two("dit_twist", at, T1, T2,
                          [&](uint32_t* z1, uint32_t* z2) { ring_dit_twist(a.x.data(), b.x.data(), s, t, z1, z2, e); });
            }
}

TEST_P(RingKernels, PowersOfTwoAndOfTheSquareRootOfTwo) {
    for (const NamedElement& a : inputs) {
        Mpz A, T;
        o.value(A, a.x);
        for (uint64_t s : shift_classes(e)) {
            o.pow2(T, A, s);
            RingElement z = out();
            ring_mul_pow2(a.x.data(), s, z.data(), e);
            check(z, T, "mul_pow2 " + a.name + " s " + std::to_string(s));
        }
        // The quarters differ in where the two shifts f and f + N/2 fall: both below N, only the
        // second past N, both past N, and last the second past 2N and back to a positive sign.
        for (uint64_t q = 0; q < 4; q++)
            for (uint64_t off : {uint64_t(0), uint64_t(32), uint64_t(3), N / 2 - 1, N / 2 - 32}) {
                const uint64_t f = q * (N / 2) + off;
                Mpz H, L;
                // For the last f at N = 128, f + N/2 is 255 + 64 = 319, which pow2 reduces to 63.
                o.pow2(H, A, f + N / 2);
                o.pow2(L, A, f);
                // This difference is the odd part of a twist: with f = (b − 1)/2 + N/4 it equals
                // A·√2^b.
                mpz_sub(T, H, L);
                RingElement z = out();
                ring_mul_sqrt2_part(a.x.data(), f, z.data(), e);
                check(z, T, "mul_sqrt2_part " + a.name + " f " + std::to_string(f));
            }
        for (uint64_t b : twist_classes(e)) {
            o.root(T, A, b);
            RingElement z = out();
            ring_mul_root(a.x.data(), b, z.data(), e);
            check(z, T, "mul_root " + a.name + " b " + std::to_string(b));
            o.inv_root(T, A, b);
            z = out();
            ring_div_root(a.x.data(), b, z.data(), e);
            check(z, T, "div_root " + a.name + " b " + std::to_string(b));
        }
    }
}

TEST_P(RingKernels, TwistedDifAndDitMultiplyByRoots) {
    const std::vector<uint64_t> twists = twist_classes(e);
    for (const NamedElement& a : inputs)
        for (const NamedElement& b : inputs)
            for (size_t i = 0; i < twists.size(); i += 2) {
                // Every second entry of the sorted table, to limit the work for each pair of
                // inputs.
                const uint64_t bb = twists[i];
                // c of b's parity, from elsewhere in the table.
                uint64_t c = twists[(i * 5 + 7) % twists.size()];
                // 4N is even, so adding one flips the parity even at the wrap: at e = 4, c = 511
                // becomes 0.
                if ((c ^ bb) & 1) c = (c + 1) % (4 * N);
                const Pair v(o, a, b);
                Mpz T1, T2, X, Y;
                o.root(T1, v.S, bb);
                o.root(T2, v.D, c);
                const std::string at =
                    a.name + "," + b.name + " b " + std::to_string(bb) + " c " + std::to_string(c);
                // The kernel reads the shared inputs directly, so a write to them would spoil
                // every later pair. The copies show such a write at the pair that caused it.
                const RingElement x0 = a.x, y0 = b.x;
                check_two("twisted_dif", at, T1, T2, [&](uint32_t* z1, uint32_t* z2) {
                    ring_twisted_dif(a.x.data(), b.x.data(), bb, c, z1, z2, e);
                });
                EXPECT_EQ(a.x, x0);
                EXPECT_EQ(b.x, y0);

                o.inv_root(X, v.A, bb);
                o.inv_root(Y, v.B, c);
                mpz_add(T1, X, Y);
                mpz_sub(T2, X, Y);
                check_two("twisted_dit", at, T1, T2, [&](uint32_t* z1, uint32_t* z2) {
                    ring_twisted_dit(a.x.data(), b.x.data(), bb, c, z1, z2, e);
                });
            }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RingKernels, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<uint64_t>& p) { return "e" + std::to_string(p.param); });

// The oracle's √2 really squares to 2: the other tests rest on it.
TEST(RingOracle, SquareRootOfTwoSquaresToTwo) {
    for (uint64_t e : kSizes) {
        Oracle o(e);
        Mpz sq;
        mpz_mul(sq, o.sqrt2, o.sqrt2);
        mpz_mod(sq, sq, o.m);
        // GMP defines mpz_cmp_ui as a macro that may use its argument as a pointer, so the raw
        // member is passed and not the wrapper.
        EXPECT_EQ(mpz_cmp_ui(sq.v, 2), 0) << e;
    }
}

// Every twist undone by its inverse: all b at small sizes, a sample above.
TEST(RingIdentities, MulRootThenDivRootGivesBackTheElement) {
    std::mt19937_64 rng(41);
    for (uint64_t e : kSizes) {
        // 128e is 4N, the number of distinct twists: 512 at e = 4 and 1024 at e = 8, few enough to
        // try them all.
        const uint64_t N4 = 128 * e;
        std::vector<RingElement> xs = {test::ring_random(rng, e), test::ring_minus_one(e), test::ring_all_ones(e)};
        std::vector<uint64_t> bs;
        if (e <= 8) {
            for (uint64_t b = 0; b < N4; b++) bs.push_back(b);
        } else {
            for (uint64_t b : twist_classes(e)) bs.push_back(b);
            for (int i = 0; i < 200; i++) bs.push_back(rng() % N4);
        }
        RingElement y(e + 1), z(e + 1);
        int failures = 0;
        for (const RingElement& x : xs)
            for (uint64_t b : bs) {
                ring_mul_root(x.data(), b, y.data(), e);
                ring_div_root(y.data(), b, z.data(), e);
                // Comparing words is enough because normalized elements have one stored form; a
                // result that was only congruent to x would count as a mismatch. The counter moves
                // on mismatches alone, as && stops early when the words agree.
                if (z != x && ++failures <= 5) ADD_FAILURE() << "e " << e << " b " << b;
            }
    }
}

TEST(RingIdentities, EdgeValuesOfTheTransform) {
    for (uint64_t e : kSizes) {
        const uint64_t N = 32 * e;
        SCOPED_TRACE("e " + std::to_string(e));
        const RingElement one = test::ring_small(e, 1), two = test::ring_small(e, 2);
        const RingElement minus_one = test::ring_minus_one(e), all_ones = test::ring_all_ones(e);
        RingElement y(e + 1), z(e + 1);

        // (√2)² = 2 through the odd twist twice.
        ring_mul_root(one.data(), 1, y.data(), e);
        ring_mul_root(y.data(), 1, z.data(), e);
        EXPECT_EQ(z, two);

        // 2^N + 2^N ≡ −2 is kept as 2^N − 1; 2^N − 2^N = 0.
        RingElement x = minus_one;
        y = minus_one;
        ring_butterfly(x.data(), y.data(), e);
        EXPECT_EQ(x, all_ones);
        EXPECT_EQ(y, test::ring_zero(e));

        // ·2^N negates: 1 → 2^N, 2^N → 1, x → 2^N + 1 − x.
        ring_mul_pow2(one.data(), N, z.data(), e);
        EXPECT_EQ(z, minus_one);
        ring_mul_pow2(minus_one.data(), N, z.data(), e);
        EXPECT_EQ(z, one);
        std::mt19937_64 rng(e);
        const RingElement r = test::ring_random(rng, e);
        ring_mul_pow2(r.data(), N, z.data(), e);
        // The butterfly writes its difference over the second operand. The temporary copy takes
        // that write and lives until the statement ends, so r keeps its value for the checks
        // below.
        ring_butterfly(z.data(), RingElement(r).data(), e);  // z + r
        EXPECT_EQ(z, test::ring_zero(e));

        // √2^2 is 2^1; the word and bit forms agree on word-aligned shifts.
        for (const RingElement& v : {r, all_ones, minus_one}) {
            RingElement a(e + 1), b(e + 1);
            ring_mul_root(v.data(), 2, a.data(), e);
            ring_mul_pow2(v.data(), 1, b.data(), e);
            EXPECT_EQ(a, b);
            for (uint64_t w : word_classes(e)) {
                // Both forms put the sum over their first operand, so each needs its own copy of
                // v, and again before the dit pair.
                RingElement x1 = v, x2 = v, z1(e + 1), z2(e + 1);
                ring_dif_words(x1.data(), r.data(), z1.data(), w, e);
                ring_dif_bits(x2.data(), r.data(), z2.data(), 32 * w, e);
                EXPECT_EQ(z1, z2) << "dif w " << w;
                x1 = v, x2 = v;
                ring_dit_words(x1.data(), r.data(), z1.data(), w, e);
                ring_dit_bits(x2.data(), r.data(), z2.data(), 32 * w, e);
                EXPECT_EQ(x1, x2) << "dit w " << w;
                EXPECT_EQ(z1, z2) << "dit w " << w;
            }
        }

        // b = 0 copies, also 2^N.
        ring_div_root(minus_one.data(), 0, z.data(), e);
        EXPECT_EQ(z, minus_one);
    }
}

// In a spectrum elements stand e + 1 words apart, so every other one starts
// at an odd word: each kernel there, between poisoned neighbours, gives the
// results it gives on separate elements and writes nothing outside its
// outputs. Catches a limb store that runs past the top word or below word 0.
TEST(RingLayout, KernelsOnOddOffsetsWriteOnlyTheirOutputs) {
    std::mt19937_64 rng(77);
    for (uint64_t e : {uint64_t(4), uint64_t(12), uint64_t(36)}) {
        // These sizes are even, so the stride is odd: at e = 4 it is 5, and slot 1 starts at word
        // 5.
        const uint64_t stride = e + 1;
        // Slots 1, 3, 5 hold x, y and z1 at odd offsets; 6 holds z2; 0, 2, 4, 7 are guards.
        using Kernel = void (*)(const uint32_t*, const uint32_t*, uint32_t*, uint32_t*, uint64_t, uint64_t);
        // Lambdas without captures convert to plain function pointers, which lets kernels with
        // different arguments share one signature. Each derives its own exponents from s.
        const Kernel kernels[] = {
            [](const uint32_t* x, const uint32_t* y, uint32_t* z1, uint32_t* z2, uint64_t s, uint64_t e) {
                ring_dif_twist(x, y, s, s + 32, z1, z2, e);
            },
            [](const uint32_t* x, const uint32_t* y, uint32_t* z1, uint32_t* z2, uint64_t s, uint64_t e) {
                ring_dit_twist(x, y, s + 1, s, z1, z2, e);
            },
            [](const uint32_t* x, const uint32_t* y, uint32_t* z1, uint32_t* z2, uint64_t s, uint64_t e) {
                // The division drops the bit part, so s = 33 runs as a shift by one word.
                ring_dif_words_to(x, y, z1, z2, s / 32, e);
            },
            [](const uint32_t* x, const uint32_t* y, uint32_t* z1, uint32_t* z2, uint64_t s, uint64_t e) {
                // 2s + 1 and 2s + 65 are both odd, as the two twists of one call share their
                // parity in these tests.
                ring_twisted_dif(x, y, 2 * s + 1, 2 * s + 65, z1, z2, e);
            },
            [](const uint32_t* x, const uint32_t* y, uint32_t* z1, uint32_t* z2, uint64_t s, uint64_t e) {
                // The second twist is 4N − (2s + 1), the inverse exponent of the first: dividing
                // by that root is multiplying by √2^(2s + 1). It stays within 1 to 4N − 1 for
                // every s below 2N.
                ring_twisted_dit(x, y, 2 * s + 1, 128 * e - 2 * s - 1, z1, z2, e);
            },
            [](const uint32_t* x, const uint32_t* y, uint32_t* z1, uint32_t* z2, uint64_t s, uint64_t e) {
                // Two kernels with one output each, run together so that both output slots are
                // filled and can be compared.
                ring_mul_root(x, 2 * s + 1, z1, e);
                ring_mul_pow2(y, s, z2, e);
            },
        };
        for (uint64_t s : shift_classes(e)) {
            const RingElement x = test::ring_random(rng, e, 3), y = test::ring_random(rng, e, 1);
            int kernel = 0;
            for (Kernel k : kernels) {
                RingElement w1(e + 1), w2(e + 1);
                // The reference run, on buffers of their own. It shows only that placement does
                // not matter; the values themselves are checked against GMP in the RingKernels
                // tests.
                k(x.data(), y.data(), w1.data(), w2.data(), s, e);
                std::vector<uint32_t> buffer(8 * stride);
                // Random words rather than zeros, because a stray store of zero would go unseen in
                // a zeroed guard.
                for (uint32_t& v : buffer) v = uint32_t(rng());
                std::copy(x.begin(), x.end(), buffer.begin() + 1 * stride);
                std::copy(y.begin(), y.end(), buffer.begin() + 3 * stride);
                // Taken after x and y are in place, so the comparison below covers the two inputs
                // as well as the guards.
                const std::vector<uint32_t> before = buffer;
                k(buffer.data() + 1 * stride, buffer.data() + 3 * stride, buffer.data() + 5 * stride,
                  buffer.data() + 6 * stride, s, e);
                const std::string at = "e " + std::to_string(e) + " kernel " + std::to_string(kernel) + " s " +
                                       std::to_string(s);
                EXPECT_TRUE(std::equal(w1.begin(), w1.end(), buffer.begin() + 5 * stride)) << at;
                EXPECT_TRUE(std::equal(w2.begin(), w2.end(), buffer.begin() + 6 * stride)) << at;
                // All slots but 5 and 6, the outputs. Slot 4 catches a store below z1's first word
                // and slot 7 one past z2's top word.
                for (uint64_t slot : {0, 1, 2, 3, 4, 7})
                    EXPECT_TRUE(std::equal(before.begin() + slot * stride, before.begin() + (slot + 1) * stride,
                                           buffer.begin() + slot * stride))
                        << at << " slot " << slot;
                kernel++;
            }
        }
    }
}

// The element check that the transform's tests lean on refuses every
// non-normalized form and every wrong word.
TEST(RingSupport, TheNormalizedCheckRefusesOtherForms) {
    const uint64_t e = 8;
    Mpz v;
    mpz_set_ui(v, 0);
    mpz_setbit(v, 32 * e);  // 2^N
    RingElement x = test::ring_minus_one(e);
    EXPECT_TRUE(test::ring_equals(x.data(), v, e));
    x[3] = 1;  // top 1 with a value word: not a normalized element
    EXPECT_FALSE(test::ring_normalized(x.data(), e));
    EXPECT_FALSE(test::ring_equals(x.data(), v, e));
    x = test::ring_zero(e);
    x[e] = 2;
    EXPECT_FALSE(test::ring_normalized(x.data(), e));
    // 2^N + 1 ≡ 0 must be stored as 0.
    x = test::ring_minus_one(e);
    // The number stored is 2^N + 1, congruent to the wanted 0, so a check of the value alone would
    // accept it.
    x[0] = 1;
    mpz_set_ui(v, 0);
    EXPECT_FALSE(test::ring_equals(x.data(), v, e));
    x = test::ring_small(e, 5);
    mpz_set_si(v, -1);  // ≡ 2^N
    EXPECT_FALSE(test::ring_equals(x.data(), v, e));
    x = test::ring_minus_one(e);
    // The same wanted value of −1 is accepted for the right element, so the refusal just above
    // comes from the wrong words and not from the negative sign.
    EXPECT_TRUE(test::ring_equals(x.data(), v, e));
}

}  // namespace
}  // namespace kvp
