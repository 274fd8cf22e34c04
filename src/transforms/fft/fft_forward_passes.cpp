/*
 * Runs the forward FFT as a depth-first recursion of radix-4 steps over a node's four quarters,
 * ending in leaves of 8 or 16 blocks. fft_forward_passes takes the untwisted node, hands its
 * second quarter to fft_forward_negacyclic and the last two to the general twisted recursion.
 * Twiddles come from shifting the node number c into the root table, with a flag passed down that
 * says when a factor i must be added.
 */
#include "transforms/fft/fft_forward_passes.h"

#include "transforms/fft/fft_butterflies.h"

namespace kvp {

namespace fft_kernels {
namespace {

constexpr FftTwiddle eighth{r2, r2};  // e^(iπ/4)

// A step's first twiddle is the square of its second. Squaring halves the index, root[c]² = root[c
// >> 1], with an extra factor i when c is odd. For c = 1, e^(iπ/4) squared is i = i·root[0].
// Rotated nodes are the odd case.
FftTwiddle turned(FftTwiddle w, bool rotated) { return rotated ? times_i(w) : w; }

// 8 blocks: the step over quarters of two blocks, then each quarter's pair
// with r[k].
[[gnu::always_inline]] inline void forward_leaf_8(FftBlock* x, FftTwiddle w1, FftTwiddle w2, const FftTwiddle (&r)[4]) {
    Cv v[8];
    #pragma GCC unroll 16
    for (int k = 0; k < 8; k++) v[k] = load(x + k);
    #pragma GCC unroll 16
    for (int j = 0; j < 2; j++) forward_step(v[j], v[2 + j], v[4 + j], v[6 + j], w1, w2);
    #pragma GCC unroll 16
    for (int k = 0; k < 4; k++) butterfly(v[2 * k], v[2 * k + 1], r[k]);
    #pragma GCC unroll 16
    for (int k = 0; k < 8; k++) store(x + k, v[k]);
}

// 16 blocks: the step over quarters of four blocks, then a step inside each
// quarter with its own twiddles.
[[gnu::always_inline]] inline void forward_leaf_16(FftBlock* x, FftTwiddle w1, FftTwiddle w2,
                                                   const FftTwiddle (&u1)[4], const FftTwiddle (&u2)[4]) {
    Cv v[16];
    #pragma GCC unroll 16
    for (int k = 0; k < 16; k++) v[k] = load(x + k);
    #pragma GCC unroll 16
    for (int j = 0; j < 4; j++) forward_step(v[j], v[4 + j], v[8 + j], v[12 + j], w1, w2);
    #pragma GCC unroll 16
    for (int k = 0; k < 4; k++) forward_step(v[4 * k], v[4 * k + 1], v[4 * k + 2], v[4 * k + 3], u1[k], u2[k]);
    #pragma GCC unroll 16
    for (int k = 0; k < 16; k++) store(x + k, v[k]);
}

void twisted_8(const FftTwiddle* root, FftBlock* x, uint64_t c, bool rotated) {
    // Neighbouring pairs differ by a factor i, so two table reads serve all four pairs.
    const FftTwiddle a = root[c], b = root[c + 1];
    forward_leaf_8(x, turned(root[c >> 2], rotated), root[c >> 1], {a, times_i(a), b, times_i(b)});
}

void twisted_16(const FftTwiddle* root, FftBlock* x, uint64_t c, bool rotated) {
    // u1[k] must be the square of u2[k]. As c is a multiple of 4, root[c + 1] and root[c + 3] have
    // odd indices, so their squares take the factor i.
    const FftTwiddle a = root[c >> 1], b = root[(c >> 1) + 1];
    forward_leaf_16(x, turned(root[c >> 3], rotated), root[c >> 2], {a, times_i(a), b, times_i(b)},
                    {root[c], root[c + 1], root[c + 2], root[c + 3]});
}

// One radix-4 step over the node's quarters of q blocks.
void quarters_step(FftBlock* x, uint64_t q, FftTwiddle w1, FftTwiddle w2) {
    for (uint64_t j = 0; j < q; j++)
        at_quarters(x, q, j, [&](Cv& q0, Cv& q1, Cv& q2, Cv& q3) { forward_step(q0, q1, q2, q3, w1, w2); });
}

// n drops by 2 a level: an odd n ends in the 8-block leaf (7, 5, 3), an even one in the 16-block
// leaf (8, 6, 4). An n below 3 would miss both ends.
void twisted(const FftTwiddle* root, FftBlock* x, uint32_t n, uint64_t c, bool rotated) {
    if (n == 3) return twisted_8(root, x, c, rotated);
    if (n == 4) return twisted_16(root, x, c, rotated);
    const uint64_t q = uint64_t(1) << (n - 2), s = q / 4;
    quarters_step(x, q, turned(root[c >> (n - 1)], rotated), root[c >> (n - 2)]);
    // c is a multiple of 4s, so (c + k·s) >> (n − 4) has the parity of k, and quarters 1 and 3 are
    // the rotated ones. For n = 5 and c = 8, s is 2 and the children are 8, 10, 12, 14.
    twisted(root, x, n - 2, c, false);
    twisted(root, x + q, n - 2, c + s, true);
    twisted(root, x + 2 * q, n - 2, c + 2 * s, false);
    twisted(root, x + 3 * q, n - 2, c + 3 * s, true);
}

}  // namespace
}  // namespace fft_kernels

void fft_forward_passes_8(FftBlock* x) {
    using namespace fft_kernels;
    forward_leaf_8(x, one, one, {one, times_i(one), eighth, times_i(eighth)});
}

void fft_forward_passes_16(FftBlock* x) {
    using namespace fft_kernels;
    constexpr FftTwiddle t2{c8, s8}, t3{s8, c8};
    forward_leaf_16(x, one, one, {one, times_i(one), eighth, times_i(eighth)}, {one, eighth, t2, t3});
}

void fft_forward_negacyclic_8(FftBlock* x) {
    using namespace fft_kernels;
    constexpr FftTwiddle t2{c8, s8}, t3{s8, c8};
    forward_leaf_8(x, times_i(one), eighth, {t2, times_i(t2), t3, times_i(t3)});
}

void fft_forward_negacyclic_16(const FftTwiddle* root, FftBlock* x) {
    using namespace fft_kernels;
    // e^(3iπ/16) and e^(7iπ/16) are e^(5iπ/16) and e^(iπ/16) mirrored.
    constexpr FftTwiddle t2{c8, s8}, t3{s8, c8};
    // Node (4, 4) takes root[4] to root[7] in its last step, at angles π/16, 5π/16, 3π/16, 7π/16;
    // the order must match the quarters.
    const FftTwiddle t4 = root[4], t5 = root[5];
    forward_leaf_16(x, times_i(one), eighth, {t2, times_i(t2), t3, times_i(t3)},
                    {t4, t5, {t5.sin, t5.cos}, {t4.sin, t4.cos}});
}

void fft_forward_twisted_8(const FftTwiddle* root, FftBlock* x, uint64_t c) {
    fft_kernels::twisted_8(root, x, c, false);
}
void fft_forward_twisted_16(const FftTwiddle* root, FftBlock* x, uint64_t c) {
    fft_kernels::twisted_16(root, x, c, false);
}
void fft_forward_twisted_i_8(const FftTwiddle* root, FftBlock* x, uint64_t c) {
    fft_kernels::twisted_8(root, x, c, true);
}
void fft_forward_twisted_i_16(const FftTwiddle* root, FftBlock* x, uint64_t c) {
    fft_kernels::twisted_16(root, x, c, true);
}

void fft_forward_twisted(const FftTwiddle* root, FftBlock* x, uint32_t n, uint64_t c) {
    fft_kernels::twisted(root, x, n, c, false);
}
// The flag is not derived from c: the caller must pick the variant that fits the parity of c >> (n
// − 2).
void fft_forward_twisted_i(const FftTwiddle* root, FftBlock* x, uint32_t n, uint64_t c) {
    fft_kernels::twisted(root, x, n, c, true);
}

void fft_forward_negacyclic(const FftTwiddle* root, FftBlock* x, uint32_t n) {
    using namespace fft_kernels;
    if (n == 3) return fft_forward_negacyclic_8(x);
    if (n == 4) return fft_forward_negacyclic_16(root, x);
    const uint64_t q = uint64_t(1) << (n - 2), s = q / 4;
    // With c = 4s the step's twiddles are the same for every n: root[1] and its square, i.
    quarters_step(x, q, times_i(one), eighth);
    twisted(root, x, n - 2, 4 * s, false);
    twisted(root, x + q, n - 2, 5 * s, true);
    twisted(root, x + 2 * q, n - 2, 6 * s, false);
    twisted(root, x + 3 * q, n - 2, 7 * s, true);
}

void fft_forward_passes(const FftTwiddle* root, FftBlock* x, uint32_t n) {
    using namespace fft_kernels;
    if (n == 3) return fft_forward_passes_8(x);
    if (n == 4) return fft_forward_passes_16(x);
    const uint64_t q = uint64_t(1) << (n - 2), s = q / 4;
    // The root's twiddles are all 1: additions only.
    for (uint64_t j = 0; j < q; j++)
        at_quarters(x, q, j, [](Cv& q0, Cv& q1, Cv& q2, Cv& q3) {
            butterfly_1(q0, q2);
            butterfly_1(q1, q3);
            butterfly_1(q0, q1);
            butterfly_i(q2, q3);
        });
    // The children are nodes 0, s, 2s and 3s. Since s = 2^((n − 2) − 2), the second is exactly the
    // negacyclic node of size n − 2.
    fft_forward_passes(root, x, n - 2);
    fft_forward_negacyclic(root, x + q, n - 2);
    twisted(root, x + 2 * q, n - 2, 2 * s, false);
    twisted(root, x + 3 * q, n - 2, 3 * s, true);
}

}  // namespace kvp
