// The 64-bit NTT's block kernels against the scalar reference: forward
// spectra position by position, the inverse kernels' scaled convolutions and
// edge spectra, prefetch hints that change nothing, the debug range checks,
// and stored spectra written by some tasks and consumed by others.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/console.h"
#include "platform/parallel/parallel_framework.h"
#include "support/child_process.h"
#include "transforms/ntt64/kernels/ntt64_range_check.h"
#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_kernels.h"
#include "transforms/ntt64/ntt64_primes.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

using namespace test;

using Row = KernelRow;

// The table the row loops below run over: a row gives a length as base and levels plus a prime
// count, and record_of and kernel_of turn it into the tables and the kernel under test.
const std::vector<Row>& rows() { return kernel_rows(); }

// The oracle's own footing: the inverse undoes the DFT up to L, and the DFT
// turns a cyclic convolution into a pointwise product.
TEST(Ntt64KernelOracle, InverseAndConvolutionTheoremHold) {
    // The later tests trust these reference functions, so they are checked here against each other
    // and against plain arithmetic, with no kernel involved.
    const KernelRecord kr(3, 0);
    for (uint32_t length : {32u, 64u}) {
        const uint64_t w = kr.root(length);
        // For a power-of-two length, w^(L/2) = p - 1 proves that w has order exactly L: its square
        // is 1, while the half power is not. A root of smaller order would make the DFT
        // non-invertible.
        ASSERT_EQ(oracle_pow(w, length / 2, kr.p), kr.p - 1);
        const auto x = random_words(length, kr.p, 1), y = random_words(length, kr.p, 2);
        const auto back = prime_field_inverse_dft(PrimeField{kr.p}, prime_field_dft(PrimeField{kr.p}, x, w), w);
        // The inverse DFT does not divide by L, so the round trip returns L times the input. The
        // inverse kernels leave the same factor in, which is why their expected values below carry
        // it too.
        for (uint32_t i = 0; i < length; i++) ASSERT_EQ(back[i], oracle_mul(x[i], length, kr.p));
        const auto conv = prime_field_dft(PrimeField{kr.p}, prime_field_cyclic(PrimeField{kr.p}, x, y), w);
        const auto fx = prime_field_dft(PrimeField{kr.p}, x, w), fy = prime_field_dft(PrimeField{kr.p}, y, w);
        for (uint32_t f = 0; f < length; f++) ASSERT_EQ(conv[f], oracle_mul(fx[f], fy[f], kr.p));
    }
    // The kernels' known order for 32.
    const uint32_t first16[16] = {0, 4, 2, 6, 16, 20, 18, 22, 8, 12, 10, 14, 24, 28, 26, 30};
    // The upper half of the positions holds the odd frequencies: position i + 16 has the frequency
    // of position i plus one. So position 1 holds frequency 4 and position 16 holds frequency 1.
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(pow2_spectrum_frequency(i, 5), first16[i]);
        EXPECT_EQ(pow2_spectrum_frequency(i + 16, 5), first16[i] + 1);
    }
    const uint32_t first16_128[16] = {0, 16, 8, 24, 64, 80, 72, 88, 32, 48, 40, 56, 96, 112, 104, 120};
    // These sixteen are four times the sixteen of length 32, as the four-fold longer transform
    // keeps the same leading pattern: position 1 goes from 4 to 16, position 4 from 16 to 64.
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(pow2_spectrum_frequency(i, 7), first16_128[i]);
}

