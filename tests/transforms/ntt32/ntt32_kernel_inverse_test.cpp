// The kernels' inverse half: the pointwise square and product and the inner
// inverse levels of every block length, against the tests' scalar block
// transforms, on records of the two outermost table primes.
#include "transforms/ntt32/kernels/ntt32_kernel_inverse.h"

#include "transforms/ntt32/kernels/ntt32_kernel_forward.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "ntt32_kernel_fixture.h"
#include "ntt32_scalar_kernels.h"
#include "transforms/ntt32/ntt32_primes.h"
#include "transforms/ntt32/ntt32_records.h"

namespace kvp::test {
namespace {

using namespace kvp::ntt32_kernels;
using u64 = uint64_t;

// The three ways the kernels feed the inverse: a kept spectrum squared, two
// multiplied, and a block already holding its pointwise values (in place).
struct Ops {
    uint32_t b, k;
    void (*fsqr)(const Ntt32PrimeRecord&, uint32_t*, const uint32_t*, const void*);
    void (*fmul)(const Ntt32PrimeRecord&, uint32_t*, const uint32_t*, const uint32_t*, const void*, const void*);
    void (*in_place)(const Ntt32PrimeRecord&, uint32_t*);
    uint32_t products;
    // The forward steps in place, then each point squared in place.
    void (*forward)(const Ntt32PrimeRecord&, uint32_t*);
    void (*square)(const Ntt32PrimeRecord&, uint32_t*);
};

template <uint32_t B, uint32_t K>
Ops ops() {
    constexpr uint32_t lines = (B << K) / 16;
    Ops o{B, K, nullptr, nullptr, nullptr, inverse_products<B, K>(), nullptr, nullptr};
    o.fsqr = [](const Ntt32PrimeRecord& r, uint32_t* block, const uint32_t* s, const void* next) {
        const Lanes c(r.constants);
        inverse_steps<B, K>(r, block, [&](uint32_t v) { return square_lazy(lanes_stream_load(s + 8 * v), c); },
                            Hint(next, lines));
    };
    o.fmul = [](const Ntt32PrimeRecord& r, uint32_t* block, const uint32_t* a, const uint32_t* b, const void* na,
                const void* nb) {
        const Lanes c(r.constants);
        inverse_steps<B, K>(
            r, block, [&](uint32_t v) { return product_lazy(lanes_stream_load(a + 8 * v), lanes_stream_load(b + 8 * v), c); },
            Hint(na, lines), Hint(nb, lines));
    };
    o.in_place = [](const Ntt32PrimeRecord& r, uint32_t* block) {
        inverse_steps<B, K>(r, block, [&](uint32_t v) { return lanes_load(block + 8 * v); });
    };
    o.forward = [](const Ntt32PrimeRecord& r, uint32_t* block) {
        forward_steps<B, K>(r, block, [&](uint32_t v, __m256i x) { lanes_store(block + 8 * v, x); });
    };
    o.square = [](const Ntt32PrimeRecord& r, uint32_t* block) {
        const Lanes c(r.constants);
        for (uint32_t v = 0; v < (B << K) / 8; v++)
            lanes_store(block + 8 * v, square_lazy(lanes_load(block + 8 * v), c));
    };
    return o;
}

const std::vector<Ops>& all_ops() {
    static const std::vector<Ops> all = {ops<1, 6>(), ops<1, 7>(), ops<1, 8>(), ops<3, 5>(), ops<3, 6>(),
                                         ops<3, 7>(), ops<5, 5>(), ops<5, 6>(), ops<7, 5>(), ops<7, 6>()};
    return all;
}

Ntt32Aligned<uint32_t> copy_of(const std::vector<uint32_t>& v) {
    Ntt32Aligned<uint32_t> a = ntt32_aligned<uint32_t>(v.size());
    std::copy(v.begin(), v.end(), a.get());
    return a;
}

// Every word below 2p and congruent to the scalar inverse of `values`.
::testing::AssertionResult matches_oracle(const std::vector<uint32_t>& got, const Ntt32ScalarBlock& m,
                                          const std::vector<uint32_t>& values) {
    std::vector<uint32_t> want(values.size());
    m.inverse(values.data(), want.data());
    for (size_t i = 0; i < got.size(); i++)
        if (got[i] >= 2 * m.p || got[i] % m.p != want[i])
            return ::testing::AssertionFailure() << "residue " << i << ": " << got[i] << ", want " << want[i];
    return ::testing::AssertionSuccess();
}

// Every length on both primes, with its record.
template <class F>
void for_each_length(F&& f) {
    for (const Ops& o : all_ops())
        for (uint32_t p : ntt32_kernel_primes) {
            SCOPED_TRACE(::testing::Message() << "L = " << (o.b << o.k) << ", p = " << p);
            const Ntt32KernelRecord rec(p, o.b, o.k);
            f(o, rec, p);
        }
}

TEST(Ntt32KernelInverse, SquareAndProductAtTheirEdges) {
    for (uint32_t p : ntt32_kernel_primes) {
        Ntt32PrimeVector pv;
        uint32_t lanes[8];
        for (uint32_t& l : lanes) l = p;
        ntt32_prime_vector_init(pv, lanes);
        const Lanes c(pv);
        auto words = [](__m256i v) {
            std::vector<uint32_t> w(8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(w.data()), v);
            return w;
        };
        const __m256i v = _mm256_setr_epi32(int32_t(p - 1), 0, 1, 2, int32_t(p - 2), int32_t(p / 2), 12345, int32_t(p / 3));
        std::vector<uint32_t> vin = words(v), sq = words(square_lazy(v, c));
        EXPECT_EQ(sq[0], p + 1);
        EXPECT_EQ(sq[1], 0u);
        EXPECT_EQ(sq[2], 1u);
        for (uint32_t i = 0; i < 8; i++) {
            EXPECT_LT(sq[i], 2 * p);
            EXPECT_EQ(sq[i] % p, u64(vin[i]) * vin[i] % p) << i;
        }
        // Any 32-bit a against reduced b at b's edges.
        const uint32_t as[] = {p - 1, 0, 1, 0xFFFFFFFFu, 2 * p - 1, p, 0xFFFFFFFEu, p + 1};
        std::vector<uint32_t> a(as, as + 8);
        __m256i av = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.data()));
        for (uint32_t b : {p - 1, 0u, 1u, p / 2 + 7}) {
            std::vector<uint32_t> pr = words(product_lazy(av, _mm256_set1_epi32(int32_t(b)), c));
            for (uint32_t i = 0; i < 8; i++) {
                EXPECT_LT(pr[i], 2 * p) << a[i] << " * " << b;
                EXPECT_EQ(pr[i] % p, u64(a[i]) * b % p) << a[i] << " * " << b;
            }
            if (b == p - 1) {
                EXPECT_EQ(pr[0], p + 1);
            }
        }
        // 1 times any reduced v is v itself.
        std::vector<uint32_t> one = words(product_lazy(_mm256_set1_epi32(1), v, c));
        EXPECT_EQ(one, vin);
    }
}

