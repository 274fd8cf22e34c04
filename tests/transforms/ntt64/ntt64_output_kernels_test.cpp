#include "transforms/ntt64/ntt64_output_kernels.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/coefficient_check.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/rounding_modes.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

constexpr uint64_t kPattern = 0x5a5a5a5a5a5a5a5au;

struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    explicit Mpz(long x) { mpz_init_set_si(v, x); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz& o) { mpz_init_set(v, o.v); }
    Mpz& operator=(const Mpz& o) {
        mpz_set(v, o.v);
        return *this;
    }
};

void set_words(mpz_t x, const uint64_t* w, size_t n) { mpz_import(x, n, -1, 8, 0, 0, w); }
void set_words32(mpz_t x, const uint32_t* w, size_t n) { mpz_import(x, n, -1, 4, 0, 0, w); }

// The n low words of x modulo 2^(64 n), two's complement for negative x.
std::vector<uint64_t> words_of(const mpz_t x, size_t n) {
    Mpz m, r;
    mpz_set_ui(m.v, 1);
    mpz_mul_2exp(m.v, m.v, 64 * n);
    mpz_fdiv_r(r.v, x, m.v);
    std::vector<uint64_t> w(n + 1, 0);
    size_t count = 0;
    mpz_export(w.data(), &count, -1, 8, 0, 0, r.v);
    w.resize(n);
    return w;
}

// 64-byte aligned zeroed bytes.
struct Aligned {
    explicit Aligned(size_t bytes) : size(bytes), data(static_cast<unsigned char*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64 + 64))) {
        std::memset(data, 0, (bytes + 63) / 64 * 64 + 64);
    }
    ~Aligned() { std::free(data); }
    Aligned(const Aligned&) = delete;
    Aligned& operator=(const Aligned&) = delete;
    template <class T>
    T* as() const {
        return reinterpret_cast<T*>(data);
    }
    size_t size;
    unsigned char* data;
};

// The descriptor of one (p, m) with its prime records, M and the primes.
struct ModeTables {
    ModeTables(int32_t p, int32_t m) : spec(*ntt64_find_spec(p, m)) {
        ntt64_tables_setup(tables, spec, Ntt64TableLevels{0, 1});
        block = std::make_unique<Aligned>(Ntt64TableSpec::bytes(spec, tables.table_levels));
        Ntt64Tables::build(tables, block->data);
        set_words(modulus.v, spec.prime_product, size_t(p));
        for (int32_t i = 0; i < p; ++i) primes.push_back(spec.primes[i]);
    }
    uint32_t count() const { return tables.prime_count; }
    const void* crt() const { return reinterpret_cast<const unsigned char*>(&tables) + 56; }

    const Ntt64TableSpec& spec;
    Ntt64Tables tables;
    std::unique_ptr<Aligned> block;
    Mpz modulus;
    std::vector<uint64_t> primes;
};

Ntt64Layout layout_of(uint32_t p, uint64_t vectors) {
    Ntt64Layout layout;
    layout.kernel_length = 4 * vectors;
    layout.kernel_vectors = vectors;
    layout.block_stride = vectors + 1;
    layout.prime_stride = vectors + 1;
    layout.row_stride = p * (vectors + 1);
    layout.prime_count = p;
    return layout;
}

uint64_t residue(const mpz_t v, uint64_t p) { return mpz_fdiv_ui(v, p); }
// The largest u64 congruent to r modulo p.
uint64_t largest_congruent(uint64_t r, uint64_t p) { return r + (~uint64_t(0) - r) / p * p; }

// A work row of the values (4V of them), spare vectors and planes guarded.
struct KernelCase {
    KernelCase(const ModeTables& mode, const std::vector<Mpz>& values, bool unreduced)
        : p(mode.count()),
          vectors(values.size() / 4),
          layout(layout_of(p, vectors)),
          row(32 * p * layout.prime_stride),
          planes(32 * p * vectors + 64) {
        auto* r = row.as<uint64_t>();
        for (uint64_t i = 0; i < row.size / 8; ++i) r[i] = kPattern;
        for (uint32_t i = 0; i < p; ++i)
            for (uint64_t t = 0; t < values.size(); ++t) {
                const uint64_t x = residue(values[t].v, mode.primes[i]);
                r[i * layout.prime_stride * 4 + t] = unreduced ? largest_congruent(x, mode.primes[i]) : x;
            }
        auto* w = planes.as<uint64_t>();
        for (uint64_t i = 0; i < planes.size / 8; ++i) w[i] = kPattern;
    }
    uint64_t run(const ModeTables& mode) {
        return ntt64_output_kernel(int32_t(p))(mode.tables, layout, mode.crt(), row.as<uint64_t>(), planes.as<uint64_t>());
    }
    std::vector<uint64_t> point(uint64_t t) const {
        std::vector<uint64_t> w(p);
        for (uint32_t j = 0; j < p; ++j) w[j] = planes.as<uint64_t>()[j * 4 * vectors + t];
        return w;
    }
    bool guards_intact() const {
        for (uint64_t i = p * 4 * vectors; i < planes.size / 8; ++i)
            if (planes.as<uint64_t>()[i] != kPattern) return false;
        return true;
    }

