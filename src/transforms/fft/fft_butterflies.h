// The vector arithmetic the recursive FFT passes share: one block (four
// lanes' complex values) in two registers, twiddles broadcast to the lanes,
// and the butterfly a ± w·b. Included by the pass kernels' .cpp files only.
// The kernels' loops over a fixed few blocks carry `#pragma GCC unroll`: at
// -O2 they stay rolled, and their block arrays then live on the stack
// instead of in registers.
#pragma once

#include <bit>

#include "platform/vector/lane_doubles.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/fft/fft_lengths.h"
#include "transforms/fft/fft_twiddles.h"

namespace kvp::fft_kernels {

// The leaves' constant twiddle parts: sqrt(2)/2, cos(pi/8), sin(pi/8).
inline constexpr double r2 = std::bit_cast<double>(fft_sqrt2_half_bits);
inline constexpr double c8 = std::bit_cast<double>(fft_cos_pi_8_bits);
inline constexpr double s8 = std::bit_cast<double>(fft_sin_pi_8_bits);
inline constexpr FftTwiddle one{1.0, 0.0};

struct Cv {
    __m256d re, im;
};

[[gnu::always_inline]] inline Cv load(const FftBlock* p) {
    return {lanes_load_doubles(p->re), lanes_load_doubles(p->im)};
}
[[gnu::always_inline]] inline void store(FftBlock* p, Cv v) {
    lanes_store(p->re, v.re);
    lanes_store(p->im, v.im);
}

// Scalar twiddle forms: i·w, −i·w and the conjugate.
constexpr FftTwiddle times_i(FftTwiddle w) { return {0.0 - w.sin, w.cos}; }
constexpr FftTwiddle times_minus_i(FftTwiddle w) { return {w.sin, 0.0 - w.cos}; }
constexpr FftTwiddle conjugate(FftTwiddle w) { return {w.cos, 0.0 - w.sin}; }

// a ← a + w·b, b ← a − w·b. Each component of the sum is two chained fused
// multiply-adds; the difference is 2a − sum, one fused operation, so a
// butterfly costs a single complex multiply.
[[gnu::always_inline]] inline void butterfly(Cv& a, Cv& b, FftTwiddle w) {
    const __m256d wr = lanes_set_double(w.cos), wi = lanes_set_double(w.sin);
    const __m256d two = lanes_set_double(2.0);
    const __m256d sr = lanes_fmadd(wr, b.re, lanes_fnmadd(wi, b.im, a.re));
    const __m256d si = lanes_fmadd(wr, b.im, lanes_fmadd(wi, b.re, a.im));
    b.re = lanes_fmsub(two, a.re, sr);
    b.im = lanes_fmsub(two, a.im, si);
    a.re = sr;
    a.im = si;
}

// The twiddle-free butterflies: a ± b and a ± i·b.
[[gnu::always_inline]] inline void butterfly_1(Cv& a, Cv& b) {
    const Cv s{lanes_add(a.re, b.re), lanes_add(a.im, b.im)};
    b = {lanes_sub(a.re, b.re), lanes_sub(a.im, b.im)};
    a = s;
}
[[gnu::always_inline]] inline void butterfly_i(Cv& a, Cv& b) {
    const Cv s{lanes_sub(a.re, b.im), lanes_add(a.im, b.re)};
    b = {lanes_add(a.re, b.im), lanes_sub(a.im, b.re)};
    a = s;
}

// The forward radix-4 step of one position: the factor z^N − w1² splits into
// z^(N/2) ∓ w1, then z^(N/4) ∓ w2 and z^(N/4) ∓ i·w2 (w2² = w1).
[[gnu::always_inline]] inline void forward_step(Cv& q0, Cv& q1, Cv& q2, Cv& q3, FftTwiddle w1, FftTwiddle w2) {
    butterfly(q0, q2, w1);
    butterfly(q1, q3, w1);
    butterfly(q0, q1, w2);
    butterfly(q2, q3, times_i(w2));
}

// The inverse combine of one position: neighbouring quarters first (w1), then
// the halves (w2 and −i·w2).
[[gnu::always_inline]] inline void inverse_step(Cv& q0, Cv& q1, Cv& q2, Cv& q3, FftTwiddle w1, FftTwiddle w2) {
    butterfly(q0, q1, w1);
    butterfly(q2, q3, w1);
    butterfly(q0, q2, w2);
    butterfly(q1, q3, times_minus_i(w2));
}

// f(q0, q1, q2, q3) in place on position j of a node's quarters of q blocks.
template <class F>
[[gnu::always_inline]] inline void at_quarters(FftBlock* x, uint64_t q, uint64_t j, F&& f) {
    Cv q0 = load(x + j), q1 = load(x + q + j), q2 = load(x + 2 * q + j), q3 = load(x + 3 * q + j);
    f(q0, q1, q2, q3);
    store(x + j, q0);
    store(x + q + j, q1);
    store(x + 2 * q + j, q2);
    store(x + 3 * q + j, q3);
}

}  // namespace kvp::fft_kernels
