#include "transforms/fft/fft_first_last_passes.h"

#include "core/assertion.h"
#include "platform/vector/lane_doubles.h"
#include "platform/vector/lane_transposes.h"
#include "transforms/fft/fft_butterflies.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/fft/fft_forward_passes.h"
#include "transforms/fft/fft_inverse_passes.h"

namespace kvp {

namespace fft_kernels {
namespace {

[[gnu::always_inline]] inline __m256d bc(const Broadcast64& c) { return lanes_load_doubles(c.doubles()); }

// v·w with w broadcast to the lanes; plain products, no fused rounding.
[[gnu::always_inline]] inline Cv times(Cv v, FftTwiddle w) {
    const __m256d wr = lanes_set_double(w.cos), wi = lanes_set_double(w.sin);
    return {lanes_sub(lanes_mul(v.re, wr), lanes_mul(v.im, wi)), lanes_add(lanes_mul(v.re, wi), lanes_mul(v.im, wr))};
}
// v·w and v·conj(w) with a different w in every lane.
[[gnu::always_inline]] inline Cv times(Cv v, Cv w) {
    return {lanes_sub(lanes_mul(v.re, w.re), lanes_mul(v.im, w.im)),
            lanes_add(lanes_mul(v.re, w.im), lanes_mul(v.im, w.re))};
}
[[gnu::always_inline]] inline Cv times_conj(Cv v, Cv w) {
    return {lanes_add(lanes_mul(v.re, w.re), lanes_mul(v.im, w.im)),
            lanes_sub(lanes_mul(v.im, w.re), lanes_mul(v.re, w.im))};
}
[[gnu::always_inline]] inline Cv add(Cv a, Cv b) { return {lanes_add(a.re, b.re), lanes_add(a.im, b.im)}; }
[[gnu::always_inline]] inline Cv sub(Cv a, Cv b) { return {lanes_sub(a.re, b.re), lanes_sub(a.im, b.im)}; }
// a + i·b and a − i·b.
[[gnu::always_inline]] inline Cv add_i(Cv a, Cv b) { return {lanes_sub(a.re, b.im), lanes_add(a.im, b.re)}; }
[[gnu::always_inline]] inline Cv sub_i(Cv a, Cv b) { return {lanes_add(a.re, b.im), lanes_sub(a.im, b.re)}; }
[[gnu::always_inline]] inline Cv scale(Cv a, __m256d c) { return {lanes_mul(a.re, c), lanes_mul(a.im, c)}; }

[[gnu::always_inline]] inline void transpose(Cv (&v)[4]) {
    lanes_transpose4x4(v[0].re, v[1].re, v[2].re, v[3].re);
    lanes_transpose4x4(v[0].im, v[1].im, v[2].im, v[3].im);
}

// The quarter factors e^(iπq/8), q = 1..3.
constexpr FftTwiddle quarter_factor[4] = {{1.0, 0.0}, {c8, s8}, {r2, r2}, {s8, c8}};

// Complex values c..c+3 of a point array: their real parts, then imaginary.
[[gnu::always_inline]] inline Cv load_points(const uint32_t* points, uint64_t c) {
    const uint32_t* p = points + 2 * c;
    return {lanes_i32_to_double(_mm_load_si128(reinterpret_cast<const __m128i*>(p))),
            lanes_i32_to_double(_mm_load_si128(reinterpret_cast<const __m128i*>(p + 4)))};
}

// The slot of point j of L = 2M points.
inline uint64_t slot_of(uint64_t j, uint64_t M) {
    if (j >= M) j -= M, j = 8 * (j / 4) + 4 + j % 4;
    else j = 8 * (j / 4) + j % 4;
    return j;
}

// Adds c into points [first, end) in number order until it is used up;
// returns what is left (floor of the overflow).
int64_t carry_into(uint32_t* points, uint64_t M, uint64_t first, uint64_t end, int64_t c, uint32_t bits) {
    const int64_t mask = (int64_t(1) << bits) - 1;
    for (uint64_t j = first; c != 0 && j < end; j++) {
        uint32_t& p = points[slot_of(j, M)];
        const int64_t v = int64_t(p) + c;
        p = uint32_t(v & mask);
        c = v >> bits;
    }
    return c;
}

// e^(2πi t / N) from the cycle of N roots of a quarter table, t < N/2.
inline FftTwiddle cycle_root(const FftTwiddle* quarter, uint64_t N, uint64_t t) {
    return t < N / 4 ? quarter[N / 4 + t] : times_i(quarter[t]);
}

// The DFT of three and of five values in place, with e^(±2πi qr / b): the
// positive exponent forward, the negative one inverse.
template <bool inverse>
[[gnu::always_inline]] inline void dft3(Cv (&x)[3]) {
    const __m256d half = bc(fft_minus_half), h3 = bc(fft_sqrt3_half);
    const Cv s = add(x[1], x[2]), m = add(x[0], scale(s, half)), e = scale(sub(x[1], x[2]), h3);
    x[0] = add(x[0], s);
    x[1] = inverse ? sub_i(m, e) : add_i(m, e);
    x[2] = inverse ? add_i(m, e) : sub_i(m, e);
}
template <bool inverse>
[[gnu::always_inline]] inline void dft5(Cv (&x)[5]) {
    const __m256d c1 = bc(fft_cos_2pi_5), s1 = bc(fft_sin_2pi_5), c2 = bc(fft_cos_4pi_5), s2 = bc(fft_sin_4pi_5);
    const Cv a1 = add(x[1], x[4]), b1 = sub(x[1], x[4]), a2 = add(x[2], x[3]), b2 = sub(x[2], x[3]);
    const Cv m1 = add(x[0], add(scale(a1, c1), scale(a2, c2)));
    const Cv m2 = add(x[0], add(scale(a1, c2), scale(a2, c1)));
    const Cv e1 = add(scale(b1, s1), scale(b2, s2)), e2 = sub(scale(b1, s2), scale(b2, s1));
    x[0] = add(x[0], add(a1, a2));
    x[1] = inverse ? sub_i(m1, e1) : add_i(m1, e1);
    x[2] = inverse ? sub_i(m2, e2) : add_i(m2, e2);
    x[3] = inverse ? add_i(m2, e2) : sub_i(m2, e2);
    x[4] = inverse ? add_i(m1, e1) : sub_i(m1, e1);
}

// The twiddles of parts 0 to b − 1 at position t: e^(2πi r′ t / N) with
// r′ = 0, 1, −1 (b = 3) or 0, 1, 2, −2, −1 (b = 5).
template <uint64_t b>
[[gnu::always_inline]] inline void part_twiddles(FftTwiddle (&w)[b], const FftTwiddle* quarter, uint64_t N,
                                                 uint64_t t) {
    w[0] = one;
    w[1] = cycle_root(quarter, N, t);
    w[b - 1] = conjugate(w[1]);
    if constexpr (b == 5) {
        w[2] = cycle_root(quarter, N / 2, t);
        w[3] = conjugate(w[2]);
    }
}

// The forward radix-b step of position t: the small DFT, then the twiddles.
template <uint64_t b>
void forward_radix(const FftTwiddle* root, const FftTwiddle* quarter, FftBlock* blocks, uint32_t n) {
    const uint64_t P = uint64_t(1) << n, N = b * P;
    for (uint64_t t = 0; t < P; t++) {
        Cv x[b];
        FftTwiddle w[b];
        #pragma GCC unroll 16
        for (uint64_t q = 0; q < b; q++) x[q] = load(blocks + q * P + t);
        if constexpr (b == 3) dft3<false>(x);
        else dft5<false>(x);
        part_twiddles<b>(w, quarter, N, t);
        store(blocks + t, x[0]);
        #pragma GCC unroll 16
        for (uint64_t r = 1; r < b; r++) store(blocks + r * P + t, times(x[r], w[r]));
    }
    for (uint64_t r = 0; r < b; r++) fft_forward_passes(root, blocks + r * P, n);
}

// The fused square or product and inverse passes of one part, by its size.
void inverse_part(bool square, const FftTwiddle* quarter1, FftBlock* d, const FftBlock* s, uint32_t n) {
    if (square) {
        if (n == 3) return fft_inverse_square_passes_8(d, s);
        if (n == 4) return fft_inverse_square_passes_16(d, s);
        return fft_inverse_square_passes(quarter1, d, s, n);
    }
    if (n == 3) return fft_inverse_multiply_passes_8(d, s);
    if (n == 4) return fft_inverse_multiply_passes_16(d, s);
    fft_inverse_multiply_passes(quarter1, d, s, n);
}

// Each part's inverse, then the conjugate twiddles and the small inverse DFT.
template <uint64_t b>
void inverse_radix(bool square, const FftTwiddle* quarter1, const FftTwiddle* quarter, FftBlock* blocks,
                   const FftBlock* source, uint32_t n) {
    const uint64_t P = uint64_t(1) << n, N = b * P;
    for (uint64_t r = 0; r < b; r++) inverse_part(square, quarter1, blocks + r * P, source + r * P, n);
    for (uint64_t t = 0; t < P; t++) {
        Cv x[b];
        FftTwiddle w[b];
        part_twiddles<b>(w, quarter, N, t);
        x[0] = load(blocks + t);
        #pragma GCC unroll 16
        for (uint64_t r = 1; r < b; r++) x[r] = times(load(blocks + r * P + t), conjugate(w[r]));
        if constexpr (b == 3) dft3<true>(x);
        else dft5<true>(x);
        #pragma GCC unroll 16
        for (uint64_t q = 0; q < b; q++) store(blocks + q * P + t, x[q]);
    }
}

}  // namespace
}  // namespace fft_kernels

void fft_first_pass(const FftPassDirectory& directory, FftBlock* spectrum, const uint32_t* points, uint32_t b,
                    uint32_t k) {
    using namespace fft_kernels;
    if (k < 5) invalid_function_parameters();
    const uint64_t Q = uint64_t(b) << (k - 3);
    const FftBlock* table = directory.level[k + 1];
    for (uint64_t n = 0; n < Q; n += 4) {
        Cv y[4];
        #pragma GCC unroll 16
        for (int q = 0; q < 4; q++) y[q] = load_points(points, n + q * Q);
        #pragma GCC unroll 16
        for (int q = 1; q < 4; q++) y[q] = times(y[q], quarter_factor[q]);
        const Cv a = add(y[0], y[2]), s = sub(y[0], y[2]), c = add(y[1], y[3]), d = sub(y[1], y[3]);
        // Lane c holds output rev2(c): outputs 0, 2, 1, 3.
        Cv v[4] = {add(a, c), sub(a, c), add_i(s, d), sub_i(s, d)};
        #pragma GCC unroll 16
        for (int o = 0; o < 4; o++) v[o] = times(v[o], load(table + n + o));
        transpose(v);
        #pragma GCC unroll 16
        for (int l = 0; l < 4; l++) store(spectrum + n + l, v[l]);
    }
}

uint32_t fft_inverse_round(const FftPassDirectory& directory, const FftBlock* spectrum, uint32_t* points,
                           uint32_t b, uint32_t k, uint32_t bits) {
    using namespace fft_kernels;
    const uint64_t Q = uint64_t(b) << (k - 3), M = 4 * Q;
    const FftBlock* table = directory.level[k + 1];
    const __m256d inverse_m = lanes_set_double(directory.scale[k]), magic = bc(fft_round_magic);
    const __m256i low52 = lanes_load(reinterpret_cast<const __m256i*>(fft_low52_mask.lanes));
    const uint64_t mask = (uint64_t(1) << bits) - 1, bias = (uint64_t(1) << 51) >> bits;
    const __m256i point_mask = lanes_set64(int64_t(mask)), bias_v = lanes_set64(int64_t(bias));
    const __m128i shift = _mm_cvtsi32_si128(int(bits));
    // Segment g < 4: real parts of quarter g; g >= 4: imaginary parts of
    // quarter g − 4. One carry lane per segment: re[q] is segment q, im[q]
    // segment 4 + q.
    __m256i carry_re = lanes_zero(), carry_im = lanes_zero();
    // The four positions of one half, turned to lanes = quarters and carried
    // in turn; they stay turned.
    const auto carry_half = [&](__m256d(&v)[4], __m256i& carry) {
        lanes_transpose4x4(v[0], v[1], v[2], v[3]);
#pragma GCC unroll 16
        for (int l = 0; l < 4; l++) {
            const __m256i t = lanes_add64(lanes_and(lanes_as_ints(v[l]), low52), carry);
            v[l] = lanes_as_doubles(lanes_and(t, point_mask));
            carry = lanes_sub64(lanes_shr64(t, shift), bias_v);
        }
    };
    // re[l], im[l]: the points of position n + l, one quarter a lane, each in
    // the low half of its 64 bits. Gathering the low halves by quarter takes
    // 8 in-lane shuffles, where turning back and packing took 24.
    const auto store_points = [&](uint64_t n, const __m256d (&re)[4], const __m256d (&im)[4]) {
        const auto low_halves = [](__m256d a, __m256d b) {
            return lanes_pick32<0x88>(lanes_as_ints(a), lanes_as_ints(b));
        };
        // Lanes [l0q0 l0q1 l1q0 l1q1 | l0q2 l0q3 l1q2 l1q3], then l2 and l3.
        const __m256i re01 = low_halves(re[0], re[1]), re23 = low_halves(re[2], re[3]);
        const __m256i im01 = low_halves(im[0], im[1]), im23 = low_halves(im[2], im[3]);
        // Positions 0..3 of quarters 0 | 2 (0x88) and 1 | 3 (0xDD).
        const __m256i by_quarter[4] = {lanes_pick32<0x88>(re01, re23), lanes_pick32<0xDD>(re01, re23),
                                       lanes_pick32<0x88>(im01, im23), lanes_pick32<0xDD>(im01, im23)};
        #pragma GCC unroll 16
        for (int q = 0; q < 4; q++) {
            float* out = reinterpret_cast<float*>(points + 2 * (n + q * Q));
            const int odd = q & 1;
            if (q < 2) {
                lanes_store_half<0>(out, by_quarter[odd]);
                lanes_store_half<0>(out + 4, by_quarter[2 + odd]);
            } else {
                lanes_store_half<1>(out, by_quarter[odd]);
                lanes_store_half<1>(out + 4, by_quarter[2 + odd]);
            }
        }
    };
    for (uint64_t n = 0; n < Q; n += 4) {
        Cv v[4];
        #pragma GCC unroll 16
        for (int l = 0; l < 4; l++) v[l] = load(spectrum + n + l);
        transpose(v);
        #pragma GCC unroll 16
        for (int o = 0; o < 4; o++) v[o] = times_conj(v[o], load(table + n + o));
        // v holds outputs 0, 2, 1, 3.
        const Cv a = add(v[0], v[1]), s = sub(v[0], v[1]), c = add(v[2], v[3]), d = sub(v[2], v[3]);
        Cv y[4] = {add(a, c), sub_i(s, d), sub(a, c), add_i(s, d)};
        #pragma GCC unroll 16
        for (int q = 1; q < 4; q++) y[q] = times(y[q], conjugate(quarter_factor[q]));
        __m256d re[4], im[4];
        #pragma GCC unroll 16
        for (int q = 0; q < 4; q++) {
            re[q] = lanes_fmadd(y[q].re, inverse_m, magic);
            im[q] = lanes_fmadd(y[q].im, inverse_m, magic);
        }
        carry_half(re, carry_re);
        carry_half(im, carry_im);
        store_points(n, re, im);
    }
    alignas(32) int64_t carry[8];
    lanes_store(carry, carry_re);
    lanes_store(carry + 4, carry_im);
    // The segment boundaries, the wrap of the top carry first.
    int64_t c = carry_into(points, M, 0, Q, -carry[7], bits);
    for (uint64_t g = 1; g < 8; g++) c = carry_into(points, M, g * Q, (g + 1) * Q, c + carry[g - 1], bits);
    if (c == 0) return 0;
    const uint64_t L = 2 * M;
    if (c < 0) return uint32_t(carry_into(points, M, 0, L, -c, bits));
    if (carry_into(points, M, 0, L, -c, bits) == 0) return 0;
    // The value wrapped to −1 ≡ 2^(bits·L).
    for (uint64_t j = 0; j < L; j++) points[j] = 0;
    return 1;
}

void fft_forward_radix3(const FftTwiddle* root, const FftTwiddle* quarter, FftBlock* blocks, uint32_t n) {
    fft_kernels::forward_radix<3>(root, quarter, blocks, n);
}
void fft_forward_radix5(const FftTwiddle* root, const FftTwiddle* quarter, FftBlock* blocks, uint32_t n) {
    fft_kernels::forward_radix<5>(root, quarter, blocks, n);
}

void fft_sqr_inverse_radix3(const FftTwiddle* quarter1, const FftTwiddle* quarter, FftBlock* destination,
                            const FftBlock* source, uint32_t n) {
    fft_kernels::inverse_radix<3>(true, quarter1, quarter, destination, source, n);
}
void fft_mul_inverse_radix3(const FftTwiddle* quarter1, const FftTwiddle* quarter, FftBlock* destination,
                            const FftBlock* source, uint32_t n) {
    fft_kernels::inverse_radix<3>(false, quarter1, quarter, destination, source, n);
}
void fft_sqr_inverse_radix5(const FftTwiddle* quarter1, const FftTwiddle* quarter, FftBlock* destination,
                            const FftBlock* source, uint32_t n) {
    fft_kernels::inverse_radix<5>(true, quarter1, quarter, destination, source, n);
}
void fft_mul_inverse_radix5(const FftTwiddle* quarter1, const FftTwiddle* quarter, FftBlock* destination,
                            const FftBlock* source, uint32_t n) {
    fft_kernels::inverse_radix<5>(false, quarter1, quarter, destination, source, n);
}

}  // namespace kvp