    uint32_t p;
    uint64_t vectors;
    Ntt64Layout layout;
    Aligned row, planes;
};

uint64_t expected_check(const std::vector<std::vector<uint64_t>>& points) {
    uint64_t check = 0;
    for (const auto& w : points) {
        const uint64_t t = w.back();
        check |= t ^ uint64_t(int64_t(t) >> 63);
    }
    return check;
}

// One point of a block: the value whose residues go in, the value that
// must come out.
struct PointValue {
    Mpz in, out;
};

Mpz random_below(const mpz_t bound, std::mt19937_64& rng) {
    const size_t n = mpz_size(bound) + 1;
    std::vector<uint64_t> w(n);
    for (auto& x : w) x = rng();
    Mpz r;
    set_words(r.v, w.data(), n);
    mpz_fdiv_r(r.v, r.v, bound);
    return r;
}

// The edges, then random values with |v| < M/2 - M 2^-14 up to `count`.
std::vector<PointValue> kernel_values(const ModeTables& mode, uint64_t count, uint64_t seed, bool edges = true) {
    const uint32_t p = mode.count();
    const mpz_t& M = mode.modulus.v;
    std::vector<PointValue> v;
    auto add = [&](const Mpz& in, const Mpz& out) { v.push_back({in, out}); };
    auto same = [&](const Mpz& x) { add(x, x); };
    Mpz x, y, half, bound;
    mpz_fdiv_q_2exp(half.v, M, 1);
    mpz_fdiv_q_2exp(bound.v, M, 14);
    mpz_sub(bound.v, half.v, bound.v);  // M/2 - M 2^-14
    if (edges) {
        same(Mpz(0));
        same(Mpz(1));
        same(Mpz(-1));
        mpz_sub_ui(x.v, M, 1);
        add(x, Mpz(-1));
        mpz_set_ui(x.v, 1);
        mpz_mul_2exp(x.v, x.v, 64 * (p - 1));
        same(x);
        mpz_neg(x.v, x.v);
        mpz_sub_ui(x.v, x.v, 1);
        same(x);
        mpz_set_ui(x.v, 0);
        mpz_setbit(x.v, 64);
        mpz_sub_ui(x.v, x.v, 1);  // 2^64 - 1: unreduced, every residue is 2^64 - 1
        same(x);
        mpz_fdiv_q_2exp(y.v, M, 10);
        mpz_sub(x.v, half.v, y.v);
        same(x);
        mpz_add(x.v, half.v, y.v);
        mpz_sub(y.v, x.v, M);
        add(x, y);
        mpz_sub_ui(x.v, bound.v, 1);
        same(x);
        mpz_neg(x.v, x.v);
        same(x);
    }
    std::mt19937_64 rng(seed);
    Mpz width;
    mpz_mul_2exp(width.v, bound.v, 1);
    while (v.size() < count) {
        x = random_below(width.v, rng);
        mpz_sub(x.v, x.v, bound.v);
        mpz_add_ui(x.v, x.v, 1);
        same(x);
    }
    return v;
}

std::vector<Mpz> inputs(const std::vector<PointValue>& values) {
    std::vector<Mpz> in(values.size());
    for (size_t t = 0; t < values.size(); ++t) in[t] = values[t].in;
    return in;
}

