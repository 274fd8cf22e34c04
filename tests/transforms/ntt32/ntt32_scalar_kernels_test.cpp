// The tests' scalar kernel classes: the spectrum order's telling vectors, the
// block transforms against their sums, and each slot's step by slot.
#include "ntt32_scalar_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace kvp::test {
namespace {

using u64 = uint64_t;

// These literal values pin the actual order, which the permutation test below can't do: any
// shuffle of the indices would pass there. Vector c = 1, lane l = 1 of length 64 must hold 8 * 4 +
// 4 = 36, as 3-bit reversal takes 1 to 4.
TEST(Ntt32ScalarKernels, SpectrumOrderTellingVectors) {
    // Length 64: vector c, lane l holds X[8 rev(c) + rev(l)]; vector 1 lane 0 is X[32].
    std::vector<uint32_t> o64 = ntt32_spectrum_order(1, 6);
    EXPECT_EQ(o64[8], 32u);
    for (uint32_t c = 0; c < 8; c++)
        for (uint32_t l = 0; l < 8; l++)
            EXPECT_EQ(o64[8 * c + l], 8 * ntt32_bit_reverse(c, 3) + ntt32_bit_reverse(l, 3));
    std::vector<uint32_t> o96 = ntt32_spectrum_order(3, 5);
    // Words 64 to 71 are vector 8 of the 12 in length 96. It holds the odd multiples of 3 below
    // 48, while vector 0 starts 0, 4, 8, so one formula for the whole array in the style of length
    // 64 does not fit base 3.
    EXPECT_EQ(std::vector<uint32_t>(o96.begin() + 64, o96.begin() + 72),
              (std::vector<uint32_t>{9, 33, 21, 45, 3, 27, 15, 39}));
    EXPECT_EQ(std::vector<uint32_t>(o96.begin(), o96.begin() + 8), (std::vector<uint32_t>{0, 4, 8, 2, 6, 10, 1, 5}));
    std::vector<uint32_t> o192 = ntt32_spectrum_order(3, 6);
    EXPECT_EQ(std::vector<uint32_t>(o192.begin() + 64, o192.begin() + 72),
              (std::vector<uint32_t>{18, 6, 14, 22, 1, 9, 17, 5}));
}

TEST(Ntt32ScalarKernels, SpectrumOrderIsAPermutationForEveryClass) {
    // Pairs of base b and level count a, for length b << a: from 1 << 6 = 64 up to 7 << 6 = 448.
    const uint32_t shapes[][2] = {{1, 6}, {1, 7}, {1, 8}, {3, 5}, {3, 6}, {3, 7}, {5, 5}, {5, 6}, {7, 5}, {7, 6}};
    for (const auto& sh : shapes) {
        std::vector<uint32_t> o = ntt32_spectrum_order(sh[0], sh[1]);
        std::vector<bool> seen(o.size());
        for (uint32_t f : o) {
            // This must stop the test before seen[f] is indexed out of range. With the range held
            // and no index seen twice, o.size() entries have to cover each index once.
            ASSERT_LT(f, o.size());
            EXPECT_FALSE(seen[f]) << sh[0] << " " << sh[1] << " " << f;
            seen[f] = true;
        }
    }
}

// Trial division up to the square root, at most about 46341 steps for the values below 2^31 used
// here. For 0 and 1 the loop doesn't run and the last line rejects them.
bool is_prime(u64 n) {
    for (u64 d = 2; d * d <= n; d++)
        if (n % d == 0) return false;
    return n > 1;
}

// A prime 2^30 < p < 2^31 with L | p - 1 and a root of exact order L.
Ntt32ScalarBlock make_block(uint32_t b, uint32_t a) {
    const u64 L = u64(b) << a;
    // The largest c with c L + 1 <= 2^31, from which the search steps down. For L = 96 it starts
    // at c = 22369621, so the first candidate is 2147483617.
    u64 c = ((u64(1) << 31) - 1) / L;
    while (!is_prime(c * L + 1)) c--;
    const u64 p = c * L + 1;
    for (u64 g = 2;; g++) {
        // By Fermat r^L = 1, so the order of r divides L but may be smaller; the loop below
        // rejects those g.
        u64 r = Ntt32ScalarBlock::pow_mod(g, (p - 1) / L, p);
        bool exact = true;
        // The order is exactly L when r^(L / q) is not 1 for each prime q dividing L. For L = 96
        // that means r^48 and r^32. The list suffices while b has no prime factor above 7; a base
        // with a larger one needs it added here.
        for (u64 q : {u64(2), u64(3), u64(5), u64(7)})
            if (L % q == 0) exact = exact && Ntt32ScalarBlock::pow_mod(r, L / q, p) != 1;
        if (exact) return Ntt32ScalarBlock(b, a, p, r);
    }
}

TEST(Ntt32ScalarKernels, ForwardIsTheSumsInSpectrumOrderAndInverseUndoesIt) {
    for (auto sh : {std::pair{3u, 5u}, std::pair{7u, 6u}}) {
        Ntt32ScalarBlock m = make_block(sh.first, sh.second);
        const uint32_t L = m.length;
        // Seeding by the length makes a failing run repeat with the same input.
        std::mt19937 gen(L);
        std::vector<uint32_t> x(L), X(L), back(L);
        for (uint32_t& v : x) v = uint32_t(gen() % m.p);
        m.forward(x.data(), X.data());
        for (uint32_t i = 0; i < L; i++) {
            u64 sum = 0;
            // The root has order L, so the exponent can be taken mod L. X[i] belongs to frequency
            // order[i], not i.
            for (u64 e = 0; e < L; e++) sum = (sum + x[e] * m.power[e * m.order[i] % L]) % m.p;
            ASSERT_EQ(X[i], sum) << i;
        }
        m.inverse(X.data(), back.data());
        // The inverse doesn't divide by L. Comparing without a reduction also requires its words
        // to be below p, unlike the kernel slots further down, which may return up to 2p.
        for (uint32_t e = 0; e < L; e++) ASSERT_EQ(back[e], u64(x[e]) * L % m.p) << e;
        // A lone x[0] = v gives v everywhere; zero gives zero.
        std::vector<uint32_t> one(L, 0);
        one[0] = 12345;
        m.forward(one.data(), X.data());
        for (uint32_t v : X) ASSERT_EQ(v, 12345u);
    }
}

#ifdef KVP_TEST_NTT32_KERNEL_TABLE
// One prime record of the base's first table, and the block math over its
// prime and its root of order L.
struct RecordBlock {
    alignas(32) Ntt32PrimeRecord record;
    // b must have a spec for find_spec(3, b), as the result is dereferenced at once. Index 0 picks
    // the first prime's record.
    RecordBlock(int32_t b) {
        const Ntt32TableSpec* spec = ntt32_find_spec(3, b);
        ntt32_build_prime_record(&record, *spec, 0);
    }
};

template <class T>
struct AlignedVector {
    // 448 = 7 << 6 words, the greatest length among the shapes listed above; a longer kernel needs
    // a larger array.
    alignas(32) T data[448];
};

// Each slot against the block math, by slot: op 0 leaves in the block what
// op 1 writes, op 4 keeps the same; op 1 then op 3 with all ones gives L x;
// op 4 gives L times the cyclic self-convolution.
TEST(Ntt32ScalarKernels, SlotsAgreeWithTheBlockMath) {
    // Must stay alive through the loop, since the kernels looked up below are the ones it
    // installs.
    Ntt32KernelScope scope;
    for (uint32_t i = 0; i < Ntt32KernelScope::count; i++) {
        const int32_t b = Ntt32KernelScope::base(i), a = Ntt32KernelScope::levels(i);
        SCOPED_TRACE(::testing::Message() << "L = " << (b << a));
        RecordBlock rb(b);
        const Ntt32PrimeRecord& r = rb.record;
        const Ntt32KernelFixed* k = ntt32_kernel(b, a);
        ASSERT_NE(k, nullptr);
        const uint32_t L = uint32_t(b) << a;
        const u64 p = r.prime;
        const u64 root = r.ladder_w[a].value;
        ASSERT_EQ(Ntt32ScalarBlock::pow_mod(root, L, p), 1u);
        // A ladder entry one level too low would have order L / 2, pass the check above and fail
        // here.
        ASSERT_NE(Ntt32ScalarBlock::pow_mod(root, L / 2, p), 1u);
        // The block math takes the record's own root: another root of order L would put the same
        // values at other frequencies, and the word-for-word comparisons would fail.
        Ntt32ScalarBlock m(uint32_t(b), uint32_t(a), p, root);
        std::mt19937 gen(L);
        // Static arrays keep the words of earlier lengths, so each pass fills the first L before
        // reading them and compares no further.
        static AlignedVector<uint32_t> x, y, spec1, block0, block4, keep4, ones, out;
        for (uint32_t e = 0; e < L; e++) {
            x.data[e] = uint32_t(gen() % p);
            y.data[e] = uint32_t(gen() % p);
            ones.data[e] = 1;
        }
        std::vector<uint32_t> want(L);
        m.forward(x.data, want.data());
        std::copy(x.data, x.data + L, block0.data);
        k->forward(r, block0.data, spec1.data);
        EXPECT_EQ(std::vector<uint32_t>(spec1.data, spec1.data + L), want);
        // block0 is not refilled after forward, so this also checks that forward left its input
        // intact.
        k->forward_ip(r, block0.data, nullptr);
        EXPECT_EQ(std::vector<uint32_t>(block0.data, block0.data + L), want);
        std::copy(x.data, x.data + L, block4.data);
        k->sqr_block(r, block4.data, keep4.data, nullptr);
        EXPECT_EQ(std::vector<uint32_t>(keep4.data, keep4.data + L), want);
        for (uint32_t e = 0; e < L; e++) {
            u64 sum = 0;
            // Adding L before subtracting j keeps the unsigned index from wrapping: for L = 96, e
            // = 1, j = 3 it gives 94, and 3 + 94 = 97 is 1 mod 96.
            for (uint32_t j = 0; j < L; j++) sum = (sum + u64(x.data[j]) * x.data[(e + L - j) % L]) % p;
            ASSERT_EQ(block4.data[e] % p, sum * L % p) << e;
        }
        // Multiplying by ones leaves the spectrum as it is, so this is the bare inverse. Its words
        // may lie anywhere below 2p, hence the reduction before comparing.
        k->inverse_fmul(r, out.data, spec1.data, ones.data, nullptr, nullptr);
        for (uint32_t e = 0; e < L; e++) {
            ASSERT_LT(out.data[e], 2 * p);
            ASSERT_EQ(out.data[e] % p, u64(x.data[e]) * L % p) << e;
        }
        // Squaring a kept spectrum equals squaring the block; so do the
        // products with a forward operand and with a kept spectrum.
        k->inverse_fsqr(r, out.data, spec1.data, nullptr);
        EXPECT_EQ(std::vector<uint32_t>(out.data, out.data + L), std::vector<uint32_t>(block4.data, block4.data + L));
        // From here out is an operand rather than a result: it holds the spectrum of y for both
        // products that follow.
        std::copy(y.data, y.data + L, out.data);
        k->forward_ip(r, out.data, nullptr);
        std::copy(x.data, x.data + L, block4.data);
        k->mul_block(r, block4.data, out.data, keep4.data, nullptr);
        EXPECT_EQ(std::vector<uint32_t>(keep4.data, keep4.data + L), std::vector<uint32_t>(out.data, out.data + L));
        std::copy(x.data, x.data + L, block0.data);
        k->mul_kept_block(r, block0.data, out.data, nullptr);
        // Equal words here let the sums below, which read block0, vouch for mul_block's result
        // too.
        EXPECT_EQ(std::vector<uint32_t>(block0.data, block0.data + L), std::vector<uint32_t>(block4.data, block4.data + L));
        for (uint32_t e = 0; e < L; e++) {
            u64 sum = 0;
            for (uint32_t j = 0; j < L; j++) sum = (sum + u64(x.data[j]) * y.data[(e + L - j) % L]) % p;
            ASSERT_EQ(block0.data[e] % p, sum * L % p) << e;
        }
    }
}

TEST(Ntt32ScalarKernels, ScopeInstallsTheTenAndPutsBackWhatItFound) {
    const Ntt32KernelFixed* before[Ntt32KernelScope::count];
    for (uint32_t i = 0; i < Ntt32KernelScope::count; i++)
        before[i] = ntt32_kernel(Ntt32KernelScope::base(i), Ntt32KernelScope::levels(i));
    {
        // The inner braces end the scope before the last loop, which then sees what its destructor
        // put back.
        Ntt32KernelScope scope;
        for (uint32_t i = 0; i < Ntt32KernelScope::count; i++) {
            const Ntt32KernelFixed* k = ntt32_kernel(Ntt32KernelScope::base(i), Ntt32KernelScope::levels(i));
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(k->m, Ntt32KernelScope::base(i));
            EXPECT_EQ(k->k, Ntt32KernelScope::levels(i));
        }
        // Length 16 is not among the installed shapes, so the lookup must give null rather than a
        // neighbouring kernel.
        EXPECT_EQ(ntt32_kernel(1, 4), nullptr);
    }
    for (uint32_t i = 0; i < Ntt32KernelScope::count; i++)
        EXPECT_EQ(ntt32_kernel(Ntt32KernelScope::base(i), Ntt32KernelScope::levels(i)), before[i]);
}
#else
// Without the kernel table the two tests keep their names and report as skipped, instead of
// vanishing from the run.
TEST(Ntt32ScalarKernels, SlotsAgreeWithTheBlockMath) {
    GTEST_SKIP() << "the 32-bit NTT kernel table and prime records are not built yet";
}
TEST(Ntt32ScalarKernels, ScopeInstallsTheTenAndPutsBackWhatItFound) {
    GTEST_SKIP() << "the 32-bit NTT kernel table and prime records are not built yet";
}
#endif

}  // namespace
}  // namespace kvp::test
