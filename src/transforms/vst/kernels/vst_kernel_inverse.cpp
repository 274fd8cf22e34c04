// The inverse network of the block kernels: a four-point step with the
// transpose, the radix-b step for odd bases, then the radix-2 levels 3 .. K
// two or three at a time. Sums stay unreduced except where the value ranges
// need it (the even inputs of level 3, and at level 5 those of the first 8B
// vectors when K >= 6), so every output stays below 2.5p.
#include <cstdint>

#include "platform/vector/lane_doubles.h"
#include "transforms/vst/kernels/vst_kernel_networks.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp {
namespace {

#define VST_INLINE inline __attribute__((always_inline))

// Four-point inverse transforms of the groups' vectors (inputs in the order
// 0, 2, 1, 3), each group transposed so that a vector holds one transform.
template <int Groups>
VST_INLINE void four_point_pass(const VstModulus& m, __m256d w4_inv, double* block, VstPrefetcher& prefetch,
                                uint32_t prefetches) {
#pragma GCC unroll 4
    for (int g = 0; g < Groups; ++g) {
        double* x = block + 16 * g;
        const __m256d x0 = vst_load(x), x1 = vst_load(x + 4), x2 = vst_load(x + 8), x3 = vst_load(x + 12);
        const __m256d s0 = lanes_add(x0, x1), d0 = lanes_sub(x0, x1), s1 = lanes_add(x2, x3);
        const __m256d t = m.mul(lanes_sub(x2, x3), w4_inv);
        const __m256d y0 = lanes_add(s0, s1), y2 = lanes_sub(s0, s1), y1 = lanes_add(d0, t), y3 = lanes_sub(d0, t);
        const __m256d a = lanes_unpacklo(y0, y1), b = lanes_unpackhi(y0, y1);
        const __m256d c = lanes_unpacklo(y2, y3), d = lanes_unpackhi(y2, y3);
        vst_store(x, lanes_permute128<0x20>(a, c));
        vst_store(x + 4, lanes_permute128<0x20>(b, d));
        vst_store(x + 8, lanes_permute128<0x31>(a, c));
        vst_store(x + 12, lanes_permute128<0x31>(b, d));
        prefetch.issue(prefetches);
    }
}

// The index s with r*s = -1 (mod B): the input whose coefficient in output r
// would be u^1.
constexpr int skipped_input(int b, int r) {
    for (int s = 1; s < b; ++s)
        if (r * s % b == b - 1) return s;
    return 0;
}

// Radix-B step on each run of B consecutive vectors: lane twiddles first, then
// Y_r = A + sum_m u^(-rm) B_m, the u^1 terms replaced through
// 1 + u + ... + u^(B-1) = 0 so that only u^2 .. u^(B-1) are multiplied.
template <int B, int Runs>
VST_INLINE void radix_b_pass(const VstModulus& m, const VstPrimeRecord& record, double* block,
                             VstPrefetcher& prefetch, uint32_t prefetches) {
    for (int run = 0; run < Runs; ++run) {
        double* x = block + 4 * B * run;
        __m256d in[B], products[B][B];  // products[i][e] = B_i * u^e, e >= 2
        in[0] = m.reduce(vst_load(x));
#pragma GCC unroll 8
        for (int i = 1; i < B; ++i) in[i] = m.mul(vst_load(x + 4 * i), vst_load(record.base_twiddles_inv[i - 1]));
#pragma GCC unroll 8
        for (int i = 1; i < B; ++i)
#pragma GCC unroll 8
            for (int e = 2; e < B; ++e) products[i][e] = m.mul(in[i], vst_load(record.base_roots[e - 1]));
        __m256d sum = in[0];
#pragma GCC unroll 8
        for (int i = 1; i < B; ++i) sum = lanes_add(sum, in[i]);
        vst_store(x, sum);
#pragma GCC unroll 8
        for (int r = 1; r < B; ++r) {
            const int s = skipped_input(B, r);
            __m256d plus = in[0], minus = in[s];
#pragma GCC unroll 8
            for (int i = 1; i < B; ++i)
                if (i != s) plus = lanes_add(plus, products[i][(B - r * i % B) % B]);
#pragma GCC unroll 8
            for (int e = 2; e < B; ++e) minus = lanes_add(minus, products[s][e]);
            vst_store(x + 4 * r, lanes_sub(plus, minus));
        }
        prefetch.issue(prefetches);
    }
}

// Which even inputs a level reduces: all of them at level 3, the first pair of
// the pass at level 5 of the longer kernels (vectors below 4B, the first 8B
// vectors' butterflies), none elsewhere.
enum class Reduce { none, all, first_pair };

VST_INLINE __m256d even_input(const VstModulus& m, __m256d e, Reduce rule, bool first_pair) {
    return rule == Reduce::all || (rule == Reduce::first_pair && first_pair) ? m.reduce(e) : e;
}

VST_INLINE void butterfly(const VstModulus& m, __m256d& e, __m256d& o, __m256d twiddle, Reduce rule,
                          bool first_pair) {
    const __m256d product = m.mul(o, twiddle);
    const __m256d even = even_input(m, e, rule, first_pair);
    e = lanes_add(even, product);
    o = lanes_sub(even, product);
}

// Levels Level .. Level + log2(Radix) - 1 over {t + jH, j < Radix} of every
// Radix*H-vector block, H the span of level Level: at the level of span sH
// the butterflies pair j with j + s, twiddle t + (j mod s)H.
template <int Radix, int Level, int H, int Vectors, Reduce Rule>
VST_INLINE void level_pass(const VstModulus& m, const VstPrimeRecord& record, double* block, VstPrefetcher& prefetch,
                           uint32_t prefetches) {
    static_assert(Rule != Reduce::first_pair || Vectors == Radix * H, "the first pair is that of the only block");
    for (int start = 0; start < Vectors; start += Radix * H) {
#pragma GCC unroll 8
        for (int t = 0; t < H; ++t) {
            double* x = block + 4 * (start + t);
            __m256d v[Radix];
#pragma GCC unroll 8
            for (int j = 0; j < Radix; ++j) v[j] = vst_load(x + 4 * H * j);
#pragma GCC unroll 3
            for (int span = 1, level = Level; span < Radix; span *= 2, ++level) {
                const VstVector* twiddles = record.vector_tables_inv[level];
#pragma GCC unroll 8
                for (int j = 0; j < Radix; ++j)
                    if ((j & span) == 0)
                        butterfly(m, v[j], v[j + span], vst_load(twiddles[t + j % span * H]),
                                  level == Level ? Rule : Reduce::none, j == 0);
            }
#pragma GCC unroll 8
            for (int j = 0; j < Radix; ++j) vst_store(x + 4 * H * j, v[j]);
            prefetch.issue(prefetches);
        }
    }
}

constexpr uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

}  // namespace

