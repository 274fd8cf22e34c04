// The forward networks of the ten block kernels. Decimation in frequency:
// k - 2 radix-2 stages over the vector index, fused in radix-4 and radix-8
// passes, then for b > 1 a direct b-point transform over each run of b
// consecutive vectors, then the four points inside each vector after a 4x4
// transpose. Sums and differences stay unreduced between products; which pass
// outputs stay sums of two reduced values is fixed per length and keeps the
// outputs within 2p (4p for L = 32, whose radix-8 pass feeds the lane pass).
//
// Every body has fixed spans; loops run over the repetitions of a pass only.
// The network issues exactly L/8 + 1 prefetches from the prefetcher: a few
// early in the first pass, the rest spread over the pass before the lane pass.
#include "transforms/vst/kernels/vst_kernel_networks.h"
#include "transforms/vst/tables/vst_modular.h"
#include "platform/vector/lane_doubles.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp {

namespace {

using Vec = __m256d;

// Stages of spans 4S, 2S and S on vectors v[0], v[S], ..., v[7S]; each table
// pointer is at the butterfly's index in its stage's table. Output 0 stays
// the sum s + s'; with `Sums26`, outputs 2 and 6 stay sums too (a radix-4
// pass reduces them next).
template <int S, bool Sums26>
inline void radix8(const VstModulus& m, double* v, const VstVector* high, const VstVector* middle,
                   const VstVector* low) {
    const Vec x0 = vst_load(v, 0), x1 = vst_load(v, S), x2 = vst_load(v, 2 * S), x3 = vst_load(v, 3 * S);
    const Vec x4 = vst_load(v, 4 * S), x5 = vst_load(v, 5 * S), x6 = vst_load(v, 6 * S), x7 = vst_load(v, 7 * S);
    const Vec a0 = lanes_add(x0, x4), a1 = lanes_add(x1, x5), a2 = lanes_add(x2, x6), a3 = lanes_add(x3, x7);
    const Vec d0 = m.mul(lanes_sub(x0, x4), vst_load(high, 0));
    const Vec d1 = m.mul(lanes_sub(x1, x5), vst_load(high, S));
    const Vec d2 = m.mul(lanes_sub(x2, x6), vst_load(high, 2 * S));
    const Vec d3 = m.mul(lanes_sub(x3, x7), vst_load(high, 3 * S));
    const Vec w0 = vst_load(middle, 0), w1 = vst_load(middle, S), w = vst_load(low, 0);

    const Vec s0 = m.reduce(lanes_add(a0, a2)), s1 = m.reduce(lanes_add(a1, a3));
    const Vec c0 = m.mul(lanes_sub(a0, a2), w0), c1 = m.mul(lanes_sub(a1, a3), w1);
    vst_store(v, 0, lanes_add(s0, s1));
    vst_store(v, S, m.mul(lanes_sub(s0, s1), w));
    vst_store(v, 2 * S, Sums26 ? lanes_add(c0, c1) : m.reduce(lanes_add(c0, c1)));
    vst_store(v, 3 * S, m.mul(lanes_sub(c0, c1), w));

    const Vec f0 = lanes_add(d0, d2), f1 = lanes_add(d1, d3);
    const Vec e0 = m.mul(lanes_sub(d0, d2), w0), e1 = m.mul(lanes_sub(d1, d3), w1);
    vst_store(v, 4 * S, m.reduce(lanes_add(f0, f1)));
    vst_store(v, 5 * S, m.mul(lanes_sub(f0, f1), w));
    vst_store(v, 6 * S, Sums26 ? lanes_add(e0, e1) : m.reduce(lanes_add(e0, e1)));
    vst_store(v, 7 * S, m.mul(lanes_sub(e0, e1), w));
}

// Stages of spans 2S and S on vectors v[0], v[S], v[2S], v[3S]; with `Sum2`
// output 2 stays the sum of two products.
template <int S, bool Sum2>
inline void radix4(const VstModulus& m, double* v, const VstVector* high, const VstVector* low) {
    const Vec x0 = vst_load(v, 0), x1 = vst_load(v, S), x2 = vst_load(v, 2 * S), x3 = vst_load(v, 3 * S);
    const Vec a0 = lanes_add(x0, x2), a1 = lanes_add(x1, x3);
    const Vec d0 = m.mul(lanes_sub(x0, x2), vst_load(high, 0)), d1 = m.mul(lanes_sub(x1, x3), vst_load(high, S));
    const Vec w = vst_load(low, 0);
    vst_store(v, 0, m.reduce(lanes_add(a0, a1)));
    vst_store(v, S, m.mul(lanes_sub(a0, a1), w));
    vst_store(v, 2 * S, Sum2 ? lanes_add(d0, d1) : m.reduce(lanes_add(d0, d1)));
    vst_store(v, 3 * S, m.mul(lanes_sub(d0, d1), w));
}

// The b-point transform of vectors v[0..B-1] with the root w of order B:
// Y_j = sum y_i w^(ij), the term y_i w^(B-1) taken as -(y_i + y_i w + ... +
// y_i w^(B-2)) so that only w^1 .. w^(B-2) are multiplied; then Y_j times the
// lane twiddle j that joins the lane pass. Each input's products go into the
// sums at once, which keeps the live values within the registers.
template <int B>
[[gnu::always_inline]] inline void radix_b(const VstModulus& m, double* v, const VstVector* roots,
                                           const VstVector* twiddles) {
    const Vec y0 = vst_load(v, 0);
    Vec total = y0;
    Vec sums[B];
#pragma GCC unroll 8
    for (int j = 1; j < B; ++j) sums[j] = y0;
#pragma GCC unroll 8
    for (int i = 1; i < B; ++i) {
        const Vec y = vst_load(v, i);
        total = lanes_add(total, y);
        Vec product[B];  // product[e] = y w^e
        Vec negated = y;  // -y w^(B-1)
#pragma GCC unroll 8
        for (int e = 1; e <= B - 2; ++e) {
            product[e] = m.mul(y, vst_load(roots, e - 1));
            negated = lanes_add(negated, product[e]);
        }
#pragma GCC unroll 8
        for (int j = 1; j < B; ++j) {
            const int e = i * j % B;
            sums[j] = e == B - 1 ? lanes_sub(sums[j], negated) : lanes_add(sums[j], product[e]);
        }
    }
    vst_store(v, 0, m.reduce(total));
#pragma GCC unroll 8
    for (int j = 1; j < B; ++j) vst_store(v, j, m.mul(sums[j], vst_load(twiddles, j - 1)));
}

// Four consecutive vectors: transpose as a 4x4 matrix of lanes, then the
// 4-point transform of each source vector's lanes; the results X0, X2, X1,
// X3 go to the four vectors, lane l from source vector l.
inline void lane_pass(const VstModulus& m, double* v, Vec w4) {
    const Vec v0 = vst_load(v, 0), v1 = vst_load(v, 1), v2 = vst_load(v, 2), v3 = vst_load(v, 3);
    const Vec h0 = lanes_permute128<0x20>(v0, v2), h1 = lanes_permute128<0x20>(v1, v3);
    const Vec h2 = lanes_permute128<0x31>(v0, v2), h3 = lanes_permute128<0x31>(v1, v3);
    const Vec z0 = lanes_unpacklo(h0, h1), z1 = lanes_unpackhi(h0, h1);
    const Vec z2 = lanes_unpacklo(h2, h3), z3 = lanes_unpackhi(h2, h3);
    const Vec a = lanes_add(z0, z2), b = lanes_add(z1, z3), c = lanes_sub(z0, z2), d = m.mul(lanes_sub(z1, z3), w4);
    vst_store(v, 0, lanes_add(a, b));
    vst_store(v, 1, lanes_sub(a, b));
    vst_store(v, 2, lanes_add(c, d));
    vst_store(v, 3, lanes_sub(c, d));
}

// Prefetches of run `run` when `total` of them are spread over `runs` runs.
constexpr uint32_t share(uint32_t total, uint32_t runs, uint32_t run) {
    return (run + 1) * total / runs - run * total / runs;
}

}  // namespace

