/*
 * Compares a transform's flags with a power-of-two limit and throws once they reach it. The
 * rounding mode is read only after a failure, so a passing check costs little more than a
 * comparison.
 */
#include "transforms/coefficient_check.h"

#include <immintrin.h>

#include "core/console.h"
#include "core/exceptions.h"

namespace kvp {

bool rounding_mode_changed() {
    uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    // Two bits select the rounding in each register, 10 and 11 here, 13 and 14 in MXCSR; both
    // clear means to nearest.
    const bool x87 = (control & 0x0C00u) != 0;
    const bool sse = (_mm_getcsr() & 0x6000u) != 0;
    return x87 || sse;
}

uint32_t coefficient_limit32(uint32_t point_levels, uint32_t bound) {
    // Levels 10 and bound 2 give 2 << 12 = 8192; the modulo keeps the shift count below the width,
    // as C++ requires.
    return uint32_t(2) << ((point_levels + bound) % 32);
}

uint64_t coefficient_limit64(uint32_t point_levels, uint32_t bound) {
    return uint64_t(2) << ((point_levels + bound) % 64);
}

namespace {

[[noreturn]] void coefficient_failed(uint64_t limit, uint64_t flags) {
    if (rounding_mode_changed()) Console::print_warning("The FPU Control Word has been corrupted.");
    throw ConvolutionFailedException("", "Coefficient is too large.", limit, flags);
}

}  // namespace

void check_coefficients32(uint32_t point_levels, uint32_t bound, uint32_t flags) {
    const uint32_t limit = coefficient_limit32(point_levels, bound);
    if (flags >= limit) coefficient_failed(limit, flags);
}

void check_coefficients64(uint32_t point_levels, uint32_t bound, uint64_t flags) {
    check_coefficients_below(coefficient_limit64(point_levels, bound), flags);
}

void check_module_coefficients(uint32_t flag_bits, uint32_t point_levels, uint32_t bound, uint64_t flags) {
    // Only this branch narrows flags, dropping their upper half.
    if (flag_bits == 32)
        check_coefficients32(point_levels, bound, uint32_t(flags));
    else
        check_coefficients64(point_levels, bound, flags);
}

void check_coefficients_below(uint64_t limit, uint64_t flags) {
    if (flags >= limit) coefficient_failed(limit, flags);
}

}  // namespace kvp