// The odd lengths' known orders: the first twenty
// positions, where frequency 1 stands, and that every order is a permutation.
TEST(Ntt64KernelOracle, OddLengthOrdersMatchTheKnownPositions) {
    // One order to check: the length is base << levels, `first` lists the frequencies at positions
    // 0 onwards, and position_of_1 is where frequency 1 must stand.
    struct Case {
        uint32_t base, levels;
        std::vector<uint32_t> first;
        uint32_t position_of_1;
    };
    const std::vector<Case> cases = {
        {3, 4, {0, 4, 8, 2, 24, 28, 32, 26, 12, 16, 20, 14, 36, 40, 44, 38, 6, 10, 1, 5}, 18},
        {3, 5, {0, 8, 16, 4, 48, 56, 64, 52, 24, 32, 40, 28, 72, 80, 88, 76, 12, 20, 2, 10}, 48},
        {3, 6, {0, 16, 32, 8, 96, 112, 128, 104, 48, 64, 80, 56, 144, 160, 176, 152, 24, 40, 4, 20}, 96},
        {5, 4, {0, 4, 8, 12, 40, 44, 48, 52, 20, 24, 28, 32, 60, 64, 68, 72, 16, 2, 6, 10}, 34},
        {5, 5, {0, 8, 16, 24, 80, 88, 96, 104, 40, 48, 56, 64, 120, 128, 136, 144, 32, 4, 12, 20}, 80},
        {7, 4, {0, 4, 8, 12, 56, 60, 64, 68, 28, 32, 36, 40, 84, 88, 92, 96, 16, 20, 24, 2}, 50},
    };
    for (const Case& c : cases) {
        // For example, base 3 with 4 levels gives 3 << 4 = 48, and base 7 with 4 levels gives 112.
        const uint32_t length = c.base << c.levels;
        SCOPED_TRACE("L=" + std::to_string(length));
        for (uint32_t i = 0; i < c.first.size(); i++) EXPECT_EQ(spectrum_frequency(i, c.base, c.levels), c.first[i]);
        EXPECT_EQ(spectrum_frequency(c.position_of_1, c.base, c.levels), 1u);
        // Length 48 has its tail pinned as well, positions 44 to 47, since the leading twenty say
        // nothing of how the order ends.
        if (length == 48) {
            const uint32_t last4[4] = {45, 39, 43, 47};
            for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(spectrum_frequency(44 + i, 3, 4), last4[i]);
        }
        // In these orders the highest frequency stands last, at position 47 for length 48, which
        // agrees with the end of last4.
        EXPECT_EQ(spectrum_frequency(length - 1, c.base, c.levels), length - 1);
        // Being in range and free of repeats over `length` positions is enough to prove a
        // permutation, by counting. The range assertion has to come before the lookup, because
        // indexing seen past its end would be undefined.
        std::vector<bool> seen(length, false);
        for (uint32_t i = 0; i < length; i++) {
            const uint32_t f = spectrum_frequency(i, c.base, c.levels);
            ASSERT_LT(f, length);
            ASSERT_FALSE(seen[f]) << f;
            seen[f] = true;
        }
    }
}

// The table reaches both high words of the reciprocal that the companions
// are estimated from (3 below 2^64 / 3, else 2).
TEST(Ntt64BlockKernels, TablePrimesCoverBothReciprocalHighWords) {
    bool seen[4] = {};
    for (const Row& row : rows()) {
        const KernelRecord kr = record_of(row);
        // The reciprocal approximates 2^128 / p, so its high word is the whole part of 2^64 / p.
        // It is asserted to be 2 or 3 before it serves as an index into the four flags.
        const uint64_t hi = kr.record->header.recip_hi[0];
        ASSERT_TRUE(hi == 2 || hi == 3) << hi;
        seen[hi] = true;
    }
    EXPECT_TRUE(seen[2] && seen[3]);
}