// Each length and prime: the kept spectrum squared, two spectra multiplied (A
// raised to other 32-bit values congruent to it), and the in-place form on
// values up to 2p - 1, all congruent to the scalar inverse and below 2p.
TEST(Ntt32KernelInverse, EveryLengthMatchesTheScalarInverse) {
    for_each_length([](const Ops& o, const Ntt32KernelRecord& rec, uint32_t p) {
        const Ntt32ScalarBlock m = rec.math();
        const uint32_t L = m.length;
        std::mt19937 gen(L + p);
        std::vector<uint32_t> s = ntt32_random_reduced(L, p, gen), t = ntt32_random_reduced(L, p, gen);
        s[0] = p - 1, s[L - 1] = 0, s[L / 2] = 1, t[1] = p - 1;
        std::vector<uint32_t> sq(L), pr(L);
        m.pointwise(s.data(), s.data(), sq.data());
        m.pointwise(s.data(), t.data(), pr.data());

        Ntt32Aligned<uint32_t> sa = copy_of(s), ta = copy_of(t);
        Ntt32Guarded g(L);
        o.fsqr(*rec, g.data(), sa.get(), nullptr);
        EXPECT_TRUE(matches_oracle(g.words(), m, sq));
        EXPECT_TRUE(g.guards_intact());
        EXPECT_EQ(std::vector<uint32_t>(sa.get(), sa.get() + L), s) << "the spectrum is only read";

        Ntt32Guarded h(L);
        o.fmul(*rec, h.data(), sa.get(), sa.get(), nullptr, nullptr);
        EXPECT_EQ(h.words(), g.words()) << "a spectrum times itself is its square, word for word";

        std::vector<uint32_t> raised = s;
        for (uint32_t i = 0; i < L; i++)
            if (i % 3 == 1)
                raised[i] += p;
            else if (i % 3 == 2)
                raised[i] += uint32_t((0xFFFFFFFFu - s[i]) / p * p);
        Ntt32Aligned<uint32_t> ra = copy_of(raised);
        Ntt32Guarded f(L), f2(L);
        o.fmul(*rec, f.data(), sa.get(), ta.get(), nullptr, nullptr);
        EXPECT_TRUE(matches_oracle(f.words(), m, pr));
        o.fmul(*rec, f2.data(), ra.get(), ta.get(), nullptr, nullptr);
        EXPECT_EQ(f2.words(), f.words()) << "spectrum A raised by multiples of p";
        EXPECT_TRUE(f.guards_intact() && f2.guards_intact());

        // In place, on the block's own values below 2p: v and v + p alike.
        Ntt32Guarded q(L), q2(L);
        for (uint32_t i = 0; i < L; i++) {
            q.data()[i] = pr[i];
            q2.data()[i] = i % 2 == 0 ? pr[i] + p : pr[i];
        }
        q.data()[3] = 2 * p - 1, q2.data()[3] = p - 1;
        std::vector<uint32_t> pr3 = pr;
        pr3[3] = p - 1;
        o.in_place(*rec, q.data());
        o.in_place(*rec, q2.data());
        EXPECT_TRUE(matches_oracle(q.words(), m, pr3));
        EXPECT_EQ(q2.words(), q.words());
        EXPECT_TRUE(q.guards_intact() && q2.guards_intact());
    });
}

