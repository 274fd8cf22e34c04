#include "transforms/vst/kernels/vst_carry_kernels.h"

#include <immintrin.h>

#include "platform/vector/lane_integers.h"

namespace kvp {

namespace {

constexpr int64_t kLow24 = (int64_t(1) << 24) - 1;
constexpr int64_t kLow48 = (int64_t(1) << 48) - 1;

// floor(x / 2^k) per lane: AVX2 has no 64-bit arithmetic shift.
template <int K>
inline __m256i shift_down_lanes(__m256i x) {
    const __m256i bias = lanes_set64(int64_t(uint64_t(1) << (63 - K)));
    return lanes_sub64(lanes_xor(lanes_shr64(x, K), bias), bias);
}

// The raw field sums of the four consecutive points 4v..4v+3 (v >= 1).
template <int N>
inline void raw_sums(size_t length, const int64_t* points, size_t first, __m256i* r) {
    constexpr int fields = N / 2;
    constexpr int s = 24 * (N - 1);
    const __m256i low24 = lanes_set64(kLow24);
    auto plane = [&](int j, size_t back) { return points + size_t(j) * length + first - back; };
    #pragma GCC unroll 16
    for (int f = 0; f < fields; ++f) r[f] = lanes_load(reinterpret_cast<const __m256i*>(plane(f, 0)));
#pragma GCC unroll 16
    for (int j = fields; j < N - 1; ++j) {
        const int offset = 48 * j - s;
        const __m256i prev = lanes_loadu(plane(j, 1));
        if (offset % 48 == 0) {
            r[offset / 48] = lanes_add64(r[offset / 48], prev);
        } else {
            r[offset / 48] = lanes_add64(r[offset / 48], lanes_shl64(lanes_and(prev, low24), 24));
            r[offset / 48 + 1] = lanes_add64(r[offset / 48 + 1], shift_down_lanes<24>(prev));
        }
    }
    r[0] = lanes_add64(r[0], lanes_loadu(plane(N - 1, 2)));
}

// The chains and the single carry step of the points 4v..4v+3 from their
// raw sums `r`, stored as fields; lane 0 of `carry_in` holds the carry out
// of point 4v-1. When `ahead`, the next vector's raw sums are read into `r`
// before the stores, so its loads of the previous points' columns do not
// wait on stores to planes 4 KB apart. Returns the carries out, rotated one
// lane up.
template <int N>
inline __m256i carry_vector(size_t length, int64_t* points, size_t first, __m256i* r, bool ahead, __m256i carry_in,
                            __m256i* out_of_range) {
    constexpr int fields = N / 2;
    constexpr int last_bits = N % 2 == 0 ? 24 : 48;
    constexpr int field1_bits = fields == 2 ? last_bits : 48;
    const __m256i low48 = lanes_set64(kLow48);
    auto plane = [&](int j) { return points + size_t(j) * length + first; };
    __m256i a[fields];
    a[0] = r[0];
    #pragma GCC unroll 16
    for (int f = 1; f < fields; ++f) a[f] = lanes_add64(r[f], shift_down_lanes<48>(a[f - 1]));
    const __m256i carry_out = lanes_permute64<_MM_SHUFFLE(2, 1, 0, 3)>(shift_down_lanes<last_bits>(a[fields - 1]));
    const __m256i k = lanes_blend32<0x03>(carry_out, carry_in);
    const __m256i b0 = lanes_add64(lanes_and(a[0], low48), k);
    if (ahead) raw_sums<N>(length, points, first + 4, r);
    lanes_store(plane(0), lanes_and(b0, low48));
    const __m256i mask1 = lanes_set64((int64_t(1) << field1_bits) - 1);
    const __m256i field1 = lanes_add64(lanes_and(a[1], mask1), shift_down_lanes<48>(b0));
    lanes_store(plane(1), field1);
    *out_of_range = lanes_or(*out_of_range, field1);
#pragma GCC unroll 16
    for (int f = 2; f < fields; ++f) {
        const __m256i mask = lanes_set64((int64_t(1) << (f == fields - 1 ? last_bits : 48)) - 1);
        lanes_store(plane(f), lanes_and(a[f], mask));
    }
    return carry_out;
}

// n = 6 to 11: each point's raw field sums take its own columns, the
// previous point's columns that reach into it (split into 24-bit pieces where
// they start between fields) and the top column of the point two before. A
// point chains its own fields, then takes the previous point's carry once
// into field 0 and its overflow into field 1 unmasked: the points do not wait
// on one another, and a rare sequential pass settles field 1 where it left
// its range.
template <int N>
void carry_block(size_t length, int64_t* points, int64_t* entry) {
    constexpr int fields = N / 2;
    constexpr int last_bits = N % 2 == 0 ? 24 : 48;
    constexpr int field1_bits = fields == 2 ? last_bits : 48;
    constexpr int s = 24 * (N - 1);
    constexpr int entry_words = N / 2 + 1;

    auto add_previous = [](int64_t (&r)[fields], const int64_t (&prev)[N], int64_t top2) {
        #pragma GCC unroll 16
        for (int j = fields; j < N - 1; ++j) {
            const int offset = 48 * j - s;
            if (offset % 48 == 0) {
                r[offset / 48] += prev[j];
            } else {
                r[offset / 48] += (prev[j] & kLow24) * (int64_t(1) << 24);
                r[offset / 48 + 1] += prev[j] >> 24;
            }
        }
        r[0] += top2;
    };

    // The entry stands in for the columns of points -1 and -2: its low words
    // lie in point 0, its top word at bit 48*fields, in point 1.
    int64_t extra0[fields] = {}, extra1[fields] = {};
    #pragma GCC unroll 16
    for (int f = 0; f < fields; ++f) extra0[f] = entry[f];
    if constexpr (N % 2 == 1) {
        extra1[0] = entry[fields];
    } else {
        extra1[0] = (entry[fields] & kLow24) * (int64_t(1) << 24);
        extra1[1] = entry[fields] >> 24;
    }

    int64_t prev[N] = {};
    int64_t top2 = 0;
    int64_t carry = 0;
    int64_t out_of_range = 0;
    for (size_t t = 0; t < 4; ++t) {
        int64_t y[N];
        #pragma GCC unroll 16
        for (int j = 0; j < N; ++j) y[j] = points[size_t(j) * length + t];
        int64_t r[fields];
        #pragma GCC unroll 16
        for (int f = 0; f < fields; ++f) r[f] = y[f];
        add_previous(r, prev, top2);
        if (t < 2) {
            const int64_t* extra = t == 0 ? extra0 : extra1;
            #pragma GCC unroll 16
            for (int f = 0; f < fields; ++f) r[f] += extra[f];
        }
        int64_t a[fields];
        a[0] = r[0];
        #pragma GCC unroll 16
        for (int f = 1; f < fields; ++f) a[f] = r[f] + (a[f - 1] >> 48);
        const int64_t carry_out = a[fields - 1] >> last_bits;
        const int64_t b0 = (a[0] & kLow48) + carry;
        points[t] = b0 & kLow48;
        const int64_t field1 = (a[1] & ((int64_t(1) << field1_bits) - 1)) + (b0 >> 48);
        points[length + t] = field1;
        out_of_range |= field1 >> field1_bits;
        #pragma GCC unroll 16
        for (int f = 2; f < fields; ++f)
            points[size_t(f) * length + t] = a[f] & ((int64_t(1) << (f == fields - 1 ? last_bits : 48)) - 1);
        carry = carry_out;
        top2 = prev[N - 1];
        #pragma GCC unroll 16
        for (int j = 0; j < N; ++j) prev[j] = y[j];
    }
    __m256i vector_carry = lanes_set64(carry);
    __m256i vector_range = lanes_zero();
    __m256i sums[fields];
    if (length > 4) raw_sums<N>(length, points, 4, sums);
    for (size_t t = 4; t < length; t += 4)
        vector_carry = carry_vector<N>(length, points, t, sums, t + 4 < length, vector_carry, &vector_range);
    carry = lanes_extract64<0>(vector_carry);
    alignas(32) uint64_t range[4];
    lanes_store(range, vector_range);
    for (uint64_t x : range) out_of_range |= int64_t(x >> field1_bits);
    #pragma GCC unroll 16
    for (int j = 0; j < N; ++j) prev[j] = points[size_t(j) * length + length - 1];
    top2 = points[size_t(N - 1) * length + length - 2];

    // Point L (no columns of its own) and point L + 1 make the new entry.
    int64_t r[fields] = {};
    add_previous(r, prev, top2);
    int64_t words[entry_words] = {};
    #pragma GCC unroll 16
    for (int f = 0; f < fields; ++f) words[f] = r[f];
    words[0] += carry;
    if constexpr (N % 2 == 1) {
        words[fields] += prev[N - 1];
    } else {
        words[fields - 1] += (prev[N - 1] & kLow24) * (int64_t(1) << 24);
        words[fields] += prev[N - 1] >> 24;
    }

    if (out_of_range != 0) {
        int64_t kappa = 0;
        for (size_t t = 0; t < length; ++t) {
            #pragma GCC unroll 16
            for (int f = 0; f < fields; ++f) {
                const int bits = f == fields - 1 ? last_bits : 48;
                const int64_t v = points[size_t(f) * length + t] + kappa;
                points[size_t(f) * length + t] = v & ((int64_t(1) << bits) - 1);
                kappa = v >> bits;
            }
        }
        words[0] += kappa;
    }
    #pragma GCC unroll 16
    for (int i = 0; i < entry_words; ++i) entry[i] = words[i];
}

// Two points of every quarter of one plane: lane r of `a` and `b` takes
// points i and i + 1 of quarter r.
inline void load_quarters(const int64_t* plane, size_t quarter, size_t i, __m256i* a, __m256i* b) {
    auto pair = [&](size_t r) { return _mm_load_si128(reinterpret_cast<const __m128i*>(plane + r * quarter + i)); };
    const __m256i even = lanes_join(pair(0), pair(2));
    const __m256i odd = lanes_join(pair(1), pair(3));
    *a = lanes_unpacklo64(even, odd);
    *b = lanes_unpackhi64(even, odd);
}

inline void store_quarters(int64_t* plane, size_t quarter, size_t i, __m256i a, __m256i b) {
    const __m256i even = lanes_unpacklo64(a, b);
    const __m256i odd = lanes_unpackhi64(a, b);
    auto pair = [&](size_t r) { return reinterpret_cast<__m128i*>(plane + r * quarter + i); };
    _mm_store_si128(pair(0), lanes_low128(even));
    _mm_store_si128(pair(1), lanes_low128(odd));
    _mm_store_si128(pair(2), lanes_high128(even));
    _mm_store_si128(pair(3), lanes_high128(odd));
}

// floor(x / 2^k) + 2^(63-k) for x held as x + 2^63: the bias added before
// the shift rides in on a constant of the sum, so a carry costs the chain a
// shift and an addition.
template <int K>
inline __m256i shift_raised(__m256i x) {
    return lanes_shr64(x, K);
}

// n = 4 and 5: two points span n - 1 whole columns, so every lane walks its
// quarter of the block two points a step with a carry of three words from
// the first bit of its next point; lane 0 starts from the entry, the others
// from zero. The quarters are then joined in order; a join's carry almost
// always dies in the quarter's first point.
template <int N>
void quarter_block(size_t length, int64_t* points, int64_t* entry) {
    static_assert(N == 4 || N == 5);
    constexpr int field1_bits = N == 4 ? 24 : 48;
    const size_t quarter = length / 4;
    const __m256i low24 = lanes_set64(kLow24);
    const __m256i low48 = lanes_set64(kLow48);
    const __m256i mask1 = lanes_set64((int64_t(1) << field1_bits) - 1);
    // The chain's sums are held raised by 2^63, which leaves their low bits,
    // the fields, alone: `raise48` and `raise24` raise a sum and take off the
    // 2^(63-k) that the shift of the raised sum before it left.
    const __m256i raise = lanes_set64(INT64_MIN);
    const __m256i raise48 = lanes_set64(int64_t(0x7fffffffffff8000));
    const __m256i bias24 = lanes_set64(-0x8000000000);
    const __m256i raise24 = lanes_set64(int64_t(0x7fffff8000000000));
    const __m256i bias48 = lanes_set64(-0x8000);
    auto add = [](__m256i x, __m256i y) { return lanes_add64(x, y); };
    auto up24 = [&](__m256i x) { return lanes_shl64(lanes_and(x, low24), 24); };

    __m256i c0 = lanes_set64x4(0, 0, 0, entry[0]);
    __m256i c1 = lanes_set64x4(0, 0, 0, entry[1]);
    __m256i c2 = lanes_set64x4(0, 0, 0, entry[2]);
    for (size_t i = 0; i < quarter; i += 2) {
        __m256i a[N], b[N];
        #pragma GCC unroll 8
        for (int j = 0; j < N; ++j) load_quarters(points + size_t(j) * length, quarter, i, &a[j], &b[j]);
        __m256i u, t, v, w;
        if constexpr (N == 4) {
            u = add(c0, add(a[0], raise));
            t = add(add(add(c1, a[1]), raise48), shift_raised<48>(u));
            const __m256i g = add(c2, a[2]);
            v = add(add(add(b[0], up24(g)), raise24), shift_raised<24>(t));
            w = add(add(add(shift_down_lanes<24>(g), b[1]), add(up24(a[3]), raise48)), shift_raised<48>(v));
            const __m256i z = add(b[2], shift_down_lanes<24>(a[3]));
            c0 = add(add(up24(z), bias24), shift_raised<24>(w));
            c1 = add(shift_down_lanes<24>(z), up24(b[3]));
            c2 = shift_down_lanes<24>(b[3]);
        } else {
            u = add(c0, add(a[0], raise));
            t = add(add(add(c1, a[1]), raise48), shift_raised<48>(u));
            v = add(add(add(c2, a[2]), add(b[0], raise48)), shift_raised<48>(t));
            w = add(add(add(a[3], b[1]), raise48), shift_raised<48>(v));
            c0 = add(add(add(a[4], b[2]), bias48), shift_raised<48>(w));
            c1 = b[3];
            c2 = b[4];
        }
        store_quarters(points, quarter, i, lanes_and(u, low48), lanes_and(v, low48));
        store_quarters(points + length, quarter, i, lanes_and(t, mask1), lanes_and(w, mask1));
    }

    alignas(32) int64_t carry[3][4];
    lanes_store(carry[0], c0);
    lanes_store(carry[1], c1);
    lanes_store(carry[2], c2);
    int64_t kappa = 0;
    for (size_t r = 0; r < 3; ++r) {
        int64_t* field0 = points + (r + 1) * quarter;
        int64_t* field1 = field0 + length;
        kappa += carry[0][r];
        int64_t e = carry[1][r], g = carry[2][r];
        for (size_t t = 0; t < quarter; ++t) {
            const int64_t x = field0[t] + kappa;
            field0[t] = x & kLow48;
            const int64_t h = e + field1[t] + (x >> 48);
            field1[t] = h & ((int64_t(1) << field1_bits) - 1);
            // The third word lies 96 bits past this point's first bit: 24 bits
            // into the next point when s = 72, at its start when s = 96.
            kappa = (h >> field1_bits) + (N == 4 ? g * (int64_t(1) << 24) : g);
            e = g = 0;
            if (kappa == 0) break;
        }
    }
    entry[0] = kappa + carry[0][3];
    entry[1] = carry[1][3];
    entry[2] = carry[2][3];
}

}  // namespace

void vst_c17_carry_m1(size_t length, int64_t* points, int64_t* entry) { quarter_block<4>(length, points, entry); }
void vst_c17_carry_m2(size_t length, int64_t* points, int64_t* entry) { quarter_block<5>(length, points, entry); }
void vst_c17_carry_m3(size_t length, int64_t* points, int64_t* entry) { carry_block<6>(length, points, entry); }
void vst_c17_carry_m4(size_t length, int64_t* points, int64_t* entry) { carry_block<7>(length, points, entry); }
void vst_c17_carry_m5(size_t length, int64_t* points, int64_t* entry) { carry_block<8>(length, points, entry); }
void vst_c17_carry_m6(size_t length, int64_t* points, int64_t* entry) { carry_block<9>(length, points, entry); }
void vst_carry_m7(size_t length, int64_t* points, int64_t* entry) { carry_block<10>(length, points, entry); }
void vst_carry_m8(size_t length, int64_t* points, int64_t* entry) { carry_block<11>(length, points, entry); }

VstCarryKernel vst_carry_kernel(uint32_t n) {
    static constexpr VstCarryKernel kernels[] = {vst_c17_carry_m1, vst_c17_carry_m2, vst_c17_carry_m3,
                                                 vst_c17_carry_m4, vst_c17_carry_m5, vst_c17_carry_m6,
                                                 vst_carry_m7,     vst_carry_m8};
    return n >= 4 && n <= 11 ? kernels[n - 4] : nullptr;
}

}  // namespace kvp