// Three routes through the forward transform must give the reference spectrum word for word, not
// just modulo p: in place without a hint, in place with one, and forward_store into a second
// block. Exact equality matters because a stored spectrum may later be a right-hand factor, which
// has to be below p.
TEST(Ntt64BlockKernels, ForwardAndForwardStoreEqualTheReferenceSpectrum) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row_name(row));
        const KernelRecord kr = record_of(row);
        const Ntt64BlockKernel& kernel = kernel_of(row);
        const uint32_t length = row.length();
        const uint64_t p = kr.p;
        std::vector<std::vector<uint64_t>> inputs;
        inputs.push_back(std::vector<uint64_t>(length, 0));
        // An impulse at `at` has the spectrum w^(at * f), so a word at the wrong position shows up
        // directly. The impulse at 0 is the plain case, with a spectrum of ones.
        for (uint32_t at : {0u, 1u, 5u, length - 1}) {
            std::vector<uint64_t> impulse(length, 0);
            impulse[at] = 1;
            inputs.push_back(impulse);
        }
        // The largest words a forward input may hold, which push the sums to their upper end. The
        // spectrum is zero except at position 0, where it is L * (p - 1), that is p - L.
        inputs.push_back(std::vector<uint64_t>(length, p - 1));
        std::vector<uint64_t> alternating(length, 0);
        // Zeros and p - 1 in turn bring the extreme differences. Just two frequencies are nonzero:
        // -L/2 at frequency 0 and +L/2 at frequency L/2.
        for (uint32_t i = 1; i < length; i += 2) alternating[i] = p - 1;
        inputs.push_back(alternating);
        inputs.push_back(random_words(length, p, row.levels * 100 + row.prime_count));
        inputs.push_back(random_words(length, 3, 7));  // small words: many equal sums
        for (size_t c = 0; c < inputs.size(); c++) {
            SCOPED_TRACE("input " + std::to_string(c));
            const auto want = oracle_spectrum(inputs[c], kr.root(length), p, row.base, row.levels);
            // Separate copies are needed because forward overwrites its block, and a shared one
            // would hand the second call a spectrum as its input.
            Words block(length), hinted(length), next(length), scratch(length), dest(length);
            block.set(inputs[c]);
            hinted.set(inputs[c]);
            next.set(inputs[c]);
            scratch.set(inputs[c]);
            kernel.forward(*kr.record, block.data(), nullptr);
            kernel.forward(*kr.record, hinted.data(), next.data());
            // The source goes in as scratch: its contents afterwards are not compared, so a caller
            // should not count on them. What is pinned is the destination and the guards around
            // it.
            kernel.forward_store(*kr.record, scratch.data(), dest.data());
            _mm_sfence();
            ASSERT_EQ(block.get(), want);
            ASSERT_EQ(hinted.get(), want);
            ASSERT_EQ(dest.get(), want);
            ASSERT_EQ(next.get(), inputs[c]);  // a hint is never written
            ASSERT_TRUE(dest.guards_intact());
            ASSERT_TRUE(block.guards_intact());
        }
    }
}

// Known cases for 32: an impulse at 1 puts W^4 at position 1
// and W at position 16; a constant c gives L c at position 0 only.
TEST(Ntt64BlockKernels, ForwardOfLength32PlacesTheNamedFrequencies) {
    const KernelRecord kr(5, 0);
    const uint64_t w = kr.root(32);
    Words block(32);
    std::vector<uint64_t> impulse(32, 0);
    impulse[1] = 1;
    block.set(impulse);
    ntt64_kernel_32.forward(*kr.record, block.data(), nullptr);
    EXPECT_EQ(block.data()[1], oracle_pow(w, 4, kr.p));
    EXPECT_EQ(block.data()[16], w);
    block.set(std::vector<uint64_t>(32, 12345));
    ntt64_kernel_32.forward(*kr.record, block.data(), nullptr);
    // A constant block sums to L times the constant at frequency 0: 32 * 12345 = 395040, far below
    // p, so no reduction shows.
    EXPECT_EQ(block.data()[0], 32u * 12345u);
    // The other sums cancel modulo p and must be held as 0, not as p. The forward kernel reduces
    // fully here, unlike the inverse kernels, whose zeros may be left as p.
    for (uint32_t i = 1; i < 32; i++) EXPECT_EQ(block.data()[i], 0u) << i;
}