// The forward steps and the inverse ones undo each other up to the factor L;
// squaring in the block between them gives, word for word, the inverse of
// the squared kept spectrum.
TEST(Ntt32KernelInverse, UndoesTheForwardSteps) {
    for_each_length([](const Ops& o, const Ntt32KernelRecord& rec, uint32_t p) {
        const uint32_t L = o.b << o.k;
        std::mt19937 gen(3 * L + p);
        std::vector<uint32_t> x = ntt32_random_reduced(L, p, gen);
        x[0] = p - 1;
        Ntt32Guarded g(L);
        std::copy(x.begin(), x.end(), g.data());
        o.forward(*rec, g.data());
        Ntt32Aligned<uint32_t> spectrum = copy_of(g.words());
        o.in_place(*rec, g.data());
        std::vector<uint32_t> back = g.words();
        for (uint32_t e = 0; e < L; e++) {
            ASSERT_LT(back[e], 2 * p) << e;
            ASSERT_EQ(back[e] % p, u64(L) * x[e] % p) << e;
        }
        Ntt32Guarded sq(L), kept(L);
        std::copy(spectrum.get(), spectrum.get() + L, sq.data());
        o.square(*rec, sq.data());
        o.in_place(*rec, sq.data());
        o.fsqr(*rec, kept.data(), spectrum.get(), nullptr);
        EXPECT_EQ(sq.words(), kept.words());
        EXPECT_TRUE(g.guards_intact() && sq.guards_intact() && kept.guards_intact());
    });
}

