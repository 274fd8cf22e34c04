/*
 * Defines the storage of the constants that the FFT kernels load into every vector lane, and fills
 * it in one function. build_fft_constants must run before a pass loads any of them.
 */
#include "transforms/fft/fft_constants.h"

namespace kvp {

Broadcast64 fft_two;
Broadcast64 fft_sqrt2_half;
Broadcast64 fft_cos_pi_8;
Broadcast64 fft_sin_pi_8;
Broadcast64 fft_minus_half;
Broadcast64 fft_sqrt3_half;
Broadcast64 fft_cos_2pi_5;
Broadcast64 fft_sin_2pi_5;
Broadcast64 fft_cos_4pi_5;
Broadcast64 fft_sin_4pi_5;
Broadcast64 fft_round_magic;
Broadcast64 fft_low52_mask;
Broadcast64 fft_bit51;

// Bit patterns, not expressions: every build and every library must give the
// kernels the same correctly rounded values.
void build_fft_constants() {
    fft_two.fill(0x4000000000000000);
    fft_sqrt2_half.fill(fft_sqrt2_half_bits);
    fft_cos_pi_8.fill(fft_cos_pi_8_bits);
    fft_sin_pi_8.fill(fft_sin_pi_8_bits);
    fft_minus_half.fill(0xbfe0000000000000);
    fft_sqrt3_half.fill(0x3febb67ae8584caa);
    fft_cos_2pi_5.fill(0x3fd3c6ef372fe950);
    fft_sin_2pi_5.fill(0x3fee6f0e134454ff);
    fft_cos_4pi_5.fill(0xbfe9e3779b97f4a8);
    fft_sin_4pi_5.fill(0x3fe2cf2304755a5e);
    // The fraction field of 1.5 * 2^52 is 2^51, so a sum with a small integer x holds 2^51 + x in
    // its low 52 bits: 2^51 - 3 for x = -3.
    fft_round_magic.fill(0x4338000000000000);
    fft_low52_mask.fill(0x000fffffffffffff);
    fft_bit51.fill(0x0008000000000000);
}

}  // namespace kvp
