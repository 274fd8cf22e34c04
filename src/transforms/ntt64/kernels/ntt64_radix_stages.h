// The odd-radix steps of the mixed-length 64-bit NTT kernels (b = 3, 5, 7):
// one b-point transform per lane of every group of b consecutive vectors, the
// group count fixed by the kernel's length (L = 4b * groups). Forward: the
// b-point transform with the record's root u of order b, outputs 1..b-1 then
// twisted by lane l's [1, v^c, v^2c, v^3c] (`mixed_fwd`), v of order 4b, for
// the four-point stage that follows. Inverse: inputs 1..b-1 twisted first by
// `mixed_inv`, then the b-point transform with u^-1, after the inverse
// four-point stage. Both directions share one butterfly: no product by the
// root's power b-1 is ever formed, that term of each output coming from the
// running sum x_t * (1 + u + ... + u^(b-2)) = -u^(b-1) * x_t.
//
// A group is vectors [g*b, g*b + b) of the block passed in, so a kernel calls
// the stage on the start of its block (or of any run of whole groups).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/vector/lanes.h"
#include "transforms/ntt64/ntt64_arithmetic.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {

// What a kernel's per-group hook gets when it has nothing to do (the copy
// without prefetch hints).
struct Ntt64NoGroupHook {
    [[gnu::always_inline]] void operator()(int) const {}
};

template <int B>
struct Ntt64RadixStage {
    static_assert(B == 3 || B == 5 || B == 7, "odd radix 3, 5 or 7");

    // Powers of the transform root, exponents 1 .. B-2, and the twists of
    // positions 1 .. B-1, with their half-exchanged copies, loaded once per call.
    struct Constants {
        __m256i p;
        __m256i n;
        ShoupVecSw root[B - 2];
        ShoupVecSw twist[B - 1];
    };

    [[gnu::always_inline]] static ShoupVecSw load_pair(const Ntt64ShoupLanes& lanes) {
        return ntt64_shoup_vec_sw(lanes_load(lanes.value), lanes_load(lanes.quotient));
    }

    // Forward: root[e-1] = u^e from base_roots[e-1]. Inverse: root[e-1] = u^-e
    // = u^(B-e) from base_roots[B-e-1]; base_roots[B-2] (forward) and
    // base_roots[0] (inverse) are never read.
    [[gnu::always_inline]] static Constants load(const Ntt64PrimeRecord& record, bool inverse) {
        Constants k;
        k.p = lanes_load(record.header.p);
        k.n = lanes_load(record.header.neg_p_hi);
#pragma GCC unroll 8
        for (int e = 1; e <= B - 2; e++) k.root[e - 1] = load_pair(record.base_roots[inverse ? B - e - 1 : e - 1]);
#pragma GCC unroll 8
        for (int c = 1; c <= B - 1; c++) k.twist[c - 1] = load_pair(inverse ? record.mixed_inv[c - 1] : record.mixed_fwd[c - 1]);
        return k;
    }

    // The b-point transform of x (each in [0, p)) with the roots in k:
    // y0 = sum of all, in [0, p), the last addition lazy when `lazy_sum` (then
    // [0, 2p - 2]); y_c = A_c + p - S_t* in [1, 2p - 1], where A_c sums x0 and
    // the products of the inputs t with t*c != B-1 (mod B), and S_t* is the
    // running sum of the input whose exponent is B-1.
    [[gnu::always_inline]] static void butterfly(const Constants& k, const __m256i (&x)[B], __m256i (&y)[B],
                                                 bool lazy_sum) {
        y[0] = x[0];
#pragma GCC unroll 8
        for (int t = 1; t < B; t++) {
            y[0] = (lazy_sum && t == B - 1) ? ntt64_add_lazy(y[0], x[t]) : ntt64_add(y[0], x[t], k.p);
        }
        __m256i m[B][B - 1];  // m[t][e]: x_t * root^e, e = 1 .. B-2
        __m256i s[B];  // s[t] = x_t * (1 + root + ... + root^(B-2))
#pragma GCC unroll 8
        for (int t = 1; t < B; t++) {
            s[t] = x[t];
#pragma GCC unroll 8
            for (int e = 1; e <= B - 2; e++) {
                m[t][e] = ntt64_mul_pre(x[t], k.root[e - 1], k.p, k.n);
                s[t] = ntt64_add(s[t], m[t][e], k.p);
            }
        }
#pragma GCC unroll 8
        for (int c = 1; c < B; c++) {
            __m256i a = x[0];
            int pivot = 0;
#pragma GCC unroll 8
            for (int t = 1; t < B; t++) {
                const int e = t * c % B;
                if (e == B - 1) {
                    pivot = t;
                } else {
                    a = ntt64_add(a, m[t][e], k.p);
                }
            }
            y[c] = ntt64_sub_lazy(a, s[pivot], k.p);
        }
    }

    // Inputs in [0, p); every output in [0, p). Group g's vector c ends up
    // holding lane l: v^(c*l) * sum_t x_t * u^(t*c).
    template <int Groups, class Hook = Ntt64NoGroupHook>
    static void forward(const Ntt64PrimeRecord& record, uint64_t* block, Hook hook = {}) {
        const Constants k = load(record, false);
        for (int g = 0; g < Groups; g++) {
            hook(g);
            uint64_t* group = block + 4 * B * g;
            __m256i x[B], y[B];
#pragma GCC unroll 8
            for (int t = 0; t < B; t++) x[t] = lanes_load(group + 4 * t);
            butterfly(k, x, y, false);
            lanes_store(group, y[0]);
#pragma GCC unroll 8
            for (int c = 1; c < B; c++) lanes_store(group + 4 * c, ntt64_mul_pre(y[c], k.twist[c - 1], k.p, k.n));
        }
    }

    // Input 0 in [0, 2p), inputs 1 .. B-1 any word. Output 0 in [0, p) ([0,
    // 2p - 2] for B = 3, whose next level reduces it anyway), outputs 1 .. B-1
    // in [1, 2p - 1]. Group g's vector q ends up holding, lane l,
    // sum_t x_t * v^(-t*l) * u^(-t*q).
    template <int Groups, class Hook = Ntt64NoGroupHook>
    static void inverse(const Ntt64PrimeRecord& record, uint64_t* block, Hook hook = {}) {
        const Constants k = load(record, true);
        for (int g = 0; g < Groups; g++) {
            hook(g);
            uint64_t* group = block + 4 * B * g;
            __m256i x[B], y[B];
            x[0] = ntt64_reduce(lanes_load(group), k.p);
#pragma GCC unroll 8
            for (int t = 1; t < B; t++) x[t] = ntt64_mul_pre(lanes_load(group + 4 * t), k.twist[t - 1], k.p, k.n);
            butterfly(k, x, y, B == 3);
#pragma GCC unroll 8
            for (int q = 0; q < B; q++) lanes_store(group + 4 * q, y[q]);
        }
    }
};

}  // namespace kvp
