#include "transforms/ntt64/ntt64_tables.h"

#include <array>
#include <cstring>

#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/twiddle_sizer.h"
#include "transforms/ntt/ntt_table_form.h"

namespace kvp {

namespace {

uint32_t quad_count_of(int32_t prime_count) { return uint32_t(((prime_count - 1) >> 2) + 1); }

}  // namespace

void ntt64_quad_record_init(Ntt64QuadRecord* quad, const Ntt64PrimeRecord* const* records) {
    ntt_group_record<uint64_t, 4>(
        records, [&](const uint64_t (&primes)[4]) { ntt64_prime_vector_init(quad->header, primes); },
        {quad->root, quad->root_inv, quad->root2, quad->root2_inv}, 64,
        [](const Ntt64PrimeRecord& r) { return std::array{r.root, r.root_inv, r.root2, r.root2_inv}; });
}

uint64_t ntt64_table_bytes(int32_t base, Ntt64TableLevels levels) {
    uint64_t scalar = uint64_t(32) << levels.scalar_levels;
    if (scalar < 32) scalar = 32;
    const uint64_t vector = levels.vector_levels > 2 ? (uint64_t(base) * 128) << (levels.vector_levels - 2) : 0;
    return scalar + vector;
}

uint64_t Ntt64TableSpec::bytes(const Ntt64TableSpec& spec, Ntt64TableLevels levels) {
    return ntt_table_block_bytes(uint64_t(int64_t(spec.prime_count)), 4, ntt64_prime_record_bytes,
                                 ntt64_quad_record_bytes, ntt64_table_bytes(spec.base, levels));
}

void ntt64_roots_scalar_init(Ntt64PrimeRecord* record, ShoupPair* area, uint32_t scalar_levels) {
    Ntt64PrimeRecord& r = *record;
    const Ntt64ScalarPrime m = Ntt64ScalarPrime::of(r.prime);
    const uint64_t b = uint64_t(r.base);
    ShoupPair* forward = area;
    ShoupPair* inverse = area + (uint64_t(1) << scalar_levels);
    r.twiddles[0] = forward;
    r.twiddles_inv[0] = inverse;
    forward[0] = m.pair(1);
    inverse[0] = forward[0];
    for (uint32_t i = 1; i <= scalar_levels; i++) {
        const uint64_t start = uint64_t(1) << (i - 1);
        ShoupPair* f = forward + start;
        ShoupPair* g = inverse + start;
        r.twiddles[i] = f;
        r.twiddles_inv[i] = g;
        const ShoupPair u = m.pair(m.pow(r.root[i], b));
        const ShoupPair v = m.pair(m.pow(r.root_inv[i], b));
        f[0] = m.pair(1);
        g[0] = f[0];
        for (uint64_t j = 1; j < start; j++) {
            f[j] = m.pair(m.mul(f[j - 1].value, u));
            g[j] = m.pair(m.mul(g[j - 1].value, v));
        }
    }
}

void ntt64_roots_vector_init(Ntt64PrimeRecord* record, Ntt64ShoupLanes* area, uint32_t vector_levels) {
    Ntt64PrimeRecord& r = *record;
    if (vector_levels < 3) return;
    const Ntt64ScalarPrime m = Ntt64ScalarPrime::of(r.prime);
    const uint64_t b = uint64_t(r.base);
    Ntt64ShoupLanes* forward = area;
    Ntt64ShoupLanes* inverse = area + (b << (vector_levels - 2));
    r.vec_twiddles[2] = &r.lane_roots[0];
    r.vec_twiddles_inv[2] = &r.lane_roots[2];
    for (uint32_t i = 3; i <= vector_levels; i++) {
        const uint64_t start = b << (i - 3);
        Ntt64ShoupLanes* f = forward + start;
        Ntt64ShoupLanes* g = inverse + start;
        r.vec_twiddles[i] = f;
        r.vec_twiddles_inv[i] = g;
        const ShoupPair u4 = m.pair(m.pow(r.root[i], 4));
        const ShoupPair v4 = m.pair(m.pow(r.root_inv[i], 4));
        for (uint64_t row = 0; row < start; row++) {
            for (int lane = 0; lane < 4; lane++) {
                const uint64_t fu = row == 0 ? m.pow(r.root[i], lane) : m.mul(f[row - 1].value[lane], u4);
                const uint64_t gu = row == 0 ? m.pow(r.root_inv[i], lane) : m.mul(g[row - 1].value[lane], v4);
                f[row].value[lane] = fu;
                f[row].quotient[lane] = m.quotient(fu);
                g[row].value[lane] = gu;
                g[row].quotient[lane] = m.quotient(gu);
            }
        }
    }
}

void ntt64_roots_init(Ntt64PrimeRecord* record, void* area, Ntt64TableLevels levels) {
    auto* scalar = static_cast<ShoupPair*>(area);
    ntt64_roots_scalar_init(record, scalar, levels.scalar_levels);
    const uint64_t scalar_bytes = ntt64_table_bytes(1, Ntt64TableLevels{0, levels.scalar_levels});
    ntt64_roots_vector_init(record, reinterpret_cast<Ntt64ShoupLanes*>(static_cast<unsigned char*>(area) + scalar_bytes),
                            levels.vector_levels);
    record->table_levels = levels;
}

void ntt64_descriptor_update(Ntt64Tables& tables, const Ntt64TableSpec& spec, Ntt64TableLevels levels) {
    tables.prime_count = uint32_t(int32_t(spec.prime_count));
    tables.quad_count = quad_count_of(spec.prime_count);
    tables.base = uint32_t(int32_t(spec.base));
    tables.prime_records = nullptr;
    tables.quad_records = nullptr;
    tables.table_levels = levels;
    tables.spec = &spec;
}

void ntt64_tables_setup(Ntt64Tables& tables, const Ntt64TableSpec& spec, Ntt64TableLevels levels) {
    ntt64_descriptor_update(tables, spec, levels);
    tables.prime_count_log2 = ceil_log2(tables.prime_count);
    tables.base_log2 = ceil_log2(tables.base);
    tables.config_figure = spec.config_figure;
    tables.prime_product = spec.prime_product;
    tables.crt_basis = spec.crt_basis;
    std::memset(tables.product_digits, 0, sizeof tables.product_digits);
    uint64_t carry = 0;
    for (uint32_t j = 0; j < tables.prime_count; j++) {
        for (int half = 0; half < 2; half++) {
            uint64_t s = carry + ((spec.prime_product[j] >> (32 * half)) & 0xffffffffu);
            if ((s >> 31) & 1) s += uint64_t(1) << 32;
            tables.product_digits[2 * j + half] = s & 0xffffffffu;
            carry = s >> 32;
        }
    }
}

void* Ntt64Tables::build(Ntt64Tables& tables, void* block) {
    const Ntt64TableLevels levels = tables.table_levels;
    if (levels.scalar_levels == 0) return block;
    return ntt_build_table_block<Ntt64PrimeRecord, Ntt64QuadRecord, 4>(
        block, tables.prime_count, ntt64_table_bytes(int32_t(tables.base), levels),
        Ntt64TableSpec::bytes(*tables.spec, levels), tables.prime_records, tables.quad_records,
        [&](Ntt64PrimeRecord* record, uint32_t i, void* area) {
            ntt64_build_prime_record(record, *tables.spec, int32_t(i));
            ntt64_roots_init(record, area, levels);
        },
        ntt64_quad_record_init);
}

Ntt64Tables& ntt64_descriptor(void* table, int32_t prime_count, int32_t base) {
    return static_cast<Ntt64ModuleTable*>(table)->descriptors[(prime_count - ntt64_min_primes) * 4 + base / 2];
}

const Ntt64Tables& ntt64_descriptor(const void* table, int32_t prime_count, int32_t base) {
    return ntt64_descriptor(const_cast<void*>(table), prime_count, base);
}

// Named, not anonymous: unity builds join this file with others.
namespace ntt64_table_form {

// Coefficients reach 2 << (exponent + base_log2) before they fail.
TableRecord record_view(const TwiddleModule&, const void* base, uint32_t p, uint32_t b) {
    const Ntt64Tables& tables = ntt64_descriptor(base, int32_t(p), int32_t(b));
    const uint64_t bytes =
        tables.prime_records != nullptr ? Ntt64TableSpec::bytes(*tables.spec, tables.table_levels) : 0;
    return table_record_header(tables.prime_count, tables.base, tables.table_levels.vector_levels,
                               tables.table_levels.scalar_levels, tables.base_log2, tables.prime_records, bytes);
}

struct Family {
    using Spec = Ntt64TableSpec;
    using Levels = Ntt64TableLevels;
    static constexpr uint64_t module_bytes = sizeof(Ntt64ModuleTable);
    static std::span<const Spec> specs() { return ntt64_table_specs(); }
    static int32_t prime_count(const Spec& spec) { return spec.prime_count; }
    static int32_t base(const Spec& spec) { return spec.base; }
    static Ntt64Tables& descriptor(void* table, const Spec& spec) {
        return ntt64_descriptor(table, spec.prime_count, spec.base);
    }
    static void setup(Ntt64Tables& tables, const Spec& spec, Levels levels) {
        ntt64_tables_setup(tables, spec, levels);
    }
    static uint64_t bytes(const Spec& spec, Levels levels) { return Ntt64TableSpec::bytes(spec, levels); }
    static void* build(Ntt64Tables& tables, void* block) { return Ntt64Tables::build(tables, block); }
    static constexpr auto view = record_view;
};

using Form = NttTableForm<Family>;

}  // namespace ntt64_table_form

void ntt64_setup_descriptors(void* table, const TwiddleSizer& sizer) { ntt64_table_form::Form::setup(table, sizer); }

void* ntt64_build_descriptor_blocks(void* table, void* address) {
    return ntt64_table_form::Form::build_blocks(table, address);
}

const ModuleRecordForm ntt64_record_form = ntt64_table_form::Form::form;

}  // namespace kvp
