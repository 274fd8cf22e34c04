// The Vector Transform's block kernels against the shared scalar reference:
// prime records with their root tables, its transform placed by the kernel
// order, and its cyclic convolutions modulo p over signed residues.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "support/prime_field_oracle.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp::vst_oracle {

using i128 = __int128;

// The ten kernel lengths as (B, K).
struct KernelShape {
    int b;
    int k;
    uint32_t length() const { return uint32_t(b) << k; }
};
inline constexpr KernelShape kernel_shapes[10] = {{1, 5}, {3, 4}, {1, 6}, {5, 4}, {3, 5},
                                                  {7, 4}, {1, 7}, {5, 5}, {3, 6}, {7, 5}};

inline int64_t mod(i128 x, int64_t p) {
    int64_t r = int64_t(x % p);
    return r < 0 ? r + p : r;
}
inline int64_t mul(int64_t a, int64_t b, int64_t p) { return mod(i128(a) * b, p); }
inline int64_t power(int64_t a, uint64_t e, int64_t p) {
    const test::PrimeField f{uint64_t(p)};
    return int64_t(f.pow(f.residue(a), e));
}
// An integer-valued double modulo p.
inline int64_t residue(double x, int64_t p) { return mod(i128(int64_t(x)), p); }

// A prime record with root tables for `levels` vector levels, kept with its
// root area.
struct BuiltRecord {
    std::unique_ptr<VstPrimeRecord> record;
    std::vector<VstVector> area;
    int64_t p() const { return int64_t(record->prime_scalar); }
};

inline BuiltRecord build_record(int primes, int base, int index, uint32_t vector_levels) {
    const VstTableSpec& spec = vst_table_specs[(primes - 4) * 4 + base / 2];
    BuiltRecord built{std::make_unique<VstPrimeRecord>(), {}};
    vst_build_prime_record(built.record.get(), spec, index);
    const VstLevelPair levels{vector_levels, vector_levels};
    built.area.resize(vst_root_area_bytes(base, levels) / sizeof(VstVector) + 1);
    vst_build_root_tables(built.record.get(), built.area.data(), levels);
    return built;
}

inline uint32_t bit_reverse(uint32_t t, int bits) {
    uint32_t r = 0;
    for (int i = 0; i < bits; ++i) r |= ((t >> i) & 1u) << (bits - 1 - i);
    return r;
}

// The transform index that kernel-order position `position` (vector P, lane l)
// holds.
inline uint32_t kernel_order(KernelShape shape, uint32_t position) {
    const uint32_t vector = position / 4, lane = position % 4;
    const uint32_t s = 4 * (vector / 4) + lane;
    static constexpr uint32_t r_of[4] = {0, 2, 1, 3};
    const uint32_t r = r_of[vector % 4];
    const uint32_t t = s / uint32_t(shape.b), u = s % uint32_t(shape.b);
    return bit_reverse(t, shape.k - 2) + (uint32_t(1) << (shape.k - 2)) * u + shape.length() / 4 * r;
}

// X[m] = sum x[n] W^(nm) mod p at the kernel-order positions, W = roots[k].
inline std::vector<int64_t> forward_in_kernel_order(KernelShape shape, const VstPrimeRecord& record,
                                                    const std::vector<int64_t>& x) {
    const test::PrimeField f{uint64_t(record.prime_scalar)};
    const uint64_t w = f.residue(int64_t(record.roots[shape.k]));
    const std::vector<uint64_t> natural = test::prime_field_dft(f, test::prime_field_residues(f, x), w);
    std::vector<int64_t> out(shape.length());
    for (uint32_t position = 0; position < shape.length(); ++position)
        out[position] = int64_t(natural[kernel_order(shape, position)]);
    return out;
}

// L * (x (*) y) mod p, the cyclic convolution of length L.
inline std::vector<int64_t> scaled_convolution(const std::vector<int64_t>& x, const std::vector<int64_t>& y,
                                               int64_t p) {
    const test::PrimeField f{uint64_t(p)};
    const std::vector<uint64_t> c =
        test::prime_field_cyclic(f, test::prime_field_residues(f, x), test::prime_field_residues(f, y), x.size());
    return std::vector<int64_t>(c.begin(), c.end());
}

}  // namespace kvp::vst_oracle
