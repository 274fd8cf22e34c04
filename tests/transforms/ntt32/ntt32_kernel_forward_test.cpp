// The fixed-length kernels' forward steps, length by length, against the
// tests' scalar block transform on records of the two extreme table primes.
#include "transforms/ntt32/kernels/ntt32_kernel_forward.h"

#include <gtest/gtest.h>

#include <cstring>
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

// Every length and prime, with the scalar transform over the record's root.
template <uint32_t B, uint32_t K>
struct Case {
    static constexpr uint32_t L = B << K;
    Ntt32KernelRecord rec;
    Ntt32ScalarBlock math;
    u64 p;
    explicit Case(uint32_t prime)
        : rec(prime, B, K), math(B, K, prime, (*rec).ladder_w[K].value), p(prime) {}

    std::vector<uint32_t> spectrum_of(const std::vector<uint32_t>& x, Hint hint = {}) const {
        Ntt32Guarded block(L), spectrum(L);
        block.set(x);
        uint32_t* s = spectrum.data();
        forward_steps<B, K>(*rec, block.data(), [s](uint32_t v, __m256i y) { lanes_stream(s + 8 * v, y); }, hint);
        _mm_sfence();
        EXPECT_TRUE(block.guards_intact() && spectrum.guards_intact());
        return spectrum.words();
    }
    std::vector<uint32_t> in_place(const std::vector<uint32_t>& x, Hint hint = {}) const {
        Ntt32Guarded block(L);
        block.set(x);
        uint32_t* b = block.data();
        forward_steps<B, K>(*rec, b, [b](uint32_t v, __m256i y) { lanes_store(b + 8 * v, y); }, hint);
        EXPECT_TRUE(block.guards_intact());
        return block.words();
    }
    std::vector<uint32_t> expected(const std::vector<uint32_t>& x) const {
        std::vector<uint32_t> X(L);
        math.forward(x.data(), X.data());
        return X;
    }
};

template <class F>
void for_each_case(F&& f) {
    for (uint32_t prime : ntt32_kernel_primes) {
        SCOPED_TRACE(::testing::Message() << "p = " << prime);
        f.template operator()<1, 6>(prime);
        f.template operator()<1, 7>(prime);
        f.template operator()<1, 8>(prime);
        f.template operator()<3, 5>(prime);
        f.template operator()<3, 6>(prime);
        f.template operator()<3, 7>(prime);
        f.template operator()<5, 5>(prime);
        f.template operator()<5, 6>(prime);
        f.template operator()<7, 5>(prime);
        f.template operator()<7, 6>(prime);
    }
}

// Random reduced blocks and blocks at the inputs' edges (p - 1, zero, and
// the pair (p - 1, 0) in every first-level butterfly): the spectrum streamed
// out and the block stored in place equal the scalar transform word for word,
// with or without a hint, and nothing outside the block moves.
TEST(Ntt32KernelForward, BlocksEqualTheScalarTransform) {
    for_each_case([]<uint32_t B, uint32_t K>(uint32_t prime) {
        const Case<B, K> c(prime);
        const uint32_t L = c.L;
        SCOPED_TRACE(::testing::Message() << "L = " << L);
        std::mt19937 gen(L + prime);
        std::vector<std::vector<uint32_t>> blocks;
        for (int i = 0; i < 2; i++) {
            std::vector<uint32_t> x(L);
            for (uint32_t& v : x) v = uint32_t(gen() % c.p);
            blocks.push_back(x);
        }
        std::vector<uint32_t> edges(L), split(L, 0);
        for (uint32_t& v : edges) v = gen() % 3 == 0 ? 0 : uint32_t(c.p - 1 - gen() % 2);
        std::fill(split.begin(), split.begin() + L / 2, uint32_t(c.p - 1));
        blocks.push_back(edges);
        blocks.push_back(split);
        alignas(64) static uint32_t elsewhere[448];
        for (const std::vector<uint32_t>& x : blocks) {
            const std::vector<uint32_t> want = c.expected(x);
            EXPECT_EQ(c.spectrum_of(x), want);
            EXPECT_EQ(c.in_place(x), want);
            EXPECT_EQ(c.spectrum_of(x, Hint(elsewhere, L / 16)), want);
            Ntt32Guarded block(L);
            block.set(x);
            uint32_t* b = block.data();
            forward_steps<B, K>(*c.rec, b, [b](uint32_t v, __m256i y) { lanes_store(b + 8 * v, y); },
                                Hint(b, L / 16));
            EXPECT_EQ(block.words(), want);
        }
    });
}

