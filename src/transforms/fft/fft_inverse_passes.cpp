#include "transforms/fft/fft_inverse_passes.h"

#include "platform/vector/lane_doubles.h"
#include "transforms/fft/fft_butterflies.h"

namespace kvp {

namespace fft_kernels {
namespace {

constexpr FftTwiddle minus_i{0.0, -1.0};

// The pointwise operations, applied as a leaf loads its values.
struct Square {
    [[gnu::always_inline]] static Cv at(const FftBlock*, const FftBlock* s) {
        const Cv v = load(s);
        return {lanes_fnmadd(v.im, v.im, lanes_mul(v.re, v.re)), lanes_mul(lanes_add(v.re, v.re), v.im)};
    }
};
struct Multiply {
    [[gnu::always_inline]] static Cv at(const FftBlock* d, const FftBlock* s) {
        const Cv a = load(d), b = load(s);
        return {lanes_fmsub(a.re, b.re, lanes_mul(a.im, b.im)), lanes_fmadd(a.re, b.im, lanes_mul(a.im, b.re))};
    }
};

// Every value is loaded before the first store, so source and destination
// may be one array.
template <class P>
[[gnu::always_inline]] inline void inverse_leaf_8(FftBlock* d, const FftBlock* s) {
    constexpr FftTwiddle w2{r2, -r2};  // e^(−iπ/4)
    Cv v[8];
    #pragma GCC unroll 16
    for (int k = 0; k < 8; k++) v[k] = P::at(d + k, s + k);
    #pragma GCC unroll 16
    for (int k = 0; k < 4; k++) butterfly_1(v[2 * k], v[2 * k + 1]);
    inverse_step(v[0], v[2], v[4], v[6], one, one);
    inverse_step(v[1], v[3], v[5], v[7], minus_i, w2);
    #pragma GCC unroll 16
    for (int k = 0; k < 8; k++) store(d + k, v[k]);
}

template <class P>
[[gnu::always_inline]] inline void inverse_leaf_16(FftBlock* d, const FftBlock* s) {
    constexpr FftTwiddle w1[4] = {one, {r2, -r2}, minus_i, {-r2, -r2}};
    constexpr FftTwiddle w2[4] = {one, {c8, -s8}, {r2, -r2}, {s8, -c8}};
    Cv v[16];
    #pragma GCC unroll 16
    for (int k = 0; k < 16; k++) v[k] = P::at(d + k, s + k);
    #pragma GCC unroll 16
    for (int k = 0; k < 4; k++) inverse_step(v[4 * k], v[4 * k + 1], v[4 * k + 2], v[4 * k + 3], one, one);
    #pragma GCC unroll 16
    for (int j = 0; j < 4; j++) inverse_step(v[j], v[4 + j], v[8 + j], v[12 + j], w1[j], w2[j]);
    #pragma GCC unroll 16
    for (int k = 0; k < 16; k++) store(d + k, v[k]);
}

// The combine of a node's quarters of q blocks. The first stage needs half a
// circle of the 2q-th roots: the range [q/2, q) read twice, the second time
// turned by −i.
void combine_quarters(const FftTwiddle* quarter, FftBlock* x, uint64_t q) {
    const uint64_t half = q / 2;
    for (uint64_t j = 0; j < q; j++) {
        const FftTwiddle u1 = conjugate(quarter[half + (j < half ? j : j - half)]);
        const FftTwiddle w1 = j < half ? u1 : times_minus_i(u1);
        const FftTwiddle w2 = conjugate(quarter[q + j]);
        at_quarters(x, q, j, [&](Cv& q0, Cv& q1, Cv& q2, Cv& q3) { inverse_step(q0, q1, q2, q3, w1, w2); });
    }
}

// Every quarter through its leaves (and so its pointwise operation) before
// the combine reads it.
template <class P>
void inverse_passes(const FftTwiddle* quarter, FftBlock* d, const FftBlock* s, uint32_t n) {
    const uint64_t q = uint64_t(1) << (n - 2);
    for (uint64_t k = 0; k < 4; k++) {
        if (n == 5) inverse_leaf_8<P>(d + k * q, s + k * q);
        else if (n == 6) inverse_leaf_16<P>(d + k * q, s + k * q);
        else inverse_passes<P>(quarter, d + k * q, s + k * q, n - 2);
    }
    combine_quarters(quarter, d, q);
}

}  // namespace
}  // namespace fft_kernels

void fft_inverse_square_passes(const FftTwiddle* quarter, FftBlock* d, const FftBlock* s, uint32_t n) {
    fft_kernels::inverse_passes<fft_kernels::Square>(quarter, d, s, n);
}
void fft_inverse_square_passes_8(FftBlock* d, const FftBlock* s) {
    fft_kernels::inverse_leaf_8<fft_kernels::Square>(d, s);
}
void fft_inverse_square_passes_16(FftBlock* d, const FftBlock* s) {
    fft_kernels::inverse_leaf_16<fft_kernels::Square>(d, s);
}

void fft_inverse_multiply_passes(const FftTwiddle* quarter, FftBlock* d, const FftBlock* s, uint32_t n) {
    fft_kernels::inverse_passes<fft_kernels::Multiply>(quarter, d, s, n);
}
void fft_inverse_multiply_passes_8(FftBlock* d, const FftBlock* s) {
    fft_kernels::inverse_leaf_8<fft_kernels::Multiply>(d, s);
}
void fft_inverse_multiply_passes_16(FftBlock* d, const FftBlock* s) {
    fft_kernels::inverse_leaf_16<fft_kernels::Multiply>(d, s);
}

}  // namespace kvp
