#include "transforms/ntt64/ntt64_input_kernels.h"

#include <immintrin.h>

#include <cstring>

#include "platform/vector/lane_integers.h"
#include "transforms/ntt64/ntt64_arithmetic.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {

namespace {

// One prime's constants, loaded once per prime.
struct InputPrime {
    __m256i p;
    __m256i neg_p_hi;
    __m256i two_p;
    __m256i two_p_biased;  // 2p + 2^63 - 1: s >= 2p as a signed compare of s ^ 2^63
    ShoupVecSw w;          // 2^64 mod p

    explicit InputPrime(const Ntt64PrimeRecord& r)
        : p(lanes_load(r.header.p)),
          neg_p_hi(lanes_load(r.header.neg_p_hi)),
          two_p(lanes_load(r.header.two_p)),
          two_p_biased(lanes_add64(two_p, lanes_set64(INT64_MAX))),
          w(ntt64_shoup_vec_sw(lanes_load(r.r64.value), lanes_load(r.r64.quotient))) {}

    // Any s below 2^64 to [0, p): 4p > 2^64, so one conditional 2p first.
    [[gnu::always_inline]] __m256i reduce_full(__m256i s, __m256i top_bit) const {
        const __m256i high = lanes_cmpgt64(lanes_xor(s, top_bit), two_p_biased);
        return ntt64_reduce(lanes_sub64(s, lanes_and(high, two_p)), p);
    }
};

// Horner over the lanes, most significant first, for the 16 points at i and
// Q primes side by side: 4 Q independent chains hide the product's latency.
// Nothing wraps: r < p and a lane with its top bit set enters as
// lane - p < 2^64 - p. Only the final value is fully reduced.
template <uint32_t N, int Q>
[[gnu::always_inline]] inline void residues16(const InputPrime* prime, uint64_t* const* row, const uint64_t* lanes,
                                              uint64_t K, uint64_t i, __m256i top_bit) {
    __m256i acc[Q][4];
#pragma GCC unroll 4
    for (int v = 0; v < 4; ++v) {
        const __m256i top = lanes_load(lanes + (N - 1) * K + i + 4 * v);
#pragma GCC unroll 2
        for (int q = 0; q < Q; ++q) acc[q][v] = top;
    }
#pragma GCC unroll 8
    for (int k = int(N) - 2; k >= 0; --k) {
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) {
            const __m256i l = lanes_load(lanes + uint64_t(k) * K + i + 4 * v);
#pragma GCC unroll 2
            for (int q = 0; q < Q; ++q) {
                const InputPrime& m = prime[q];
                const __m256i r = ntt64_mul_pre(acc[q][v], m.w, m.p, m.neg_p_hi);
                acc[q][v] = lanes_add64(r, ntt64_select_negative(l, lanes_sub64(l, m.p)));
            }
        }
    }
#pragma GCC unroll 2
    for (int q = 0; q < Q; ++q)
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) lanes_store(row[q] + i + 4 * v, prime[q].reduce_full(acc[q][v], top_bit));
}

// The modes with one lane count share the body; only the prime count
// differs. The primes go two at a time over the block, the last of an odd
// count alone.
template <uint32_t N>
uint64_t* reduce_lanes(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* destination,
                       const uint64_t* lanes, uint32_t primes) {
    const uint64_t K = layout.kernel_length;
    const uint64_t stride = 4 * layout.block_stride;
    const __m256i top_bit = lanes_set64(INT64_MIN);
    uint32_t j = 0;
    for (; j + 2 <= primes; j += 2) {
        const InputPrime prime[2] = {InputPrime(tables.prime_records[j]), InputPrime(tables.prime_records[j + 1])};
        uint64_t* const row[2] = {destination + stride * j, destination + stride * (j + 1)};
        for (uint64_t i = 0; i < K; i += 16) residues16<N, 2>(prime, row, lanes, K, i, top_bit);
    }
    if (j < primes) {
        const InputPrime prime[1] = {InputPrime(tables.prime_records[j])};
        uint64_t* const row[1] = {destination + stride * j};
        for (uint64_t i = 0; i < K; i += 16) residues16<N, 1>(prime, row, lanes, K, i, top_bit);
    }
    return destination + stride * (primes - 1) + K;
}