// Every variant of every mode, one block of 24 points and one of 4, with
// reduced and with the largest congruent residues: the balanced value as
// p words, the check value, nothing written past the planes.
TEST(Ntt64OutputKernel, RecombinesEveryVariantIntoTheBalancedValue) {
    for (const Ntt64TableSpec& spec : ntt64_table_specs()) {
        const ModeTables mode(spec.prime_count, spec.base);
        for (uint64_t points : {24u, 4u}) {
            const auto values = kernel_values(mode, points, 17 * spec.prime_count + spec.base, points > 4);
            for (bool unreduced : {false, true}) {
                SCOPED_TRACE(testing::Message() << "p " << int(spec.prime_count) << " m " << int(spec.base)
                                                << " points " << points << (unreduced ? " unreduced" : ""));
                KernelCase k(mode, inputs(values), unreduced);
                const uint64_t check = k.run(mode);
                std::vector<std::vector<uint64_t>> want;
                for (uint64_t t = 0; t < points; ++t) {
                    want.push_back(words_of(values[t].out.v, k.p));
                    ASSERT_EQ(k.point(t), want.back()) << "point " << t;
                }
                EXPECT_EQ(check, expected_check(want));
                EXPECT_TRUE(k.guards_intact());
            }
        }
    }
}

// The words of the edge values one by one, and their check values.
TEST(Ntt64OutputKernel, EdgeValuesGiveTheirWordsAndCheckValues) {
    for (int32_t p = ntt64_min_primes; p <= ntt64_max_primes; ++p) {
        SCOPED_TRACE(testing::Message() << "p " << p);
        const ModeTables mode(p, 1);
        const uint64_t ones = ~uint64_t(0);
        struct Row {
            Mpz value;
            std::vector<uint64_t> words;
            uint64_t check;
        };
        std::vector<Row> rows;
        std::vector<uint64_t> w(size_t(p), 0);
        rows.push_back({Mpz(0), w, 0});
        w[0] = 1;
        rows.push_back({Mpz(1), w, 0});
        Mpz x;
        mpz_sub_ui(x.v, mode.modulus.v, 1);
        rows.push_back({x, std::vector<uint64_t>(size_t(p), ones), 0});
        w.assign(size_t(p), 0);
        w[size_t(p) - 1] = 1;
        mpz_set_ui(x.v, 1);
        mpz_mul_2exp(x.v, x.v, 64 * uint64_t(p - 1));
        rows.push_back({x, w, 1});
        w.assign(size_t(p), ones);
        w[size_t(p) - 1] = ones - 1;
        mpz_neg(x.v, x.v);
        mpz_sub_ui(x.v, x.v, 1);
        rows.push_back({x, w, 1});
        for (const Row& row : rows) {
            KernelCase k(mode, std::vector<Mpz>(4, row.value), false);
            EXPECT_EQ(k.run(mode), row.check);
            for (uint64_t t = 0; t < 4; ++t) EXPECT_EQ(k.point(t), row.words) << "point " << t;
        }
    }
}

TEST(Ntt64OutputKernel, WordsDoNotDependOnTheRoundingMode) {
    for (int32_t p = ntt64_min_primes; p <= ntt64_max_primes; ++p) {
        const ModeTables mode(p, p % 2 == 0 ? 3 : 1);
        const auto values = kernel_values(mode, 24, 99 + p);
        KernelCase nearest(mode, inputs(values), true);
        const uint64_t check = nearest.run(mode);
        for (uint32_t rounding : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "p " << p << " rounding " << rounding);
            KernelCase k(mode, inputs(values), true);
            uint64_t got = 0;
            test::with_rounding(rounding, [&] { got = k.run(mode); });
            EXPECT_EQ(got, check);
            EXPECT_EQ(std::memcmp(k.planes.data, nearest.planes.data, k.planes.size), 0);
        }
    }
}

// A coefficient whose top word reaches the limit 2 << (k + m_log2) makes
// the coefficient check raise; one just below passes.
TEST(Ntt64OutputKernel, CheckValueOfATooLargeCoefficientFailsTheCheck) {
    const uint32_t k = 20;
    for (int32_t p : {3, 6, 11}) {
        SCOPED_TRACE(testing::Message() << "p " << p);
        const ModeTables mode(p, 5);
        const uint32_t bound = mode.tables.base_log2;
        const uint64_t limit = coefficient_limit64(k, bound);
        for (uint64_t top : {limit - 1, limit}) {
            Mpz x;
            mpz_set_ui(x.v, top);
            mpz_mul_2exp(x.v, x.v, 64 * uint64_t(p - 1));
            std::vector<Mpz> values(4, Mpz(7));
            values[2] = x;
            KernelCase kc(mode, values, false);
            const uint64_t check = kc.run(mode);
            EXPECT_EQ(check, top);
            if (top < limit) {
                EXPECT_NO_THROW(check_coefficients64(k, bound, check));
                continue;
            }
            try {
                check_coefficients64(k, bound, check);
                ADD_FAILURE() << "no failure raised";
            } catch (const ConvolutionFailedException& e) {
                EXPECT_EQ(e.message, "Coefficient is too large.");
                EXPECT_EQ(e.limit, limit);
                EXPECT_EQ(e.value, check);
            }
        }
    }
}

