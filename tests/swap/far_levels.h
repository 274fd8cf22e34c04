// I/O buffer sizes that make the far inverse square roots run a given
// number of Newton levels in far memory before their in-memory solve: the
// in-memory footprints (scratch, workspace, one number region for the word
// form, two for the float form, in whole lines) at the levels' precisions.
#pragma once

#include <cstdint>

#include "functions/newton/invsqrt.h"

namespace kvp::test {

template <typename W>
uint64_t whole_lines(uint64_t words) {
    return (words * sizeof(W) + 63) / 64 * 64;
}
template <typename W>
uint64_t invsqrt_float_bytes(uint64_t p) {
    const InvsqrtFloat_BigFloatR<W> o(p, 1);
    return o.scratch_bytes + o.workspace_words * sizeof(W) + 2 * whole_lines<W>(o.result_words);
}
template <typename W>
uint64_t invsqrt_word_bytes(uint64_t p) {
    const InvsqrtWord_BigFloatR<W> o(p, 1);
    return o.scratch_bytes + o.workspace_words * sizeof(W) + whole_lines<W>(o.result_words);
}
// The precisions the far roots are tried at: the least far step, odd and
// even halvings, powers of two and their neighbours.
inline constexpr uint64_t far_precisions[] = {10, 11, 12, 19, 25, 40, 64, 99, 128, 257, 500, 1000, 2000};

// A buffer for `levels` far levels above p's in-memory one, or 0 when p's
// recursion cannot take that many.
inline uint64_t far_levels_buffer(uint64_t (*bytes_at)(uint64_t), uint64_t p, int levels) {
    uint64_t q = p, above = 0;
    for (int i = 0; i < levels; i++) {
        if (q < 10) return 0;
        above = q;
        q = q / 2 + 1;
    }
    const uint64_t bytes = bytes_at(q);
    if (levels > 0 && bytes_at(above) <= bytes) return 0;
    return bytes;
}

}  // namespace kvp::test