// Takes two random inputs through their stored spectra and back. The kernel multiplies the spectra
// position by position and runs the inverse network, so the result is L times the cyclic product,
// and both factors must be in the same spectrum order.
TEST(Ntt64BlockKernels, InverseKernelsGiveLTimesTheCyclicProduct) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row_name(row));
        const KernelRecord kr = record_of(row);
        const Ntt64BlockKernel& kernel = kernel_of(row);
        const uint32_t length = row.length();
        const uint64_t p = kr.p;
        const auto x = random_words(length, p, 11 + row.levels), y = random_words(length, p, 23 + row.prime_count);
        Words sx(length), sy(length);
        sx.set(stored_spectrum(kernel, kr, x));
        sy.set(stored_spectrum(kernel, kr, y));

        Words sqr(length), sqr_hinted(length), mul(length), mul_hinted(length), self(length);
        kernel.inverse_fsqr(*kr.record, sqr.data(), sx.data(), nullptr);
        kernel.inverse_fsqr(*kr.record, sqr_hinted.data(), sx.data(), sy.data());
        kernel.inverse_fmul(*kr.record, nullptr, mul.data(), sx.data(), sy.data(), nullptr, nullptr);
        // The pointers that are null in the call above are filled in here, some with the sources
        // themselves. They must not change the result, which is compared word for word further
        // down.
        kernel.inverse_fmul(*kr.record, self.data(), mul_hinted.data(), sx.data(), sy.data(), sy.data(), sx.data());
        // The last argument scales the reference product by L. The comparison is modulo p with a
        // bound of 2p, because the inverse leaves its final sums and differences unreduced.
        expect_congruent_below_2p(sqr.get(), prime_field_cyclic(PrimeField{p}, x, x, length), p, "fsqr");
        expect_congruent_below_2p(mul.get(), prime_field_cyclic(PrimeField{p}, x, y, length), p, "fmul");
        EXPECT_EQ(sqr_hinted.get(), sqr.get());
        EXPECT_EQ(mul_hinted.get(), mul.get());
        EXPECT_TRUE(sqr.guards_intact() && mul.guards_intact());

        // Both sources one spectrum: word for word the square.
        Words twice(length);
        // Equality of words is stronger than congruence: the square and the product of equal
        // factors must also agree on which words stay unreduced.
        kernel.inverse_fmul(*kr.record, nullptr, twice.data(), sx.data(), sx.data(), nullptr, nullptr);
        EXPECT_EQ(twice.get(), sqr.get());

        // The block as its own source gives the same words.
        Words in_place(length);
        in_place.set(sx.get());
        kernel.inverse_fsqr(*kr.record, in_place.data(), in_place.data(), nullptr);
        EXPECT_EQ(in_place.get(), sqr.get());
        in_place.set(sy.get());
        // For fmul it is the right-hand source that shares the output block here; a left-hand
        // source in the output block is not covered by this test.
        kernel.inverse_fmul(*kr.record, nullptr, in_place.data(), sx.data(), in_place.data(), nullptr, nullptr);
        EXPECT_EQ(in_place.get(), mul.get());
    }
}

