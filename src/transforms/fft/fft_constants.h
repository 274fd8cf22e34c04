// Broadcast constants of the floating-point FFT kernels. Filled once at
// start-up with the nearest doubles to the exact values; read-only after.
#pragma once

#include "transforms/broadcast_constant.h"

namespace kvp {

// Bit patterns the twiddle tables write as they are, too.
inline constexpr uint64_t fft_sqrt2_half_bits = 0x3fe6a09e667f3bcd;
inline constexpr uint64_t fft_cos_pi_8_bits = 0x3fed906bcf328d46;
inline constexpr uint64_t fft_sin_pi_8_bits = 0x3fd87de2a6aea963;

extern Broadcast64 fft_two;            // 2.0
extern Broadcast64 fft_sqrt2_half;     // sqrt(2)/2
extern Broadcast64 fft_cos_pi_8;       // cos(pi/8)
extern Broadcast64 fft_sin_pi_8;       // sin(pi/8)
extern Broadcast64 fft_minus_half;     // -0.5
extern Broadcast64 fft_sqrt3_half;     // sqrt(3)/2
extern Broadcast64 fft_cos_2pi_5;      // cos(2pi/5) = (sqrt(5) - 1)/4
extern Broadcast64 fft_sin_2pi_5;      // sin(2pi/5)
extern Broadcast64 fft_cos_4pi_5;      // cos(4pi/5) = -(sqrt(5) + 1)/4
extern Broadcast64 fft_sin_4pi_5;      // sin(4pi/5)
extern Broadcast64 fft_round_magic;    // 1.5 * 2^52: adding it rounds to an integer
extern Broadcast64 fft_low52_mask;     // integer lanes 2^52 - 1
extern Broadcast64 fft_bit51;          // integer lanes 2^51

// Fills the thirteen constants above, in the order listed.
void build_fft_constants();

}  // namespace kvp