template <int B, int K>
void vst_forward_network(const VstPrimeRecord& record, double* block, VstPrefetcher& prefetch) {
    static_assert(B == 1 || B == 3 || B == 5 || B == 7);
    static_assert(K >= 4 && K <= 7);
    constexpr int vectors = B << (K - 2);
    constexpr uint32_t prefetches = (uint32_t(B) << K) / 8 + 1;
    constexpr uint32_t early = (B == 1 && K == 5) ? prefetches : 2;
    // The pass the remaining prefetches are spread over: pass 2 for b = 1,
    // the radix-b pass otherwise (two groups a run for b = 3).
    constexpr uint32_t spread_runs = B == 1 ? vectors / 8 : (B == 3 ? (1 << (K - 3)) : (1 << (K - 2)));

    const VstModulus m(record);
    const VstVector* const* tables = record.vector_tables;
    // Pass 2 of b = 1: spans 2 and 1 over each four consecutive vectors, two
    // groups a run.
    const auto quartets = [&] {
        for (uint32_t run = 0; run < spread_runs; ++run) {
            prefetch.issue(share(prefetches - early, spread_runs, run));
            double* v = block + 32 * run;
            radix4<1, false>(m, v, tables[4], tables[3]);
            radix4<1, false>(m, v + 16, tables[4], tables[3]);
        }
    };

    if constexpr (K - 2 == 3) {
        // Radix-8, spans 4S, 2S, S: output 0 left as a sum.
        constexpr int S = vectors / 8;
        prefetch.issue(early);
        for (int i = 0; i < S; ++i)
            radix8<S, false>(m, block + 4 * i, tables[K] + i, tables[K - 1] + i, tables[K - 2] + i);
    } else if constexpr (K - 2 == 5) {
        // Radix-8, spans 16, 8, 4, outputs 0, 2 and 6 left as sums; then pass 2.
        constexpr int S = vectors / 8;
        prefetch.issue(early);
        for (int i = 0; i < S; ++i)
            radix8<S, true>(m, block + 4 * i, tables[K] + i, tables[K - 1] + i, tables[K - 2] + i);
        quartets();
    } else if constexpr (K - 2 == 2) {
        // Radix-4, spans 2S, S, all outputs reduced.
        constexpr int S = vectors / 4;
        prefetch.issue(early);
        for (int i = 0; i < S; ++i) radix4<S, false>(m, block + 4 * i, tables[K] + i, tables[K - 1] + i);
    } else {
        // Radix-4, spans 2S, S, two butterflies a run, output 2 left as a sum;
        // then radix-4 of spans S/4, S/8 inside each S-vector sub-block.
        constexpr int S = vectors / 4;
        constexpr int T = S / 4;
        if constexpr (B == 1) prefetch.issue(early);
        for (int i = 0; i < S; i += 2) {
            radix4<S, true>(m, block + 4 * i, tables[K] + i, tables[K - 1] + i);
            radix4<S, true>(m, block + 4 * (i + 1), tables[K] + i + 1, tables[K - 1] + i + 1);
        }
        if constexpr (B == 1) {
            quartets();
        } else {
            // The four sub-blocks in each run.
            prefetch.issue(early);
            for (int i = 0; i < T; ++i) {
                for (int c = 0; c < 4; ++c) radix4<T, false>(m, block + 4 * (c * S + i), tables[4] + i, tables[3] + i);
            }
        }
    }

    if constexpr (B > 1) {
        const VstVector* roots = record.base_roots;
        const VstVector* twiddles = record.base_twiddles;
        constexpr int per_run = B == 3 ? 2 : 1;
        for (uint32_t run = 0; run < spread_runs; ++run) {
            prefetch.issue(share(prefetches - early, spread_runs, run));
            double* v = block + 4 * B * per_run * run;
            radix_b<B>(m, v, roots, twiddles);
            if constexpr (per_run == 2) radix_b<B>(m, v + 4 * B, roots, twiddles);
        }
    }

    const Vec w4 = lanes_broadcast_double(&record.scalar_tables[2][1]);
    for (int g = 0; g < vectors / 4; ++g) lane_pass(m, block + 16 * g, w4);
}

template void vst_forward_network<1, 5>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_forward_network<3, 4>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_forward_network<1, 6>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_forward_network<5, 4>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_forward_network<3, 5>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_forward_network<7, 4>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_forward_network<1, 7>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_forward_network<5, 5>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_forward_network<3, 6>(const VstPrimeRecord&, double*, VstPrefetcher&);
template void vst_forward_network<7, 5>(const VstPrimeRecord&, double*, VstPrefetcher&);

}  // namespace kvp
