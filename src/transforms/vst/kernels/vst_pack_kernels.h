// Pack kernels of the output stage: they write the L points of a block, as
// the carry kernels left them (plane f holds field f, 48 bits or 24 for the
// last field of an even n), as one little-endian bit string of
// 3*(n-1)*L/4 32-bit words, point t at bits s*t .. s*t+s-1, s = 24*(n-1).
// Each mode has a plain kernel, a streaming one for a 32-byte aligned
// destination and a streaming one for any 4-byte aligned destination (for
// n = 10: a 16-byte aligned one for L = 32g+16). No byte outside the block's
// words is written. L is a multiple of 16 and at least 32. Streaming stores
// are weakly ordered: the caller fences before the words are read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvp {

using VstPackKernel = void (*)(size_t length, const int64_t* points, uint32_t* dest);

// Shared with the Code 17 transform: n = 4..9.
void vst_c17_pack_m1(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_m2(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_m3(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_m4(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_m5(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_m6(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_stream_m1(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_stream_m2(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_stream_m3(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_stream_m4(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_stream_m5(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_stream_m6(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_stream_unaligned_m1(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_stream_unaligned_m2(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_stream_unaligned_m3(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_stream_unaligned_m4(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_stream_unaligned_m5(size_t length, const int64_t* points, uint32_t* dest);
void vst_c17_pack_stream_unaligned_m6(size_t length, const int64_t* points, uint32_t* dest);
// n = 10, 11.
void vst_pack_m7(size_t length, const int64_t* points, uint32_t* dest);
void vst_pack_m8(size_t length, const int64_t* points, uint32_t* dest);
void vst_pack_stream_m7(size_t length, const int64_t* points, uint32_t* dest);
void vst_pack_stream_m8(size_t length, const int64_t* points, uint32_t* dest);
void vst_pack_stream_half_m7(size_t length, const int64_t* points, uint32_t* dest);
void vst_pack_stream_unaligned_m8(size_t length, const int64_t* points, uint32_t* dest);

// Words of a packed block of mode n and length L.
constexpr size_t vst_pack_words(uint32_t n, size_t length) { return 3 * size_t(n - 1) * length / 4; }

// The kernel the output stage's pack slot uses for mode n (4..11), length L,
// the streaming flag and the destination address.
VstPackKernel vst_pack_kernel(uint32_t n, size_t length, bool streaming, const void* dest);

}  // namespace kvp
