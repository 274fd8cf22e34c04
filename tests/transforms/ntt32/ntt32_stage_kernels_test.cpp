#include <gtest/gtest.h>

#include <gmp.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "numbers/numbers_fixture.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/rounding_modes.h"
#include "transforms/ntt/stage_reference.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt32/ntt32_input_kernels.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_output_kernels.h"
#include "transforms/ntt32/ntt32_primes.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_stage_kernels.h"

namespace kvp {
namespace {

using test::Mpz;
using u128 = unsigned __int128;

// 32-byte aligned words.
struct Words {
    explicit Words(uint64_t n, uint32_t fill = 0) : v(n + 8, fill) {
        offset = (32 - reinterpret_cast<uintptr_t>(v.data()) % 32) % 32 / 4;
    }
    uint32_t* data() { return v.data() + offset; }
    uint32_t& operator[](uint64_t i) { return data()[i]; }
    std::vector<uint32_t> v;
    uint64_t offset;
};

void mpz_of_signed_words(mpz_t out, const uint32_t* w, uint32_t n) {
    test::mpz_from_words(out, w, n);
    if ((w[n - 1] >> 31) != 0) {
        Mpz top;
        mpz_ui_pow_ui(top, 2, 32 * n);
        mpz_sub(out, out, top);
    }
}

uint32_t shoup_quotient(uint32_t w, uint32_t p) { return uint32_t((uint64_t(w) << 32) / p); }

// The stage constants of n primes, from GMP: the idempotents, M, the figure,
// 2^32 mod p and 32 scale constants per prime.
struct TestLayout {
    TestLayout(std::vector<uint32_t> primes_in, uint64_t kernel_length, uint64_t spare_vectors = 1)
        : primes(std::move(primes_in)) {
        const uint32_t n = uint32_t(primes.size());
        layout.prime_count = n;
        layout.kernel_length = kernel_length;
        layout.row_units = kernel_length / 8 + spare_vectors;
        Mpz m, part, inv, p, c, q;
        mpz_set_ui(m, 1);
        for (uint32_t x : primes) mpz_mul_ui(m, m, x);
        product = test::words_from_mpz<uint32_t>(m, n);
        for (uint32_t j = 0; j < n; ++j) {
            mpz_set_ui(p, primes[j]);
            mpz_divexact(part, m, p);
            mpz_invert(inv, part, p);
            mpz_mul(c, part, inv);
            const std::vector<uint32_t> words = test::words_from_mpz<uint32_t>(c, n);
            idempotents.insert(idempotents.end(), words.begin(), words.end());
            layout.primes[j] = primes[j];
            layout.two32[j] = uint32_t((uint64_t(1) << 32) % primes[j]);
            layout.two32_quotient[j] = shoup_quotient(layout.two32[j], primes[j]);
            std::vector<uint32_t>& pairs = scales[j];
            for (uint32_t k = 0; k < 32; ++k) {
                const uint32_t s = scale_constant(j, k);
                pairs.push_back(s);
                pairs.push_back(shoup_quotient(s, primes[j]));
            }
        }
        for (uint32_t j = 0; j < n; ++j) layout.scales[j] = scales[j].data();
        layout.crt_idempotents = idempotents.data();
        layout.crt_product = product.data();
        mpz_ui_pow_ui(q, 2, 32 * n + 80);
        mpz_tdiv_q(q, q, m);
        layout.figure = std::ldexp(mpz_get_d(q), -80);
        kernels = ntt32_stage_kernels(int32_t(n));
        plan = ntt32_stage_plan(layout, kernels);
        record.mode = int32_t(n);
    }
    TestLayout(const TestLayout&) = delete;

    uint32_t scale_constant(uint32_t j, uint32_t k) const { return uint32_t((uint64_t(k) * 7919 + j + 3) % primes[j]); }
    uint32_t n() const { return layout.prime_count; }
    uint64_t P() const { return layout.kernel_length; }
    uint64_t pitch() const { return layout.row_units * 8; }
    uint64_t R() const { return plan.block_bits / 32; }