// What stages 1 and 2 leave, by their sums: the radix-2 levels multiply
// element i of a half of 2s by r_(2s)^i; the radix-B step maps lane l of a
// chunk's vectors to sum_q x_q r_B^(q t), times r_(8B)^(t l).
template <uint32_t B, uint32_t K>
std::vector<uint32_t> stage_values(const Case<B, K>& c, std::vector<uint32_t> x) {
    const uint32_t L = c.L;
    const u64 p = c.p;
    auto root = [&](uint32_t order, u64 e) { return c.math.power[(L / order) * e % L]; };
    for (uint32_t m = K - 3; m-- > 0;) {
        const uint32_t s = (8 * B) << m;
        for (uint32_t g = 0; g < L; g += 2 * s)
            for (uint32_t i = 0; i < s; i++) {
                const u64 a = x[g + i], d = x[g + i + s];
                x[g + i] = uint32_t((a + d) % p);
                x[g + i + s] = uint32_t((a + p - d) * root(2 * s, i) % p);
            }
    }
    if (B == 1) return x;
    std::vector<uint32_t> y(x);
    for (uint32_t chunk = 0; chunk < L / (8 * B); chunk++)
        for (uint32_t l = 0; l < 8; l++)
            for (uint32_t t = 0; t < B; t++) {
                u64 sum = 0;
                for (uint32_t q = 0; q < B; q++) sum = (sum + x[8 * (B * chunk + q) + l] * root(B, q * t % B)) % p;
                y[8 * (B * chunk + t) + l] = uint32_t(sum * root(8 * B, t * l) % p);
            }
    return y;
}

TEST(Ntt32KernelForward, BlockKeepsTheStageValues) {
    for_each_case([]<uint32_t B, uint32_t K>(uint32_t prime) {
        const Case<B, K> c(prime);
        SCOPED_TRACE(::testing::Message() << "L = " << c.L);
        std::mt19937 gen(c.L);
        std::vector<uint32_t> x(c.L);
        for (uint32_t& v : x) v = uint32_t(gen() % c.p);
        Ntt32Guarded block(c.L);
        block.set(x);
        std::vector<uint32_t> sunk(c.L);
        forward_steps<B, K>(*c.rec, block.data(), [&](uint32_t v, __m256i y) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(&sunk[8 * v]), y);
        });
        EXPECT_EQ(block.words(), stage_values(c, x));
        EXPECT_EQ(sunk, c.expected(x));
    });
}

// x[1] = 1 gives r^f at frequency f's place: X[1] and X[2] at the positions
// each length pins, X[0], X[L/8], X[L/4], X[L/2], X[L-1] at 0, 32, 16, 8,
// L - 1 for all.
struct Pinned {
    uint32_t L, x1, x2;
};
constexpr Pinned pinned[] = {{64, 4, 2},     {128, 64, 4},  {256, 128, 64}, {96, 6, 3},   {192, 68, 6},
                             {384, 192, 68}, {160, 66, 5},  {320, 132, 66}, {224, 70, 7}, {448, 196, 70}};

TEST(Ntt32KernelForward, ImpulseLandsWhereTheOrderPutsIt) {
    for_each_case([]<uint32_t B, uint32_t K>(uint32_t prime) {
        const Case<B, K> c(prime);
        const uint32_t L = c.L;
        SCOPED_TRACE(::testing::Message() << "L = " << L);
        std::vector<uint32_t> x(L, 0);
        x[1] = 1;
        const std::vector<uint32_t> X = c.spectrum_of(x);
        EXPECT_EQ(c.in_place(x), X);
        auto r = [&](uint32_t f) { return uint32_t(c.math.power[f % L]); };
        for (const Pinned& pin : pinned)
            if (pin.L == L) {
                EXPECT_EQ(X[pin.x1], r(1));
                EXPECT_EQ(X[pin.x2], r(2));
            }
        EXPECT_EQ(X[0], 1u);
        EXPECT_EQ(X[32], r(L / 8));
        EXPECT_EQ(X[16], r(L / 4));
        EXPECT_EQ(X[8], r(L / 2));
        EXPECT_EQ(X[L - 1], r(L - 1));
        auto vector_of = [&](uint32_t v) { return std::vector<uint32_t>(X.begin() + 8 * v, X.begin() + 8 * v + 8); };
        auto powers = [&](std::vector<uint32_t> f) {
            for (uint32_t& e : f) e = r(e);
            return f;
        };
        if (L == 64) {
            EXPECT_EQ(vector_of(0), powers({0, 4, 2, 6, 1, 5, 3, 7}));
        }
        if (L == 96) {
            EXPECT_EQ(vector_of(0), powers({0, 4, 8, 2, 6, 10, 1, 5}));
            EXPECT_EQ(vector_of(8), powers({9, 33, 21, 45, 3, 27, 15, 39}));
        }
        if (L == 192) {
            EXPECT_EQ(vector_of(8), powers({18, 6, 14, 22, 1, 9, 17, 5}));
        }
    });
}