// The network alone on arbitrary spectra: any word in the left factor, and
// companions that the reciprocal estimates exactly or one short.
TEST(Ntt64BlockKernels, InverseOfAnySpectrumMatchesTheReference) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row_name(row));
        const KernelRecord kr = record_of(row);
        const Ntt64BlockKernel& kernel = kernel_of(row);
        const uint32_t length = row.length();
        const uint64_t p = kr.p;
        // The two words of the reciprocal, from which the loop below recomputes the companion
        // estimate in scalar arithmetic.
        const uint64_t mu_lo = kr.record->header.recip_lo[0], mu_hi = kr.record->header.recip_hi[0];
        // Words of both companion kinds, alternately.
        std::mt19937_64 rng(row.levels * 7 + row.prime_count);
        std::vector<uint64_t> b(length);
        uint32_t kinds[2] = {0, 0};
        // Rejection sampling: i moves on only when a word of the wanted kind turns up, so even
        // positions get words whose estimate falls short and odd positions get exact ones. Vector
        // lanes thus see both kinds side by side.
        for (uint32_t i = 0; i < length;) {
            const uint64_t v = rng() % p;
            // The companion of v is the whole part of v * 2^64 / p. The estimate multiplies by the
            // reciprocal and drops the low half of the low product, so it can fall one short.
            // Scaled down to 4-bit words with modulus 6, the reciprocal is 42, or 2 * 16 + 10: v =
            // 3 gives (30 >> 4) + 6 = 7, where 48 / 6 is 8.
            const uint64_t estimate = uint64_t((u128(v) * mu_lo >> 64) + u128(v) * mu_hi);
            const bool exact = estimate == uint64_t((u128(v) << 64) / p);
            if (int(exact) != int(i & 1)) continue;
            kinds[exact]++;
            b[i++] = v;
        }
        ASSERT_GT(kinds[0], 0u);
        ASSERT_GT(kinds[1], 0u);
        for (int variant = 0; variant < 3; variant++) {
            std::vector<uint64_t> a(length);
            // Variant 0 puts arbitrary 64-bit words in the left factor, variant 1 uses the largest
            // word against p - 1, and variant 2 keeps the left factor below p. The right factor is
            // below p in all three.
            for (auto& v : a) v = variant == 0 ? rng() : variant == 1 ? ~uint64_t(0) : rng() % p;
            const auto bb = variant == 1 ? std::vector<uint64_t>(length, p - 1) : b;
            Words sa(length), sb(length), out(length), sq(length);
            sa.set(a);
            sb.set(bb);
            kernel.inverse_fmul(*kr.record, nullptr, out.data(), sa.data(), sb.data(), nullptr, nullptr);
            std::vector<uint64_t> product(length);
            for (uint32_t i = 0; i < length; i++) product[i] = oracle_mul(a[i], bb[i], p);
            // The product is in the kernel's position order, while the reference inverse wants
            // natural frequency order, so it is rearranged first. Without that step the two would
            // be transforms of differently ordered data.
            const auto want =
                prime_field_inverse_dft(PrimeField{p}, oracle_natural(product, row.base, row.levels), kr.root(length));
            expect_congruent_below_2p(out.get(), want, p, "fmul variant " + std::to_string(variant));
            // The square is taken of the right-hand words, not of a: a squared source is its own
            // right factor and has to be below p, which arbitrary left-hand words are not.
            kernel.inverse_fsqr(*kr.record, sq.data(), sb.data(), nullptr);
            for (uint32_t i = 0; i < length; i++) product[i] = oracle_mul(bb[i], bb[i], p);
            expect_congruent_below_2p(
                sq.get(),
                prime_field_inverse_dft(PrimeField{p}, oracle_natural(product, row.base, row.levels), kr.root(length)),
                p, "fsqr variant " + std::to_string(variant));
        }
    }
}