// The exact words of the unreduced steps: nothing gives 0 then p; the square
// of a unit impulse's spectrum (all ones, or all p - 1) gives L, then 0, then p.
TEST(Ntt32KernelInverse, PinnedWordsOfZeroAndImpulseSpectra) {
    for_each_length([](const Ops& o, const Ntt32KernelRecord& rec, uint32_t p) {
        const uint32_t L = o.b << o.k;
        for (uint32_t fill : {0u, 1u, p - 1}) {
            Ntt32Aligned<uint32_t> s = copy_of(std::vector<uint32_t>(L, fill));
            Ntt32Guarded g(L), h(L);
            o.fsqr(*rec, g.data(), s.get(), nullptr);
            o.fmul(*rec, h.data(), s.get(), s.get(), nullptr, nullptr);
            std::vector<uint32_t> want(L, p);
            for (uint32_t i = 0; i < L / 2; i++) want[i] = 0;
            if (fill != 0) want[0] = L;
            EXPECT_EQ(g.words(), want) << "fill " << fill;
            EXPECT_EQ(h.words(), want) << "fill " << fill;
        }
    });
}

// A 1 at spectrum vector 8, lane 0 of the 96 kernel (a tail vector, frequency
// 9) times all ones: r^(-9 e) at residue e. Likewise vector 1 of the 64 kernel.
TEST(Ntt32KernelInverse, ImpulseAtATailVector) {
    struct Case {
        size_t op;
        uint32_t vector, frequency;
    };
    for (Case c : {Case{3, 8, 9}, Case{0, 1, 32}, Case{6, 17, 0}, Case{8, 26, 0}})
        for (uint32_t p : ntt32_kernel_primes) {
            const Ops& o = all_ops()[c.op];
            const Ntt32KernelRecord rec(p, o.b, o.k);
            const Ntt32ScalarBlock m = rec.math();
            const uint32_t L = m.length, f = m.order[8 * c.vector];
            if (c.frequency != 0) {
                ASSERT_EQ(f, c.frequency);
            }
            std::vector<uint32_t> a(L, 0);
            a[8 * c.vector] = 1;
            Ntt32Aligned<uint32_t> aa = copy_of(a), ones = copy_of(std::vector<uint32_t>(L, 1));
            Ntt32Guarded g(L);
            o.fmul(*rec, g.data(), aa.get(), ones.get(), nullptr, nullptr);
            std::vector<uint32_t> got = g.words();
            for (uint32_t e = 0; e < L; e++) {
                ASSERT_LT(got[e], 2 * p) << e;
                ASSERT_EQ(got[e] % p, m.power_inv[u64(e) * f % L]) << "L = " << L << ", e = " << e;
            }
        }
}

TEST(Ntt32KernelInverse, HintsChangeNoWord) {
    for (const Ops& o : all_ops()) {
        const uint32_t p = ntt32_kernel_primes[0], L = o.b << o.k;
        const Ntt32KernelRecord rec(p, o.b, o.k);
        std::mt19937 gen(L);
        Ntt32Aligned<uint32_t> s = copy_of(ntt32_random_reduced(L, p, gen));
        Ntt32Aligned<uint32_t> t = copy_of(ntt32_random_reduced(L, p, gen));
        Ntt32Aligned<uint32_t> next_a = ntt32_aligned<uint32_t>(L), next_b = ntt32_aligned<uint32_t>(L);
        Ntt32Guarded g0(L), g1(L), h0(L), h1(L), h2(L);
        o.fsqr(*rec, g0.data(), s.get(), nullptr);
        o.fsqr(*rec, g1.data(), s.get(), next_a.get());
        EXPECT_EQ(g1.words(), g0.words()) << L;
        o.fmul(*rec, h0.data(), s.get(), t.get(), nullptr, nullptr);
        o.fmul(*rec, h1.data(), s.get(), t.get(), next_a.get(), next_b.get());
        o.fmul(*rec, h2.data(), s.get(), t.get(), nullptr, next_b.get());
        EXPECT_EQ(h1.words(), h0.words()) << L;
        EXPECT_EQ(h2.words(), h0.words()) << L;
    }
}

