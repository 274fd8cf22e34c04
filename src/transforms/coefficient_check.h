// The check after every inverse transform of the integer transforms: the
// recombination flags of all blocks must stay below 2 << s, s = the
// transform's point levels plus the bound of its mode record. A failed check
// is the usual sign of a hardware fault, so it also says on the console when
// the rounding mode is no longer round-to-nearest.
#pragma once

#include <cstdint>

namespace kvp {

// True when the x87 control word or MXCSR (which SSE and AVX arithmetic
// obey) rounds other than to nearest.
bool rounding_mode_changed();

// The limit 2 << s computed in 32 bits (shift count modulo 32) / in 64 bits
// (modulo 64).
uint32_t coefficient_limit32(uint32_t point_levels, uint32_t bound);
uint64_t coefficient_limit64(uint32_t point_levels, uint32_t bound);

// Returns when flags is below the limit; otherwise prints the warning "The
// FPU Control Word has been corrupted." when the rounding mode was changed,
// then raises ConvolutionFailedException (empty name, "Coefficient is too
// large.", the limit, flags). The 32-bit width serves the 32-bit transform,
// the 64-bit width the others.
void check_coefficients32(uint32_t point_levels, uint32_t bound, uint32_t flags);
void check_coefficients64(uint32_t point_levels, uint32_t bound, uint64_t flags);
// The check of a transform whose flags are flag_bits (32 or 64) wide.
void check_module_coefficients(uint32_t flag_bits, uint32_t point_levels, uint32_t bound, uint64_t flags);
// The same against a limit the caller worked out.
void check_coefficients_below(uint64_t limit, uint64_t flags);

}  // namespace kvp
