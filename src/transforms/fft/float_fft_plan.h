// The plan of the Hybrid NTT's element products: e-word elements modulo
// 2^(32e) + 1, multiplied by basecase/Karatsuba and folded (up to 23 words),
// or by a floating-point FFT whose capacity is exactly 32e bits, which wraps
// negacyclically by itself. FloatFFT::square_words and multiply_words run it.
#pragma once

#include <cstdint>

namespace kvp {

struct TransformTableSet;

struct FloatFftPlan {
    uint32_t kind = 0;                     // 0 basecase/Karatsuba, 1 FFT
    uint64_t karatsuba_scratch_bytes = 0;  // kind 0: one product of `words` words
    uint64_t words = 0;                    // e
    uint32_t radix_type = 0;               // kind 1
    uint32_t fft_levels = 0;               // kind 1
    uint64_t bits_per_point = 0;           // kind 1
    TransformTableSet* tables = nullptr;   // kind 1; null in a plan kept for sizing

    // The plan of e-word elements; an FFT plan whose size is no block
    // transform raises as FftParams::set_exact.
    static FloatFftPlan init(uint64_t e, TransformTableSet* tables);
    // Scratch of one element product, square or multiply.
    static uint64_t scratch_bytes(uint64_t e);
};

}  // namespace kvp
