#include "transforms/ntt32/ntt32_records.h"

#include <array>
#include <cstring>

#include "core/assertion.h"
#include "platform/vector/lane_integers.h"
#include "transforms/ntt/ntt_prime_ladders.h"
#include "transforms/ntt/ntt_table_form.h"

namespace kvp {
namespace {

// Helper names are unique to this file: unity builds join it with others.

const Ntt32PrimeVector& record_prime(const Ntt32PrimeRecord& r) { return r.constants; }

Ntt32ShoupPair record_pair(const Ntt32PrimeRecord& r, uint32_t x) { return ntt32_pair(record_prime(r), x); }

uint32_t record_mul(const Ntt32PrimeRecord& r, uint32_t x, uint32_t y) {
    return ntt32_mul_mod(record_prime(r), x, record_pair(r, y));
}

uint32_t record_pow(const Ntt32PrimeRecord& r, uint32_t x, uint64_t e) {
    return ntt32_pow_mod(record_prime(r), record_pair(r, x), e);
}

void record_set_row(const Ntt32PrimeRecord& r, Ntt32ShoupRow& row, const uint32_t (&values)[8]) {
    for (uint32_t a = 0; a < 8; a++) row.value[a] = values[a];
    lanes_store(row.quotient, ntt32_lanes::quotient_rt(lanes_load(row.value), record_prime(r)));
}

void record_broadcast_row(const Ntt32PrimeRecord& r, Ntt32ShoupRow& row, uint32_t x) {
    uint32_t values[8];
    for (uint32_t& v : values) v = x;
    record_set_row(r, row, values);
}

// row = a * b lane by lane.
void record_mul_rows(const Ntt32PrimeRecord& r, Ntt32ShoupRow& row, const Ntt32ShoupRow& a, const Ntt32ShoupRow& b) {
    __m256i p = lanes_load(r.constants.p);
    lanes_store(row.value, ntt32_lanes::mul_shoup(lanes_load(a.value), lanes_load(b.value), lanes_load(b.quotient), p));
    lanes_store(row.quotient, ntt32_lanes::quotient_rt(lanes_load(row.value), record_prime(r)));
}

// x^0 .. x^7.
void record_powers8(const Ntt32PrimeRecord& r, uint32_t x, uint32_t (&out)[8]) {
    out[0] = 1;
    for (uint32_t a = 1; a < 8; a++) out[a] = record_mul(r, out[a - 1], x);
}

void record_check_levels(const Ntt32PrimeRecord& r, Ntt32TableLevels levels) {
    if (levels.vector_levels > uint32_t(r.level_count) || levels.scalar_levels > uint32_t(r.level_count) ||
        levels.scalar_levels > 31)
        assertion_failure(invalid_function_parameters_text, "", "");
}

}  // namespace

uint64_t ntt32_table_bytes(uint32_t b, Ntt32TableLevels levels) {
    uint64_t bytes = uint64_t(16) << levels.scalar_levels;
    if (bytes < 32) bytes = 32;
    if (levels.vector_levels > 3) bytes += (uint64_t(b) * 128) << (levels.vector_levels - 3);
    return bytes;
}

void ntt32_init_two32(Ntt32PrimeRecord& r) {
    uint32_t p = r.prime;
    uint32_t v = 0xFFFFFFFFu;
    uint32_t t = v - 2 * p;
    v = t < v ? t : v;
    t = v - p;
    v = t < v ? t : v;
    record_broadcast_row(r, r.two32, v + 1);
}

void ntt32_init_scales(Ntt32PrimeRecord& r, uint32_t inverse_2b) {
    uint32_t scale = record_mul(r, inverse_2b, 2);
    Ntt32ShoupPair half = record_pair(r, record_mul(r, inverse_2b, uint32_t(r.base)));
    r.scales[0] = record_pair(r, scale);
    for (int32_t j = 1; j <= r.level_count; j++) {
        scale = ntt32_mul_mod(record_prime(r), scale, half);
        r.scales[j] = record_pair(r, scale);
    }
}

void ntt32_init_root_ladders(Ntt32PrimeRecord& r, uint32_t w) {
    const Ntt32ScalarPrime m = ntt32_scalar_prime(r.constants);
    ntt_root_ladders(m, m.pair(w), uint64_t(r.base), uint32_t(r.level_count),
                     {r.ladder_w, r.ladder_w_inv, r.ladder_r, r.ladder_r_inv});
}

void ntt32_init_radix_b_tables(Ntt32PrimeRecord& r) {
    uint32_t u = r.ladder_w[0].value;
    record_broadcast_row(r, r.b_root_powers[0], u);
    for (int32_t k = 2; k < r.base; k++)
        record_broadcast_row(r, r.b_root_powers[k - 1], record_mul(r, r.b_root_powers[k - 2].value[0], u));
    uint32_t fwd[8], inv[8];
    record_powers8(r, r.ladder_w[3].value, fwd);
    record_powers8(r, r.ladder_w_inv[3].value, inv);
    record_set_row(r, r.radix_b_twiddles_fwd[0], fwd);
    record_set_row(r, r.radix_b_twiddles_inv[0], inv);
    for (int32_t k = 2; k < r.base; k++) {
        record_mul_rows(r, r.radix_b_twiddles_fwd[k - 1], r.radix_b_twiddles_fwd[k - 2], r.radix_b_twiddles_fwd[0]);
        record_mul_rows(r, r.radix_b_twiddles_inv[k - 1], r.radix_b_twiddles_inv[k - 2], r.radix_b_twiddles_inv[0]);
    }
}

void ntt32_init_lane_twiddles(Ntt32PrimeRecord& r) {
    uint32_t a[8], b[8];
    record_powers8(r, record_pow(r, r.ladder_w[4].value, uint64_t(r.base)), a);
    record_powers8(r, record_pow(r, r.ladder_w_inv[4].value, uint64_t(r.base)), b);
    for (uint32_t row = 0; row < 3; row++) {
        uint32_t step = 4u >> row;  // r_2 = t^4, r_3 = t^2, r_4 = t
        uint32_t fwd[8], inv[8];
        for (uint32_t lane = 0; lane < 8; lane++) {
            fwd[lane] = a[(step * lane) % 8];
            inv[lane] = b[(step * lane) % 8];
        }
        record_set_row(r, r.lane_twiddles_fwd[row], fwd);
        record_set_row(r, r.lane_twiddles_inv[row], inv);
    }
}

void ntt32_init_power_rows(Ntt32PrimeRecord& r) {
    int32_t s = r.level_count;
    Ntt32ShoupRow* rows[2] = {r.power_rows_fwd, r.power_rows_inv};
    uint32_t roots[2] = {r.ladder_w[s].value, r.ladder_w_inv[s].value};
    for (int d = 0; d < 2; d++) {
        uint32_t x[8];
        record_powers8(r, roots[d], x);
        x[0] = record_mul(r, x[7], roots[d]);  // w^8 in lane 0
        record_set_row(r, rows[d][s], x);
        for (int32_t j = s; j >= 1; j--) record_mul_rows(r, rows[d][j - 1], rows[d][j], rows[d][j]);
    }
}

void ntt32_build_prime_record(Ntt32PrimeRecord* record, const Ntt32TableSpec& spec, int32_t i) {
    uint32_t p = spec.primes[i];
    if (p <= (1u << 30) || p >= (1u << 31)) assertion_failure(invalid_function_parameters_text, "", "");
    Ntt32PrimeRecord& r = *record;
    std::memset(record, 0, sizeof(Ntt32PrimeRecord));
    r.prime = p;
    r.base = spec.base;
    r.level_count = spec.level_count;
    r.max_length = uint64_t(spec.base) << spec.level_count;
    uint32_t lanes[8];
    for (uint32_t& l : lanes) l = p;
    ntt32_prime_vector_init(r.constants, lanes);
    if (record_pow(r, spec.roots[i], r.max_length / 2) != p - 1)
        assertion_failure(invalid_function_parameters_text, "", "");
    ntt32_init_two32(r);
    ntt32_init_scales(r, spec.inverse_2b[i]);
    ntt32_init_root_ladders(r, spec.roots[i]);
    ntt32_init_radix_b_tables(r);
    ntt32_init_lane_twiddles(r);
    ntt32_init_power_rows(r);
    r.mask = uint32_t((uint64_t(1) << (32 - __builtin_clz(p))) - 1);
}

void ntt32_init_scalar_level(const Ntt32PrimeRecord& r, Ntt32ShoupPair* fwd, Ntt32ShoupPair* inv, uint32_t i) {
    Ntt32ShoupPair d = record_pair(r, record_pow(r, r.ladder_w[i].value, uint64_t(r.base)));
    Ntt32ShoupPair d_inv = record_pair(r, record_pow(r, r.ladder_w_inv[i].value, uint64_t(r.base)));
    fwd[0] = inv[0] = record_pair(r, 1);
    for (uint64_t j = 1; j < (uint64_t(1) << (i - 1)); j++) {
        fwd[j] = record_pair(r, ntt32_mul_mod(record_prime(r), fwd[j - 1].value, d));
        inv[j] = record_pair(r, ntt32_mul_mod(record_prime(r), inv[j - 1].value, d_inv));
    }
}

void ntt32_init_scalar_twiddles(Ntt32PrimeRecord& r, void* area, uint32_t k1) {
    auto* fwd = static_cast<Ntt32ShoupPair*>(area);
    Ntt32ShoupPair* inv = fwd + (uint64_t(1) << k1);
    r.scalar_twiddles_fwd[0] = fwd;
    r.scalar_twiddles_inv[0] = inv;
    fwd[0] = inv[0] = record_pair(r, 1);
    for (uint32_t i = 1; i <= k1; i++) {
        uint64_t at = uint64_t(1) << (i - 1);
        ntt32_init_scalar_level(r, fwd + at, inv + at, i);
        r.scalar_twiddles_fwd[i] = fwd + at;
        r.scalar_twiddles_inv[i] = inv + at;
    }
}

void ntt32_init_vector_level(const Ntt32PrimeRecord& r, Ntt32ShoupRow* fwd, Ntt32ShoupRow* inv, uint32_t i) {
    uint32_t x[8];
    record_powers8(r, r.ladder_w[i].value, x);
    record_set_row(r, fwd[0], x);
    record_powers8(r, r.ladder_w_inv[i].value, x);
    record_set_row(r, inv[0], x);
    Ntt32ShoupRow step_fwd, step_inv;
    record_broadcast_row(r, step_fwd, r.ladder_w[i - 3].value);
    record_broadcast_row(r, step_inv, r.ladder_w_inv[i - 3].value);
    uint64_t count = uint64_t(r.base) << (i - 4);
    for (uint64_t t = 1; t < count; t++) {
        record_mul_rows(r, fwd[t], fwd[t - 1], step_fwd);
        record_mul_rows(r, inv[t], inv[t - 1], step_inv);
    }
}

void ntt32_init_vector_twiddles(Ntt32PrimeRecord& r, void* rows, uint32_t k0) {
    if (k0 < 4) return;
    auto* fwd = static_cast<Ntt32ShoupRow*>(rows);
    Ntt32ShoupRow* inv = fwd + (uint64_t(r.base) << (k0 - 3));
    r.vector_twiddles_fwd[2] = &r.lane_twiddles_fwd[0];
    r.vector_twiddles_fwd[3] = &r.lane_twiddles_fwd[1];
    r.vector_twiddles_inv[2] = &r.lane_twiddles_inv[0];
    r.vector_twiddles_inv[3] = &r.lane_twiddles_inv[1];
    for (uint32_t i = 4; i <= k0; i++) {
        uint64_t at = uint64_t(r.base) << (i - 4);
        ntt32_init_vector_level(r, fwd + at, inv + at, i);
        r.vector_twiddles_fwd[i] = fwd + at;
        r.vector_twiddles_inv[i] = inv + at;
    }
}

void ntt32_roots_init(Ntt32PrimeRecord* record, void* area, Ntt32TableLevels levels) {
    Ntt32PrimeRecord& r = *record;
    record_check_levels(r, levels);
    std::memset(area, 0, ntt32_table_bytes(uint32_t(r.base), levels));
    std::memset(r.vector_twiddles_fwd, 0, sizeof(r.vector_twiddles_fwd));
    std::memset(r.vector_twiddles_inv, 0, sizeof(r.vector_twiddles_inv));
    std::memset(r.scalar_twiddles_fwd, 0, sizeof(r.scalar_twiddles_fwd));
    std::memset(r.scalar_twiddles_inv, 0, sizeof(r.scalar_twiddles_inv));
    ntt32_init_scalar_twiddles(r, area, levels.scalar_levels);
    uint64_t scalar_bytes = ntt32_table_bytes(uint32_t(r.base), {0, levels.scalar_levels});
    ntt32_init_vector_twiddles(r, static_cast<char*>(area) + scalar_bytes, levels.vector_levels);
    r.table_levels = levels;
}

void ntt32_group_record_init(Ntt32GroupRecord* group, const Ntt32PrimeRecord* const* list) {
    std::memset(group, 0, sizeof(Ntt32GroupRecord));
    ntt_group_record<uint32_t, 8>(
        list, [&](const uint32_t (&primes)[8]) { ntt32_prime_vector_init(group->constants, primes); },
        {group->ladder_w, group->ladder_w_inv, group->ladder_r, group->ladder_r_inv}, 32,
        [](const Ntt32PrimeRecord& r) { return std::array{r.ladder_w, r.ladder_w_inv, r.ladder_r, r.ladder_r_inv}; });
}

void ntt32_square_row(const Ntt32PrimeRecord& record, const uint32_t values[8], const uint32_t quotients[8],
                      uint32_t out[8]) {
    using namespace ntt32_lanes;
    const __m256i x = lanes_loadu(values);
    const __m256i q = lanes_loadu(quotients);
    const __m256i y = mul_shoup(x, x, q, lanes_swap_halves(q), lanes_load(record.constants.p));
    lanes_storeu(out, y);
}

}  // namespace kvp