// ---------------------------------------------------------------- stages

// The output side of one mode on the generic stage: descriptor, layout,
// the local kernel table (no input side) and the plan.
struct StageSetup {
    StageSetup(int32_t p, int32_t m, uint64_t vectors)
        : mode(p, m), layout(layout_of(uint32_t(p), vectors)) {
        const Ntt64OutputStageKernels& k = *ntt64_output_stage_kernels(p);
        kernels = StageKernels{p, nullptr, nullptr, k.scale_prime, k.recombine_block, k.store_block, k.sum_rows};
        plan = ntt64_stage_plan(layout, &kernels);
    }
    uint32_t p() const { return mode.count(); }
    uint64_t length() const { return layout.kernel_length; }
    uint64_t row_words() const { return (p() - 1) * length(); }
    CarryEntryFormat format() const { return carry_entry_format(ntt64_module, p()); }
    OutputStageViews stage(OutputStageStorage& storage, uint32_t scale_index, uint32_t memory_k, void* entries,
                           uint32_t carry_k, const OutputWindow& window, uint8_t streaming) const {
        return make_output_stage(ntt64_module, storage, &mode.tables, &plan, scale_index, memory_k, entries, carry_k,
                                 window, streaming);
    }

    ModeTables mode;
    Ntt64Layout layout;
    StageKernels kernels{};
    StagePlan plan{};
};

TEST(Ntt64StagePlan, SizesFollowTheLayout) {
    for (int32_t p = ntt64_min_primes; p <= ntt64_max_primes; ++p) {
        const StageSetup s(p, 7, 7);  // K = 28
        const uint64_t K = 28;
        EXPECT_EQ(s.plan.block_bits, 32 * uint64_t(p - 1) * K);
        EXPECT_EQ(s.plan.point_bytes, 32 * uint64_t(p) * 8);
        EXPECT_EQ(s.plan.row_bytes, 8 * uint64_t(p) * K);
        EXPECT_EQ(write_block_scratch_bytes(s.plan), 8 * uint64_t(p) * K);
        // Even modes stage p / 2 lanes of 64 bits: K words more than the block.
        EXPECT_EQ(read_block_scratch_bytes(s.plan), 4 * uint64_t(p - 1) * K + (p % 2 == 0 ? 4 * K : 0));
    }
}

// The value of `words` 32-bit words, two's complement when `is_signed`.
Mpz value_of32(const uint32_t* words, size_t n, bool is_signed) {
    Mpz x;
    set_words32(x.v, words, n);
    if (is_signed && n > 0 && (words[n - 1] >> 31) != 0) {
        Mpz m;
        mpz_set_ui(m.v, 1);
        mpz_mul_2exp(m.v, m.v, 32 * n);
        mpz_sub(x.v, x.v, m.v);
    }
    return x;
}

std::vector<uint32_t> words32_of(const mpz_t x, size_t n) {
    const std::vector<uint64_t> w = words_of(x, (n + 1) / 2);
    std::vector<uint32_t> out(n);
    std::memcpy(out.data(), w.data(), 4 * n);
    return out;
}

// The planes of the coefficients X_t, point t's words at t of every plane.
void write_planes(uint64_t* planes, const std::vector<Mpz>& x, uint32_t p) {
    for (uint64_t t = 0; t < x.size(); ++t) {
        const std::vector<uint64_t> w = words_of(x[t].v, p);
        for (uint32_t j = 0; j < p; ++j) planes[j * x.size() + t] = w[j];
    }
}

