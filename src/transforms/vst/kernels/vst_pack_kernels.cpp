#include "transforms/vst/kernels/vst_pack_kernels.h"

#include <immintrin.h>

#include <cstring>

#include "platform/vector/lane_integers.h"

namespace kvp {

namespace {

// Points per group: the fewest whose bits fill whole 32-byte units.
constexpr int group_points(int n) { return n % 2 == 0 ? 32 : n == 9 ? 4 : n == 5 ? 8 : 16; }

template <int N>
struct PackShape {
    static constexpr int fields = N / 2;
    static constexpr size_t point_bytes = 3 * (N - 1);
    static constexpr int points = group_points(N);
    static constexpr size_t units = points * point_bytes / 32;
    static constexpr size_t half_bytes = 16 * point_bytes;
};

// Every point starts on a byte; fields are below 2^48, so each 8-byte store
// leaves zeros above its field that the next store overwrites. `out` has 8
// bytes of room past the points.
template <int N>
inline void pack_points(const int64_t* points, size_t length, size_t first, size_t count, unsigned char* out) {
    using S = PackShape<N>;
    for (size_t t = first; t < first + count; ++t) {
#pragma GCC unroll 8
        for (int f = 0; f < S::fields; ++f) {
            uint64_t v = uint64_t(points[size_t(f) * length + t]);
            std::memcpy(out + 6 * f, &v, 8);
        }
        out += S::point_bytes;
    }
}

template <int N>
struct alignas(32) GroupBuffer {
    unsigned char bytes[PackShape<N>::units * 32 + 32];
    __m256i unit(size_t i) const { return lanes_load(bytes + 32 * i); }
};

// Passes the units of the groups of points [first, first + count) to `put`
// in order. A group is read back only after the next one is packed, so its
// 32-byte loads do not wait on the narrow stores that built it.
template <int N, typename Put>
inline void each_unit(size_t length, const int64_t* points, size_t first, size_t count, Put put) {
    using S = PackShape<N>;
    GroupBuffer<N> buf[2];
    const size_t groups = count / S::points;
    for (size_t g = 0; g <= groups; ++g) {
        if (g < groups) pack_points<N>(points, length, first + g * S::points, S::points, buf[g & 1].bytes);
        if (g > 0)
#pragma GCC unroll 32
            for (size_t i = 0; i < S::units; ++i) put(buf[(g - 1) & 1].unit(i));
    }
}

// Points go straight to the destination; only the last point, whose stores
// would reach past the block, goes through a small buffer.
template <int N>
void pack_plain(size_t length, const int64_t* points, uint32_t* dest) {
    using S = PackShape<N>;
    auto* out = reinterpret_cast<unsigned char*>(dest);
    pack_points<N>(points, length, 0, length - 1, out);
    unsigned char last[S::point_bytes + 8];
    pack_points<N>(points, length, length - 1, 1, last);
    std::memcpy(out + (length - 1) * S::point_bytes, last, S::point_bytes);
}

template <int N>
void pack_stream(size_t length, const int64_t* points, uint32_t* dest) {
    auto* out = reinterpret_cast<__m256i*>(dest);
    each_unit<N>(length, points, 0, length, [&](__m256i unit) { lanes_stream(out++, unit); });
}

// Units are rotated up by the misalignment m (in 32-bit words); each
// destination unit blends the previous unit's low words with the current
// one's high words, and masked stores write the partial units at both ends.
template <int N>
void pack_stream_unaligned(size_t length, const int64_t* points, uint32_t* dest) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(dest);
    const int m = int((address & 31) / 4);
    auto* out = reinterpret_cast<__m256i*>(address & ~uintptr_t(31));
    const __m256i lane = lanes_setr32x8(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i rotate = lanes_and(lanes_sub32(lane, lanes_set32(m)), lanes_set32(7));
    const __m256i high = lanes_cmpgt32(lane, lanes_set32(m - 1));  // words m..7
    __m256i previous = lanes_zero();
    bool first = true;
    each_unit<N>(length, points, 0, length, [&](__m256i unit) {
        const __m256i current = lanes_permutev32(unit, rotate);
        if (first) {
            lanes_maskstore32(reinterpret_cast<int*>(out), high, current);
            first = false;
        } else {
            lanes_stream(out, lanes_blendv8(previous, current, high));
        }
        ++out;
        previous = current;
    });
    if (m != 0) lanes_maskstore32(reinterpret_cast<int*>(out), lanes_xor(high, lanes_set32(-1)), previous);
}

// n = 10, L = 32g + 16: the 16 odd points go with 16-byte stores on whichever
// end keeps the groups 32-byte aligned.
void pack_stream_half_10(size_t length, const int64_t* points, uint32_t* dest) {
    using S = PackShape<10>;
    GroupBuffer<10> buf;
    auto* out = reinterpret_cast<unsigned char*>(dest);
    const bool half_first = (reinterpret_cast<uintptr_t>(dest) & 31) != 0;
    auto stream_half = [&](size_t first) {
        pack_points<10>(points, length, first, 16, buf.bytes);
        for (size_t i = 0; i < S::half_bytes / 16; ++i)
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + 16 * i),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(buf.bytes + 16 * i)));
        out += S::half_bytes;
    };
    size_t t = 0;
    if (half_first) {
        stream_half(0);
        t = 16;
    }
    each_unit<10>(length, points, t, length - 16, [&](__m256i unit) {
        lanes_stream(out, unit);
        out += 32;
    });
    t += length - 16;
    if (!half_first) stream_half(t);
}

}  // namespace

