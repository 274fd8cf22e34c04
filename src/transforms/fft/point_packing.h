// Words to the floating-point FFT's points and back, b = 9..21 bits a point.
//
// Point j is operand bits [b*j, b*j + b), zero past the last word. The L slots
// (32-bit, one point each) form blocks of 8: four real parts, then four
// imaginary parts. With M = L/2, complex value c holds point c (real) and
// point M + c (imaginary), so point j < M sits in slot 8*(j/4) + j%4 and
// point M + c in slot 8*(c/4) + 4 + c%4.
//
// L must be a nonzero multiple of 128 (of 32 for b = 16) and the operand must
// fit: 32 * word_count <= b * L. Anything else, or b outside 9..21, stops the
// program with "Invalid Function Parameters:   " before a byte is written.
//
// Unpacking writes all L slots, which must start on a 16-byte boundary
// (32-byte when b = 16), and reads no word past word_count. Packing writes exactly
// word_count words from the low b bits of each slot (no carry, no rounding),
// dropping bits at or beyond 32 * word_count; it needs no alignment. A caller
// holding 64-bit words passes twice its length.
#pragma once

#include <cstdint>

namespace kvp {

void unpack_points(uint64_t bits, uint32_t* slots, uint64_t slot_count, const uint32_t* words,
                   uint64_t word_count);
void pack_points(uint64_t bits, const uint32_t* slots, uint64_t slot_count, uint32_t* words,
                 uint64_t word_count);

// One kernel per bit count, each making its own checks; the two dispatchers
// above are their only callers in the program.
using UnpackPointsKernel = void (*)(uint32_t* slots, uint64_t slot_count, const uint32_t* words,
                                    uint64_t word_count);
using PackPointsKernel = void (*)(const uint32_t* slots, uint64_t slot_count, uint32_t* words,
                                  uint64_t word_count);

void unpack_points_9(uint32_t*, uint64_t, const uint32_t*, uint64_t);
void unpack_points_10(uint32_t*, uint64_t, const uint32_t*, uint64_t);
void unpack_points_11(uint32_t*, uint64_t, const uint32_t*, uint64_t);
void unpack_points_12(uint32_t*, uint64_t, const uint32_t*, uint64_t);
void unpack_points_13(uint32_t*, uint64_t, const uint32_t*, uint64_t);
void unpack_points_14(uint32_t*, uint64_t, const uint32_t*, uint64_t);
void unpack_points_15(uint32_t*, uint64_t, const uint32_t*, uint64_t);
void unpack_points_16(uint32_t*, uint64_t, const uint32_t*, uint64_t);
void unpack_points_17(uint32_t*, uint64_t, const uint32_t*, uint64_t);
void unpack_points_18(uint32_t*, uint64_t, const uint32_t*, uint64_t);
void unpack_points_19(uint32_t*, uint64_t, const uint32_t*, uint64_t);
void unpack_points_20(uint32_t*, uint64_t, const uint32_t*, uint64_t);
void unpack_points_21(uint32_t*, uint64_t, const uint32_t*, uint64_t);

void pack_points_9(const uint32_t*, uint64_t, uint32_t*, uint64_t);
void pack_points_10(const uint32_t*, uint64_t, uint32_t*, uint64_t);
void pack_points_11(const uint32_t*, uint64_t, uint32_t*, uint64_t);
void pack_points_12(const uint32_t*, uint64_t, uint32_t*, uint64_t);
void pack_points_13(const uint32_t*, uint64_t, uint32_t*, uint64_t);
void pack_points_14(const uint32_t*, uint64_t, uint32_t*, uint64_t);
void pack_points_15(const uint32_t*, uint64_t, uint32_t*, uint64_t);
void pack_points_16(const uint32_t*, uint64_t, uint32_t*, uint64_t);
void pack_points_17(const uint32_t*, uint64_t, uint32_t*, uint64_t);
void pack_points_18(const uint32_t*, uint64_t, uint32_t*, uint64_t);
void pack_points_19(const uint32_t*, uint64_t, uint32_t*, uint64_t);
void pack_points_20(const uint32_t*, uint64_t, uint32_t*, uint64_t);
void pack_points_21(const uint32_t*, uint64_t, uint32_t*, uint64_t);

}  // namespace kvp