// sum_rows of one row against GMP: words = (C + sum X_t 2^(b t)) mod 2^(32 W),
// the entry leaves with the rest, rounded down.
void expect_row_sum(const StageSetup& s, const std::vector<Mpz>& x, const Mpz& carry_in) {
    const uint32_t p = s.p();
    const uint64_t W = s.row_words();
    const CarryEntryFormat f = s.format();
    Aligned rows(s.plan.row_bytes), entries(f.bytes() + 8);
    write_planes(rows.as<uint64_t>(), x, p);
    const std::vector<uint32_t> e = words32_of(carry_in.v, f.units);
    std::memcpy(entries.data, e.data(), f.bytes());
    std::memset(entries.data + f.bytes(), 0x5a, 8);
    std::vector<uint32_t> words(W + 2, 0x5a5a5a5au);

    OutputStageStorage storage;
    OutputStage& stage = *s.stage(storage, 0, 0, nullptr, 0, OutputWindow{}, 0).stage;
    stage.sum_rows(words.data(), rows.data, entries.data);

    Mpz total, term;
    mpz_set(total.v, carry_in.v);
    for (uint64_t t = 0; t < x.size(); ++t) {
        mpz_mul_2exp(term.v, x[t].v, 32 * (p - 1) * t);
        mpz_add(total.v, total.v, term.v);
    }
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + long(W)), words32_of(total.v, W));
    EXPECT_EQ(words[W], 0x5a5a5a5au);
    EXPECT_EQ(words[W + 1], 0x5a5a5a5au);
    mpz_fdiv_q_2exp(total.v, total.v, 32 * W);
    EXPECT_EQ(std::vector<uint32_t>(entries.as<uint32_t>(), entries.as<uint32_t>() + f.units),
              words32_of(total.v, f.units));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(entries.data[f.bytes() + i], 0x5a);
}

TEST(Ntt64SumRows, FoldsTheCoefficientsWithTheEntryAsGmpDoes) {
    std::mt19937_64 rng(5);
    for (int32_t p = ntt64_min_primes; p <= ntt64_max_primes; ++p) {
        for (uint64_t vectors : {1u, 2u, 5u}) {
            SCOPED_TRACE(testing::Message() << "p " << p << " V " << vectors);
            const StageSetup s(p, 1, vectors);
            Mpz half, carry_bound, width;
            mpz_fdiv_q_2exp(half.v, s.mode.modulus.v, 1);
            mpz_set_ui(carry_bound.v, 1);
            mpz_mul_2exp(carry_bound.v, carry_bound.v, 31 * uint64_t(p) + 31);
            // Random coefficients and entries, then the largest of both signs.
            for (int round = 0; round < 4; ++round) {
                std::vector<Mpz> x(s.length());
                Mpz c;
                for (auto& v : x) {
                    mpz_mul_2exp(width.v, half.v, 1);
                    v = random_below(width.v, rng);
                    mpz_sub(v.v, v.v, half.v);
                    if (round >= 2) mpz_sub_ui(v.v, half.v, 1);
                    if (round == 3) mpz_neg(v.v, v.v);
                }
                mpz_mul_2exp(width.v, carry_bound.v, 1);
                c = random_below(width.v, rng);
                mpz_sub(c.v, c.v, carry_bound.v);
                expect_row_sum(s, x, c);
            }
        }
    }
}

// Carries that run from one point's chunk into the next one's: C + 1 words
// of ones plus an entry of 1, and an entry of -1 over zeros, in every mode.
TEST(Ntt64SumRows, CarriesRunAcrossPoints) {
    for (int32_t p = ntt64_min_primes; p <= ntt64_max_primes; ++p) {
        SCOPED_TRACE(testing::Message() << "p " << p);
        const StageSetup s(p, 1, 2);
        std::vector<Mpz> x(s.length(), Mpz(0));
        expect_row_sum(s, x, Mpz(-1));
        mpz_set_ui(x[0].v, 1);
        mpz_mul_2exp(x[0].v, x[0].v, 32 * uint64_t(p));
        mpz_sub_ui(x[0].v, x[0].v, 1);
        x[5] = x[0];
        expect_row_sum(s, x, Mpz(1));
    }
}