    std::vector<uint32_t> primes;
    std::vector<uint32_t> idempotents, product;
    std::vector<uint32_t> scales[9];
    Ntt32StageLayout layout;
    const StageKernels* kernels = nullptr;
    StagePlan plan{};
    test::StageReference::Record record{0};
};

// The n largest primes below 2^31 that are 1 modulo 2^16.
std::vector<uint32_t> table_like_primes(uint32_t n) {
    std::vector<uint32_t> out;
    Mpz x;
    for (uint64_t p = (uint64_t(1) << 31) - (uint64_t(1) << 16) + 1; out.size() < n; p -= uint64_t(1) << 16) {
        mpz_set_ui(x, p);
        if (mpz_probab_prime_p(x, 30) != 0) out.push_back(uint32_t(p));
    }
    return out;
}

const std::vector<uint32_t> kPrimes31 = {0x7E000001, 0x78000001, 0x6C000001};

// Point t of an operand: bits [t B, (t + 1) B), B <= 128.
u128 point_of(const std::vector<uint32_t>& words, uint32_t n, uint64_t t) {
    const uint64_t B = ntt32_point_bits(n);
    u128 v = 0;
    for (uint64_t b = 0; b < B; b += 16) {
        const uint64_t bit = t * B + b, w = bit / 32;
        const uint32_t word = w < words.size() ? words[w] : 0;
        v |= u128((word >> (bit % 32)) & 0xffff) << b;
    }
    return v;
}

// ---- input ----

// Random words, all-ones points and a short last block: residue t of prime j
// is point t mod p_j; a block past the end is cleared whole, the spare
// vectors included, and reports 1; the read-ahead changes no residue.
TEST(Ntt32InputStages, ReadBlockGivesTheResiduesOfEveryPoint) {
    for (uint32_t n = 3; n <= 9; ++n) {
        SCOPED_TRACE("mode " + std::to_string(n));
        TestLayout t(table_like_primes(n), 64);
        std::mt19937_64 rng(n);
        const uint64_t R = t.R();
        std::vector<uint32_t> source(2 * R + 5);
        for (auto& w : source) w = uint32_t(rng());
        for (uint64_t i = 0; i < R / 2; ++i) source[i] = 0xffffffff;
        InputStageStorage storage;
        InputStage* stage = make_input_stage(ntt32_module, storage, &t.record, &t.plan, source.data(), source.size());
        Words scratch(read_block_scratch_bytes(t.plan) / 4);
        for (uint64_t block = 0; block < 4; ++block) {
            Words points(t.n() * t.pitch(), 0xABABABAB);
            const int32_t past = stage->read_block(points.data(), block, scratch.data(), block + 1);
            EXPECT_EQ(past, block >= 3 ? 1 : 0) << "block " << block;
            for (uint32_t j = 0; j < t.n(); ++j)
                for (uint64_t i = 0; i < t.P(); ++i)
                    ASSERT_EQ(points[j * t.pitch() + i], uint32_t(point_of(source, n, block * t.P() + i) % t.primes[j]))
                        << "block " << block << " prime " << j << " point " << i;
            if (block >= 3) {
                for (uint64_t i = 0; i < t.n() * t.pitch(); ++i) ASSERT_EQ(points[i], 0u) << i;
            }
            if (block == 0) {
                Words again(t.n() * t.pitch());
                stage->read_block(again.data(), 0, scratch.data(), no_next_block);
                for (uint32_t j = 0; j < t.n(); ++j)
                    EXPECT_EQ(std::memcmp(again.data() + j * t.pitch(), points.data() + j * t.pitch(), t.P() * 4), 0);
            }
        }
    }
}

// The largest point, 2^B - 1, and the empty operand.
TEST(Ntt32InputStages, AllOnesPointsAndAnEmptyOperand) {
    for (uint32_t n = 3; n <= 9; ++n) {
        SCOPED_TRACE("mode " + std::to_string(n));
        TestLayout t(table_like_primes(n), 32);
        std::vector<uint32_t> ones(t.R(), 0xffffffff);
        const u128 top = ntt32_point_bits(n) == 128 ? ~u128(0) : (u128(1) << ntt32_point_bits(n)) - 1;
        InputStageStorage storage;
        Words scratch(read_block_scratch_bytes(t.plan) / 4);
        Words points(t.n() * t.pitch(), 0x5555);
        make_input_stage(ntt32_module, storage, &t.record, &t.plan, ones.data(), ones.size())
            ->read_block(points.data(), 0, scratch.data(), no_next_block);
        for (uint32_t j = 0; j < t.n(); ++j)
            for (uint64_t i = 0; i < t.P(); ++i) ASSERT_EQ(points[j * t.pitch() + i], uint32_t(top % t.primes[j]));
        Words cleared(t.n() * t.pitch(), 0x5555);
        EXPECT_EQ(make_input_stage(ntt32_module, storage, &t.record, &t.plan, nullptr, 0)
                      ->read_block(cleared.data(), 0, scratch.data(), no_next_block),
                  1);
        for (uint64_t i = 0; i < t.n() * t.pitch(); ++i) ASSERT_EQ(cleared[i], 0u);
    }
}

// ---- recombination ----

// Work rows holding residues[j] at every point of prime j.
Words uniform_work(const TestLayout& t, const std::vector<uint32_t>& residues) {
    Words work(t.n() * t.pitch());
    for (uint32_t j = 0; j < t.n(); ++j)
        for (uint64_t i = 0; i < t.P(); ++i) work[j * t.pitch() + i] = residues[j];
    return work;
}

// The signed coefficient of point i in the product rows.
void coefficient_at(mpz_t out, const TestLayout& t, Words& rows, uint64_t i) {
    std::vector<uint32_t> w(t.n());
    for (uint32_t k = 0; k < t.n(); ++k) w[k] = rows[k * t.P() + i];
    mpz_of_signed_words(out, w.data(), t.n());
}

// The idempotents of the 3-prime set at b = 1 recombine to themselves (Q = 0),
// the second less M (Q = 1); the flag is the top word, complemented when
// negative.
TEST(Ntt32Recombination, UnitResiduesOfTheThreePrimeSet) {
    TestLayout t(kPrimes31, 32);
    Mpz m;
    test::mpz_from_words(m, t.product.data(), 3);
    char* product = mpz_get_str(nullptr, 16, m);
    EXPECT_EQ(std::string(product), "18eac000a2d8000162000001");
    free(product);
    const char* expected[] = {"1d11e00082ec000093", "-29874000b6d00000c8", "c75600033e4000036"};
    const uint64_t flags[] = {0x1d, 0x29, 0xc};
    for (uint32_t j = 0; j < 3; ++j) {
        std::vector<uint32_t> residues(3, 0);
        residues[j] = 1;
        Words work = uniform_work(t, residues);
        Words rows(3 * t.P());
        EXPECT_EQ(ntt32_recombine_row(t.layout, rows.data(), work.data()), flags[j]);
        Mpz y;
        coefficient_at(y, t, rows, 31);
        char* text = mpz_get_str(nullptr, 16, y);
        EXPECT_EQ(std::string(text), expected[j]) << "prime " << j;
        free(text);
    }
}

// Random coefficients |y| well below M / 2 come back exactly; the flag is
// the OR of h ^ (h >> 31) over the top words h; all residues p - 1 give -1
// and flag 0.
TEST(Ntt32Recombination, CoefficientsAndTheFlag) {
    for (uint32_t n = 3; n <= 9; ++n) {
        SCOPED_TRACE("mode " + std::to_string(n));
        TestLayout t(n == 3 ? kPrimes31 : table_like_primes(n), 64);
        std::vector<uint32_t> minus_one(n);
        for (uint32_t j = 0; j < n; ++j) minus_one[j] = t.primes[j] - 1;
        Words work = uniform_work(t, minus_one);
        Words rows(n * t.P());
        EXPECT_EQ(ntt32_recombine_row(t.layout, rows.data(), work.data()), 0u);
        for (uint64_t i = 0; i < n * t.P(); ++i) ASSERT_EQ(rows[i], 0xffffffffu);

        gmp_randstate_t state;
        gmp_randinit_default(state);
        gmp_randseed_ui(state, n);
        std::vector<Mpz> ys(t.P());
        uint32_t flag = 0;
        Mpz r, half;
        for (uint64_t i = 0; i < t.P(); ++i) {
            // Top words of every size the set holds below M / 2.
            const uint64_t bits = 32 * (n - 1) + i % (30 - n);
            mpz_urandomb(ys[i], state, bits);
            if (i % 2 == 1) mpz_neg(ys[i], ys[i]);
            std::vector<uint32_t> w(n);
            for (uint32_t j = 0; j < n; ++j) {
                mpz_fdiv_r_ui(r, ys[i], t.primes[j]);
                work[j * t.pitch() + i] = uint32_t(mpz_get_ui(r));
            }
            Mpz shifted;
            mpz_fdiv_q_2exp(shifted, ys[i], 32 * (n - 1));
            const int32_t h = int32_t(mpz_get_si(shifted));
            flag |= uint32_t(h ^ (h >> 31));
        }
        EXPECT_EQ(ntt32_recombine_row(t.layout, rows.data(), work.data()), flag);
        for (uint64_t i = 0; i < t.P(); ++i) {
            Mpz y;
            coefficient_at(y, t, rows, i);
            ASSERT_EQ(mpz_cmp(y, ys[i]), 0) << "point " << i;
        }
        gmp_randclear(state);
    }
}

// A product's points with one residue off by one, as a corrupted spectrum
// leaves them: the coefficient becomes a near random residue modulo M, whose
// top word is of the order of 2^(32 - n), and the flag shows it.
TEST(Ntt32Recombination, ACorruptedResidueRaisesTheFlag) {
    for (uint32_t n = 3; n <= 9; ++n) {
        SCOPED_TRACE("mode " + std::to_string(n));
        TestLayout t(table_like_primes(n), 32);
        Words work(n * t.pitch());
        for (uint32_t j = 0; j < n; ++j)
            for (uint64_t i = 0; i < t.P(); ++i) work[j * t.pitch() + i] = uint32_t((i * 977 + 5) % t.primes[j]);
        Words rows(n * t.P());
        EXPECT_LT(ntt32_recombine_row(t.layout, rows.data(), work.data()), 1u << 10);
        work[(n - 1) * t.pitch() + 17] ^= 1;
        EXPECT_GE(ntt32_recombine_row(t.layout, rows.data(), work.data()), 1u << (24 - n));
    }
}

// Uniform residues (any x modulo M, so quotients of every size) give the
// same rows and flag in every rounding mode.
TEST(Ntt32Recombination, WordsDoNotDependOnTheRoundingMode) {
    for (uint32_t n = 3; n <= 9; ++n) {
        SCOPED_TRACE("mode " + std::to_string(n));
        TestLayout t(table_like_primes(n), 256);
        std::mt19937_64 rng(40 + n);
        Words work(n * t.pitch());
        for (uint32_t j = 0; j < n; ++j)
            for (uint64_t i = 0; i < t.P(); ++i) work[j * t.pitch() + i] = uint32_t(rng() % t.primes[j]);
        Words nearest(n * t.P());
        const uint64_t flag = ntt32_recombine_row(t.layout, nearest.data(), work.data());
        for (uint32_t mode : {1u, 2u, 3u}) {
            Words rows(n * t.P());
            uint64_t got = 0;
            test::with_rounding(mode, [&] { got = ntt32_recombine_row(t.layout, rows.data(), work.data()); });
            EXPECT_EQ(got, flag) << "rounding " << mode;
            EXPECT_EQ(std::memcmp(rows.data(), nearest.data(), n * t.P() * 4), 0) << "rounding " << mode;
        }
    }
}

// ---- whole products through the generic stages ----

// A pipeline of one stage family: the points of a block, the primes' rows.
struct Pipeline {
    const void* record;
    const StagePlan* plan;
    std::vector<uint64_t> primes;
    uint64_t coefficients;  // per block
    uint64_t pitch;         // words between the primes' rows
    uint32_t scale_index;
    std::function<uint64_t(uint32_t j)> scale;  // the constant the output side multiplies by
};

// a * b by the stages alone: both operands read block by block, their
// residue sequences convolved directly, the coefficients divided by the
// scale constant, then every block written in order into the window and the
// linear finish run. Returns the window's words.
std::vector<uint32_t> stage_product(const Pipeline& pl, const std::vector<uint32_t>& a,
                                    const std::vector<uint32_t>& b, uint32_t memory_k, uint32_t carry_k,
                                    uint64_t first, uint64_t end, uint64_t* flags) {
    const uint64_t blocks = uint64_t(1) << memory_k, C = pl.coefficients, N = C * blocks;
    const uint64_t point_words = pl.plan->point_bytes / 4;
    std::vector<std::vector<uint64_t>> ra(pl.primes.size(), std::vector<uint64_t>(N)), rb = ra;
    Words scratch(std::max(read_block_scratch_bytes(*pl.plan), write_block_scratch_bytes(*pl.plan)) / 4);
    for (int side = 0; side < 2; ++side) {
        const std::vector<uint32_t>& x = side == 0 ? a : b;
        InputStageStorage storage;
        InputStage* stage = make_input_stage(ntt32_module, storage, pl.record, pl.plan, x.data(), x.size());
        for (uint64_t block = 0; block < blocks; ++block) {
            Words points(point_words);
            stage->read_block(points.data(), block, scratch.data(), block + 1 < blocks ? block + 1 : no_next_block);
            for (uint32_t j = 0; j < pl.primes.size(); ++j)
                for (uint64_t i = 0; i < C; ++i) (side == 0 ? ra : rb)[j][block * C + i] = points[j * pl.pitch + i];
        }
    }
    const uint64_t K = carry_entry_format(ntt32_module, uint32_t(pl.primes.size())).bytes();
    std::vector<unsigned char> entries(K << carry_k, 0xA5);
    std::vector<uint32_t> out(end - first + 2, 0x77777777);
    OutputStageStorage storage;
    const OutputStageViews views = make_output_stage(ntt32_module, storage, pl.record, pl.plan, pl.scale_index,
                                                     memory_k, entries.data(), carry_k,
                                                     OutputWindow{out.data() + 1, first, end}, 0);
    *flags = 0;
    for (uint64_t block = 0; block < blocks; ++block) {
        Words points(point_words, 0xEEEEEEEE);
        for (uint32_t j = 0; j < pl.primes.size(); ++j) {
            const uint64_t p = pl.primes[j];
            const uint64_t inverse = test::mod_pow(pl.scale(j), p - 2, p);
            for (uint64_t i = 0; i < C; ++i) {
                const uint64_t t = block * C + i;
                uint64_t c = 0;
                for (uint64_t s = 0; s <= t; ++s) c = (c + ra[j][s] * rb[j][t - s]) % p;
                points[j * pl.pitch + i] = uint32_t(c * inverse % p);
            }
        }
        *flags |= views.stage->write_block(points.data(), block, scratch.data());
    }
    SequentialParallelizer sequential;
    views.finisher->finish_linear(sequential, 1);
    EXPECT_EQ(out.front(), 0x77777777u);
    EXPECT_EQ(out.back(), 0x77777777u);
    return std::vector<uint32_t>(out.begin() + 1, out.end() - 1);
}

std::vector<uint32_t> gmp_window(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint64_t first,
                                 uint64_t end) {
    Mpz x, y;
    test::mpz_from_words(x, a.data(), a.size());
    test::mpz_from_words(y, b.data(), b.size());
    mpz_mul(x, x, y);
    mpz_tdiv_q_2exp(x, x, 32 * first);
    mpz_tdiv_r_2exp(x, x, 32 * (end - first));
    return test::words_from_mpz<uint32_t>(x, end - first);
}

// Every mode's product, as GMP's and as the stage reference's on the same
// generic stages, for random, all-ones and short operands, whole and
// partial windows, one entry, one per block and two; memory_k is the
// transform's level count L.
TEST(Ntt32StageProducts, EqualGmpsAndTheReferenceStages) {
    struct Operands {
        const char* name;
        uint64_t a_words, b_words;
        bool ones;
    };
    for (uint32_t n = 3; n <= 9; ++n) {
        TestLayout t(table_like_primes(n), 32);
        const uint32_t L = 2;
        const uint64_t total = t.R() << L;
        const Operands operands[] = {{"random", total / 2, total / 2, false},
                                     {"all-ones", total / 2, total / 2, true},
                                     {"short", t.R() / 2 + 3, 7, false},
                                     {"n : n/10", total / 2, total / 20 + 1, false}};
        for (const Operands& o : operands) {
            std::mt19937_64 rng(n * 31 + o.a_words);
            std::vector<uint32_t> a(o.a_words), b(o.b_words);
            for (auto& w : a) w = o.ones ? 0xffffffff : uint32_t(rng());
            for (auto& w : b) w = o.ones ? 0xffffffff : uint32_t(rng());
            const uint64_t windows[][2] = {{0, total}, {t.R() / 2 + 5, total - 9}};
            for (const auto& w : windows)
                for (uint32_t carry_k : {0u, 1u, L}) {
                    SCOPED_TRACE(std::string(o.name) + " mode " + std::to_string(n) + " window " +
                                 std::to_string(w[0]) + " carry_k " + std::to_string(carry_k));
                    const Pipeline ours{&t.record,  &t.plan, {t.primes.begin(), t.primes.end()}, t.P(), t.pitch(),
                                        5,          [&](uint32_t j) { return t.scale_constant(j, 5); }};
                    uint64_t flags = 0;
                    const std::vector<uint32_t> got = stage_product(ours, a, b, L, carry_k, w[0], w[1], &flags);
                    EXPECT_EQ(got, gmp_window(a, b, w[0], w[1]));
                    EXPECT_LT(flags, uint64_t(256));  // the top words stay below the point count

                    test::StageReference ref(ntt32_module, int32_t(n), t.R());
                    const Pipeline theirs{&ref.record, &ref.plan, ref.primes, t.R(), t.R(), 5,
                                          [&](uint32_t j) { return ref.scale_constant(5, j); }};
                    uint64_t ref_flags = 0;
                    EXPECT_EQ(stage_product(theirs, a, b, L, carry_k, w[0], w[1], &ref_flags), got);
                    EXPECT_EQ(ref_flags, 0u);
                }
        }
    }
}

// The streaming store path writes the same words.
TEST(Ntt32StageProducts, StreamingStoresWriteTheSameWords) {
    for (uint32_t n : {3u, 4u, 9u}) {
        SCOPED_TRACE("mode " + std::to_string(n));
        TestLayout t(table_like_primes(n), 32);
        std::mt19937_64 rng(n);
        Words points(t.n() * t.pitch());
        for (uint32_t j = 0; j < n; ++j)
            for (uint64_t i = 0; i < t.P(); ++i) points[j * t.pitch() + i] = uint32_t(rng() % t.primes[j]);
        Words copy(t.n() * t.pitch());
        std::memcpy(copy.data(), points.data(), t.n() * t.pitch() * 4);
        Words plain(t.R()), streamed(t.R());
        Words scratch(write_block_scratch_bytes(t.plan) / 4);
        const uint64_t K = carry_entry_format(ntt32_module, n).bytes();
        std::vector<unsigned char> e1(K), e2(K);
        OutputStageStorage s1, s2;
        const uint64_t f1 = make_output_stage(ntt32_module, s1, &t.record, &t.plan, 3, 0, e1.data(), 0,
                                              OutputWindow{plain.data(), 0, t.R()}, 0)
                                .stage->write_block(points.data(), 0, scratch.data());
        const uint64_t f2 = make_output_stage(ntt32_module, s2, &t.record, &t.plan, 3, 0, e2.data(), 0,
                                              OutputWindow{streamed.data(), 0, t.R()}, 1)
                                .stage->write_block(copy.data(), 0, scratch.data());
        _mm_sfence();
        EXPECT_EQ(f1, f2);
        EXPECT_EQ(std::memcmp(plain.data(), streamed.data(), t.R() * 4), 0);
        EXPECT_EQ(e1, e2);
    }
}

// The plan's sizes: the point area is every work row whole, the rows are n
// rows of P words, the staged block ceil(B / 32) rows.
TEST(Ntt32StagePlan, SizesOfEveryMode) {
    for (uint32_t n = 3; n <= 9; ++n) {
        TestLayout t(table_like_primes(n), 96, 1);
        EXPECT_EQ(t.plan.block_bits, 16 * (n - 1) * 96);
        EXPECT_EQ(t.plan.point_bytes, 32 * n * 13);
        EXPECT_EQ(t.plan.row_bytes, 4 * n * 96);
        EXPECT_EQ(t.plan.staged_bytes, 4 * (n / 2) * 96);
        EXPECT_EQ(ntt32_stage_kernels(int32_t(n))->mode, int32_t(n));
    }
    EXPECT_EQ(ntt32_stage_kernels(2), nullptr);
    EXPECT_EQ(ntt32_stage_kernels(10), nullptr);
}

}  // namespace
}  // namespace kvp

