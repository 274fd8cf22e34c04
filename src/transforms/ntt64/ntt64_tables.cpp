#include "transforms/ntt64/ntt64_tables.h"

#include <array>
#include <cstring>

#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/twiddle_sizer.h"
#include "transforms/ntt/ntt_table_form.h"
#include "transforms/ntt/ntt_twiddle_areas.h"

namespace kvp {

namespace {

uint32_t quad_count_of(int32_t prime_count) { return uint32_t(((prime_count - 1) >> 2) + 1); }

using Ntt64TwiddleArea = NttTwiddleArea<ShoupPair, Ntt64ShoupLanes, 2>;

NttShoupTwiddlePowers<uint64_t, Ntt64ShoupLanes> ntt64_twiddle_powers(const Ntt64PrimeRecord& r) {
    return {Ntt64ScalarPrime::of(r.prime), uint64_t(r.base), r.root, r.root_inv};
}

}  // namespace

using Ntt64BlockForm = NttTableBlock<Ntt64PrimeRecord, Ntt64QuadRecord, 4, ntt64_table_bytes,
                                     ntt64_build_prime_record, ntt64_roots_init, ntt64_quad_record_init>;

void ntt64_quad_record_init(Ntt64QuadRecord* quad, const Ntt64PrimeRecord* const* records) {
    ntt_group_record<uint64_t, 4>(
        records, [&](const uint64_t (&primes)[4]) { ntt64_prime_vector_init(quad->header, primes); },
        {quad->root, quad->root_inv, quad->root2, quad->root2_inv}, 64,
        [](const Ntt64PrimeRecord& r) { return std::array{r.root, r.root_inv, r.root2, r.root2_inv}; });
}

uint64_t ntt64_table_bytes(int32_t base, Ntt64TableLevels levels) {
    return Ntt64TwiddleArea::bytes(uint64_t(base), levels);
}

uint64_t Ntt64TableSpec::bytes(const Ntt64TableSpec& spec, Ntt64TableLevels levels) {
    return Ntt64BlockForm::bytes(uint64_t(int64_t(spec.prime_count)), uint32_t(spec.base), levels);
}

void ntt64_roots_scalar_init(Ntt64PrimeRecord* record, ShoupPair* area, uint32_t scalar_levels) {
    Ntt64PrimeRecord& r = *record;
    Ntt64TwiddleArea::scalar(area, scalar_levels, r.twiddles, r.twiddles_inv, ntt64_twiddle_powers(r));
}

void ntt64_roots_vector_init(Ntt64PrimeRecord* record, Ntt64ShoupLanes* area, uint32_t vector_levels) {
    Ntt64PrimeRecord& r = *record;
    Ntt64TwiddleArea::vector(area, uint64_t(r.base), vector_levels, r.vec_twiddles, r.vec_twiddles_inv,
                             &r.lane_roots[0], &r.lane_roots[2], ntt64_twiddle_powers(r));
}

void ntt64_roots_init(Ntt64PrimeRecord* record, void* area, Ntt64TableLevels levels) {
    ntt64_roots_scalar_init(record, static_cast<ShoupPair*>(area), levels.scalar_levels);
    ntt64_roots_vector_init(record,
                            reinterpret_cast<Ntt64ShoupLanes*>(static_cast<unsigned char*>(area) +
                                                               Ntt64TwiddleArea::scalar_bytes(levels.scalar_levels)),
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
    return Ntt64BlockForm::build(block, *tables.spec, tables.prime_count, tables.base, tables.table_levels,
                                 tables.prime_records, tables.quad_records);
}

Ntt64Tables& ntt64_descriptor(void* table, int32_t prime_count, int32_t base) {
    return static_cast<Ntt64ModuleTable*>(table)->descriptors[(prime_count - ntt64_min_primes) * 4 + base / 2];
}

const Ntt64Tables& ntt64_descriptor(const void* table, int32_t prime_count, int32_t base) {
    return ntt64_descriptor(const_cast<void*>(table), prime_count, base);
}

// Named, not anonymous: unity builds join this file with others.
namespace ntt64_table_form {

struct Family {
    using Spec = Ntt64TableSpec;
    using Levels = Ntt64TableLevels;
    static constexpr uint64_t module_bytes = sizeof(Ntt64ModuleTable);
    static std::span<const Spec> specs() { return ntt64_table_specs(); }
    static int32_t prime_count(const Spec& spec) { return spec.prime_count; }
    static int32_t base(const Spec& spec) { return spec.base; }
    static Ntt64Tables& descriptor(void* table, int32_t n, int32_t b) { return ntt64_descriptor(table, n, b); }
    static void setup(Ntt64Tables& tables, const Spec& spec, Levels levels) {
        ntt64_tables_setup(tables, spec, levels);
    }
    static uint64_t bytes(const Spec& spec, Levels levels) { return Ntt64TableSpec::bytes(spec, levels); }
    static void* build(Ntt64Tables& tables, void* block) { return Ntt64Tables::build(tables, block); }
    static NttDescriptorHead<Spec, Levels> head(const Ntt64Tables& t) {
        return {t.prime_count, t.base, t.table_levels, t.base_log2, t.prime_records, t.spec};
    }
};

using Form = NttTableForm<Family>;

}  // namespace ntt64_table_form

void ntt64_setup_descriptors(void* table, const TwiddleSizer& sizer) { ntt64_table_form::Form::setup(table, sizer); }

void* ntt64_build_descriptor_blocks(void* table, void* address) {
    return ntt64_table_form::Form::build_blocks(table, address);
}

const ModuleRecordForm ntt64_record_form = ntt64_table_form::Form::form;

}  // namespace kvp
