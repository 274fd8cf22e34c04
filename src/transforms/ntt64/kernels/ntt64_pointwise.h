// The pointwise step of the inverse kernels, the same in every length: the
// stored spectra are read once with streaming loads, the companion of each
// right-hand value is recomputed from the record's reciprocal (spectra hold
// values only), and the lazy products, below 2p, go to the block. A group of
// four vectors of every source is read before that group of the block is
// written, so the block may be one of the sources.
#pragma once

#include <cstdint>

#include "platform/vector/lanes.h"
#include "transforms/ntt64/ntt64_arithmetic.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp::ntt64_kernels {

[[gnu::always_inline]] inline __m256i stream_load(const uint64_t* at) { return lanes_stream_load(at); }

// block = a * b position by position, b below p, a any word.
template <uint32_t Vectors>
inline void pointwise_product(const Ntt64PrimeRecord& record, uint64_t* block, const uint64_t* a,
                              const uint64_t* b) {
    const Ntt64Modulus m = Ntt64Modulus::load(record.header.p);
    for (uint32_t i = 0; i < Vectors / 4; i++) {
        __m256i y[4];
        for (int k = 0; k < 4; k++) y[k] = stream_load(b + 16 * i + 4 * k);
        for (int k = 0; k < 4; k++) y[k] = ntt64_mul_lazy(stream_load(a + 16 * i + 4 * k), y[k], m);
        for (int k = 0; k < 4; k++) lanes_store(block + 16 * i + 4 * k, y[k]);
    }
}

// block = x * x position by position, x below p.
template <uint32_t Vectors>
inline void pointwise_square(const Ntt64PrimeRecord& record, uint64_t* block, const uint64_t* source) {
    const Ntt64Modulus m = Ntt64Modulus::load(record.header.p);
    for (uint32_t i = 0; i < Vectors / 4; i++) {
        __m256i y[4];
        for (int k = 0; k < 4; k++) y[k] = stream_load(source + 16 * i + 4 * k);
        for (int k = 0; k < 4; k++) y[k] = ntt64_mul_lazy(y[k], y[k], m);
        for (int k = 0; k < 4; k++) lanes_store(block + 16 * i + 4 * k, y[k]);
    }
}

}  // namespace kvp::ntt64_kernels