// Edge spectra, exact words where they are known.
TEST(Ntt64BlockKernels, EdgeSpectraGiveTheNamedWords) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row_name(row));
        const KernelRecord kr = record_of(row);
        const Ntt64BlockKernel& kernel = kernel_of(row);
        const uint32_t length = row.length();
        const uint64_t p = kr.p;
        Words zero(length), ones(length), minus_one(length), any(length), out(length);
        zero.set(std::vector<uint64_t>(length, 0));
        ones.set(std::vector<uint64_t>(length, 1));
        minus_one.set(std::vector<uint64_t>(length, p - 1));
        any.set(random_words(length, p, 5));

        // Checks word 0, the rest of the low half and the whole high half separately. The expected
        // words fit a last step of a + b for the low half and a - b + p for the high half, neither
        // reduced, so a zero reads 0 below and p above. For the spectrum of ones, a = b = L/2 at
        // word 0 gives L there and p at word L/2.
        auto expect_halves = [&](uint64_t first_word, uint64_t rest_low, uint64_t high, const char* what) {
            const auto w = out.get();
            EXPECT_EQ(w[0], first_word) << what;
            for (uint32_t m = 1; m < length / 2; m++) ASSERT_EQ(w[m], rest_low) << what << " word " << m;
            for (uint32_t m = length / 2; m < length; m++) ASSERT_EQ(w[m], high) << what << " word " << m;
        };
        kernel.inverse_fsqr(*kr.record, out.data(), zero.data(), nullptr);
        expect_halves(0, 0, p, "fsqr of zeros");
        // Whatever the left factor holds, a zero right factor must give exactly the words that the
        // square of zeros gave.
        kernel.inverse_fmul(*kr.record, nullptr, out.data(), any.data(), zero.data(), nullptr, nullptr);
        expect_halves(0, 0, p, "fmul by zeros");
        kernel.inverse_fmul(*kr.record, nullptr, out.data(), ones.data(), ones.data(), nullptr, nullptr);
        expect_halves(length, 0, p, "fmul of ones");
        // Since (p - 1)^2 is 1 modulo p, the largest reduced words must give the very words that
        // ones gave.
        kernel.inverse_fmul(*kr.record, nullptr, out.data(), minus_one.data(), minus_one.data(), nullptr, nullptr);
        expect_halves(length, 0, p, "fmul of p - 1");
        kernel.inverse_fsqr(*kr.record, out.data(), minus_one.data(), nullptr);
        expect_halves(length, 0, p, "fsqr of p - 1");
        // A 1 at position 0 times all ones: 1 in the low half, p + 1 above.
        std::vector<uint64_t> unit(length, 0);
        unit[0] = 1;
        any.set(unit);
        kernel.inverse_fmul(*kr.record, nullptr, out.data(), any.data(), ones.data(), nullptr, nullptr);
        expect_halves(1, 1, p + 1, "unit times ones");

        // The impulse's spectrum is all ones: fmul with it gives L x.
        const auto x = random_words(length, p, 99);
        std::vector<uint64_t> impulse(length, 0);
        impulse[0] = 1;
        Words sx(length), si(length);
        sx.set(stored_spectrum(kernel, kr, x));
        si.set(stored_spectrum(kernel, kr, impulse));
        // The exact ones are needed for the next product, where this spectrum is the neutral
        // right-hand factor and leaves just the factor L.
        ASSERT_EQ(si.get(), std::vector<uint64_t>(length, 1));
        kernel.inverse_fmul(*kr.record, nullptr, out.data(), sx.data(), si.data(), nullptr, nullptr);
        std::vector<uint64_t> lx(length);
        for (uint32_t i = 0; i < length; i++) lx[i] = oracle_mul(x[i], length, p);
        expect_congruent_below_2p(out.get(), lx, p, "times the impulse");

        // Unit impulses at 1 and at L - 1, squared: L at residue 2 and at
        // L - 2. In the second, residue L/2 - 2 (78 for 160) is 0 modulo p
        // but held as p: the reference settles it as 0, and the last level's
        // sum there is L/2 + (p - L/2), left unreduced.
        for (uint32_t at : {1u, length - 1}) {
            SCOPED_TRACE("impulse at " + std::to_string(at));
            std::vector<uint64_t> pulse(length, 0);
            pulse[at] = 1;
            Words sp(length);
            sp.set(stored_spectrum(kernel, kr, pulse));
            kernel.inverse_fsqr(*kr.record, out.data(), sp.data(), nullptr);
            const auto w = out.get();
            const auto want = prime_field_cyclic(PrimeField{p}, pulse, pulse, length);
            // Squaring doubles the index of the impulse modulo L: 1 goes to 2, and L - 1 goes to
            // 2L - 2, that is L - 2.
            const uint32_t peak = at == 1 ? 2 : length - 2;
            ASSERT_EQ(want[peak], length);
            EXPECT_EQ(w[peak], length);
            for (uint32_t m = 0; m < length; m++) {
                if (m == peak) continue;
                ASSERT_EQ(want[m], 0u);
                // High-half zeros read p, as above. For the impulse at L - 1 the peak lies in the
                // high half, so its low partner must cancel. For L = 160, a = 80 and b = p - 80
                // meet in the last step: the sum at word 78 is p, and the difference plus p at
                // word 158 is 160.
                const bool held_as_p = m >= length / 2 || (at != 1 && m == length / 2 - 2);
                ASSERT_EQ(w[m], held_as_p ? p : 0u) << "word " << m;
            }
        }
    }
}

