// The inverse passes of the floating-point FFT with the pointwise square or
// product fused into their leaves. Input: per lane the bit-reversed spectrum
// the forward passes leave; output: lane l of block j holds
// sum_m P[m]·ω^(−j·rev_n(m)), ω = e^(2πi / 2^n), P the square or product at
// block m: 2^n times the cyclic convolution, in natural order, unscaled.
// Only the destination is written; the source may be the destination.
// `quarter` is the type-1 quarter table (at least 2^(n − 1) entries); the
// recursive forms take n >= 5 and callers pick the leaves for n = 3 and 4.
// Arrays are 32-byte aligned; nothing is checked.
#pragma once

#include <cstdint>

#include "transforms/fft/fft_lengths.h"
#include "transforms/fft/fft_twiddles.h"

namespace kvp {

// destination ← inverse(source ⊙ source)
void fft_inverse_square_passes(const FftTwiddle* quarter, FftBlock* destination, const FftBlock* source, uint32_t n);
void fft_inverse_square_passes_8(FftBlock* destination, const FftBlock* source);
void fft_inverse_square_passes_16(FftBlock* destination, const FftBlock* source);

// destination ← inverse(destination ⊙ source)
void fft_inverse_multiply_passes(const FftTwiddle* quarter, FftBlock* destination, const FftBlock* source,
                                 uint32_t n);
void fft_inverse_multiply_passes_8(FftBlock* destination, const FftBlock* source);
void fft_inverse_multiply_passes_16(FftBlock* destination, const FftBlock* source);

}  // namespace kvp