// Mode 3 by hand: X_t = 2^64 gives chunks 0, 1, 1, ... and the entry 1;
// X_0 = -1 borrows through every chunk and leaves the entry -1.
TEST(Ntt64SumRows, ModeThreeCarriesAndBorrowsThroughTheRow) {
    const StageSetup s(3, 1, 2);
    const uint64_t K = s.length();
    Aligned rows(s.plan.row_bytes), entries(16);
    OutputStageStorage storage;
    OutputStage& stage = *s.stage(storage, 0, 0, nullptr, 0, OutputWindow{}, 0).stage;
    std::vector<uint64_t> words64(K);
    auto* planes = rows.as<uint64_t>();
    for (uint64_t t = 0; t < K; ++t) planes[K + t] = 1;  // words 0, 1, 0
    stage.sum_rows(reinterpret_cast<uint32_t*>(words64.data()), rows.data, entries.data);
    std::vector<uint64_t> want(K, 1);
    want[0] = 0;
    EXPECT_EQ(words64, want);
    EXPECT_EQ(entries.as<uint64_t>()[0], 1u);
    EXPECT_EQ(entries.as<uint64_t>()[1], 0u);

    std::memset(rows.data, 0, rows.size);
    std::memset(entries.data, 0, 16);
    for (uint32_t j = 0; j < 3; ++j) planes[j * K] = ~uint64_t(0);
    stage.sum_rows(reinterpret_cast<uint32_t*>(words64.data()), rows.data, entries.data);
    EXPECT_EQ(words64, std::vector<uint64_t>(K, ~uint64_t(0)));
    EXPECT_EQ(entries.as<uint64_t>()[0], ~uint64_t(0));
    EXPECT_EQ(entries.as<uint64_t>()[1], ~uint64_t(0));
}

// A whole output pass on the generic stage: 2^memory_k blocks of random
// balanced coefficients, their residues unreduced and multiplied by m 2^g so
// that the scale undoes it, every region pattern-filled with a guard behind
// it. The words equal GMP's sum of X_t 2^(b t) inside the window, the flags
// the OR of the check values; the scratch is the one row of planes the
// transform has (the words go over the block's own points), and nothing is
// written outside any region.
// The work row of block b of the coefficients x as the inverse transform
// leaves it: residues times m 2^g (which the scale undoes), each the largest
// u64 congruent to it.
void unscaled_points(const StageSetup& s, const std::vector<Mpz>& x, uint64_t b, uint32_t g, uint64_t* row) {
    const uint64_t K = s.length();
    for (uint32_t i = 0; i < s.p(); ++i) {
        const uint64_t P = s.mode.primes[i];
        const uint64_t factor = uint64_t((unsigned __int128)(uint64_t(s.mode.tables.base) << g) % P);
        for (uint64_t t = 0; t < K; ++t) {
            const uint64_t r = uint64_t((unsigned __int128)residue(x[b * K + t].v, P) * factor % P);
            row[i * s.layout.prime_stride * 4 + t] = largest_congruent(r, P);
        }
    }
}

struct PassCase {
    int32_t p, m;
    uint64_t vectors;
    uint64_t window_end;  // 0: every word; else the window stops inside the third block
    uint8_t streaming;
    int finish;  // 0 linear, 1 cyclic, 2 negacyclic
};

class Ntt64OutputPass : public testing::TestWithParam<PassCase> {};