// Point i's words start at (p - 1) i; a lane is one 64-bit read of a word
// pair, or the last word alone in even modes, so nothing past the row's
// words is read. The lane arrays are 32-byte aligned, the words need not be.
template <int32_t P>
void split_pairs(uint64_t K, uint64_t* lanes, const uint32_t* source) {
    constexpr uint32_t pairs = uint32_t(P - 1) / 2;
    constexpr int32_t step = P - 1;
    const __m256i index = lanes_setr64x4(0, step, 2 * step, 3 * step);
    for (uint64_t i = 0; i < K; i += 4) {
        const uint32_t* point = source + uint64_t(step) * i;
#pragma GCC unroll 8
        for (uint32_t a = 0; a < pairs; ++a) {
            const __m256i x = lanes_gather64<4>(reinterpret_cast<const long long*>(point + 2 * a), index);
            lanes_store(lanes + a * K + i, x);
        }
        if constexpr (P % 2 == 0) {
            const __m128i top = lanes_gather32<4>(reinterpret_cast<const int*>(point + (P - 2)), index);
            lanes_store(lanes + pairs * K + i, lanes_widen_u32(top));
        }
    }
}

template <int32_t P>
void split_lanes(uint64_t K, uint64_t* lanes, const uint32_t* source) {
    // One lane of two words: the words as they are.
    if constexpr (P == 3)
        std::memcpy(lanes, source, 8 * K);
    else
        split_pairs<P>(K, lanes, source);
}

const Ntt64Tables& stage_tables(const InputStage& stage) { return *static_cast<const Ntt64Tables*>(stage.mode_record); }
const Ntt64Layout& stage_layout(const InputStage& stage) {
    return *static_cast<const Ntt64Layout*>(stage.plan->layout);
}

template <int32_t P>
uint64_t* reduce_in(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* destination,
                    const uint64_t* lanes) {
    return reduce_lanes<uint32_t(P) / 2>(tables, layout, destination, lanes, uint32_t(P));
}

template <int32_t P>
void stage_block(const InputStage& stage, uint32_t* staged, const uint32_t* source) {
    split_lanes<P>(stage_layout(stage).kernel_length, reinterpret_cast<uint64_t*>(staged), source);
}

template <int32_t P>
void convert_block(const InputStage& stage, void* points, const uint32_t* staged, const uint32_t*) {
    reduce_in<P>(stage_tables(stage), stage_layout(stage), static_cast<uint64_t*>(points),
                 reinterpret_cast<const uint64_t*>(staged));
}

}  // namespace

#define KVP_NTT64_REDUCE_IN(P)                                                                                 \
    uint64_t* ntt64_reduce_in_m##P(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* destination, \
                                   const uint64_t* lanes) {                                                    \
        return reduce_in<P>(tables, layout, destination, lanes);                                               \
    }
KVP_NTT64_REDUCE_IN(3)
KVP_NTT64_REDUCE_IN(4)
KVP_NTT64_REDUCE_IN(5)
KVP_NTT64_REDUCE_IN(6)
KVP_NTT64_REDUCE_IN(7)
KVP_NTT64_REDUCE_IN(8)
KVP_NTT64_REDUCE_IN(9)
KVP_NTT64_REDUCE_IN(10)
KVP_NTT64_REDUCE_IN(11)
#undef KVP_NTT64_REDUCE_IN

namespace {

#define KVP_NTT64_INPUT_KERNELS(P) {P, stage_block<P>, convert_block<P>, ntt64_reduce_in_m##P}
constexpr Ntt64InputKernels input_mode_kernels[] = {
    KVP_NTT64_INPUT_KERNELS(3), KVP_NTT64_INPUT_KERNELS(4), KVP_NTT64_INPUT_KERNELS(5),
    KVP_NTT64_INPUT_KERNELS(6), KVP_NTT64_INPUT_KERNELS(7), KVP_NTT64_INPUT_KERNELS(8),
    KVP_NTT64_INPUT_KERNELS(9), KVP_NTT64_INPUT_KERNELS(10), KVP_NTT64_INPUT_KERNELS(11),
};
#undef KVP_NTT64_INPUT_KERNELS

}  // namespace

const Ntt64InputKernels* ntt64_input_kernels(int32_t p) {
    if (p < 3 || p > 11) return nullptr;
    return &input_mode_kernels[p - 3];
}

}  // namespace kvp
