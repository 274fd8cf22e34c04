// The row kernels of 80 and 160 points (odd factor 5). A row of L = 5 R 4
// points (R = 4 or 8) is split n = lane + 4 j + 20 h: radix R across the row
// over h, the five-point stage over the five vectors j of every 20-point
// block, then the four-point stage over the lanes. Spectra are left in that
// order: point 16 b + 4 q + c holds X[rev(g) + R t + 5 R rev2(q)] with
// v = 4 b + c, g = v / 5, t = v % 5.
#pragma once

#include <cstdint>

#include "platform/vector/lane_integers.h"
#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/kernels/c17_row_kernel_base.h"
#include "transforms/c17/tables/c17_lanes.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

// The constants of the five-point stage for a root tau. With alpha_k =
// (tau^k + tau^-k) / 2 and beta_k = (tau^k - tau^-k) / 2 (k = 1, 2): the
// half sum and half difference of the alphas, beta_1, beta_2 - beta_1 and
// beta_1 + beta_2.
struct C17FiveRoots {
    C17Twiddle alpha_sum;
    C17Twiddle alpha_difference;
    C17Twiddle beta1;
    C17Twiddle beta_difference;
    C17Twiddle beta_sum;
};
// From tau^1 .. tau^4 in [0, p).
inline C17FiveRoots c17_five_roots(const C17Lanes& k, __m256i t1, __m256i t2, __m256i t3, __m256i t4) {
    const __m256i alpha1 = c17_half_mod(k, c17_add_mod(k, t1, t4)), alpha2 = c17_half_mod(k, c17_add_mod(k, t2, t3));
    const __m256i beta1 = c17_half_mod(k, c17_sub_mod(k, t1, t4)), beta2 = c17_half_mod(k, c17_sub_mod(k, t2, t3));
    return {c17_make_twiddle(k, c17_half_mod(k, c17_add_mod(k, alpha1, alpha2))),
            c17_make_twiddle(k, c17_half_mod(k, c17_sub_mod(k, alpha1, alpha2))), c17_make_twiddle(k, beta1),
            c17_make_twiddle(k, c17_sub_mod(k, beta2, beta1)), c17_make_twiddle(k, c17_add_mod(k, beta1, beta2))};
}
// From roots[i] = tau^(i + 1): tau^4 = -(1 + tau + tau^2 + tau^3), never 0.
inline C17FiveRoots c17_five_roots(const C17Lanes& k, const C17Twiddle (&roots)[3]) {
    const __m256i sum = lanes_add64(lanes_add64(lanes_set64(1), roots[0].w), lanes_add64(roots[1].w, roots[2].w));
    const __m256i t4 = lanes_sub64(k.p, c17_residue(k, sum));
    return c17_five_roots(k, roots[0].w, roots[1].w, roots[2].w, t4);
}

// The five-point stage, lane by lane: z_t <- sum over j of z_j tau^(j t) as
// z0 + A_t +- B_t, A_t from the mirrored sums a_1 = z_1 + z_4, a_2 = z_2 +
// z_3 and B_t from the differences d_1, d_2. A_1 = a_1 alpha_1 + a_2 alpha_2
// and A_2 (the alphas swapped) take two products, of a_1 + a_2 and a_1 - a_2;
// B_1 = d_1 beta_1 + d_2 beta_2 and B_2 = d_1 beta_2 - d_2 beta_1 take three,
// as a complex product: 5 in all. z0 becomes the plain sum. For inputs in
// [-p, p) every multiplicand is within 4p and the others lie within |z0| + 4p;
// Lifted, they carry 8p (in (0, 16p), ready for a product).
template <bool Lifted>
inline void c17_radix5(const C17Lanes& k, const C17FiveRoots& r, __m256i (&z)[5]) {
    const auto add = [](__m256i a, __m256i b) { return lanes_add64(a, b); };
    const auto sub = [](__m256i a, __m256i b) { return lanes_sub64(a, b); };
    const auto mul = [&k](__m256i a, const C17Twiddle& t) { return c17_mul_tw(k, c17_lift(k, a), t); };
    const __m256i a1 = add(z[1], z[4]), d1 = sub(z[1], z[4]);
    const __m256i a2 = add(z[2], z[3]), d2 = sub(z[2], z[3]);
    const __m256i m_sum = mul(add(a1, a2), r.alpha_sum), m_difference = mul(sub(a1, a2), r.alpha_difference);
    const __m256i k1 = mul(sub(d1, d2), r.beta1);
    const __m256i b1 = add(k1, mul(d2, r.beta_sum)), b2 = add(k1, mul(d1, r.beta_difference));
    const __m256i s1 = add(z[0], add(m_sum, m_difference)), s2 = add(z[0], sub(m_sum, m_difference));
    __m256i o1 = add(s1, b1), o4 = sub(s1, b1), o2 = add(s2, b2), o3 = sub(s2, b2);
    if constexpr (Lifted) {
        o1 = c17_lift(k, o1);
        o2 = c17_lift(k, o2);
        o3 = c17_lift(k, o3);
        o4 = c17_lift(k, o4);
    }
    z[0] = add(add(add(z[0], z[1]), add(z[2], z[3])), z[4]);
    z[1] = o1;
    z[2] = o2;
    z[3] = o3;
    z[4] = o4;
}
template <bool Lifted>
inline void c17_radix5(const C17Lanes& k, const C17Twiddle (&roots)[3], __m256i (&z)[5]) {
    c17_radix5<Lifted>(k, c17_five_roots(k, roots), z);
}

// Slot 0 leaves the spectrum within (-4p, 4p) from inputs within [-2p, 2p];
// the fused slots take inputs in [-2p, 2p) and B within [-8p, 8p), and leave
// L times the cyclic product within 2.5p + 1 (80) or 3.5p + 1 (160).
using C17Kernel80 = C17LengthRowKernel<80>;

using C17Kernel160 = C17LengthRowKernel<160>;

// The one object of each class.
const C17Kernel* c17_kernel_80();
const C17Kernel* c17_kernel_160();

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
