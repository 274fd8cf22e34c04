#include "transforms/ntt64/ntt64_output_kernels.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "transforms/coefficient_check.h"
#include "transforms/ntt/carry_buffer.h"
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
    std::vector<Mpz> in;
    for (const auto& pv : values) in.push_back(pv.in);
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

}  // namespace
}  // namespace kvp
