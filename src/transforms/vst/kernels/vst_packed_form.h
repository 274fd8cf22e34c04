// The packed residue form: 16 residues of one prime (four vectors V0..V3 of
// four consecutive points each) in 96 bytes, three 32-byte words W0..W2.
// Word j of Wk holds u = r + 2^47 of Vk lane j in its low 48 bits, r the
// balanced residue, and bits 16k .. 16k + 15 of V3 lane j's u on top. Adding
// C = 2^52 + 2^47 inside the reducing fma leaves u in the low 48 bits of a
// double whose top bits are 0x4330, so neither direction converts to
// integers. Kept spectra and everything stored between passes use it; the
// steps are inlined into the pass kernels.
#pragma once

#include <cstdint>

#include "platform/vector/lane_doubles.h"

namespace kvp {

// The bytes of one group.
inline constexpr uint64_t vst_group_bytes = 96;

// C in four lanes, then -C: the bit pattern of C is 0x4330800000000000.
struct alignas(64) VstPackedConstant {
    double lane[8];
};
inline constexpr VstPackedConstant vst_packed_constant{
    {4644337115725824.0, 4644337115725824.0, 4644337115725824.0, 4644337115725824.0, -4644337115725824.0,
     -4644337115725824.0, -4644337115725824.0, -4644337115725824.0}};

namespace packed_detail {
constexpr int high_words = 0x88;  // 16-bit words 3 and 7 of each 128-bit half

[[gnu::always_inline]] inline __m256i field_of(__m256d x, __m256d p, __m256d q, __m256d offset) {
    const __m256d quotient = lanes_round(lanes_mul(x, q));
    return lanes_as_ints(lanes_fmadd(quotient, p, lanes_add(x, offset)));
}
}  // namespace packed_detail

// Reduces V0..V3 (integer-valued, below 2^51 in magnitude) with p and -1/p
// and writes the group at `destination` (32-byte aligned) with streaming
// stores, W0 first.
[[gnu::always_inline]] inline void vst_pack_residue_group(__m256d v0, __m256d v1, __m256d v2, __m256d v3, __m256d p,
                                                          __m256d q, void* destination) {
    using namespace packed_detail;
    const __m256d offset = lanes_load_doubles(vst_packed_constant.lane);
    const __m256i f0 = field_of(v0, p, q, offset), f1 = field_of(v1, p, q, offset);
    const __m256i f2 = field_of(v2, p, q, offset), f3 = field_of(v3, p, q, offset);
    // V3's pieces moved up to bits 48-63 of each lane.
    auto* out = static_cast<__m256i*>(destination);
    lanes_stream(out, lanes_blend16<high_words>(f0, lanes_shl_bytes<6>(f3)));
    lanes_stream(out + 1, lanes_blend16<high_words>(f1, lanes_swap_halves(f3)));
    lanes_stream(out + 2, lanes_blend16<high_words>(f2, lanes_shl_bytes<2>(f3)));
}

// Reads the group at `source` (32-byte aligned) with streaming loads into
// V0..V3, the balanced residues r = u - 2^47.
[[gnu::always_inline]] inline void vst_unpack_residue_group(const void* source, __m256d& v0, __m256d& v1, __m256d& v2,
                                                            __m256d& v3) {
    using namespace packed_detail;
    const __m256d offset = lanes_load_doubles(vst_packed_constant.lane);
    const __m256i top = lanes_as_ints(offset);
    const auto* in = static_cast<const __m256i*>(source);
    const __m256i w0 = lanes_stream_load(in);
    const __m256i w1 = lanes_stream_load(in + 1);
    const __m256i w2 = lanes_stream_load(in + 2);
    // V3's pieces moved down to bits 0-15, 16-31, 32-47.
    __m256i f3 = lanes_blend16<0x22>(lanes_shr_bytes<6>(w0), lanes_swap_halves(w1));
    f3 = lanes_blend16<0x44>(f3, lanes_shr_bytes<2>(w2));
    const auto value = [&](__m256i field) {
        return lanes_sub(lanes_as_doubles(lanes_blend16<high_words>(field, top)), offset);
    };
    v0 = value(w0);
    v1 = value(w1);
    v2 = value(w2);
    v3 = value(f3);
}

}  // namespace kvp
