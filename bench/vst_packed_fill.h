// Random balanced residues packed into rows of the Vector Transform's packed
// layout, for the benchmarks that time its blocks.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <random>

#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp::bench {

// `rows` consecutive rows at area, every prime's part, residues within p / 2.
inline void fill_vst_packed_rows(const VstTables& tables, const VstLayout& layout, void* area, uint64_t rows,
                                 std::mt19937_64& rng) {
    const uint64_t length = layout.kernel_length, points = rows * length;
    for (int i = 0; i < tables.primes; ++i) {
        const VstPrimeRecord& record = tables.prime_records[i];
        std::uniform_int_distribution<int64_t> value(-int64_t(record.prime_scalar) / 2,
                                                     int64_t(record.prime_scalar) / 2);
        alignas(32) double v[16];
        for (uint64_t t = 0; t < points; t += 16) {
            for (double& d : v) d = double(value(rng));
            const uint64_t unit = (t / length) * layout.packed_row + uint64_t(i) * layout.packed_block;
            char* at = static_cast<char*>(area) + unit * 32 + (t % length) / 16 * 96;
            vst_pack_residue_group(_mm256_load_pd(v), _mm256_load_pd(v + 4), _mm256_load_pd(v + 8),
                                   _mm256_load_pd(v + 12), _mm256_load_pd(record.prime.lane),
                                   _mm256_load_pd(record.neg_inverse.lane), at);
        }
    }
}

}  // namespace kvp::bench
