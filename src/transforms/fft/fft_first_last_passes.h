// The passes that frame the floating-point FFT's recursive passes. The first
// pass turns L = b·2^k points of a point array (see point_packing.h) into a
// spectrum of Q = b·2^(k − 3) blocks: the M = L/2 complex values
// z_p = p_p + i·p_(p+M) weighted by ω^p (ω^M = i) and split by one radix-4
// step into four sub-transforms of length Q, one per lane. For b = 3 and 5 a
// radix-3 or radix-5 step splits each lane again into b parts of 2^n blocks
// (n = k − 3). The last pass undoes the first, scales by 1/M, rounds, and
// carries the coefficients into points below 2^bits, folding the carry out of
// the top back negatively: the square or product modulo 2^(bits·L) + 1.
// Spectra are 32-byte aligned; point arrays 16-byte aligned.
#pragma once

#include <cstdint>

#include "transforms/fft/fft_lengths.h"
#include "transforms/fft/fft_twiddles.h"

namespace kvp {

// spectrum ← first pass of the points; k >= 5, else the parameter stop.
void fft_first_pass(const FftPassDirectory& directory, FftBlock* spectrum, const uint32_t* points, uint32_t b,
                    uint32_t k);

// points ← last pass of the spectrum, which is only read; returns the top
// word, 0 or 1.
uint32_t fft_inverse_round(const FftPassDirectory& directory, const FftBlock* spectrum, uint32_t* points,
                           uint32_t b, uint32_t k, uint32_t bits);

// The radix-3 and radix-5 step on each lane of 3·2^n (5·2^n) blocks, then the
// forward passes on each part of 2^n consecutive blocks (n >= 3). `quarter`
// is the quarter table of the type.
void fft_forward_radix3(const FftTwiddle* root, const FftTwiddle* quarter, FftBlock* blocks, uint32_t n);
void fft_forward_radix5(const FftTwiddle* root, const FftTwiddle* quarter, FftBlock* blocks, uint32_t n);

// The inverse passes with the fused square (product) on each part, then the
// inverse radix-3 (radix-5) step; unscaled, without the last pass. `quarter1`
// is the type-1 quarter table, `quarter` the type's own. Source and
// destination may be one array.
void fft_sqr_inverse_radix3(const FftTwiddle* quarter1, const FftTwiddle* quarter, FftBlock* destination,
                            const FftBlock* source, uint32_t n);
void fft_mul_inverse_radix3(const FftTwiddle* quarter1, const FftTwiddle* quarter, FftBlock* destination,
                            const FftBlock* source, uint32_t n);
void fft_sqr_inverse_radix5(const FftTwiddle* quarter1, const FftTwiddle* quarter, FftBlock* destination,
                            const FftBlock* source, uint32_t n);
void fft_mul_inverse_radix5(const FftTwiddle* quarter1, const FftTwiddle* quarter, FftBlock* destination,
                            const FftBlock* source, uint32_t n);

}  // namespace kvp