void vst_c17_pack_m1(size_t l, const int64_t* p, uint32_t* d) { pack_plain<4>(l, p, d); }
void vst_c17_pack_m2(size_t l, const int64_t* p, uint32_t* d) { pack_plain<5>(l, p, d); }
void vst_c17_pack_m3(size_t l, const int64_t* p, uint32_t* d) { pack_plain<6>(l, p, d); }
void vst_c17_pack_m4(size_t l, const int64_t* p, uint32_t* d) { pack_plain<7>(l, p, d); }
void vst_c17_pack_m5(size_t l, const int64_t* p, uint32_t* d) { pack_plain<8>(l, p, d); }
void vst_c17_pack_m6(size_t l, const int64_t* p, uint32_t* d) { pack_plain<9>(l, p, d); }
void vst_c17_pack_stream_m1(size_t l, const int64_t* p, uint32_t* d) { pack_stream<4>(l, p, d); }
void vst_c17_pack_stream_m2(size_t l, const int64_t* p, uint32_t* d) { pack_stream<5>(l, p, d); }
void vst_c17_pack_stream_m3(size_t l, const int64_t* p, uint32_t* d) { pack_stream<6>(l, p, d); }
void vst_c17_pack_stream_m4(size_t l, const int64_t* p, uint32_t* d) { pack_stream<7>(l, p, d); }
void vst_c17_pack_stream_m5(size_t l, const int64_t* p, uint32_t* d) { pack_stream<8>(l, p, d); }
void vst_c17_pack_stream_m6(size_t l, const int64_t* p, uint32_t* d) { pack_stream<9>(l, p, d); }
void vst_c17_pack_stream_unaligned_m1(size_t l, const int64_t* p, uint32_t* d) { pack_stream_unaligned<4>(l, p, d); }
void vst_c17_pack_stream_unaligned_m2(size_t l, const int64_t* p, uint32_t* d) { pack_stream_unaligned<5>(l, p, d); }
void vst_c17_pack_stream_unaligned_m3(size_t l, const int64_t* p, uint32_t* d) { pack_stream_unaligned<6>(l, p, d); }
void vst_c17_pack_stream_unaligned_m4(size_t l, const int64_t* p, uint32_t* d) { pack_stream_unaligned<7>(l, p, d); }
void vst_c17_pack_stream_unaligned_m5(size_t l, const int64_t* p, uint32_t* d) { pack_stream_unaligned<8>(l, p, d); }
void vst_c17_pack_stream_unaligned_m6(size_t l, const int64_t* p, uint32_t* d) { pack_stream_unaligned<9>(l, p, d); }
void vst_pack_m7(size_t l, const int64_t* p, uint32_t* d) { pack_plain<10>(l, p, d); }
void vst_pack_m8(size_t l, const int64_t* p, uint32_t* d) { pack_plain<11>(l, p, d); }
void vst_pack_stream_m7(size_t l, const int64_t* p, uint32_t* d) { pack_stream<10>(l, p, d); }
void vst_pack_stream_m8(size_t l, const int64_t* p, uint32_t* d) { pack_stream<11>(l, p, d); }
void vst_pack_stream_half_m7(size_t l, const int64_t* p, uint32_t* d) { pack_stream_half_10(l, p, d); }
void vst_pack_stream_unaligned_m8(size_t l, const int64_t* p, uint32_t* d) { pack_stream_unaligned<11>(l, p, d); }

VstPackKernel vst_pack_kernel(uint32_t n, size_t length, bool streaming, const void* dest) {
    struct Trio {
        VstPackKernel plain, aligned, any;
    };
    static constexpr Trio kernels[] = {
        {vst_c17_pack_m1, vst_c17_pack_stream_m1, vst_c17_pack_stream_unaligned_m1},
        {vst_c17_pack_m2, vst_c17_pack_stream_m2, vst_c17_pack_stream_unaligned_m2},
        {vst_c17_pack_m3, vst_c17_pack_stream_m3, vst_c17_pack_stream_unaligned_m3},
        {vst_c17_pack_m4, vst_c17_pack_stream_m4, vst_c17_pack_stream_unaligned_m4},
        {vst_c17_pack_m5, vst_c17_pack_stream_m5, vst_c17_pack_stream_unaligned_m5},
        {vst_c17_pack_m6, vst_c17_pack_stream_m6, vst_c17_pack_stream_unaligned_m6},
        {vst_pack_m7, vst_pack_stream_m7, vst_pack_stream_half_m7},
        {vst_pack_m8, vst_pack_stream_m8, vst_pack_stream_unaligned_m8},
    };
    if (n < 4 || n > 11) return nullptr;
    const Trio& k = kernels[n - 4];
    const uintptr_t address = reinterpret_cast<uintptr_t>(dest);
    const bool whole_groups = length % 32 == 0 || group_points(int(n)) < 32;
    if (!streaming) return k.plain;
    if (n == 10) {
        if (whole_groups) return address % 32 == 0 ? k.aligned : k.plain;
        return address % 16 == 0 ? k.any : k.plain;
    }
    if (!whole_groups) return k.plain;
    return address % 32 == 0 ? k.aligned : k.any;
}

}  // namespace kvp