// Constant blocks: c everywhere gives L c in lane 0 of vector 0 and zero
// elsewhere (p - L for c = p - 1); a lone x[0] = c gives c everywhere; zero
// stays zero.
TEST(Ntt32KernelForward, ConstantBlocks) {
    for_each_case([]<uint32_t B, uint32_t K>(uint32_t prime) {
        const Case<B, K> c(prime);
        const uint32_t L = c.L;
        SCOPED_TRACE(::testing::Message() << "L = " << L);
        for (uint32_t v : {1u, 12345u, uint32_t(c.p - 1)}) {
            std::vector<uint32_t> want(L, 0);
            want[0] = uint32_t(u64(L) * v % c.p);
            EXPECT_EQ(c.spectrum_of(std::vector<uint32_t>(L, v)), want);
            std::vector<uint32_t> lone(L, 0);
            lone[0] = v;
            EXPECT_EQ(c.in_place(lone), std::vector<uint32_t>(L, v));
        }
        EXPECT_EQ(c.spectrum_of(std::vector<uint32_t>(L, uint32_t(c.p - 1)))[0], uint32_t(c.p - L));
        EXPECT_EQ(c.in_place(std::vector<uint32_t>(L, 0)), std::vector<uint32_t>(L, 0));
    });
}

// A sink that wrecks every vector of the group (or tail pair) it is handed a
// vector of still gets the right words: each vector is sunk once, and only
// after its whole group was read.
TEST(Ntt32KernelForward, SinkMayWriteTheWholeGroupItCameFrom) {
    for_each_case([]<uint32_t B, uint32_t K>(uint32_t prime) {
        const Case<B, K> c(prime);
        const uint32_t L = c.L, n = L / 8, full = n / 8 * 8;
        SCOPED_TRACE(::testing::Message() << "L = " << L);
        std::mt19937 gen(L);
        std::vector<uint32_t> x(L);
        for (uint32_t& v : x) v = uint32_t(gen() % c.p);
        Ntt32Guarded block(L);
        block.set(x);
        uint32_t* b = block.data();
        std::vector<uint32_t> got(L), calls(n, 0);
        forward_steps<B, K>(*c.rec, b, [&](uint32_t v, __m256i y) {
            ASSERT_LT(v, n);
            calls[v]++;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(&got[8 * v]), y);
            const uint32_t first = v < full ? v / 8 * 8 : v / 2 * 2, count = v < full ? 8 : 2;
            std::fill(b + 8 * first, b + 8 * (first + count), 0xDEADBEEFu);
        });
        EXPECT_EQ(calls, std::vector<uint32_t>(n, 1));
        EXPECT_EQ(got, c.expected(x));
        EXPECT_TRUE(block.guards_intact());
    });
}

// Level m's table is the record's entry m + 4: entries below 4 and above k
// point at tables that would change every word if read.
TEST(Ntt32KernelForward, ReadsOnlyTheLevelTablesOfItsLevels) {
    for_each_case([]<uint32_t B, uint32_t K>(uint32_t prime) {
        const Case<B, K> c(prime);
        SCOPED_TRACE(::testing::Message() << "L = " << c.L);
        auto poisoned = std::make_unique<Ntt32PrimeRecord>();
        std::memcpy(poisoned.get(), c.rec.record.get(), sizeof(Ntt32PrimeRecord));
        std::vector<Ntt32ShoupRow> poison(512);
        for (Ntt32ShoupRow& row : poison)
            for (uint32_t l = 0; l < 8; l++) {
                row.value[l] = 3;
                row.quotient[l] = uint32_t((u64(3) << 32) / c.p);
            }
        for (uint32_t i = 0; i < 32; i++)
            if (i < 4 || i > K) poisoned->vector_twiddles_fwd[i] = poison.data();
        std::mt19937 gen(c.L);
        std::vector<uint32_t> x(c.L);
        for (uint32_t& v : x) v = uint32_t(gen() % c.p);
        Ntt32Guarded block(c.L);
        block.set(x);
        uint32_t* b = block.data();
        forward_steps<B, K>(*poisoned, b, [b](uint32_t v, __m256i y) { lanes_store(b + 8 * v, y); });
        EXPECT_EQ(block.words(), c.expected(x));
    });
}

}  // namespace
}  // namespace kvp::test