// Stored spectra written by eight tasks (each fencing at its end) and
// consumed by eight others equal the one-task result, repeatedly, under every
// framework.
TEST(Ntt64BlockKernels, SpectraKeptBySomeTasksAreConsumedByOthers) {
    constexpr uint32_t tasks = 8;
    // Five shapes stand in for the table here: two power-of-two lengths and one length for each
    // odd base.
    for (auto [base, levels] : {std::pair{1, 5}, std::pair{1, 7}, std::pair{3, 6}, std::pair{5, 5}, std::pair{7, 5}}) {
        const uint32_t length = uint32_t(base) << levels;
        const KernelRecord kr(11, extreme_prime(11, true, base), base);
        const Ntt64BlockKernel& kernel = *ntt64_kernel(base, levels);
        std::vector<std::vector<uint64_t>> xs, ys;
        // Different seeds for the tasks and for the two factors make a block that lands in the
        // wrong slot visible as a wrong product.
        for (uint32_t t = 0; t < tasks; t++) {
            xs.push_back(random_words(length, kr.p, 1000 + t));
            ys.push_back(random_words(length, kr.p, 2000 + t));
        }
        std::vector<std::vector<uint64_t>> expected;
        // The expected words are computed on the calling thread, with the same kernel, before any
        // framework starts.
        for (uint32_t t = 0; t < tasks; t++) {
            Words sa(length), sb(length), out(length);
            sa.set(stored_spectrum(kernel, kr, xs[t]));
            sb.set(stored_spectrum(kernel, kr, ys[t]));
            kernel.inverse_fmul(*kr.record, nullptr, out.data(), sa.data(), sb.data(), nullptr, nullptr);
            expected.push_back(out.get());
        }
        for (const char* name : framework_names()) {
            SCOPED_TRACE(std::string(name) + " L=" + std::to_string(length));
            const std::unique_ptr<Parallelizer> parallelizer = create_framework(name)->make_parallelizer();
            for (int round = 0; round < 3; round++) {
                // The blocks are made anew in each round, so a result left from an earlier round
                // cannot stand in for a missing write.
                std::vector<Words> stored_a, stored_b, outs;
                for (uint32_t t = 0; t < tasks; t++) {
                    stored_a.emplace_back(length);
                    stored_b.emplace_back(length);
                    outs.emplace_back(length);
                }
                // Task t writes just the stored blocks with its own index, so the tasks need no
                // locking. The source block is local to the call, and it is filled again before
                // the second store because forward_store may use it as scratch.
                struct Keep final : ParallelTask {
                    const Ntt64BlockKernel* kernel;
                    const KernelRecord* kr;
                    const std::vector<std::vector<uint64_t>>*xs, *ys;
                    std::vector<Words>*a, *b;
                    void run(uint64_t t) override {
                        const uint32_t length = uint32_t((*xs)[t].size());
                        Words block(length);
                        block.set((*xs)[t]);
                        kernel->forward_store(*kr->record, block.data(), (*a)[t].data());
                        block.set((*ys)[t]);
                        kernel->forward_store(*kr->record, block.data(), (*b)[t].data());
                        // Non-temporal stores are weakly ordered on x86. The fence puts them ahead
                        // of whatever later store reports the task as finished, so a consumer on
                        // another core cannot see the completion before the spectra.
                        _mm_sfence();
                    }
                } keep;
                keep.kernel = &kernel, keep.kr = &kr, keep.xs = &xs, keep.ys = &ys;
                keep.a = &stored_a, keep.b = &stored_b;
                struct Consume final : ParallelTask {
                    const Ntt64BlockKernel* kernel;
                    const KernelRecord* kr;
                    std::vector<Words>*a, *b, *out;
                    void run(uint64_t t) override {
                        // Another task's blocks than its own writer's.
                        const uint64_t s = (t + 3) % tasks;
                        kernel->inverse_fmul(*kr->record, nullptr, (*out)[s].data(), (*a)[s].data(), (*b)[s].data(),
                                             nullptr, nullptr);
                    }
                } consume;
                consume.kernel = &kernel, consume.kr = &kr, consume.a = &stored_a, consume.b = &stored_b;
                consume.out = &outs;
                parallelizer->run_range(keep, 0, tasks);
                // The consumers read what the first range wrote, so this order relies on run_range
                // returning only after its tasks are done.
                parallelizer->run_range(consume, 0, tasks);
                // Equality is word for word, unreduced words included, as the kernel's result does
                // not depend on which thread runs it.
                for (uint32_t t = 0; t < tasks; t++) ASSERT_EQ(outs[t].get(), expected[t]) << "task " << t;
            }
        }
    }
}