TEST_P(Ntt64OutputPass, WritesTheProductWordsAndNothingOutsideItsRegions) {
    const PassCase c = GetParam();
    const StageSetup s(c.p, c.m, c.vectors);
    const uint32_t p = s.p();
    const uint32_t memory_k = 2, carry_k = 1, g = 9;
    const uint64_t K = s.length(), W = s.row_words(), blocks = uint64_t(1) << memory_k;
    const uint64_t total_words = W * blocks;
    const uint64_t end = c.window_end == 0 ? total_words : total_words - W - W / 3;
    std::mt19937_64 rng(c.p * 31 + c.m);

    Mpz half, width, product, term;
    mpz_fdiv_q_2exp(half.v, s.mode.modulus.v, 1);
    mpz_fdiv_q_2exp(width.v, s.mode.modulus.v, 14);
    mpz_sub(half.v, half.v, width.v);
    mpz_mul_2exp(width.v, half.v, 1);
    std::vector<Mpz> x(K * blocks);
    uint64_t want_flags = 0;
    for (uint64_t t = 0; t < x.size(); ++t) {
        x[t] = random_below(width.v, rng);
        mpz_sub(x[t].v, x[t].v, half.v);
        mpz_mul_2exp(term.v, x[t].v, 32 * (p - 1) * t);
        mpz_add(product.v, product.v, term.v);
        const uint64_t top = words_of(x[t].v, p).back();
        want_flags |= top ^ uint64_t(int64_t(top) >> 63);
    }

    const uint64_t guard = 64;
    // The row scratch the transform gives: p planes of K words, no more.
    const uint64_t point_bytes = s.plan.point_bytes, scratch_bytes = 8 * uint64_t(p) * K;
    const CarryEntryFormat f = s.format();
    Aligned points(point_bytes + guard), scratch(scratch_bytes + guard), entries((f.bytes() << carry_k) + guard);
    Aligned out(4 * end + 2 * guard);
    std::memset(scratch.data, 0x5a, scratch.size);
    std::memset(entries.data, 0x5a, entries.size);
    std::memset(out.data, 0x5a, out.size);
    const OutputWindow window{out.as<uint32_t>() + guard / 4, 0, end};
    OutputStageStorage storage;
    const OutputStageViews views = s.stage(storage, g, memory_k, entries.data, carry_k, window, c.streaming);

    uint64_t flags = 0;
    for (uint64_t b = 0; b < blocks; ++b) {
        std::memset(points.data, 0x5a, points.size);
        unscaled_points(s, x, b, g, points.as<uint64_t>());
        flags |= views.stage->write_block(points.data, b, scratch.data);
        for (uint64_t i = point_bytes; i < points.size; ++i) ASSERT_EQ(points.data[i], 0x5a) << "block " << b;
        for (uint64_t i = scratch_bytes; i < scratch.size; ++i) ASSERT_EQ(scratch.data[i], 0x5a) << "block " << b;
    }
    _mm_sfence();
    SequentialParallelizer sequential;
    const uint32_t* words = window.words;
    EXPECT_EQ(flags, want_flags);
    if (c.finish == 0) {
        views.finisher->finish_linear(sequential, 1);
        EXPECT_EQ(std::vector<uint32_t>(words, words + end), words32_of(product.v, end));
    } else {
        // Modulo 2^(32 N) - 1 or + 1; the negacyclic top flag adds 2^(32 N).
        Mpz modulus, got, want;
        mpz_set_ui(modulus.v, 1);
        mpz_mul_2exp(modulus.v, modulus.v, 32 * end);
        const uint8_t flag = c.finish == 1 ? views.finisher->finish_cyclic(sequential, 1)
                                           : views.finisher->finish_negacyclic(sequential, 1);
        got = value_of32(words, end, false);
        if (flag != 0) mpz_add(got.v, got.v, modulus.v);
        if (c.finish == 1) {
            EXPECT_EQ(flag, 0);
            mpz_sub_ui(modulus.v, modulus.v, 1);
        } else {
            mpz_add_ui(modulus.v, modulus.v, 1);
        }
        mpz_mod(got.v, got.v, modulus.v);
        mpz_mod(want.v, product.v, modulus.v);
        EXPECT_EQ(mpz_cmp(got.v, want.v), 0);
    }
    for (uint64_t i = 0; i < guard; ++i) {
        EXPECT_EQ(out.data[i], 0x5a);
        EXPECT_EQ(out.data[guard + 4 * end + i], 0x5a);
        EXPECT_EQ(entries.data[(f.bytes() << carry_k) + i], 0x5a);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Ntt64OutputPass,
    testing::Values(PassCase{3, 1, 2, 0, 1, 0}, PassCase{4, 3, 3, 0, 1, 1}, PassCase{5, 5, 1, 1, 0, 0},
                    PassCase{6, 7, 1, 0, 1, 2}, PassCase{7, 1, 2, 1, 1, 0}, PassCase{8, 3, 3, 0, 0, 1},
                    PassCase{9, 5, 1, 0, 1, 2}, PassCase{10, 7, 1, 1, 0, 0}, PassCase{11, 1, 4, 0, 1, 0},
                    PassCase{11, 3, 3, 1, 1, 0}, PassCase{3, 5, 1, 0, 0, 2}, PassCase{10, 1, 2, 0, 1, 1},
                    PassCase{5, 3, 2, 0, 1, 2}),
    [](const testing::TestParamInfo<PassCase>& info) {
        const PassCase& c = info.param;
        return "p" + std::to_string(c.p) + "m" + std::to_string(c.m) + "v" + std::to_string(c.vectors) +
               (c.window_end != 0 ? "Cut" : "") + (c.streaming != 0 ? "Streamed" : "") +
               (c.finish == 1 ? "Cyclic" : c.finish == 2 ? "Negacyclic" : "");
    });

// The entries of every width w = p / 2 + 1 (2 to 6 words of 64 bits): the
// buffer clears pattern-filled entries, negation gives 0 for 0, all ones for
// 1 and -v for any v, and touches no other entry.
TEST(Ntt64CarryEntries, ClearAndNegateEveryWidth) {
    std::mt19937_64 rng(11);
    for (int32_t p = ntt64_min_primes; p <= ntt64_max_primes; ++p) {
        SCOPED_TRACE(testing::Message() << "p " << p);
        const CarryEntryFormat f = carry_entry_format(ntt64_module, uint32_t(p));
        const uint32_t w = ntt64_carry_entry_words(uint32_t(p));
        ASSERT_FALSE(f.limbs);
        ASSERT_EQ(f.bytes(), 8u * w);
        std::vector<uint64_t> entries(3 * w + 1, kPattern);
        CarryBufferB buffer(2, entries.data(), 1, f);
        for (uint32_t i = 0; i < 2 * w; ++i) EXPECT_EQ(entries[i], 0u);
        EXPECT_EQ(entries[2 * w], kPattern);
        buffer.negate_entry(1);
        for (uint32_t i = 0; i < 2 * w; ++i) EXPECT_EQ(entries[i], 0u);
        entries[w] = 1;
        buffer.negate_entry(1);
        for (uint32_t i = w; i < 2 * w; ++i) EXPECT_EQ(entries[i], ~uint64_t(0));
        for (uint32_t i = 0; i < w; ++i) EXPECT_EQ(entries[i], 0u);
        std::vector<uint64_t> v(w);
        for (auto& x : v) x = rng();
        std::memcpy(&entries[w], v.data(), 8 * w);
        buffer.negate_entry(1);
        Mpz value, negated;
        set_words(value.v, v.data(), w);
        mpz_neg(negated.v, value.v);
        EXPECT_EQ(std::vector<uint64_t>(&entries[w], &entries[2 * w]), words_of(negated.v, w));
        EXPECT_EQ(entries[2 * w], kPattern);
    }
}

// A window inside the first run: rows below it update the run's record and
// write nothing, a row across its start writes only its part, rows at or
// past its end return 0 and leave their record alone.
TEST(Ntt64OutputWindow, AWindowInsideTheFirstRunKeepsToItsWords) {
    const StageSetup s(7, 3, 2);
    const uint32_t p = s.p(), g = 4;
    const uint64_t K = s.length(), W = s.row_words();
    const uint64_t first = W + W / 2 + 1, end = 2 * W;  // inside block 1: run 0 is blocks 0 and 1
    std::mt19937_64 rng(3);
    Mpz half, product, term;
    mpz_fdiv_q_2exp(half.v, s.mode.modulus.v, 2);
    std::vector<Mpz> x(4 * K);
    for (uint64_t t = 0; t < x.size(); ++t) {
        x[t] = random_below(half.v, rng);
        if (t < 2 * K) {
            mpz_mul_2exp(term.v, x[t].v, 32 * (p - 1) * t);
            mpz_add(product.v, product.v, term.v);
        }
    }
    const CarryEntryFormat f = s.format();
    std::vector<uint64_t> entries(2 * f.bytes() / 8, kPattern);
    std::vector<uint32_t> out(end - first + 16, 0x5a5a5a5au);
    const OutputWindow window{out.data() + 8, first, end};
    OutputStageStorage storage;
    const OutputStageViews views = s.stage(storage, g, 2, entries.data(), 1, window, 1);
    Aligned points(s.plan.point_bytes), scratch(s.plan.row_bytes);
    for (uint64_t b = 0; b < 4; ++b) {
        unscaled_points(s, x, b, g, points.as<uint64_t>());
        const uint64_t check = views.stage->write_block(points.data, b, scratch.data);
        if (b >= 2) {
            EXPECT_EQ(check, 0u);
        }
    }
    const std::vector<uint32_t> want = words32_of(product.v, end);
    EXPECT_EQ(std::vector<uint32_t>(out.begin() + 8, out.begin() + 8 + long(end - first)),
              std::vector<uint32_t>(want.begin() + long(first), want.end()));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[size_t(i)], 0x5a5a5a5au);
        EXPECT_EQ(out[out.size() - 1 - size_t(i)], 0x5a5a5a5au);
    }
    // Run 0's record holds what passes word 2W; run 1's is still clear.
    mpz_fdiv_q_2exp(term.v, product.v, 32 * end);
    EXPECT_EQ(std::vector<uint64_t>(entries.begin(), entries.begin() + long(f.bytes() / 8)),
              words_of(term.v, f.bytes() / 8));
    for (uint64_t i = f.bytes() / 8; i < entries.size(); ++i) EXPECT_EQ(entries[i], 0u);
}

}  // namespace
}  // namespace kvp