// Level m's table is entry m + 4 of the record's level array: the entries
// below and above the kernel's own point at poison, and nothing changes.
TEST(Ntt32KernelInverse, ReadsOnlyItsOwnLevelEntries) {
    static Ntt32ShoupRow poison[64];
    for (Ntt32ShoupRow& row : poison)
        for (uint32_t l = 0; l < 8; l++) row.value[l] = row.quotient[l] = 0x12345678u + l;
    for (const Ops& o : all_ops()) {
        const uint32_t p = ntt32_kernel_primes[1], L = o.b << o.k;
        const Ntt32KernelRecord rec(p, o.b, o.k);
        std::mt19937 gen(L);
        Ntt32Aligned<uint32_t> s = copy_of(ntt32_random_reduced(L, p, gen));
        Ntt32Guarded clean(L), dirty(L);
        o.fsqr(*rec, clean.data(), s.get(), nullptr);
        Ntt32PrimeRecord& r = *rec.record;
        for (uint32_t i = 0; i < 32; i++)
            if (i < 4 || i > o.k) r.vector_twiddles_inv[i] = poison;
        o.fsqr(*rec, dirty.data(), s.get(), nullptr);
        EXPECT_EQ(dirty.words(), clean.words()) << L;
    }
}

// The radix-5 and radix-7 steps on one chunk: their unreduced words.
template <uint32_t B>
void check_radix_step(uint32_t k) {
    for (uint32_t p : ntt32_kernel_primes) {
        const Ntt32KernelRecord rec(p, B, k);
        const inverse_detail::RadixStep<B> step(*rec);
        const __m256i pv = _mm256_set1_epi32(int32_t(p));
        Ntt32Aligned<uint32_t> x = ntt32_aligned<uint32_t>(8 * B);
        // x_0 = v or v + p, the others 0 or p: y_0 = v, every other y_t = v + p.
        const uint32_t v = p / 3;
        for (uint32_t l = 0; l < 8; l++) {
            x.get()[l] = l % 2 == 0 ? v : v + p;
            for (uint32_t j = 1; j < B; j++) x.get()[8 * j + l] = (j + l) % 2 == 0 ? 0 : p;
        }
        step.chunk(x.get(), pv);
        for (uint32_t l = 0; l < 8; l++) {
            EXPECT_EQ(x.get()[l], v) << l;
            for (uint32_t t = 1; t < B; t++) EXPECT_EQ(x.get()[8 * t + l], v + p) << t << " " << l;
        }
        // Lane 0, x_1 = 1: y_0 = 1, y_t = r_B^-t + p for t < B - 1, y_(B-1) = r_B.
        for (uint32_t i = 0; i < 8 * B; i++) x.get()[i] = i == 8 ? 1 : 0;
        step.chunk(x.get(), pv);
        const u64 rb = rec.record->b_root_powers[0].value[0];
        EXPECT_EQ(x.get()[0], 1u);
        for (uint32_t t = 1; t + 1 < B; t++)
            EXPECT_EQ(x.get()[8 * t], Ntt32ScalarBlock::pow_mod(rb, B - t, p) + p) << "t = " << t;
        EXPECT_EQ(x.get()[8 * (B - 1)], rb);
    }
}

TEST(Ntt32KernelInverse, RadixFiveAndSevenStepWords) {
    check_radix_step<5>(5);
    check_radix_step<7>(6);
}

}  // namespace
}  // namespace kvp::test
