// Exact oracles for the Vector Transform's block kernels: prime records with
// their root tables, the naive transform in 128-bit integers placed by the
// kernel order, and cyclic convolutions modulo p.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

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
    int64_t r = 1 % p;
    for (a = mod(a, p); e != 0; e >>= 1, a = mul(a, a, p))
        if (e & 1) r = mul(r, a, p);
    return r;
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
    const int64_t p = int64_t(record.prime_scalar);
    const uint32_t length = shape.length();
    const int64_t w = mod(i128(int64_t(record.roots[shape.k])), p);
    std::vector<int64_t> out(length);
    for (uint32_t position = 0; position < length; ++position) {
        const uint32_t m = kernel_order(shape, position);
        const int64_t step = power(w, m, p);
        int64_t sum = 0, factor = 1;
        for (uint32_t n = 0; n < length; ++n) {
            sum = mod(i128(sum) + i128(mod(x[n], p)) * factor, p);
            factor = mul(factor, step, p);
        }
        out[position] = sum;
    }
    return out;
}

// L * (x (*) y) mod p, the cyclic convolution of length L.
inline std::vector<int64_t> scaled_convolution(const std::vector<int64_t>& x, const std::vector<int64_t>& y,
                                               int64_t p) {
    const size_t length = x.size();
    std::vector<int64_t> out(length);
    for (size_t n = 0; n < length; ++n) {
        i128 sum = 0;
        for (size_t m = 0; m < length; ++m) sum = mod(sum + i128(mod(x[m], p)) * mod(y[(n + length - m) % length], p), p);
        out[n] = mul(int64_t(sum), int64_t(length), p);
    }
    return out;
}

}  // namespace kvp::vst_oracle
