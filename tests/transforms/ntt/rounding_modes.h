// Runs test code under another rounding mode of both floating-point units.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

namespace kvp::test {

// Both rounding controls, x87 and MXCSR, set to `mode` (0 nearest, 1 down,
// 2 up, 3 toward zero) while `body` runs; both restored after.
template <class Body>
void with_rounding(uint32_t mode, const Body& body) {
    uint16_t saved_cw;
    asm volatile("fnstcw %0" : "=m"(saved_cw));
    const uint32_t saved_csr = _mm_getcsr();
    const uint16_t cw = uint16_t((saved_cw & ~0x0C00u) | (mode << 10));
    asm volatile("fldcw %0" : : "m"(cw));
    _mm_setcsr((saved_csr & ~0x6000u) | (mode << 13));
    body();
    asm volatile("fldcw %0" : : "m"(saved_cw));
    _mm_setcsr(saved_csr);
}

}  // namespace kvp::test