namespace kvp {
namespace {

// The row sums of `rows` under `entry` against `total`, the entry plus the
// coefficients at their weights: the words are total modulo 2^(32 R), and the
// entry is left holding the rest, rounded down.
void expect_sum_rows(const TestLayout& t, Words& rows, std::vector<uint32_t>& entry, const Mpz& total) {
    OutputStageStorage storage;
    const OutputStageViews views =
        make_output_stage(ntt32_module, storage, &t.record, &t.plan, 0, 0, nullptr, 0, OutputWindow{}, 0);
    std::vector<uint32_t> words(t.R());
    t.kernels->sum_rows(*views.stage, words.data(), rows.data(), entry.data());
    Mpz modulus, low, high, got;
    mpz_ui_pow_ui(modulus, 2, 32 * t.R());
    mpz_fdiv_r(low, total, modulus);
    mpz_fdiv_q(high, total, modulus);
    EXPECT_EQ(words, test::words_from_mpz<uint32_t>(low, t.R()));
    mpz_of_signed_words(got, entry.data(), uint32_t(entry.size()));
    EXPECT_EQ(mpz_cmp(got, high), 0);
}

// Signed coefficients (negative tops included) and a negative entry: the
// row's words are entry + sum y_t 2^(B t) modulo 2^(32 R), the entry left
// holding the rest, rounded down.
TEST(Ntt32SumRows, SignedCoefficientsAndEntries) {
    for (uint32_t n = 3; n <= 9; ++n) {
        SCOPED_TRACE("mode " + std::to_string(n));
        TestLayout t(table_like_primes(n), 32);
        gmp_randstate_t state;
        gmp_randinit_default(state);
        gmp_randseed_ui(state, 77 + n);
        const uint32_t K = ntt32_carry_entry_words(n);
        Words rows(n * t.P());
        Mpz total, y, term;
        for (int entry_sign : {1, -1}) {
            std::vector<uint32_t> entry(K);
            Mpz e;
            mpz_urandomb(e, state, 32 * K - 8);
            if (entry_sign < 0) mpz_neg(e, e);
            mpz_set(total, e);
            {
                Mpz m;
                mpz_ui_pow_ui(m, 2, 32 * K);
                mpz_fdiv_r(m, e, m);
                entry = test::words_from_mpz<uint32_t>(m, K);
            }
            for (uint64_t i = 0; i < t.P(); ++i) {
                mpz_urandomb(y, state, 32 * n - 2 - i % 20);
                if (i % 3 != 0) mpz_neg(y, y);
                Mpz m;
                mpz_ui_pow_ui(m, 2, 32 * n);
                mpz_fdiv_r(m, y, m);
                const std::vector<uint32_t> w = test::words_from_mpz<uint32_t>(m, n);
                for (uint32_t k = 0; k < n; ++k) rows[k * t.P() + i] = w[k];
                mpz_mul_2exp(term, y, ntt32_point_bits(n) * i);
                mpz_add(total, total, term);
            }
            SCOPED_TRACE("entry sign " + std::to_string(entry_sign));
            expect_sum_rows(t, rows, entry, total);
        }
        gmp_randclear(state);
    }
}

// Carries that run from one point's words into the next ones': an entry of
// -1 over zero coefficients borrows through the row, and a coefficient of -1
// under an entry of 1 borrows from its point on.
TEST(Ntt32SumRows, CarriesRunAcrossPoints) {
    for (uint32_t n = 3; n <= 9; ++n) {
        SCOPED_TRACE("mode " + std::to_string(n));
        TestLayout t(table_like_primes(n), 32);
        const uint32_t K = ntt32_carry_entry_words(n);
        for (int32_t e : {-1, 1}) {
            Words rows(n * t.P(), 0);
            if (e > 0)
                for (uint32_t k = 0; k < n; ++k) rows[k * t.P() + 5] = 0xffffffffu;
            std::vector<uint32_t> entry(K, e < 0 ? 0xffffffffu : 0u);
            if (e > 0) entry[0] = 1;
            Mpz total, term;
            mpz_set_si(total, e);
            if (e > 0) {
                mpz_set_si(term, -1);
                mpz_mul_2exp(term, term, ntt32_point_bits(n) * 5);
                mpz_add(total, total, term);
            }
            SCOPED_TRACE("entry " + std::to_string(e));
            expect_sum_rows(t, rows, entry, total);
        }
    }
}

}  // namespace
}  // namespace kvp

