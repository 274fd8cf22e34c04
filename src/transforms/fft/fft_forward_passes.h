// The forward passes of the floating-point FFT: each of the four lanes of 2^n
// blocks (n >= 3) is turned in place into its DFT with the positive exponent,
// outputs in bit-reversed order, unscaled. A node (n, c) reduces its lanes
// modulo z^(2^n) − ρ^(2^n), ρ = root[c], and leaves p(ρ·ω^rev_n(m)) at block
// m, ω = e^(2πi / 2^n); it is "rotated" when c >> (n − 2) is odd. `root` is
// the twiddle block's root table (at least 2^(n − 2) entries, and 4), blocks
// are 32-byte aligned. Nothing is checked.
#pragma once

#include <cstdint>

#include "transforms/fft/fft_lengths.h"
#include "transforms/fft/fft_twiddles.h"

namespace kvp {

// The whole transform: node (n, 0).
void fft_forward_passes(const FftTwiddle* root, FftBlock* blocks, uint32_t n);
// Node (n, 2^(n − 2)): the lanes first multiplied by e^(iπ j / 2^n).
void fft_forward_negacyclic(const FftTwiddle* root, FftBlock* blocks, uint32_t n);
// Node (n, c) plain and rotated; c is a multiple of 2^(n − 2).
void fft_forward_twisted(const FftTwiddle* root, FftBlock* blocks, uint32_t n, uint64_t c);
void fft_forward_twisted_i(const FftTwiddle* root, FftBlock* blocks, uint32_t n, uint64_t c);

// The leaves of 8 and 16 blocks, straight-line code. The untwisted ones and
// forward_negacyclic_8 read no table.
void fft_forward_passes_8(FftBlock* blocks);
void fft_forward_passes_16(FftBlock* blocks);
void fft_forward_negacyclic_8(FftBlock* blocks);
void fft_forward_negacyclic_16(const FftTwiddle* root, FftBlock* blocks);
void fft_forward_twisted_8(const FftTwiddle* root, FftBlock* blocks, uint64_t c);
void fft_forward_twisted_16(const FftTwiddle* root, FftBlock* blocks, uint64_t c);
void fft_forward_twisted_i_8(const FftTwiddle* root, FftBlock* blocks, uint64_t c);
void fft_forward_twisted_i_16(const FftTwiddle* root, FftBlock* blocks, uint64_t c);

}  // namespace kvp