#undef VST_INLINE

template <int B, int K>
void vst_inverse_network(const VstPrimeRecord& record, double* block, VstPrefetcher& prefetch) {
    constexpr int length = B << K;
    constexpr int vectors = length / 4;
    constexpr int groups = vectors / 4;
    constexpr int runs = 1 << (K - 2);
    // Room for two regions of L/8 + 1 prefetches; a single region runs out
    // halfway and the later calls issue nothing.
    constexpr uint32_t prefetches = 2 * (length / 8 + 1);

    const VstModulus m(record);
    const __m256d w4_inv = lanes_broadcast_double(record.scalar_tables_inv[2] + 1);

    if constexpr (B == 1 && K == 5) {
        // One straight sequence: the block is too short to spread prefetches.
        prefetch.issue(1);
        four_point_pass<groups>(m, w4_inv, block, prefetch, 0);
        level_pass<8, 3, 1, vectors, Reduce::all>(m, record, block, prefetch, 0);
    } else if constexpr (B == 1) {
        // Spread over the four-point pass and the levels 3-4 pass.
        constexpr uint32_t each = ceil_div(prefetches, groups + vectors / 4);
        four_point_pass<groups>(m, w4_inv, block, prefetch, each);
        level_pass<4, 3, 1, vectors, Reduce::all>(m, record, block, prefetch, each);
        if constexpr (K == 6)
            level_pass<4, 5, 4, vectors, Reduce::first_pair>(m, record, block, prefetch, 0);
        else
            level_pass<8, 5, 4, vectors, Reduce::first_pair>(m, record, block, prefetch, 0);
    } else {
        // One early, the rest over the radix-B runs.
        four_point_pass<1>(m, w4_inv, block, prefetch, 1);
        four_point_pass<groups - 1>(m, w4_inv, block + 16, prefetch, 0);
        radix_b_pass<B, runs>(m, record, block, prefetch, ceil_div(prefetches - 1, runs));
        if constexpr (K == 4)
            level_pass<4, 3, B, vectors, Reduce::all>(m, record, block, prefetch, 0);
        else if constexpr (K == 5)
            level_pass<8, 3, B, vectors, Reduce::all>(m, record, block, prefetch, 0);
        else {
            level_pass<4, 3, B, vectors, Reduce::all>(m, record, block, prefetch, 0);
            level_pass<4, 5, 4 * B, vectors, Reduce::first_pair>(m, record, block, prefetch, 0);
        }
    }
}

template void vst_inverse_network<1, 5>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_inverse_network<3, 4>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_inverse_network<1, 6>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_inverse_network<5, 4>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_inverse_network<3, 5>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_inverse_network<7, 4>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_inverse_network<1, 7>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_inverse_network<5, 5>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_inverse_network<3, 6>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_inverse_network<7, 5>(const VstPrimeRecord&, double*, VstPrefetcher&);

}  // namespace kvp