// The check stops the program naming the fault; one word under the bound
// passes.
TEST(Ntt64BlockKernels, RangeCheckStopsOnAWordAtTheBound) {
    // The largest of the words is 9, so bound 10 passes, while bound 9 must stop: the bound itself
    // is already out of range.
    for (uint64_t bound : {10u, 9u}) {
        // A failed check ends the process, so it runs in a child, and the parent judges the exit
        // code and the output.
        const ChildResult r = run_in_child([bound] {
            Console::color_enabled = false;
            const uint64_t words[4] = {0, 5, 9, 3};
            ntt64_kernels::check_below(words, 4, bound);
        });
        if (bound == 10) {
            EXPECT_EQ(r.exit_code, 0) << r.output;
        } else {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.output.find(ntt64_kernels::range_fault_text), std::string::npos) << r.output;
        }
    }
}

// Debug builds assert the ranges a caller must keep (a forward input, a
// right-hand spectrum word); release builds trust them.
TEST(Ntt64BlockKernels, DebugBuildsStopOnAResidueOfPOrMore) {
#ifdef NDEBUG
    GTEST_SKIP() << "range assertions exist in debug builds only";
#else
    for (auto [base, levels] : {std::pair{1u, 5u}, std::pair{1u, 6u}, std::pair{1u, 7u}, std::pair{3u, 4u},
                                std::pair{3u, 5u}, std::pair{3u, 6u}, std::pair{5u, 4u}, std::pair{5u, 5u},
                                std::pair{7u, 4u}, std::pair{7u, 5u}}) {
        // The slots are the four entry points: forward, forward_store, inverse_fsqr and
        // inverse_fmul.
        for (int slot = 0; slot < 4; slot++) {
            // The init-captures copy the structured bindings into ordinary variables, since before
            // C++20 a lambda cannot capture a structured binding by name.
            const ChildResult r = run_in_child([base = base, levels = levels, slot] {
                Console::color_enabled = false;
                const KernelRecord kr(3, 0, int32_t(base));
                const uint32_t length = base << levels;
                const Ntt64BlockKernel& kernel = *ntt64_kernel(int32_t(base), int32_t(levels));
                std::vector<uint64_t> x = random_words(length, kr.p, 3);
                // p + 1 is the residue 1 held out of range, so it is the range alone that is
                // wrong. It sits at the start of the upper half, where a check of the leading
                // words alone would miss it.
                x[length / 2] = kr.p + 1;
                Words block(length), dest(length), good(length);
                block.set(x);
                good.set(random_words(length, kr.p, 4));
                if (slot == 0) kernel.forward(*kr.record, block.data(), nullptr);
                if (slot == 1) kernel.forward_store(*kr.record, block.data(), dest.data());
                if (slot == 2) kernel.inverse_fsqr(*kr.record, dest.data(), block.data(), nullptr);
                // The bad word goes in the right-hand factor, with a good left one. The left
                // factor may hold any 64-bit word, so placing it there would not be a fault.
                if (slot == 3)
                    kernel.inverse_fmul(*kr.record, nullptr, dest.data(), good.data(), block.data(), nullptr, nullptr);
            });
            EXPECT_EQ(r.exit_code, 1) << "L=" << (base << levels) << " slot " << slot;
            // The exit code alone could come from another failure, so the message must name the
            // range fault as well.
            EXPECT_NE(r.output.find(ntt64_kernels::range_fault_text), std::string::npos) << r.output;
        }
    }
#endif
}

}  // namespace
}  // namespace kvp
