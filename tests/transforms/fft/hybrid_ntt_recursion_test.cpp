// The Hybrid NTT's sequential transforms against GMP modulo 2^N + 1: the
// forward and inverse of 2 to 12 levels round-trip to K·x for every twist
// class, the small ones equal the transform's definition, the element
// products with their −1 cases, the fetch of short operands, the output of
// coefficients with their tails, and whole sequential products equal GMP's
// on rows of every recursion shape (leaves of 16, splits, runs that meet).
#include "support/guarded_block.h"
#include "transforms/fft/hybrid_ntt_recursion.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/sizes.h"
#include "multiply/fft_table_sizer.h"
#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/fft/hybrid_ntt.h"
#include "transforms/fft/hybrid_ntt_leaves.h"
#include "transforms/fft/hybrid_ntt_ring.h"
#include "transforms/fft/hybrid_ntt_test_support.h"

namespace kvp {
namespace {

using test::Mpz;
using test::RingElement;

// A context that transforms but multiplies no elements (any e that is a
// multiple of 4, also those no row has).
HybridNttContext transform_context(uint64_t e) {
    HybridNttContext c;
    c.element_words = e;
    c.element_stride = e + 1;
    c.task_scratch_bytes = round_up_64(8 * e + 64);
    return c;
}

// The float-FFT block tables of elements up to 1024 words.
TransformTableSet* element_tables() {
    struct Tables {
        std::unique_ptr<void, void (*)(void*)> block{nullptr, aligned_free};
        TransformTableSet set;
        Tables() {
            build_fft_constants();
            FftTableSizer sizer;
            sizer.reserve(32 * 1024);
            sizer.compute_sizes();
            block.reset(aligned_malloc(sizer.bytes(), 64));
            sizer.place(block.get());
            set.fft = block.get();
        }
    };
    static Tables tables;
    return &tables.set;
}

// 64-byte-aligned scratch with guard words behind it.
struct Scratch {
    static constexpr uint32_t guard = 0x5a5a5a5au;
    uint64_t bytes;
    test::GuardedArray<uint32_t> words;
    explicit Scratch(uint64_t b) : bytes(b), words((b + 3) / 4, guard, 0, 16) {}
    void* get() const { return const_cast<uint32_t*>(words.data()); }
    bool intact() const { return words.guards_intact(); }
};

// The GMP side of one element size.
struct Ring {
    uint64_t e, N;
    Mpz m, sqrt2;
    explicit Ring(uint64_t e_) : e(e_), N(32 * e_) {
        test::ring_modulus(m, e);
        test::ring_sqrt2(sqrt2, e);
    }
    // √2^h, h in half-bits (any sign through 4N − h).
    void root(mpz_t out, uint64_t h) const { mpz_powm_ui(out, sqrt2, h % (4 * N), m); }
    void value(mpz_t out, const uint32_t* x) const {
        test::mpz_from_element(out, x, e);
        mpz_mod(out, out, m);
    }
};

uint64_t reverse_bits(uint64_t j, uint32_t a) {
    uint64_t r = 0;
    for (uint32_t i = 0; i < a; i++) r |= ((j >> i) & 1) << (a - 1 - i);
    return r;
}

// K elements, mostly random, with −1, 2^N − 1 and 0 among them.
std::vector<uint32_t> random_vector(std::mt19937_64& rng, uint64_t K, uint64_t e) {
    std::vector<uint32_t> v;
    for (uint64_t i = 0; i < K; i++) {
        RingElement x;
        switch (rng() % 8) {
            case 0: x = test::ring_minus_one(e); break;
            case 1: x = test::ring_all_ones(e); break;
            case 2: x = test::ring_zero(e); break;
            default: x = test::ring_random(rng, e, int(rng() % 4)); break;
        }
        v.insert(v.end(), x.begin(), x.end());
    }
    return v;
}

// The twists a transform of a levels takes: 0, 1, 2, an odd and an even
// one inside, the last; all below 4N / K_a.
std::vector<uint64_t> sampled_twists(uint64_t e, uint32_t a, std::mt19937_64& rng) {
    const uint64_t limit = (128 * e) >> a;
    std::vector<uint64_t> b = {0, 1, 2, limit - 1};
    if (limit > 4) {
        const uint64_t r = 3 + rng() % (limit - 4);
        b.push_back(r | 1);
        b.push_back(r & ~uint64_t(1));
    }
    b.erase(std::remove_if(b.begin(), b.end(), [&](uint64_t x) { return x >= limit; }), b.end());
    std::sort(b.begin(), b.end());
    b.erase(std::unique(b.begin(), b.end()), b.end());
    return b;
}

// ---------------------------------------------------------------------------
// Transforms

struct RoundTripCase {
    uint64_t e;
    uint32_t a;
    uint64_t stride;
};

// G_a(b) after F_a(b) is K_a·x at every position; elements between those of
// a strided transform stay untouched.
TEST(HybridNttRecursion, ForwardThenInverseGivesKTimesTheInput) {
    std::vector<RoundTripCase> cases;
    for (uint64_t e : {4u, 8u, 40u})
        for (uint32_t a = 2; a <= 12 && (uint64_t(1) << a) <= 128 * e; a++) cases.push_back({e, a, 1});
    cases.push_back({32, 11, 1});  // 4N / K = 2
    cases.push_back({32, 12, 1});  // 4N / K = 1: only b = 0
    for (uint64_t e : {4u, 8u})
        for (uint32_t a = 2; a <= 6; a++) cases.push_back({e, a, 3});
    std::mt19937_64 rng(74);
    for (const RoundTripCase& c : cases) {
        const HybridNttContext ctx = transform_context(c.e);
        const uint64_t K = uint64_t(1) << c.a, s = ctx.element_stride;
        Scratch scratch(ctx.task_scratch_bytes);
        const Ring ring(c.e);
        const std::vector<uint32_t> x = random_vector(rng, K * c.stride, c.e);
        for (uint64_t b : sampled_twists(c.e, c.a, rng)) {
            // b = 0 also through the untwisted forward (contiguous only).
            for (bool untwisted : {false, true}) {
                if (untwisted && (b != 0 || c.stride != 1)) continue;
                const std::string where = "e " + std::to_string(c.e) + " a " + std::to_string(c.a) + " stride " +
                                          std::to_string(c.stride) + " b " + std::to_string(b) +
                                          (untwisted ? " untwisted" : "");
                std::vector<uint32_t> v = x;
                if (untwisted)
                    hnt_forward(ctx, c.a, scratch.get(), v.data());
                else
                    hnt_forward_twisted(ctx, c.a, scratch.get(), v.data(), c.stride, b);
                hnt_inverse_twisted(ctx, c.a, scratch.get(), v.data(), c.stride, b);
                Mpz want;
                bool ok = true;
                for (uint64_t i = 0; i < K * c.stride && ok; i++) {
                    ring.value(want, x.data() + i * s);
                    if (i % c.stride == 0) mpz_mul_2exp(want, want, c.a);
                    const auto r = test::ring_equals(v.data() + i * s, want, c.e);
                    EXPECT_TRUE(r) << where << " element " << i;
                    ok = bool(r);
                }
                EXPECT_TRUE(scratch.intact()) << where;
            }
        }
    }
}

// The forward leaves every output X_j·θ^j at rev_a(j), the inverse every
// Σ_j θ^(−j)·Y_j·ω^(−nj) at n, as the sums define them (leaves of 4, 8 and
// 16 elements and the splits of 5 and 6 levels).
TEST(HybridNttRecursion, TransformsEqualTheirDefinition) {
    constexpr uint64_t e = 8;
    const HybridNttContext ctx = transform_context(e);
    const uint64_t s = ctx.element_stride;
    const Ring ring(e);
    Scratch scratch(ctx.task_scratch_bytes);
    std::mt19937_64 rng(16);
    for (uint32_t a = 2; a <= 6; a++) {
        const uint64_t K = uint64_t(1) << a, omega = (128 * e) >> a;
        for (uint64_t b : sampled_twists(e, a, rng)) {
            const std::string where = "a " + std::to_string(a) + " b " + std::to_string(b);
            const std::vector<uint32_t> x = random_vector(rng, K, e);
            std::vector<uint32_t> f = x, g = x;
            hnt_forward_twisted(ctx, a, scratch.get(), f.data(), 1, b);
            hnt_inverse_twisted(ctx, a, scratch.get(), g.data(), 1, b);
            Mpz sum, term, w, xi;
            for (uint64_t j = 0; j < K; j++) {
                // Forward output j.
                mpz_set_ui(sum, 0);
                for (uint64_t n = 0; n < K; n++) {
                    ring.value(xi, x.data() + n * s);
                    ring.root(w, n * j * omega + j * b);
                    mpz_mul(term, xi, w);
                    mpz_add(sum, sum, term);
                }
                EXPECT_TRUE(test::ring_equals(f.data() + reverse_bits(j, a) * s, sum, e)) << where << " X_" << j;
                // Inverse output n = j, its inputs Y_i at rev_a(i).
                mpz_set_ui(sum, 0);
                for (uint64_t i = 0; i < K; i++) {
                    ring.value(xi, x.data() + reverse_bits(i, a) * s);
                    ring.root(w, 4 * ring.N - (j * i * omega + i * b) % (4 * ring.N));
                    mpz_mul(term, xi, w);
                    mpz_add(sum, sum, term);
                }
                EXPECT_TRUE(test::ring_equals(g.data() + j * s, sum, e)) << where << " inverse " << j;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Element products

// Squares and products modulo 2^N + 1 of every pair of edge and random
// elements, Karatsuba (e ≤ 23) and float FFT (36, 40) alike; −1 = 2^N
// (top word 1) never reaches the inner product.
TEST(HybridNttRecursion, ElementProductsEqualGmpWithTheMinusOneCases) {
    std::mt19937_64 rng(2);
    for (uint64_t e : {4u, 8u, 12u, 20u, 36u, 40u}) {
        const HybridNttContext ctx = HybridNttContext::init(e, element_tables());
        Scratch scratch(ctx.task_scratch_bytes);
        const Ring ring(e);
        const auto elements = test::ring_edge_elements(e, rng);
        Mpz xv, yv, want;
        for (const auto& x : elements) {
            ring.value(xv, x.x.data());
            RingElement w = x.x;
            hnt_square_element(ctx, scratch.get(), w.data(), w.data());
            mpz_mul(want, xv, xv);
            EXPECT_TRUE(test::ring_equals(w.data(), want, e)) << "e " << e << " square of " << x.name;
            RingElement copy(e + 1, 0xdeadbeefu);
            hnt_square_element(ctx, scratch.get(), copy.data(), x.x.data());
            EXPECT_EQ(copy, w) << "e " << e << " square of " << x.name << " into another element";
            for (const auto& y : elements) {
                ring.value(yv, y.x.data());
                RingElement p = x.x;
                hnt_multiply_element(ctx, scratch.get(), p.data(), y.x.data());
                mpz_mul(want, xv, yv);
                EXPECT_TRUE(test::ring_equals(p.data(), want, e)) << "e " << e << " " << x.name << " * " << y.name;
            }
        }
        EXPECT_TRUE(scratch.intact()) << "e " << e;

        // The −1 cases by their values.
        const RingElement minus_one = test::ring_minus_one(e), one = test::ring_small(e, 1);
        RingElement w = minus_one;
        hnt_square_element(ctx, scratch.get(), w.data(), w.data());
        EXPECT_EQ(w, one) << "(2^N)^2, e " << e;
        w = minus_one;
        hnt_multiply_element(ctx, scratch.get(), w.data(), minus_one.data());
        EXPECT_EQ(w, one) << "2^N * 2^N, e " << e;
        const RingElement x = test::ring_small(e, 5);
        RingElement want_neg = test::ring_all_ones(e);  // 2^N + 1 − 5 = 2^N − 4
        want_neg[0] = 0xfffffffcu;
        w = minus_one;
        hnt_multiply_element(ctx, scratch.get(), w.data(), x.data());
        EXPECT_EQ(w, want_neg) << "2^N * 5, e " << e;
        w = x;
        hnt_multiply_element(ctx, scratch.get(), w.data(), minus_one.data());
        EXPECT_EQ(w, want_neg) << "5 * 2^N, e " << e;
        w = one;
        hnt_multiply_element(ctx, scratch.get(), w.data(), minus_one.data());
        EXPECT_EQ(w, minus_one) << "1 * 2^N, e " << e;
        w = minus_one;
        hnt_multiply_element(ctx, scratch.get(), w.data(), test::ring_zero(e).data());
        EXPECT_EQ(w, test::ring_zero(e)) << "2^N * 0, e " << e;
    }
}

// ---------------------------------------------------------------------------
// Input

TEST(HybridNttRecursion, FetchCutsPiecesAtTheOperandsEnd) {
    const std::vector<uint32_t> words = {1, 2, 3, 4, 5};
    const HybridNttInput input{words.data(), words.size(), 3, 8};
    const std::vector<std::pair<uint64_t, std::vector<uint32_t>>> pieces = {
        {0, {1, 2, 3, 0, 0, 0, 0, 0, 0}},
        {1, {4, 5, 0, 0, 0, 0, 0, 0, 0}},
        {2, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {uint64_t(1) << 62, {0, 0, 0, 0, 0, 0, 0, 0, 0}},  // j·M wraps 64 bits
    };
    for (const auto& [j, want] : pieces) {
        std::vector<uint32_t> element(9, 0xffffffffu);
        input.fetch(element.data(), j);
        EXPECT_EQ(element, want) << "piece " << j;
    }
    const HybridNttInput empty{nullptr, 0, 3, 8};
    std::vector<uint32_t> element(9, 0xffffffffu);
    empty.fetch(element.data(), 0);
    EXPECT_EQ(element, std::vector<uint32_t>(9, 0));
}

// ---------------------------------------------------------------------------
// Output

// Coefficients emitted one after another through one tail buffer (the far
// form: tail = prev_tail) sum to Σ c_j·2^(32jM), the last tail on top.
TEST(HybridNttRecursion, EmittedCoefficientsChainThroughTheirTails) {
    constexpr uint64_t e = 8, M = 3, T = e - M, count = 6;
    std::mt19937_64 rng(9);
    for (int pattern = 0; pattern < 4; pattern++) {
        std::vector<uint32_t> out(count * M + T, 0), tail(T, 0);
        Mpz want, c, shifted;
        for (uint64_t j = 0; j < count; j++) {
            std::vector<uint32_t> tmp = test::random_words<uint32_t>(rng, e, pattern);
            tmp[e - 1] = 0;  // a coefficient: below 2^(32(e − 1))
            hnt_emit_coefficient(tmp.data(), j == 0 ? nullptr : tail.data(), out.data() + j * M, M, tail.data(), M,
                                 e);
            test::mpz_from_words(c, tmp.data(), e);
            mpz_mul_2exp(shifted, c, 32 * j * M);
            mpz_add(want, want, shifted);
        }
        std::copy(tail.begin(), tail.end(), out.begin() + count * M);
        EXPECT_EQ(out, test::words_from_mpz<uint32_t>(want, count * M + T)) << "pattern " << pattern;
    }
}

// A coefficient at or above 2^(32(e − 1)) (word e − 1 or the top word once
// divided by K) is flagged; one at or beyond the window's end is not looked
// at; one whose low words end the window writes only those.
TEST(HybridNttRecursion, PutFlagsCoefficientsTooLargeAndClipsToTheWindow) {
    constexpr uint64_t e = 8, M = 3;
    constexpr uint32_t k = 4;
    std::vector<uint32_t> out(12, 0xeeeeeeeeu), tmp(e + 1);
    const HybridNttOutput output{out.data(), 10, 0, M, k, e, e + 1};
    // The element holding K·c for a coefficient c.
    auto element_of = [&](RingElement c) {
        RingElement x(e + 1);
        ring_mul_root(c.data(), 2 * k, x.data(), e);
        return x;
    };
    RingElement high = test::ring_zero(e);
    high[e - 1] = 1;
    RingElement x = element_of(high);
    EXPECT_EQ(output.put(x.data(), 0, false, tmp.data()), 1u) << "word e - 1";
    x = element_of(test::ring_minus_one(e));
    EXPECT_EQ(output.put(x.data(), 1, false, tmp.data()), 1u) << "top word";
    x = element_of(high);
    EXPECT_EQ(output.put(x.data(), 4, false, tmp.data()), 0u) << "beyond the end (12 >= 10)";
    EXPECT_EQ(out, std::vector<uint32_t>(12, 0xeeeeeeeeu)) << "nothing written for flagged or skipped ones";

    // Coefficient 3 at word 9: only word 9 lies in [0, 10); its element keeps
    // its value (no tail is taken from it).
    RingElement c = test::ring_zero(e);
    c[0] = 7;
    c[1] = 8;
    c[2] = 9;
    c[3] = 10;
    x = element_of(c);
    const RingElement before = x;
    EXPECT_EQ(output.put(x.data(), 3, false, tmp.data()), 0u);
    EXPECT_EQ(out[9], 7u);
    EXPECT_EQ(out[10], 0xeeeeeeeeu);
    EXPECT_EQ(x, before);
}

// ---------------------------------------------------------------------------
// Whole sequential products

struct ProductRow {
    const char* name;
    HybridNttRow row;
};

// Rows of each recursion shape: the 2 + 2 split of 4 levels (e = 4), the
// 16-element leaf (e = 8), 5 levels, Karatsuba elements of 12 and 20 words,
// float-FFT elements, and 6 to 10 levels whose inverse writes 8 to 32 runs
// that meet (e = 4 splits its rows too).
const ProductRow product_rows[] = {
    {"4:32", {4, 32}},     {"4:64", {4, 64}},     {"5:32", {5, 32}},   {"4:96", {4, 96}},
    {"4:160", {4, 160}},   {"4:320", {4, 320}},   {"5:1824", {5, 1824}}, {"6:1728", {6, 1728}},
    {"7:864", {7, 864}},   {"8:2", {8, 2}},       {"9:1", {9, 1}},     {"10:1", {10, 1}},
    {"8:432", {8, 432}},
};

struct Product {
    HybridNttParams params;
    HybridNttContext ctx;
    uint64_t K;
    std::unique_ptr<Scratch> scratch;

    explicit Product(const HybridNttRow& row)
        : params(HybridNttParams::of_row(row)),
          ctx(HybridNttContext::init(params.element_words, element_tables())),
          K(uint64_t(1) << params.levels),
          scratch(std::make_unique<Scratch>(ctx.task_scratch_bytes)) {}

    std::vector<uint32_t> spectrum(const std::vector<uint32_t>& words) const {
        std::vector<uint32_t> s(K * ctx.element_stride, 0xcccccccc);
        const HybridNttInput input{words.data(), words.size(), params.piece_words, params.element_words};
        hnt_forward_input(ctx, input, params.levels, scratch->get(), s.data());
        return s;
    }

    // Product words [0, end) of a·b (b empty: a²) and the flag.
    std::vector<uint32_t> run(const std::vector<uint32_t>& a, const std::vector<uint32_t>* b, uint64_t end,
                              uint32_t& flag) const {
        std::vector<uint32_t> out(end + 1, 0x77777777u);
        const HybridNttOutput output{out.data(),          end, 0, params.piece_words, params.levels,
                                     params.element_words, ctx.element_stride};
        std::vector<uint32_t> work = spectrum(a);
        if (b) {
            const std::vector<uint32_t> source = spectrum(*b);
            flag = HybridNTT::multiply_blocks(ctx, output, params.levels, scratch->get(), work.data(), source.data());
        } else {
            flag = HybridNTT::square_blocks(ctx, output, params.levels, scratch->get(), work.data(), work.data());
        }
        EXPECT_EQ(out[end], 0x77777777u) << "written beyond the window";
        out.resize(end);
        return out;
    }
};

// The cyclic convolution of the pieces recombined: Σ_j c_j·2^(32jM), c_j
// over i + l ≡ j (mod K), cut to `end` words. The linear coefficients come
// from one GMP product of the pieces spread S = 2M + 2 words apart (every
// coefficient is below K·2^(64M) < 2^(32S)).
std::vector<uint32_t> cyclic_product(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint64_t M,
                                     uint64_t K, uint64_t end) {
    const uint64_t S = 2 * M + 2;
    auto spread = [&](mpz_t out, const std::vector<uint32_t>& w) {
        std::vector<uint32_t> words(K * S, 0);
        for (uint64_t i = 0; i < w.size() && i < K * M; i++) words[i / M * S + i % M] = w[i];
        test::mpz_from_words(out, words.data(), words.size());
    };
    Mpz x, y, d;
    spread(x, a);
    spread(y, b);
    mpz_mul(d, x, y);
    const std::vector<uint32_t> linear = test::words_from_mpz<uint32_t>(d, 2 * K * S);
    Mpz sum, c, t;
    for (uint64_t m = 0; m < 2 * K; m++) {
        test::mpz_from_words(c, linear.data() + m * S, S);
        mpz_mul_2exp(t, c, 32 * (m % K) * M);
        mpz_add(sum, sum, t);
    }
    mpz_fdiv_r_2exp(sum, sum, 32 * end);
    return test::words_from_mpz<uint32_t>(sum, end);
}

std::vector<uint32_t> gmp_product(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint64_t end) {
    Mpz x, y, p;
    test::mpz_from_words(x, a.data(), a.size());
    test::mpz_from_words(y, b.data(), b.size());
    mpz_mul(p, x, y);
    mpz_fdiv_r_2exp(p, p, 32 * end);
    return test::words_from_mpz<uint32_t>(p, end);
}

struct Operands {
    const char* name;
    uint64_t la, lb;  // words
    int pattern;      // random_words' pattern; 4 = all ones
};

// Square and product of operands filling the capacity, all ones at it,
// uneven and short ones, 0 words, and windows that end inside a
// coefficient's low part, against GMP.
TEST(HybridNttRecursion, SequentialProductsEqualGmp) {
    std::mt19937_64 rng(1);
    for (const ProductRow& r : product_rows) {
        const Product p(r.row);
        const uint64_t M = p.params.piece_words, cap = p.params.capacity_bits / 32;
        const std::vector<Operands> operands = {
            {"full", cap / 2, cap - cap / 2, 0},   {"all ones", cap / 2, cap / 2, 4},
            {"n : n/10", cap - cap / 11, cap / 11, 3}, {"sparse", cap / 3, cap / 4, 2},
            {"one word", 1, 1, 1},                 {"zero words", 0, cap / 2, 0},
        };
        for (const Operands& o : operands) {
            auto make = [&](uint64_t n) {
                return o.pattern == 4 ? std::vector<uint32_t>(n, 0xffffffffu)
                                      : test::random_words<uint32_t>(rng, n, o.pattern);
            };
            const std::vector<uint32_t> a = make(o.la), b = make(o.lb);
            std::vector<uint64_t> ends = {cap};
            if (M > 1) ends.push_back((cap / M / 2) * M + M / 2);  // inside coefficient cap/M/2's low part
            ends.push_back(std::max<uint64_t>(1, (o.la + o.lb) / 2));
            for (uint64_t end : ends) {
                const std::string where = std::string(r.name) + " " + o.name + " end " + std::to_string(end);
                uint32_t flag = 7;
                EXPECT_EQ(p.run(a, &b, end, flag), gmp_product(a, b, end)) << where << " product";
                EXPECT_EQ(flag, 0u) << where << " product";
                // a² may pass the capacity (n : n/10): then it folds.
                const std::vector<uint32_t> square = 2 * o.la <= cap ? gmp_product(a, a, end)
                                                                     : cyclic_product(a, a, M, p.K, end);
                EXPECT_EQ(p.run(a, nullptr, end, flag), square) << where << " square";
                EXPECT_EQ(flag, 0u) << where << " square";
                EXPECT_TRUE(p.scratch->intact()) << where;
            }
        }
    }
}

// Operands whose product passes the capacity wrap cyclically over the
// coefficients: words from the capacity on land on the bottom ones.
TEST(HybridNttRecursion, ProductsLongerThanTheCapacityFoldCyclically) {
    std::mt19937_64 rng(3);
    for (const ProductRow& r : product_rows) {
        const Product p(r.row);
        const uint64_t cap = p.params.capacity_bits / 32;
        const std::vector<uint32_t> a = test::random_words<uint32_t>(rng, cap * 3 / 4);
        const std::vector<uint32_t> b = test::random_words<uint32_t>(rng, cap * 3 / 4 + 1);
        uint32_t flag = 7;
        EXPECT_EQ(p.run(a, &b, cap, flag), cyclic_product(a, b, p.params.piece_words, p.K, cap)) << r.name;
        EXPECT_EQ(flag, 0u) << r.name;
        EXPECT_EQ(p.run(a, nullptr, cap, flag), cyclic_product(a, a, p.params.piece_words, p.K, cap)) << r.name;
    }
}

// The forward of a short operand holds the spectrum of its zero-padded
// pieces; of 0 words, zeros only.
TEST(HybridNttRecursion, ShortAndEmptyOperandsGiveTheSpectrumOfTheirPadding) {
    for (const ProductRow& r : {product_rows[0], product_rows[9]}) {
        const Product p(r.row);
        std::mt19937_64 rng(5);
        const std::vector<uint32_t> a = test::random_words<uint32_t>(rng, 2 * p.params.piece_words + 1);
        std::vector<uint32_t> padded = a;
        padded.resize(p.K * p.params.piece_words, 0);
        EXPECT_EQ(p.spectrum(a), p.spectrum(padded)) << r.name;
        const std::vector<uint32_t> none;
        EXPECT_EQ(p.spectrum(none), std::vector<uint32_t>(p.K * p.ctx.element_stride, 0)) << r.name;
    }
}

// The forward that fetches its pieces as it goes equals the pieces fetched
// first and transformed after, on every row's recursion shape.
TEST(HybridNttRecursion, TheFetchingForwardEqualsFetchThenForward) {
    std::mt19937_64 rng(6);
    for (const ProductRow& r : product_rows) {
        const Product p(r.row);
        const uint64_t s = p.ctx.element_stride;
        const std::vector<uint32_t> a = test::random_words<uint32_t>(rng, p.params.capacity_bits / 64 + 3);
        const HybridNttInput input{a.data(), a.size(), p.params.piece_words, p.params.element_words};
        std::vector<uint32_t> want(p.K * s);
        for (uint64_t j = 0; j < p.K; j++) input.fetch(want.data() + j * s, j);
        hnt_forward(p.ctx, p.params.levels, p.scratch->get(), want.data());
        EXPECT_EQ(p.spectrum(a), want) << r.name;
    }
}

// One spectrum element replaced by a random value gives a coefficient no
// product can have: the inverse reports it.
TEST(HybridNttRecursion, ACorruptedSpectrumElementSetsTheFlag) {
    std::mt19937_64 rng(8);
    for (const ProductRow& r : product_rows) {
        const Product p(r.row);
        const uint64_t cap = p.params.capacity_bits / 32, s = p.ctx.element_stride;
        const std::vector<uint32_t> a = test::random_words<uint32_t>(rng, cap / 2);
        for (uint64_t victim : {uint64_t(0), p.K / 2 + 1, p.K - 1}) {
            std::vector<uint32_t> work = p.spectrum(a);
            const RingElement bad = test::ring_random(rng, p.params.element_words);
            std::copy(bad.begin(), bad.end(), work.begin() + victim * s);
            std::vector<uint32_t> out(cap);
            const HybridNttOutput output{out.data(), cap, 0, p.params.piece_words, p.params.levels,
                                         p.params.element_words, s};
            EXPECT_EQ(HybridNTT::square_blocks(p.ctx, output, p.params.levels, p.scratch->get(), work.data(),
                                               work.data()),
                      1u)
                << r.name << " element " << victim;
        }
    }
}

}  // namespace
}  // namespace kvp