namespace kvp {
namespace {

// Through every prime set's own records and spec: the points of an all-ones
// operand, and small signed coefficients recombined exactly with the flag
// of their top words; the 3-prime set at b = 1 gives its idempotents.
TEST(Ntt32StageLayout, EveryPrimeSetsRecordsAndSpec) {
    for (const Ntt32TableSpec& spec : ntt32_table_specs()) {
        const uint32_t n = spec.prime_count;
        SCOPED_TRACE("n " + std::to_string(n) + " b " + std::to_string(spec.base));
        std::vector<Ntt32PrimeRecord> records(n);
        for (uint32_t j = 0; j < n; ++j) ntt32_build_prime_record(&records[j], spec, int32_t(j));
        Ntt32StageLayout layout;
        ntt32_stage_layout_init(layout, spec, records.data(), 32, 5);
        const uint64_t pitch = 40;
        const StagePlan plan = ntt32_stage_plan(layout, ntt32_stage_kernels(int32_t(n)));
        const test::StageReference::Record record{int32_t(n)};
        std::vector<uint32_t> ones(plan.block_bits / 32, 0xffffffff);
        Words points(n * pitch), scratch(read_block_scratch_bytes(plan) / 4);
        InputStageStorage storage;
        make_input_stage(ntt32_module, storage, &record, &plan, ones.data(), ones.size())
            ->read_block(points.data(), 0, scratch.data(), no_next_block);
        const u128 top = ntt32_point_bits(n) == 128 ? ~u128(0) : (u128(1) << ntt32_point_bits(n)) - 1;
        for (uint32_t j = 0; j < n; ++j) ASSERT_EQ(points[j * pitch + 7], uint32_t(top % spec.primes[j]));

        Words rows(n * 32);
        uint32_t flag = 0;
        std::vector<int64_t> ys(32);
        for (uint64_t i = 0; i < 32; ++i) {
            ys[i] = (int64_t(i) * 0x9E3779B97F4A7C15ll) >> (i % 40);
            for (uint32_t j = 0; j < n; ++j) {
                const int64_t p = spec.primes[j];
                points[j * pitch + i] = uint32_t(((ys[i] % p) + p) % p);
            }
            const int32_t h = ys[i] < 0 ? -1 : 0;
            flag |= uint32_t(h ^ (h >> 31));
        }
        EXPECT_EQ(ntt32_recombine_row(layout, rows.data(), points.data()), flag);
        for (uint64_t i = 0; i < 32; ++i) {
            const uint64_t low = uint64_t(rows[i]) | uint64_t(rows[32 + i]) << 32;
            ASSERT_EQ(int64_t(low), ys[i]) << "point " << i;
            for (uint32_t w = 2; w < n; ++w) ASSERT_EQ(rows[w * 32 + i], ys[i] < 0 ? 0xffffffffu : 0u);
        }
        if (n == 3 && spec.base == 1) {
            for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(spec.primes[j], kPrimes31[j]);
        }
    }
}

}  // namespace
}  // namespace kvp
